#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "Audio/Analysis/LoudnessMeasurement.h"

namespace brevant {

// Loudness after ITU-R BS.1770 (K-weighting, 400 ms blocks every 100 ms, absolute gate at
// −70 LUFS, relative gate 10 LU below), sample peak and a true peak from 4× interpolation.
// Audio arrives in chunks of any size, so a long mix never has to be held whole in memory;
// the result equals measuring the whole signal at once.
class LoudnessMeter {
public:
    LoudnessMeter(double sampleRate, int channelCount);

    // Adds `frames` frames, one plane per channel.
    void add(const float* const* planes, std::size_t frames);
    // None when the signal is shorter than one block, or every block is at or below −70 LUFS.
    // Ends the measurement: call once, after the last add().
    std::optional<LoudnessMeasurement> finish();

private:
    struct Channel {
        float stage1[4] = {}; // x[n−2], x[n−1], y[n−2], y[n−1]
        float stage2[4] = {};
        std::vector<float> ring; // the last blockLength weighted samples
        std::vector<float> peakHistory; // unconsumed tail of the zero-padded signal
        float truePeak = 0;
    };
    void addSpan(const float* const* planes, std::size_t offset, std::size_t frames);
    void closeBlock();
    void truePeakPass(Channel& channel, const float* samples, std::size_t n);

    double sampleRate_;
    std::size_t blockLength_ = 1;
    std::size_t blockStep_ = 1;
    std::array<float, 5> stage1_{};
    std::array<float, 5> stage2_{};
    std::vector<Channel> channels_;
    std::size_t ringPosition_ = 0;
    std::size_t total_ = 0;
    std::size_t nextBlockEnd_ = 0;
    std::vector<double> blocks_;
    float samplePeak_ = 0;
    std::vector<float> workIn_, workMid_, workOut_, peakWork_, peakOut_;
    bool valid_ = true;
};

namespace LoudnessAnalyzer {

// Measures planar channels of equal length at a sample rate. None for a rate ≤ 0, no channels,
// an empty first channel, channels of unequal length, a signal shorter than one block, or one
// whose every block is at or below −70 LUFS.
std::optional<LoudnessMeasurement> analyze(const std::vector<std::vector<float>>& channels, double sampleRate);

// The 12 taps (k = −5 ... 6) of the interpolator for phase p/4, p = 1, 2, 3; DC gain 1.
const std::array<std::array<float, 12>, 3>& polyphaseFilters();

// Five K-weighting coefficients (b0, b1, b2, a1, a2) of stage 1 (shelf) and stage 2 (high-pass).
std::array<double, 5> shelfCoefficients(double sampleRate);
std::array<double, 5> highPassCoefficients(double sampleRate);

} // namespace LoudnessAnalyzer

} // namespace brevant
