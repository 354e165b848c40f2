#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include <QFuture>

#include "Audio/Analysis/BackgroundJob.h"
#include "Platform/Media/AudioFormat.h"

namespace brevant {

class AudioFileReader;

// Relative spectral magnitude of one stretch of a file, the largest of the three being 1.
struct BandTriple {
    float low = 0;
    float mid = 0;
    float high = 0;
    bool operator==(const BandTriple&) const = default;
};

using Peaks = std::vector<float>;
using Bands = std::vector<BandTriple>;

// Peaks and spectral bands of audio files. Every failure gives an empty result (logged under
// "waveform"), never an error.
namespace WaveformLoader {

// 250 buckets per second of `frames` at `sampleRate`, clamped to 4,000 ... 300,000.
std::int64_t bucketCount(std::int64_t frames, double sampleRate);

// The peaks of a file, read `chunkFrames` frames at a time.
Peaks computePeaks(const std::filesystem::path& url, std::uint32_t chunkFrames);
// One pass over `frames` frames: the peaks and how many frames actually decoded.
std::optional<std::pair<Peaks, std::int64_t>>
peakPass(AudioFileReader& file, std::int64_t frames, std::uint32_t chunkFrames, const std::filesystem::path& url = {});
// One band triple per peak bucket of the file. Read in chunks, so a long file is never held whole.
Bands computeBands(const std::filesystem::path& url);
// The whole file in one buffer (planar float, the file's channels and rate).
std::optional<PcmBuffer> readBuffer(const std::filesystem::path& url);
// The file's channels averaged into one, read in chunks (the same values as monoSamples).
struct MonoAudio {
    std::vector<float> samples;
    double sampleRate = 0;
};
std::optional<MonoAudio> readMono(const std::filesystem::path& url);
// Channels averaged: each sample times 1/c, summed in channel order in 32-bit.
std::vector<float> monoSamples(const float* const* channels, int channelCount, std::int64_t frames);

QFuture<Peaks> loadPeaks(const std::filesystem::path& url);
QFuture<Bands> loadBands(const std::filesystem::path& url, JobPriority priority);

} // namespace WaveformLoader

// Pyramids of halved arrays, finest first, so that a view of any width finds a close level.
namespace PeakMips {

using PeakPyramid = std::vector<Peaks>;
using BandPyramid = std::vector<Bands>;

PeakPyramid build(const Peaks& peaks);
BandPyramid buildBands(const Bands& bands);
// The coarsest level with at least ceil(columns) entries (at least 1), else level 0; none for
// an empty pyramid.
template <class Level>
const Level* level(const std::vector<Level>& pyramid, double columns)
{
    if (pyramid.empty())
        return nullptr;
    const double needed = std::max(std::ceil(columns), 1.0);
    for (auto it = pyramid.rbegin(); it != pyramid.rend(); ++it)
        if (static_cast<double>(it->size()) >= needed)
            return &*it;
    return &pyramid.front();
}

} // namespace PeakMips

namespace WaveformLevels {

Peaks columnMaxima(const Peaks& peaks, int columns);
// The loud-peak level: a high percentile of the 1024 column maxima above 0.005.
float loudPeak(const Peaks& peaks, double percentile);

} // namespace WaveformLevels

} // namespace brevant
