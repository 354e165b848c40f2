#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace brevant {

// Limits of what the media layer accepts; anything beyond is a damaged or hostile header.
inline constexpr int maxChannelCount = 64;
inline constexpr double minSampleRate = 1000;
inline constexpr double maxSampleRate = 768000;
// Longest audio accepted in one file or buffer: 24 hours at the highest rate.
inline constexpr std::int64_t maxFrameCount = std::int64_t{24} * 3600 * 768000;

// The standard processing format: 32-bit float, one plane per channel.
struct AudioFormat {
    double sampleRate = 0;
    int channelCount = 0;
    bool operator==(const AudioFormat&) const = default;
    bool isValid() const { return sampleRate > 0 && channelCount > 0; }
    // What a media file may declare: a rate and a channel count within the limits above.
    bool isWithinLimits() const
    {
        return sampleRate >= minSampleRate && sampleRate <= maxSampleRate && channelCount > 0
               && channelCount <= maxChannelCount;
    }
};

// A failure of the media layer, carrying the reason a user can read.
class MediaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Planar 32-bit float audio with a fixed capacity. Allocates only when made.
class PcmBuffer {
public:
    PcmBuffer() = default;
    // Throws MediaError when the format is invalid or the capacity is negative or absurd.
    PcmBuffer(AudioFormat format, std::int64_t frameCapacity);

    const AudioFormat& format() const { return format_; }
    std::int64_t frameCapacity() const { return capacity_; }
    std::int64_t frameLength() const { return length_; }
    // Clamped to [0, frameCapacity].
    void setFrameLength(std::int64_t frames);

    float* channel(int index) { return planes_[static_cast<std::size_t>(index)].data(); }
    const float* channel(int index) const { return planes_[static_cast<std::size_t>(index)].data(); }
    int channelCount() const { return format_.channelCount; }

private:
    AudioFormat format_;
    std::int64_t capacity_ = 0;
    std::int64_t length_ = 0;
    std::vector<std::vector<float>> planes_;
};

} // namespace brevant
