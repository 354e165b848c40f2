#pragma once

namespace brevant {

// The free room around a time or a section on a cue's timeline, in seconds.
struct TimeBounds {
    double lower = 0;
    double upper = 0;
    bool operator==(const TimeBounds&) const = default;
};

// Where an item (section, loop) starts and ends on a cue's timeline, in seconds.
struct TimeSpan {
    double start = 0;
    double end = 0;
    bool operator==(const TimeSpan&) const = default;
};

// Tolerance of the section rules and the shortest section a drag leaves.
inline constexpr double sectionTolerance = 0.0001;
inline constexpr double minimumSectionLength = 0.05;

} // namespace brevant
