/*
 * Measures loudness and peaks of planar audio in one forward pass. LoudnessMeter::add cuts its
 * input into spans that never cross a block end. Each span feeds the peak search unweighted, then
 * goes through two filter stages into a ring per channel. At a block end the rings are reduced to
 * one weighted power, and finish() gates the list of powers and converts the results to decibels.
 * Filter state, ring position and peak history carry over between spans, which is why chunk sizes
 * do not affect the measurement. LoudnessAnalyzer::analyze runs the same meter over a whole
 * signal.
 */
#include "Audio/Analysis/LoudnessAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "Platform/Media/Vector.h"

namespace brevant {

namespace {

// The three counts belong together: 5 taps before, the sample itself and 6 after make 12.
constexpr std::size_t taps = 12;
constexpr std::size_t leadingZeros = 5; // taps before the interpolated point
constexpr std::size_t trailingZeros = 6; // taps after it
// Upper bound of a span. The work buffers are sized from it in the constructor, so both must
// change together.
constexpr std::size_t chunkFrames = 4096;
constexpr double furtherChannelWeight = 1.4125375446227544; // +1.5 dB

// Takes a power, not an amplitude: a mean square of 0.01 gives −0.691 − 20 = −20.691. Callers pass
// positive values.
double blockLoudness(double meanSquare)
{
    return -0.691 + 10.0 * std::log10(meanSquare);
}

std::array<float, 5> toFloat(const std::array<double, 5>& c)
{
    return {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]), static_cast<float>(c[3]),
            static_cast<float>(c[4])};
}

// Runs one biquad stage over n samples; state holds x[−2], x[−1], y[−2], y[−1] and is updated.
void runStage(const std::array<float, 5>& c, float state[4], const float* in, float* xWork, float* yWork, float* out,
              std::size_t n)
{
    // The two earlier inputs and outputs go in front of the new data, so the recursion continues
    // across spans. Both work buffers therefore need n + 2 places.
    xWork[0] = state[0];
    xWork[1] = state[1];
    std::copy(in, in + n, xWork + 2);
    yWork[0] = state[2];
    yWork[1] = state[3];
    vec::differenceEquation22(xWork, c.data(), yWork, n);
    // The input was copied and the stage is finished by now, so `out` may be the same buffer as
    // `in`; addSpan relies on this for the second stage.
    std::copy(yWork + 2, yWork + 2 + n, out);
    // The last two entries are correct even for n = 1, where xWork[1] is still the previous span's
    // last input.
    state[0] = xWork[n];
    state[1] = xWork[n + 1];
    state[2] = yWork[n];
    state[3] = yWork[n + 1];
}

} // namespace

namespace LoudnessAnalyzer {

std::array<double, 5> shelfCoefficients(double fs)
{
    const double K = std::tan(5284.078578647628 / fs);
    const double Q = 0.7071752369554196;
    const double Vh = 1.5848647011308556;
    const double Vb = 1.2587209302325617;
    // Dividing by a0 makes the leading feedback coefficient 1, so it is left out and five values
    // remain.
    const double a0 = 1.0 + K / Q + K * K;
    return {(Vh + Vb * K / Q + K * K) / a0, 2.0 * (K * K - Vh) / a0, (Vh - Vb * K / Q + K * K) / a0,
            2.0 * (K * K - 1.0) / a0, (1.0 - K / Q + K * K) / a0};
}

std::array<double, 5> highPassCoefficients(double fs)
{
    const double K = std::tan(119.8061151453059 / fs);
    const double Q = 0.5003270373238773;
    const double a0 = 1.0 + K / Q + K * K;
    // The feed-forward part 1 − 2 + 1 sums to 0, so a constant offset in the signal is removed.
    return {1.0, -2.0, 1.0, 2.0 * (K * K - 1.0) / a0, (1.0 - K / Q + K * K) / a0};
}

const std::array<std::array<float, 12>, 3>& polyphaseFilters()
{
    // A function-local static is initialised once, safely across threads.
    static const std::array<std::array<float, 12>, 3> filters = [] {
        std::array<std::array<float, 12>, 3> result{};
        for (int p = 1; p <= 3; ++p) {
            std::array<double, 12> h{};
            double sum = 0;
            for (int k = -5; k <= 6; ++k) {
                const int n = k + 5;
                // Blackman window over the 12 taps. It falls to 0 at both ends (0.42 − 0.5 +
                // 0.08), so the outermost taps contribute practically nothing.
                const double w = 0.42 - 0.5 * std::cos(2.0 * std::numbers::pi * n / 11.0)
                                 + 0.08 * std::cos(4.0 * std::numbers::pi * n / 11.0);
                // Distance from tap k to the interpolated point. For p = 2 that point lies
                // halfway, so taps 0 and 1 are both 0.5 away and weigh the same.
                const double x = k - p / 4.0;
                const double sinc = x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
                h[static_cast<std::size_t>(n)] = w * sinc;
                sum += w * sinc;
            }
            for (std::size_t i = 0; i < 12; ++i)
                result[static_cast<std::size_t>(p - 1)][i] = static_cast<float>(sum != 0 ? h[i] / sum : h[i]);
        }
        return result;
    }();
    return filters;
}

std::optional<LoudnessMeasurement> analyze(const std::vector<std::vector<float>>& channels, double sampleRate)
{
    // Written as a negated comparison so that a NaN rate is refused too.
    if (!(sampleRate > 0) || channels.empty() || channels.front().empty())
        return std::nullopt;
    const std::size_t length = channels.front().size();
    std::vector<const float*> planes;
    for (const auto& channel : channels) {
        if (channel.size() != length)
            return std::nullopt;
        // Only pointers are collected; they stay valid because `channels` outlives the meter's
        // single add() call.
        planes.push_back(channel.data());
    }
    LoudnessMeter meter(sampleRate, static_cast<int>(channels.size()));
    meter.add(planes.data(), length);
    return meter.finish();
}

} // namespace LoudnessAnalyzer

