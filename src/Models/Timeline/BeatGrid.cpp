/*
 * Converts between times and positions on a cue's tempo grid. Each method first checks that the
 * tempo gives a usable length, then counts in whole units from an anchor or from bar one.
 */
#include "Models/Timeline/BeatGrid.h"

#include <cmath>

namespace brevant {
namespace {

// Indexes and beat counts beyond this are outside the grid's domain (absurd times or tempi);
// keeping well inside the 64-bit range makes the conversions and the +1 below safe.
constexpr double indexLimit = 4.0e18;

bool usableLength(double seconds)
{
    return seconds > 0 && std::isfinite(seconds);
}

} // namespace

double BeatGrid::firstBarLine(double t) const
{
    if (!(bpm > 0))
        return t;
    const double bar = (60.0 / bpm) * static_cast<double>(beatsPerBar);
    if (!usableLength(bar))
        return t;
    // At 120 bpm with 4 beats a bar lasts 2 s, so with the anchor at 0 a time of 3 gives 4.
    const double line = anchorSeconds + bar * std::ceil(((t - anchorSeconds) - 0.000001) / bar);
    return std::isfinite(line) ? line : t;
}

std::int64_t BeatGrid::firstLineIndex(double t) const
{
    if (!(bpm > 0))
        return 0;
    const double line = barsPerLine * ((60.0 / bpm) * static_cast<double>(beatsPerBar));
    if (!usableLength(line))
        return 0;
    const double index = std::floor((t - anchorSeconds) / line);
    // Written as a negation so that NaN is rejected too.
    if (!(std::fabs(index) < indexLimit))
        return 0;
    return static_cast<std::int64_t>(index);
}

std::optional<BeatGrid::BarBeat> BeatGrid::barBeat(double t, double barOne) const
{
    if (!(bpm > 0))
        return std::nullopt;
    const double beat = 60.0 / bpm;
    if (!usableLength(beat) || beatsPerBar < 1)
        return std::nullopt;
    // The 0.125 moves to the next beat an eighth of a beat early.
    const double beats = std::floor((t - barOne) / beat + 0.125);
    if (!(std::fabs(beats) < indexLimit))
        return std::nullopt;
    const auto n = static_cast<std::int64_t>(beats);
    // Integer division rounds toward zero, so negative counts need the step down: n = -1 with 4
    // beats gives b = -1, which is bar 0, beat 4.
    std::int64_t b = n / beatsPerBar;
    if (n % beatsPerBar != 0 && n < 0)
        --b;
    return BarBeat{b + 1, n - b * beatsPerBar + 1};
}

} // namespace brevant
