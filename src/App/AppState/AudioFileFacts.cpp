/*
 * Answers questions about audio files by opening them afresh at each call and turning exceptions
 * from the reader into fallback values.
 */
#include "App/AppState/AudioFileFacts.h"

#include <QString>
#include <algorithm>
#include <exception>

#include "Kit/AudioExtensions.h"
#include "Platform/Media/AudioFile.h"

namespace brevant {

double AudioFileFacts::duration(const std::filesystem::path& file)
{
    try {
        const auto reader = AudioFileReader::open(file);
        const double rate = reader->processingFormat().sampleRate;
        // Frames divided by frames per second: 96000 frames at 48000 Hz give 2 seconds. A rate of
        // 0 gives 0 instead of a division by zero.
        return rate > 0 ? static_cast<double>(reader->length()) / rate : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

std::int64_t AudioFileFacts::channelCount(const std::filesystem::path& file)
{
    try {
        const auto reader = AudioFileReader::open(file);
        return std::max(1, reader->processingFormat().channelCount);
    } catch (const std::exception&) {
        return 2;
    }
}

std::vector<std::string> AudioFileFacts::patterns()
{
    std::vector<std::string> patterns;
    for (const QString& extension : audioExtensions())
        patterns.push_back("*." + extension.toStdString());
    // Sorted so that the result does not depend on the order of audioExtensions().
    std::sort(patterns.begin(), patterns.end());
    return patterns;
}

} // namespace brevant
