/*
 * Reads a file's format and length through a local reader; the handle keeps only these and the
 * path.
 */
#include "Platform/Audio/AudioFileHandle.h"

#include "Platform/Media/AudioFile.h"

namespace brevant {

std::shared_ptr<const AudioFileHandle> AudioFileHandle::open(const std::filesystem::path& path)
{
    const auto reader = AudioFileReader::open(path);
    return std::make_shared<const AudioFileHandle>(path, reader->processingFormat(), reader->length());
}

} // namespace brevant
