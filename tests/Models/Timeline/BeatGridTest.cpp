/*
 * Checks the conversion between seconds and bar lines, drawn grid lines and bar-and-beat
 * positions. The grid follows from a tempo, an anchor time, the bars between lines and the beats
 * in a bar. When these give no usable spacing, firstBarLine returns the time it was given,
 * firstLineIndex returns 0 and barBeat returns nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Models/Timeline/BeatGrid.h"

using namespace brevant;

namespace {

BeatGrid grid(double bpm, double anchor, double barsPerLine = 0.25, std::int64_t beatsPerBar = 4)
{
    return BeatGrid{bpm, anchor, barsPerLine, beatsPerBar};
}

} // namespace

TEST(BeatGrid, FirstBarLineAtOrAfter)
{
    const BeatGrid g = grid(120, 1); // bar lasts 2 s
    struct Case {
        double t;
        double line;
    };
    // Bar lines fall on odd seconds, before the anchor too. A time 0.0000005 s past a line still
    // counts as on it, while 3.01 moves on to 5.
    for (const Case c : {Case{2.5, 3}, Case{3, 3}, Case{3.0000005, 3}, Case{3.01, 5}, Case{0.2, 1}, Case{-2.5, -1}})
        EXPECT_DOUBLE_EQ(g.firstBarLine(c.t), c.line) << c.t;
    for (const double bpm : {0.0, -1.0, std::nan("")})
        EXPECT_EQ(grid(bpm, 1).firstBarLine(7.25), 7.25);
    EXPECT_EQ(grid(120, 1, 0.25, 0).firstBarLine(7.25), 7.25);
}

TEST(BeatGrid, FirstLineIndexAtOrBefore)
{
    const BeatGrid g = grid(120, 1, 2); // line every 4 s
    struct Case {
        double t;
        std::int64_t index;
    };
    // The index rounds down, not towards zero: (0.5 - 1) / 4 gives -1, and (-7 - 1) / 4 gives -2.
    for (const Case c : {Case{1, 0}, Case{4.9, 0}, Case{5, 1}, Case{0.5, -1}, Case{-7, -2}})
        EXPECT_EQ(g.firstLineIndex(c.t), c.index) << c.t;
    EXPECT_EQ(grid(-1, 1, 2).firstLineIndex(9), 0);
    EXPECT_EQ(grid(120, 1, 0).firstLineIndex(9), 0);
}

TEST(BeatGrid, BarAndBeat)
{
    const BeatGrid g = grid(120, 0);
    struct Case {
        double t;
        std::int64_t bar;
        std::int64_t beat;
    };
    // Counting starts at 10 with bar 1, beat 1, and a beat lasts 0.5 s. The time 9.95 is near
    // enough to count as the start, but 9.9 is beat 4 of bar 0. At 5.9 the position is 8.2 beats
    // back, which rounds down to -9: bar -2, beat 4.
    for (const Case c : {Case{10, 1, 1}, Case{9.95, 1, 1}, Case{9.9, 0, 4}, Case{11.75, 1, 4}, Case{12, 2, 1},
                         Case{6, -1, 1}, Case{5.9, -2, 4}})
        EXPECT_EQ(g.barBeat(c.t, 10), (BeatGrid::BarBeat{c.bar, c.beat})) << c.t;
    EXPECT_EQ(grid(120, 0, 0.25, 0).barBeat(10, 10), std::nullopt);
    EXPECT_EQ(grid(0, 0).barBeat(10, 10), std::nullopt);
}

// Tempi and times from hostile documents stay inside the arithmetic's domain: no overflow in
// the integer conversions, no endless bar.
TEST(BeatGrid, ExtremeTempiAndTimesGiveFallbacks)
{
    const double huge = std::numeric_limits<double>::max();
    const double tiny = std::numeric_limits<double>::denorm_min();
    EXPECT_EQ(grid(tiny, 0).firstBarLine(3), 3); // the bar is infinite
    EXPECT_EQ(grid(tiny, 0).firstLineIndex(3), 0);
    EXPECT_EQ(grid(tiny, 0).barBeat(3, 0), std::nullopt);
    // The quotient is too large for a 64-bit integer, so the fallback applies before any
    // conversion.
    EXPECT_EQ(grid(huge, 0).firstLineIndex(1e6), 0);
    EXPECT_EQ(grid(huge, 0).barBeat(1e6, 0), std::nullopt);
    EXPECT_EQ(grid(120, 0).firstLineIndex(huge), 0);
    EXPECT_EQ(grid(120, 0).barBeat(-huge, 0), std::nullopt);
    EXPECT_EQ(grid(120, 0).barBeat(std::nan(""), 0), std::nullopt);
    EXPECT_EQ(grid(120, 0).firstBarLine(huge), huge);
    // At 0.5 s per beat, 1e9 s is 2e9 beats, all inside the first bar; counting from 1 adds one.
    EXPECT_EQ(grid(120, 0, 0.25, std::numeric_limits<std::int64_t>::max()).barBeat(1e9, 0),
              (BeatGrid::BarBeat{1, 2000000001}));
}
