#pragma once

#include <cstddef>
#include <optional>

#include "Models/Common/Uuid.h"

namespace brevant {

struct Track;
class PlaybackEngine;

// What the section strip shows of playback: the section the playhead is in, the section a
// pending jump lands on, and the blink phase of that pending highlight.
struct SectionReading {
    std::optional<Uuid> active;
    std::optional<Uuid> pending;
    bool blinkOn = false;
    bool operator==(const SectionReading&) const = default;

    // Two passes over the sections in stored order; reads nothing but its arguments. `date` is
    // wall-clock seconds since 2001-01-01 UTC, so every strip blinks in the same phase.
    static SectionReading read(const Track& cue, double playhead, std::optional<double> pendingTo, double date);
    // A pending jump lands on a section that starts closer than this to its target.
    static constexpr double pendingTolerance = 0.01;
};

// Whether the sections stand in order of their starts (the editing operations keep them so).
bool sectionsSorted(const Track& cue);
// The end of the i-th section as Track::endOf gives it; looks ahead only when sorted.
double sectionEndAt(const Track& cue, std::size_t i, bool sorted);

// Wall-clock seconds since 2001-01-01 00:00:00 UTC.
double wallClockReferenceSeconds();

// The target of the jump the engine's scheduler holds for `cueID`, copied under the scheduler's
// lock; none when the engine has another cue (or none) loaded or no jump is pending.
std::optional<double> pendingJumpTarget(PlaybackEngine& engine, const Uuid& cueID);

} // namespace brevant
