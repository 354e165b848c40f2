#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "Platform/Media/AudioFormat.h"

namespace brevant {

// An audio file open for reading in its processing format (planar 32-bit float at the file's
// own rate and channel count). Media files are untrusted: only regular files are opened, and
// every failure is a MediaError with the reason. Not thread-safe: one reader per thread.
class AudioFileReader {
public:
    virtual ~AudioFileReader() = default;

    // Opens wav/aiff/flac/caf/mp3/ogg (libsndfile) or m4a/aac/alac/mp4 (FFmpeg, audio only).
    static std::unique_ptr<AudioFileReader> open(const std::filesystem::path& path);

    virtual AudioFormat processingFormat() const = 0;
    // Frames in the file, equal to what a full decode yields.
    virtual std::int64_t length() const = 0;
    virtual std::int64_t framePosition() const = 0;
    // Sample-accurate; positions past the end clamp to the end.
    virtual void setFramePosition(std::int64_t frame) = 0;
    // Reads up to `frames` frames from the current position into the buffer's planes, starting
    // at plane offset 0; sets and returns the buffer's frame length (0 at the end).
    // The buffer must have the file's channel count.
    virtual std::int64_t read(PcmBuffer& buffer, std::int64_t frames) = 0;
    // The same into caller-owned planes (one pointer per channel), for the reader thread.
    virtual std::int64_t read(float* const* planes, std::int64_t frames) = 0;
};

// Duration and tags of an audio file, for playlist titles.
struct AudioFileInfo {
    AudioFormat format;
    std::int64_t length = 0;
    double duration = 0; // seconds
    std::string title;
    std::string artist;
};
AudioFileInfo readAudioFileInfo(const std::filesystem::path& path);

// Writes mono lossless CAF (ALAC) at the given rate: first under a partial name beside the
// target, then moved over it, so a reader never sees half a file.
void writeMonoAlacCaf(const std::filesystem::path& target, const float* samples, std::int64_t frames,
                      double sampleRate);

} // namespace brevant
