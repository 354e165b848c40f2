/*
 * Stateless arithmetic for levels: callers keep the times and the current level, and each function
 * returns a gain, a fade position or a dB level from its arguments alone.
 */
#include "Audio/Engine/Transport/VolumeEnvelope.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "Models/Common/Constraint.h"

namespace brevant::VolumeEnvelope {

namespace {
constexpr double fadeRangeDb = 60;
// Finite on purpose: times a dt of 0 it gives 0, where infinity would give NaN.
constexpr double unlimitedRate = std::numeric_limits<double>::max();
} // namespace

double clampLevel(double gain)
{
    if (std::isnan(gain)) {
        return 0;
    }
    return std::min(std::max(gain, 0.0), Constraint::maxTrackAmplitude);
}

double fadeCurve(double position)
{
    if (std::isnan(position) || position <= 0) {
        return 0;
    }
    if (position >= 1) {
        return 1;
    }
    // Position 0.5 gives -30 dB, a gain of about 0.032.
    return std::pow(10.0, (1 - position) * -fadeRangeDb / 20);
}

// Outside the span the result can be negative, which fadeCurve turns into silence.
double fadePosition(double t, double start, double end, double fadeIn, double fadeOut)
{
    double g = 1;
    if (fadeIn > 0 && t < start + fadeIn) {
        g = std::min((t - start) / fadeIn, 1.0);
    }
    // Where the fades overlap the lower one wins: in a span of 0 to 4 with 3 s fades, t = 2.5
    // gives 0.83 and 0.5, so 0.5.
    if (fadeOut > 0 && end - fadeOut < t) {
        g = std::min(g, (end - t) / fadeOut);
    }
    return g;
}

double automationGain(double db)
{
    if (std::isnan(db) || db <= -fadeRangeDb) {
        return 0;
    }
    return std::pow(10.0, db / 20);
}

double duckStep(double current, double target, double dt, const std::optional<DuckParams>& params)
{
    if (target < current) {
        // A reduction of 6 dB over 1 s moves 0.2 dB in 1/30 s; max stops the step at the target.
        const double rate = params && params->fadeIn > 0 ? params->db / params->fadeIn : unlimitedRate;
        return std::max(target, current - rate * dt);
    }
    if (target > current) {
        const double rate = params && params->fadeOut > 0 ? params->db / params->fadeOut : unlimitedRate;
        return std::min(target, current + rate * dt);
    }
    return current;
}

float quarterSine(double p)
{
    return static_cast<float>(std::sin(std::max(p, 0.0) * std::numbers::pi / 2));
}

float tailGain(double elapsed, double fadeSeconds)
{
    if (!(fadeSeconds > 0)) {
        return 0;
    }
    const double p = elapsed / fadeSeconds;
    return p < 1 ? static_cast<float>(std::cos(std::max(p, 0.0) * std::numbers::pi / 2)) : 0.0f;
}

float playerGain(double gain)
{
    if (!std::isfinite(gain) || gain <= 0) {
        return 0;
    }
    return static_cast<float>(std::min(gain, 1.0));
}

} // namespace brevant::VolumeEnvelope
