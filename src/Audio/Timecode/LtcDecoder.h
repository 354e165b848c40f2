#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Audio/Timecode/LtcWord.h"
#include "Audio/Timecode/TimecodeReading.h"

namespace brevant {

// Turns the samples of one audio channel carrying LTC into readings: level gate with
// hysteresis, bit-cell tracking, biphase-mark decoding, frame sync, field checks and rate
// detection. The first frame only arms the decoder; readings name the end of their frame.
class LtcDecoder {
public:
    struct Decoded {
        TimecodeReading reading;
        std::int64_t sampleIndex = 0; // within the buffer passed to feed()
        bool operator==(const Decoded&) const = default;
    };

    explicit LtcDecoder(double sampleRate, std::optional<TimecodeRate> forcedRate = std::nullopt);

    // Keeps its state from one call to the next; a frame may span any number of calls.
    std::vector<Decoded> feed(std::span<const float> samples);
    // The same, appending to `out` (which keeps its capacity between calls).
    void feed(std::span<const float> samples, std::vector<Decoded>& out);

    static TimecodeRate rate(double frameSamples, double sampleRate, bool drop, std::int64_t frames);

    double bitPeriod() const { return bitPeriod_; }
    float peak() const { return peak_; }

private:
    std::optional<TimecodeReading> push(bool bit);
    double initialBitPeriod() const { return sampleRate_ / 2000.0; }

    double sampleRate_;
    std::optional<TimecodeRate> forcedRate_;
    double bitPeriod_;
    float lastLevel_ = 0;
    double samplesSinceTransition_ = 0;
    float peak_ = 0;
    bool pendingShort_ = false;
    LtcWord window_;
    int bitCount_ = 0;
    double samplesSinceFrame_ = 0;
    std::optional<double> lastFrameLength_;
    // Samples without a sync word after which the bit-cell estimate starts afresh: two frames
    // at the slowest rate. Noise before the timecode can walk the estimate to half a cell,
    // where the tracker would never find a frame again.
    double relockSamples_;
    double samplesSinceRelock_ = 0;
};

} // namespace brevant
