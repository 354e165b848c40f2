#include "Audio/Timecode/Ltc/LtcDecoder.h"

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

// How far one bit cell may stray from the word's mean cell, and the halves of a 1 from each
// other: a share of the cell plus the sample grid's rounding. Real LTC, even 20 dB above
// noise, stays well within; noise that spells a sync word does not.
constexpr double cellTolerance = 0.15;
constexpr double halfSkewTolerance = 0.15;
constexpr double roundingSamples = 2.0;
// Frame lengths beyond the rates the encoder writes, for slightly fast or slow sources.
constexpr double rateMargin = 0.1;
// The peak's fall per sample while the signal is heard, and while nothing crosses the gate.
constexpr float peakDecay = 0.9995f;
constexpr float quietPeakDecay = 0.99f;

std::int64_t framesPerDay(TimecodeRate rate)
{
    return rate.isDropFrame() ? 24 * (108000 - 108) : 86400 * rate.nominalFramesPerSecond();
}

// The label as a frame count since midnight at the rate; none for the two labels each
// drop-frame minute (but every tenth) skips.
std::optional<std::int64_t> frameOfLabel(int h, int m, int s, int f, TimecodeRate rate)
{
    if (rate.isDropFrame()) {
        if (s == 0 && f < 2 && m % 10 != 0)
            return std::nullopt;
        const int minutes = 60 * h + m;
        return (std::int64_t{minutes} * 60 + s) * 30 + f - 2 * (minutes - minutes / 10);
    }
    return (std::int64_t{3600} * h + 60 * m + s) * rate.nominalFramesPerSecond() + f;
}

} // namespace

LtcDecoder::LtcDecoder(double sampleRate, std::optional<TimecodeRate> forcedRate)
    : sampleRate_(sampleRate), forcedRate_(forcedRate), bitPeriod_(sampleRate / 2000.0),
      relockSamples_(2.0 * sampleRate / 24.0), quietSamples_(2.0 * sampleRate / (80.0 * 24.0)),
      shortestFrame_(sampleRate / 30.0 * (1 - rateMargin)), longestFrame_(sampleRate / 24.0 * (1 + rateMargin))
{}

std::vector<LtcDecoder::Decoded> LtcDecoder::feed(std::span<const float> samples)
{
    std::vector<Decoded> out;
    feed(samples, out);
    return out;
}

void LtcDecoder::feed(std::span<const float> samples, std::vector<Decoded>& out)
{
    for (std::size_t i = 0; i < samples.size(); ++i) {
        float x = samples[i];
        float magnitude = std::fabs(x);
        if (!(magnitude <= maxLevel)) {
            // A sample that is not a number or infinite is silence; an overload counts at the cap.
            x = std::isfinite(x) ? std::copysign(maxLevel, x) : 0.0f;
            magnitude = std::fabs(x);
        }
        peak_ = std::max(magnitude, peak_ * (samplesSinceTransition_ > quietSamples_ ? quietPeakDecay : peakDecay));
        const float threshold = std::max(peak_ * 0.2f, 0.00025f);
        samplesSinceTransition_ += 1;
        // Cells for two frames at the slowest rate without a break or a sync word: the tracker
        // follows something other than LTC.
        if (++samplesInWord_ >= relockSamples_)
            breakWord();
        const double d = samplesSinceTransition_;
        float level = lastLevel_;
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
        if (!(d > 0.25 * b && d < 1.6 * b)) {
            breakWord();
            continue;
        }
        bool bit = false;
        double cell = d;
        double halfSkew = 0;
        if (d < 0.75 * b) {
            bitPeriod_ = b + (2 * d - b) * 0.02;
            if (!pendingShort_) {
                pendingShort_ = true;
                firstHalf_ = d;
                continue;
            }
            pendingShort_ = false;
            bit = true;
            cell = firstHalf_ + d;
            halfSkew = std::fabs(firstHalf_ - d);
        } else {
            bitPeriod_ = b + (d - b) * 0.02;
            // A lone half cell before a whole one: the cells so far were out of step.
            if (pendingShort_)
                breakWord();
        }
        if (auto reading = push(bit, static_cast<float>(cell), static_cast<float>(halfSkew)))
            out.push_back({*reading, static_cast<std::int64_t>(i)});
    }
}