LoudnessMeter::LoudnessMeter(double sampleRate, int channelCount) : sampleRate_(sampleRate)
{
    // An invalid meter stays constructed but inert: add() ignores its input and finish() returns
    // none. An infinite rate must stop here, before it is converted to an integer length.
    if (!(sampleRate > 0) || !std::isfinite(sampleRate) || channelCount < 1) {
        valid_ = false;
        return;
    }
    // At 48000 Hz a block is 19200 frames and the step 4800. The minimum of 1 keeps the ring's
    // modulo valid and makes every block end advance.
    blockLength_ = std::max<std::size_t>(static_cast<std::size_t>(0.4 * sampleRate), 1);
    const auto step = static_cast<std::size_t>(0.1 * sampleRate);
    blockStep_ = step > 0 ? step : 1;
    nextBlockEnd_ = blockLength_;
    stage1_ = toFloat(LoudnessAnalyzer::shelfCoefficients(sampleRate));
    stage2_ = toFloat(LoudnessAnalyzer::highPassCoefficients(sampleRate));
    channels_.resize(static_cast<std::size_t>(channelCount));
    for (auto& channel : channels_) {
        channel.ring.assign(blockLength_, 0.0f);
        // With five zeros in front, the first interpolated points belong to sample 0.
        channel.peakHistory.assign(leadingZeros, 0.0f);
    }
    workIn_.resize(chunkFrames + 2);
    workMid_.resize(chunkFrames + 2);
    workOut_.resize(chunkFrames);
    peakWork_.reserve(chunkFrames + taps);
    // Enough for a full span: at most 11 samples of history plus 4096 new ones give 4096 outputs.
    peakOut_.resize(chunkFrames + taps);
}

void LoudnessMeter::add(const float* const* planes, std::size_t frames)
{
    if (!valid_)
        return;
    std::size_t offset = 0;
    while (offset < frames) {
        // Stop at every block end so the ring then holds exactly that block.
        const std::size_t span = std::min({frames - offset, chunkFrames, nextBlockEnd_ - total_});
        addSpan(planes, offset, span);
        offset += span;
        if (total_ == nextBlockEnd_)
            closeBlock();
    }
}

void LoudnessMeter::addSpan(const float* const* planes, std::size_t offset, std::size_t n)
{
    for (std::size_t c = 0; c < channels_.size(); ++c) {
        Channel& channel = channels_[c];
        const float* in = planes[c] + offset;
        samplePeak_ = std::max(samplePeak_, vec::maxMagnitude(in, n));
        truePeakPass(channel, in, n);

        float* weighted = workOut_.data();
        runStage(stage1_, channel.stage1, in, workIn_.data(), workMid_.data(), weighted, n);
        runStage(stage2_, channel.stage2, weighted, workIn_.data(), workMid_.data(), weighted, n);

        // Into the ring, wrapping at its end.
        std::size_t done = 0;
        // Every channel starts at the same ring position; the shared member moves on only after
        // the channel loop. A span is never longer than the ring, so it wraps at most once.
        std::size_t position = ringPosition_;
        while (done < n) {
            const std::size_t part = std::min(n - done, blockLength_ - position);
            std::copy(weighted + done, weighted + done + part,
                      channel.ring.begin() + static_cast<std::ptrdiff_t>(position));
            done += part;
            position = (position + part) % blockLength_;
        }
    }
    ringPosition_ = (ringPosition_ + n) % blockLength_;
    total_ += n;
}

