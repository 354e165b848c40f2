#pragma once

#include <cstdint>
#include <optional>

namespace brevant {

// Tempo and bar lines of a cue. Not stored: built from a cue's bpm, beat offset and bars per
// grid line, with 4 beats per bar.
struct BeatGrid {
    double bpm = 120;
    double anchorSeconds = 0; // a bar line
    double barsPerLine = 0.25;
    std::int64_t beatsPerBar = 4;

    struct BarBeat {
        std::int64_t bar = 0;
        std::int64_t beat = 0;
        bool operator==(const BarBeat&) const = default;
    };

    // The first bar line at or after t (a line up to 1 µs before t counts as at t); t itself
    // when the tempo or bar is unusable.
    double firstBarLine(double t) const;
    // The index of the grid line at or before t (the anchor's line is 0); 0 when unusable.
    std::int64_t firstLineIndex(double t) const;
    // Bar and beat at t, counting bar 1 beat 1 from barOne; none when unusable.
    std::optional<BarBeat> barBeat(double t, double barOne) const;

    bool operator==(const BeatGrid&) const = default;
};

} // namespace brevant
