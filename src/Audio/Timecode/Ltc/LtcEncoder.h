#pragma once

#include <cstdint>

#include "Audio/Timecode/Ltc/LtcWord.h"
#include "Audio/Timecode/Common/TimecodeRate.h"

namespace brevant {

// Writes LTC as a biphase-mark square wave of ±1, softened by a one-pole 8 kHz low-pass, at any
// position (silence up to the next frame boundary). A fixed-size value: fill() neither locks
// nor allocates, so it runs on the real-time thread.
class LtcEncoder {
public:
    LtcEncoder(double sampleRate, TimecodeRate rate);

    void locate(double seconds);
    double currentSeconds() const;
    void fill(float* samples, std::int64_t count, float amplitude);

    double sampleRate() const { return sampleRate_; }
    TimecodeRate rate() const { return rate_; }
    std::int64_t frameNumber() const { return frameNumber_; }
    const LtcWord& word() const { return bits_; }

private:
    void buildFrameBits();

    double sampleRate_;
    TimecodeRate rate_;
    double fps_;
    double halfBitSamples_;
    std::int64_t frameNumber_ = 0;
    double leadInSamples_ = 0;
    LtcWord bits_;
    int bitIndex_ = 0;
    bool inSecondHalf_ = false;
    float polarity_ = -1;
    double samplesUntilToggle_;
    float smoothed_ = 0;
    float smoothK_;
};

} // namespace brevant
