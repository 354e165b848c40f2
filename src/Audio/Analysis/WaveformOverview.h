#pragma once

#include <vector>

#include "Audio/Analysis/WaveformLoader.h"

namespace brevant {

// Lays the peaks (and band triples) of several lanes onto one cue timeline of a number of buckets.
namespace WaveformOverview {

struct Source {
    Peaks peaks; // of the lane's whole file
    double offsetSeconds = 0; // cue time of the file's time 0 (may be negative)
    double fileDuration = 0;
    double trimStartSeconds = 0;
    double trimEndSeconds = 0;
};

struct BandSource {
    Peaks peaks;
    Bands bands; // aligned with the peaks
    double offsetSeconds = 0;
    double fileDuration = 0;
    double trimStartSeconds = 0;
    double trimEndSeconds = 0;
};

// One lane keeps its peaks; several combine as √Σ peak², clamped to 1.
Peaks combine(const std::vector<Source>& sources, double cueDuration, int buckets);
// Each lane's band triple at its loudest moment in a bucket, weighted by that peak², summed.
Bands combineBands(const std::vector<BandSource>& sources, double cueDuration, int buckets);

} // namespace WaveformOverview

} // namespace brevant
