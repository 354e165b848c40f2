#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "Platform/Media/AudioFormat.h"

namespace brevant {

// An audio file checked once for its processing format and length, as player nodes queue it.
// Players read it on their reader thread through readers of their own, so one handle may be
// queued on any number of players at once.
class AudioFileHandle {
public:
    // Throws MediaError with the reason when the file cannot be opened for reading.
    static std::shared_ptr<const AudioFileHandle> open(const std::filesystem::path& path);

    AudioFileHandle(std::filesystem::path path, AudioFormat format, std::int64_t length)
        : path_(std::move(path)), format_(format), length_(length)
    {}

    const std::filesystem::path& path() const { return path_; }
    const AudioFormat& processingFormat() const { return format_; }
    std::int64_t length() const { return length_; }

private:
    std::filesystem::path path_;
    AudioFormat format_;
    std::int64_t length_;
};

} // namespace brevant
