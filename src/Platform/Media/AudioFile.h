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

    // Opens wav/aiff/flac/caf/ogg (libsndfile) or m4a/mp4/aac/alac/mp3 (FFmpeg, audio only; mp3
    // there for its exact length and seeking); each falls back to the other. Throws MediaError
    // "Cannot read "name": reason." for a missing file, a folder, pipe or device, a truncated or
    // damaged file, or a header beyond the limits in AudioFormat.h.
    static std::unique_ptr<AudioFileReader> open(const std::filesystem::path& path);

    virtual AudioFormat processingFormat() const = 0;
    // Frames in the file, equal to what a full decode yields.
    virtual std::int64_t length() const = 0;
    virtual std::int64_t framePosition() const = 0;
    // Sample-accurate; positions past the end clamp to the end.
    virtual void setFramePosition(std::int64_t frame) = 0;
    // Reads up to `frames` frames (at most the buffer's capacity) from the current position into
    // the buffer's planes, starting at plane offset 0; sets and returns the buffer's frame length
    // (0 at the end; fewer than asked only at the end). The buffer must have the file's channel
    // count. Throws MediaError when the file turns out damaged while reading.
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

// Writes mono lossless CAF (ALAC, 24-bit; louder samples are clipped to ±1) at the given whole
// number rate: first under a partial name beside the target, then moved over it, so a reader
// never sees half a file and a failure leaves the target as it was. Throws MediaError.
void writeMonoAlacCaf(const std::filesystem::path& target, const float* samples, std::int64_t frames,
                      double sampleRate);

} // namespace brevant