void LtcDecoder::breakWord()
{
    // The cell estimate starts afresh, where it reads every rate: noise must not walk it away
    // from where the next timecode will be.
    bitPeriod_ = initialBitPeriod();
    samplesInWord_ = 0;
    pendingShort_ = false;
    bitCount_ = 0;
    anchor_.reset();
}

bool LtcDecoder::cellsSteady(double frameSamples) const
{
    if (frameSamples < shortestFrame_ || frameSamples > longestFrame_)
        return false;
    const double mean = frameSamples / 80;
    const auto cellLimit = static_cast<float>(mean * cellTolerance + roundingSamples);
    const auto skewLimit = static_cast<float>(mean * halfSkewTolerance + roundingSamples);
    const auto m = static_cast<float>(mean);
    for (std::size_t k = 0; k < 80; ++k)
        if (std::fabs(cells_[k] - m) > cellLimit || halfSkews_[k] > skewLimit)
            return false;
    return true;
}

std::optional<TimecodeReading> LtcDecoder::push(bool bit, float cell, float halfSkew)
{
    window_.shiftIn(bit);
    cells_[cellAt_] = cell;
    halfSkews_[cellAt_] = halfSkew;
    cellAt_ = cellAt_ == 79 ? 0 : cellAt_ + 1;
    if (bitCount_ == 80)
        anchor_.reset(); // the window slides: the last sync word was not 80 cells ago
    bitCount_ = std::min(bitCount_ + 1, 80);
    if (bitCount_ < 80 || window_.high != LtcWord::syncWord)
        return std::nullopt;
    samplesInWord_ = 0;
    bitCount_ = 0; // the next frame is assembled from fresh bits
    double length = 0;
    for (const float c : cells_)
        length += c;
    if (!cellsSteady(length)) {
        anchor_.reset();
        return std::nullopt;
    }
    const int frames = window_.field(0, 4) + 10 * window_.field(8, 2);
    const int seconds = window_.field(16, 4) + 10 * window_.field(24, 3);
    const int minutes = window_.field(32, 4) + 10 * window_.field(40, 3);
    const int hours = window_.field(48, 4) + 10 * window_.field(56, 2);
    const bool drop = window_.bit(10);
    const std::optional<Anchor> previous = anchor_;
    const TimecodeRate detected = rate(length, sampleRate_, drop, frames);
    const auto frame = frames < 30 && seconds < 60 && minutes < 60 && hours < 24
                           ? frameOfLabel(hours, minutes, seconds, frames, detected)
                           : std::nullopt;
    if (!frame) {
        // Impossible fields in a sound frame: no reading, but the frame keeps its place.
        if (anchor_)
            anchor_->frame = (anchor_->frame + 1) % framesPerDay(anchor_->rate);
        return std::nullopt;
    }
    anchor_ = Anchor{*frame, detected};
    if (!previous || previous->rate != detected)
        return std::nullopt;
    const std::int64_t day = framesPerDay(detected);
    const std::int64_t step = ((*frame - previous->frame) % day + day) % day;
    if (step > 1) // a standing source repeats its frame; anything else is a jump or a misreading
        return std::nullopt;
    const TimecodeRate r = forcedRate_ ? *forcedRate_ : detected;
    return TimecodeReading{r.seconds(hours, minutes, seconds, frames) + 1.0 / r.framesPerSecond(), r, false};
}

TimecodeRate LtcDecoder::rate(double frameSamples, double sampleRate, bool drop, std::int64_t frames)
{
    if (drop)
        return TimecodeRate::fps2997df;
    const double f = sampleRate / std::max(frameSamples, 1.0);
    const int c = std::fabs(25 - f) < std::fabs(24 - f) ? 25 : 24;
    const int n = std::fabs(30 - f) < std::fabs(c - f) ? 30 : c;
    if (frames < n)
        return n == 30 ? TimecodeRate::fps30 : n == 25 ? TimecodeRate::fps25 : TimecodeRate::fps24;
    return frames < 25 ? TimecodeRate::fps25 : TimecodeRate::fps30;
}

} // namespace brevant
