#pragma once

namespace brevant {

// Integrated loudness (LUFS), sample peak and true peak (dBFS) of a block of audio.
struct LoudnessMeasurement {
    double lufs = 0;
    double peakDb = 0;
    double truePeakDb = 0;
    bool operator==(const LoudnessMeasurement&) const = default;
};

} // namespace brevant
