#pragma once

namespace brevant::LoudnessMatch {

// The level proposed for one cue or lane: on the target, under the true-peak ceiling, at most +15 dB.
struct Proposal {
    double gainDb = 0;
    double gain = 1; // linear, 0 ... the largest track amplitude
    double resultingTruePeakDb = 0;
    double resultingLufs = 0;
    bool peakLimited = false; // the ceiling, not the target, decided the change
    bool atCeiling = false; // the change was cut to +15 dB
    bool operator==(const Proposal&) const = default;
};

} // namespace brevant::LoudnessMatch
