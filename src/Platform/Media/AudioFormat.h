#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace brevant {

// The standard processing format: 32-bit float, one plane per channel.
struct AudioFormat {
    double sampleRate = 0;
    int channelCount = 0;
    bool operator==(const AudioFormat&) const = default;
    bool isValid() const { return sampleRate > 0 && channelCount > 0; }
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