void LoudnessMeter::closeBlock()
{
    // The ring may start anywhere in the block, which does not matter because a mean square
    // ignores order.
    double z = 0;
    for (std::size_t c = 0; c < channels_.size(); ++c) {
        const float meanSquare = vec::meanSquare(channels_[c].ring.data(), blockLength_);
        // The first three channels count fully and later ones by the larger weight. Two channels
        // at 0.01 each give a block power of 0.02.
        z += (c < 3 ? 1.0 : furtherChannelWeight) * static_cast<double>(meanSquare);
    }
    blocks_.push_back(z);
    nextBlockEnd_ += blockStep_;
}

void LoudnessMeter::truePeakPass(Channel& channel, const float* samples, std::size_t n)
{
    // The signal is read as if padded with 5 zeros before and 6 after, so that every sample
    // position gets its three interpolated points from 12 neighbours.
    peakWork_.assign(channel.peakHistory.begin(), channel.peakHistory.end());
    peakWork_.insert(peakWork_.end(), samples, samples + n);
    // A first span of 4096 samples gives 4101 values with the zeros, hence 4090 complete
    // positions.
    if (peakWork_.size() >= taps) {
        const std::size_t outputs = peakWork_.size() - taps + 1;
        if (peakOut_.size() < outputs)
            peakOut_.resize(outputs);
        for (const auto& filter : LoudnessAnalyzer::polyphaseFilters()) {
            vec::correlate(peakWork_.data(), filter.data(), taps, peakOut_.data(), outputs);
            channel.truePeak = std::max(channel.truePeak, vec::maxMagnitude(peakOut_.data(), outputs));
        }
        // The last 11 values are kept because the next position still needs them together with one
        // new sample.
        channel.peakHistory.assign(peakWork_.end() - static_cast<std::ptrdiff_t>(taps - 1), peakWork_.end());
    } else {
        // Too few values for even one position, so the history just grows until a later call
        // completes it.
        channel.peakHistory = peakWork_;
    }
}

std::optional<LoudnessMeasurement> LoudnessMeter::finish()
{
    if (!valid_)
        return std::nullopt;
    const std::vector<float> zeros(trailingZeros, 0.0f);
    for (auto& channel : channels_) {
        // Six closing zeros let the last real sample get its interpolated points.
        truePeakPass(channel, zeros.data(), zeros.size());
        channel.peakHistory.assign(leadingZeros, 0.0f);
    }

    std::vector<double> gated;
    for (const double z : blocks_)
        if (z > 0 && blockLoudness(z) > -70.0)
            gated.push_back(z);
    if (gated.empty())
        return std::nullopt;
    double sum = 0;
    for (const double z : gated)
        sum += z;
    // The relative gate comes from the blocks that passed the absolute one. Blocks at −20 and −40
    // LUFS average to about −22.97 in power, so the gate lies at −32.97 and only the first is
    // kept.
    const double relativeGate = blockLoudness(sum / static_cast<double>(gated.size())) - 10.0;
    double kept = 0;
    std::size_t keptCount = 0;
    // At least one block passes, since the loudest is no quieter than the mean and the gate is 10
    // below that; the division by keptCount below depends on it.
    for (const double z : gated)
        if (blockLoudness(z) > relativeGate) {
            kept += z;
            ++keptCount;
        }

    float truePeak = 0;
    for (const auto& channel : channels_)
        truePeak = std::max(truePeak, channel.truePeak);
    const double samplePeak = samplePeak_;
    // The interpolator yields only the points between samples, so the samples themselves must be
    // included here.
    const double tp = std::max(samplePeak, static_cast<double>(truePeak));
    const auto toDb = [](double linear) {
        return linear > 0 ? 20.0 * std::log10(linear) : -std::numeric_limits<double>::infinity();
    };
    return LoudnessMeasurement{blockLoudness(kept / static_cast<double>(keptCount)), toDb(samplePeak), toDb(tp)};
}

} // namespace brevant
