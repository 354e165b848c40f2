#pragma once

#include <memory>
#include <string>

#include "Platform/Media/AudioFile.h"
#include "Platform/Media/MediaFile.h"

// Internal to the media layer: the two decoders behind AudioFileReader::open.

namespace brevant::media {

struct AudioTags {
    std::string title;
    std::string artist;
};

class TaggedReader : public AudioFileReader {
public:
    virtual AudioTags tags() const = 0;

    // The buffer form, shared by both decoders: reads into the buffer's planes.
    std::int64_t read(PcmBuffer& buffer, std::int64_t frames) final;
    using AudioFileReader::read;
};

// Each throws DecoderRefused with the reason (no file name) when it cannot read the file.
struct DecoderRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A file its decoder recognised whose audio stops short of what its header states: final, the
// other decoder is not tried (it would only make a shorter file of it).
struct FileTruncated : DecoderRefused {
    using DecoderRefused::DecoderRefused;
};

std::unique_ptr<TaggedReader> openWithSndfile(std::shared_ptr<const MediaFile> file);
std::unique_ptr<TaggedReader> openWithFfmpeg(std::shared_ptr<const MediaFile> file);

} // namespace brevant::media
