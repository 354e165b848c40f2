/*
 * Generates an LTC signal sample by sample from a position in seconds. locate() splits the
 * position into a frame number and a silent lead-in; fill() counts that silence down, then walks
 * the 80 bits in half-bit steps and loads the next frame's bits as one ends. currentSeconds()
 * reads the same counters back, so a caller can compare the signal with its own target.
 */
#include "Audio/Timecode/Ltc/LtcEncoder.h"

#include <cmath>
#include <numbers>

namespace brevant {

LtcEncoder::LtcEncoder(double sampleRate, TimecodeRate rate)
    : sampleRate_(sampleRate), rate_(rate), fps_(rate.framesPerSecond()),
      halfBitSamples_(sampleRate / (160.0 * rate.framesPerSecond())), samplesUntilToggle_(halfBitSamples_),
      smoothK_(static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * 8000.0 / sampleRate)))
{
    locate(0);
}

void LtcEncoder::locate(double seconds)
{
    const double p = std::min(std::max(seconds, 0.0) * fps_, static_cast<double>(TimecodeRate::maxFrame));
    const double whole = std::floor(p);
    const double frac = p - whole;
    if (frac < 0.000001) {
        frameNumber_ = static_cast<std::int64_t>(whole);
        leadInSamples_ = 0;
    } else {
        // A frame can't be started midway, so the rest of a partial one is silence: 0.06 s at 25
        // fps is frame 1.5, which gives frame 2 after 0.5 / 25 * 48000 = 960 samples at 48 kHz.
        frameNumber_ = static_cast<std::int64_t>(whole) + 1;
        leadInSamples_ = (1 - frac) / fps_ * sampleRate_;
    }
    bitIndex_ = 0;
    inSecondHalf_ = false;
    samplesUntilToggle_ = halfBitSamples_;
    buildFrameBits();
}

double LtcEncoder::currentSeconds() const
{
    if (leadInSamples_ > 0)
        return static_cast<double>(frameNumber_) / fps_ - leadInSamples_ / sampleRate_;
    const double bit = inSecondHalf_ ? bitIndex_ + 0.5 : bitIndex_;
    return (static_cast<double>(frameNumber_) + bit / 80.0) / fps_;
}

void LtcEncoder::buildFrameBits()
{
    bits_ = LtcWord::make(rate_.components(frameNumber_), rate_);
}

void LtcEncoder::fill(float* samples, std::int64_t count, float amplitude)
{
    for (std::int64_t i = 0; i < count; ++i) {
        if (leadInSamples_ > 0) {
            leadInSamples_ -= 1;
            if (leadInSamples_ < 0) {
                // The overshoot of a fractional lead-in shortens the first half bit, so the frame
                // boundary keeps its sub-sample position.
                samplesUntilToggle_ += leadInSamples_;
                leadInSamples_ = 0;
            }
            smoothed_ += smoothK_ * (0 - smoothed_);
            samples[i] = smoothed_ * amplitude;
            continue;
        }
        samplesUntilToggle_ -= 1;
        while (samplesUntilToggle_ <= 0) {
            samplesUntilToggle_ += halfBitSamples_;
            if (inSecondHalf_) {
                if (++bitIndex_ == 80) {
                    bitIndex_ = 0;
                    ++frameNumber_;
                    buildFrameBits();
                }
                // The end of a cell flips the level whatever the bit; a 1 also flips it halfway.
                polarity_ = -polarity_;
            } else if (bits_.bit(bitIndex_)) {
                polarity_ = -polarity_;
            }
            inSecondHalf_ = !inSecondHalf_;
        }
        smoothed_ += smoothK_ * (polarity_ - smoothed_);
        samples[i] = amplitude * smoothed_;
    }
}

} // namespace brevant
