#pragma once

#include <optional>

namespace brevant::VolumeEnvelope {

// Cue and lane levels are limited to 0 ... +15 dB; not a number counts as silence.
double clampLevel(double gain);

// A fade position (0 silence, 1 full) as a gain: linear in dB from -60 dB to 0 dB, and exactly 0
// at or below position 0.
double fadeCurve(double position);

// The fade position of a span [start, end] at t with the given fade lengths (0 or less: none).
double fadePosition(double t, double start, double end, double fadeIn, double fadeOut);

// An automation level in dB as a gain: -60 dB or below is silence.
double automationGain(double db);

struct DuckParams {
    double db = 0;
    double fadeIn = 0;
    double fadeOut = 0;
    bool operator==(const DuckParams&) const = default;
};

// One step of loop ducking from `current` towards `target` (both dB, 0 or negative) over `dt`
// seconds at the rate the parameters give (unlimited without them or with a zero fade).
double duckStep(double current, double target, double dt, const std::optional<DuckParams>& params);

// The quarter-sine fade-in of a playlist title, p in 0 ... 1.
float quarterSine(double p);

// The quarter-cosine fade-out of a crossfade tail at `elapsed` of `fadeSeconds`.
float tailGain(double elapsed, double fadeSeconds);

// A gain a player may take: finite and within 0 ... 1.
float playerGain(double gain);

} // namespace brevant::VolumeEnvelope
