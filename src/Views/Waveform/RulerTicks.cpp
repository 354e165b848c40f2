/*
 * Chooses tick intervals for the time ruler from its zoom, places the ticks in view and formats
 * their labels. compute derives the points per second, takes the major interval from it and the
 * minor one from the major, then steps through both. The label cache keeps formatted texts between
 * calls.
 */
#include "Views/Waveform/RulerTicks.h"

#include <algorithm>
#include <cmath>

namespace brevant {

// Takes the smallest candidate that keeps majors at least 64 points apart: at 10 points per second
// that needs 6.4 s, so 10.
double RulerTicks::majorFor(double pps)
{
    for (const double c : candidates) {
        if (minimumSpacing / pps <= c)
            return c;
    }
    return 3600;
}

// Takes the largest candidate that divides the major evenly into three or more parts, else into
// two: 10 gives 2, 0.1 gives 0.05, and 0.05 gives 0.
double RulerTicks::minorFor(double major)
{
    const auto search = [](double limit, double major) {
        for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
            const double c = *it;
            const double ratio = major / c;
            if (c <= limit + 1e-9 && std::abs(ratio - std::round(ratio)) < 1e-9)
                return c;
        }
        return 0.0;
    };
    const double third = search(major / 3, major);
    return third > 0 ? third : search(major / 2, major);
}

int RulerTicks::decimalsFor(double major)
{
    if (major >= 1)
        return 0;
    return major >= 0.1 ? 1 : 2;
}

QString RulerTicks::label(double time, double major)
{
    const int n = decimalsFor(major);
    const double scale = std::pow(10.0, n);
    // Rounding comes before the split into minutes, so 59.96 at one decimal reads 1:00.0 and not
    // 0:60.0.
    const double r = std::round(std::max(time, 0.0) * scale) / scale; // std::round: halves away from zero
    const auto minutes = static_cast<long long>(r / 60);
    const double seconds = r - 60.0 * static_cast<double>(minutes);
    switch (n) {
    case 0:
        return QString::asprintf("%lld:%02lld", minutes, static_cast<long long>(std::llround(seconds)));
    case 1:
        return QString::asprintf("%lld:%04.1f", minutes, seconds);
    default:
        return QString::asprintf("%lld:%05.2f", minutes, seconds);
    }
}

RulerTicks RulerTicks::compute(double contentWidth, double duration, double scroll, double width)
{
    RulerTicks ticks;
    const double span = duration <= 0.0001 ? 0.0001 : duration;
    const double p = contentWidth / span;
    ticks.pointsPerSecond = p;
    // Written to catch not-a-number as well as zero and below.
    if (!(p > 0))
        return ticks;
    const double major = majorFor(p);
    const double minor = minorFor(major);
    ticks.majorInterval = major;
    ticks.minorInterval = minor;
    // Starts left of the view, so a tick's x can be negative.
    const double t0 = std::max((scroll - leadIn) / p, 0.0);
    // The small excess keeps a tick at the very end despite rounding in the repeated addition.
    const double last = duration > 0.0001 ? duration + 0.0001 : 0.0002;
    if (minor > 0) {
        for (double t = minor * std::floor(t0 / minor); t <= last; t += minor) {
            const double x = p * t - scroll;
            if (x > width)
                break;
            if (std::abs(t / major - std::round(t / major)) <= 0.001)
                continue;
            ticks.minorX.push_back(x);
        }
    }
    for (double t = major * std::floor(t0 / major); t <= last; t += major) {
        const double x = p * t - scroll;
        if (x > width)
            break;
        ticks.majors.push_back({x, t});
    }
    return ticks;
}

QString RulerLabelCache::label(double time, double major)
{
    // Ticks sit on whole multiples of the interval (up to rounding of the repeated addition).
    const long long key = std::llround(time / major);
    // The key alone is ambiguous: 3 means 0:15 at an interval of 5 and 0:30 at 10.
    for (const auto& entry : labels_) {
        if (entry.key == key && entry.major == major)
            return entry.text;
    }
    if (labels_.size() >= 512)
        labels_.clear();
    labels_.push_back({key, major, RulerTicks::label(static_cast<double>(key) * major, major)});
    return labels_.back().text;
}

} // namespace brevant
