/*
 * Recovers timecode from audio by timing the gaps between level changes. feed() classes each gap
 * as a whole or half bit cell and hands finished bits to push(), which waits for 80 bits ending in
 * the sync word, checks the fields and asks rate() for the frame rate unless one is forced. State
 * carries over between calls, so blocks must arrive in order.
 */
#include "Audio/Timecode/LtcDecoder.h"

#include <algorithm>
#include <cmath>

namespace brevant {

// The bit cell starts at 25 fps times 80 bits, 24 samples at 48 kHz.
LtcDecoder::LtcDecoder(double sampleRate, std::optional<TimecodeRate> forcedRate)
    : sampleRate_(sampleRate), forcedRate_(forcedRate), bitPeriod_(sampleRate / 2000.0),
      relockSamples_(2.0 * sampleRate / 24.0)
{
}

std::vector<LtcDecoder::Decoded> LtcDecoder::feed(std::span<const float> samples)
{
    std::vector<Decoded> out;
    feed(samples, out);
    return out;
}

void LtcDecoder::feed(std::span<const float> samples, std::vector<Decoded>& out)
{
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float x = samples[i];
        peak_ = std::max(std::fabs(x), peak_ * 0.9995f);
        const float threshold = std::max(peak_ * 0.2f, 0.00025f);
        samplesSinceTransition_ += 1;
        samplesSinceFrame_ += 1;
        samplesSinceRelock_ += 1;
        // samplesSinceFrame_ runs on because push() uses it as the frame length; the second
        // counter spaces repeated resets, 4000 samples apart at 48 kHz.
        if (samplesSinceFrame_ >= relockSamples_ && samplesSinceRelock_ >= relockSamples_) {
            bitPeriod_ = initialBitPeriod();
            pendingShort_ = false;
            samplesSinceRelock_ = 0;
        }
        const double d = samplesSinceTransition_;
        float level = lastLevel_;
        // Between the two thresholds the old level holds, so ripple around zero makes no
        // transition.
        if (x > threshold)
            level = 1;
        else if (x < -threshold)
            level = -1;
        if (level == lastLevel_)
            continue;
        const float previous = lastLevel_;
        lastLevel_ = level;
        samplesSinceTransition_ = 0;
        if (previous == 0)
            continue;
        const double b = bitPeriod_;
        // With b at 24, only gaps above 6 and below 38.4 samples count, and those under 18 are
        // half cells.
        if (!(d > 0.25 * b && d < 1.6 * b)) {
            pendingShort_ = false;
            continue;
        }
        bool bit = false;
        if (d < 0.75 * b) {
            // A half gap of 11 stands for a cell of 22 and moves b from 24 to 23.96. Two halves in
            // a row make a one.
            bitPeriod_ = b + (2 * d - b) * 0.02;
            if (!pendingShort_) {
                pendingShort_ = true;
                continue;
            }
            pendingShort_ = false;
            bit = true;
        } else {
            bitPeriod_ = b + (d - b) * 0.02;
            pendingShort_ = false;
        }
        if (auto reading = push(bit))
            out.push_back({*reading, static_cast<std::int64_t>(i)});
    }
}

std::optional<TimecodeReading> LtcDecoder::push(bool bit)
{
    window_.shiftIn(bit);
    bitCount_ = std::min(bitCount_ + 1, 80);
    if (bitCount_ < 80 || window_.high != LtcWord::syncWord)
        return std::nullopt;
    const double length = samplesSinceFrame_;
    samplesSinceFrame_ = 0;
    samplesSinceRelock_ = 0;
    const int frames = window_.field(0, 4) + 10 * window_.field(8, 2);
    const int seconds = window_.field(16, 4) + 10 * window_.field(24, 3);
    const int minutes = window_.field(32, 4) + 10 * window_.field(40, 3);
    const int hours = window_.field(48, 4) + 10 * window_.field(56, 2);
    const bool drop = window_.bit(10);
    std::optional<TimecodeReading> reading;
    // lastFrameLength_ is tested only for presence: the first length may have begun anywhere, so
    // it cannot give a rate.
    if (frames < 30 && seconds < 60 && minutes < 60 && hours < 24 && lastFrameLength_) {
        const TimecodeRate r = forcedRate_ ? *forcedRate_ : rate(length, sampleRate_, drop, frames);
        reading = TimecodeReading{r.seconds(hours, minutes, seconds, frames) + 1.0 / r.framesPerSecond(), r, false};
    }
    lastFrameLength_ = length;
    window_ = LtcWord{};
    bitCount_ = 0;
    return reading;
}

TimecodeRate LtcDecoder::rate(double frameSamples, double sampleRate, bool drop, std::int64_t frames)
{
    if (drop)
        return TimecodeRate::fps2997df;
    const double f = sampleRate / std::max(frameSamples, 1.0);
    const int c = std::fabs(25 - f) < std::fabs(24 - f) ? 25 : 24;
    const int n = std::fabs(30 - f) < std::fabs(c - f) ? 30 : c;
    // A frame number too high for the measured rate overrules it: measured 24 with frame 24 gives
    // 25 fps, with frame 27 gives 30.
    if (frames < n)
        return n == 30 ? TimecodeRate::fps30 : n == 25 ? TimecodeRate::fps25 : TimecodeRate::fps24;
    return frames < 25 ? TimecodeRate::fps25 : TimecodeRate::fps30;
}

} // namespace brevant
