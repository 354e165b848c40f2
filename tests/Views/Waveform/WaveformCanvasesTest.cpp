/*
 * Checks the numbers that the waveform drawing is built from instead of rendered pixels:
 * half-heights and colour stops per column, the outline path, beat line positions and the vertical
 * scale. The tests fill a canvas's public fields by hand and then ask it for columns or lines at a
 * given width, so a changed field counts only for the next call. A canvas points at its peaks and
 * bands, so the series have to outlive the calls that read them. Expected outline heights assume a
 * canvas 100 high.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>

#include "Views/Waveform/WaveformCanvases.h"
#include "Views/Waveform/WaveformDisplay.h"

namespace brevant {
namespace {

// Rises in equal steps from 0 to (n - 1) / n, so a height tells which peak position was read: with
// 250 peaks, 0.4 belongs to position 100 alone.
Peaks ramp(std::size_t n)
{
    Peaks p(n);
    for (std::size_t i = 0; i < n; ++i)
        p[i] = static_cast<float>(i) / static_cast<float>(n);
    return p;
}

// Canvas 100 high: margin 4, middle 50, full outline height 46.
constexpr double fullHeight = 46;

// The ratio r is peaks per column. Below 1 a column interpolates, sampling half a peak before its
// own position: column 404 is at 404 × 0.25 = 101, samples 100.5 and gets 46 × 0.402 = 18.492.
// Above 1 it takes the largest peak it touches, so a short transient survives zooming out.
TEST(WaveformSliceCanvas, ColumnsInterpolateOrTakeMaxima)
{
    const Peaks interpolated = ramp(250);
    WaveformSliceCanvas canvas;
    canvas.peaks = &interpolated;
    canvas.contentWidth = 1000; // r = 0.25
    auto cols = canvas.columns(1000, 100);
    ASSERT_FALSE(cols.empty);
    EXPECT_EQ(cols.c0, 0);
    EXPECT_EQ(cols.c1, 999);
    // Column 402: peak position 100.5, sample point 100 exactly; column 404 half-way to 101.
    EXPECT_NEAR(cols.halfHeights[402], fullHeight * 100 / 250.0, 1e-6);
    EXPECT_NEAR(cols.halfHeights[404], fullHeight * 100.5 / 250.0, 1e-6);

    Peaks spiky(250, 0.1f);
    spiky[27] = 0.9f;
    canvas.peaks = &spiky;
    canvas.contentWidth = 100; // r = 2.5
    cols = canvas.columns(100, 100);
    // Column 10 reads peaks 25 ... 27, column 11 peaks 27 ... 30: the boundary peak counts for both.
    EXPECT_NEAR(cols.halfHeights[10], fullHeight * 0.9, 1e-5);
    EXPECT_NEAR(cols.halfHeights[11], fullHeight * 0.9, 1e-5);
    // Columns 9 (from 22.5 to 25) and 12 (from 30 to 32.5) do not touch peak 27, so the spike must
    // not spread to them.
    EXPECT_NEAR(cols.halfHeights[9], fullHeight * 0.1, 1e-5);
    EXPECT_NEAR(cols.halfHeights[12], fullHeight * 0.1, 1e-5);
}

// A column outside the series keeps a half-height of 0.5, a line one point thick once mirrored,
// while a column inside it gets 46 × 0.5 = 23.
TEST(WaveformSliceCanvas, EdgesOfTheSeries)
{
    const Peaks half(100, 0.5f);
    struct Case {
        const char* name;
        double first, origin;
        std::optional<double> span;
        double heightScale;
        int c0, c1;
        int probe;
        double expected;
    };
    // With origin 20 and span 50 the series covers columns 20 to 70. Without a span the content
    // width of 100 applies and c1 stops at 99, the view's last column. Scale 4 gives 23 × 4 = 92,
    // well past the 50 points between middle and edge.
    const Case cases[] = {
        {"beyond the series' end", 0, 0, 50, 1, 0, 50, 70, 0.5},
        {"last column of a spread series", 0, 0, 50, 1, 0, 50, 50, 0.5},
        {"origin right of the left edge", 0, 20, 50, 1, 20, 70, 10, 0.5},
        {"inside the shifted series", 0, 20, 50, 1, 20, 70, 30, fullHeight * 0.5},
        {"span below 1: all in one column", 0, 0, 0.5, 1, 0, 1, 0, fullHeight * 0.5},
        {"span below 1: the next column is past it", 0, 0, 0.5, 1, 0, 1, 1, 0.5},
        {"height scale is not limited", 0, 0, std::nullopt, 4, 0, 99, 10, fullHeight * 2},
    };
    for (const auto& c : cases) {
        WaveformSliceCanvas canvas;
        canvas.peaks = &half;
        canvas.contentWidth = 100;
        canvas.firstColumn = c.first;
        canvas.originColumn = c.origin;
        canvas.spanColumns = c.span;
        canvas.heightScale = c.heightScale;
        const auto cols = canvas.columns(100, 100);
        ASSERT_FALSE(cols.empty) << c.name;
        EXPECT_EQ(cols.c0, c.c0) << c.name;
        EXPECT_EQ(cols.c1, c.c1) << c.name;
        // The index counts from the view's left edge, not from c0: probe 10 with c0 at 20 reads a
        // column left of the series.
        EXPECT_NEAR(cols.halfHeights[static_cast<std::size_t>(c.probe)], c.expected, 1e-6) << c.name;
    }
    // Nothing to draw.
    WaveformSliceCanvas none;
    const Peaks empty;
    none.peaks = &empty;
    none.contentWidth = 100;
    EXPECT_TRUE(none.columns(100, 100).empty);
    none.peaks = &half;
    none.contentWidth = 0.5;
    EXPECT_TRUE(none.columns(100, 100).empty);
    // The content width is valid again, so only the view width of 1.5 can make the result empty.
    none.contentWidth = 100;
    EXPECT_TRUE(none.columns(1.5, 100).empty);
}

TEST(WaveformSliceCanvas, BandColourStops)
{
    const Peaks peaks(40, 0.5f);
    // One band triple per peak and one peak per column, with the change from red to silence at
    // column 20. A band of 1 stays 1 and a band of 0 is lifted to 0.25, which turns red into (1,
    // 0.25, 0.25).
    Bands bands(40, BandTriple{1, 0, 0});
    for (std::size_t i = 20; i < 40; ++i)
        bands[i] = {0, 0, 0};
    WaveformSliceCanvas canvas;
    canvas.peaks = &peaks;
    canvas.bands = &bands;
    canvas.spectral = true;
    canvas.contentWidth = 40;
    auto cols = canvas.columns(40, 100);
    ASSERT_TRUE(cols.banded);
    ASSERT_FALSE(cols.stops.empty());
    EXPECT_EQ(cols.stops.front().location, 0);
    EXPECT_EQ(cols.stops.front().colour, QColor::fromRgbF(1.0f, 0.25f, 0.25f));
    EXPECT_EQ(cols.stops.back().location, 1) << "the last column ends on its own colour";
    // Silent bands give the 0.25 grey.
    EXPECT_EQ(cols.stops.back().colour, QColor::fromRgbF(0.25f, 0.25f, 0.25f));
    // A steady passage gets a stop at least every 8 columns, not on every column.
    EXPECT_LE(cols.stops.size(), 10u);
    // Locations run from 0 to 1 over the 39 steps between 40 columns, so multiplying by 39 turns a
    // gap back into columns.
    for (std::size_t i = 1; i < cols.stops.size(); ++i)
        EXPECT_LE((cols.stops[i].location - cols.stops[i - 1].location) * 39, 8 + 1e-9);

    // Bands that do not match the series fall back to the single colour.
    Bands short_(39, BandTriple{1, 0, 0});
    canvas.bands = &short_;
    cols = canvas.columns(40, 100);
    EXPECT_FALSE(cols.banded);
    EXPECT_TRUE(cols.stops.empty());
}

TEST(WaveformSliceCanvas, PathIsTheMirroredOutline)
{
    const Peaks peaks{0.0f, 1.0f, 0.0f};
    WaveformSliceCanvas canvas;
    canvas.peaks = &peaks;
    canvas.contentWidth = 3;
    const auto cols = canvas.columns(3, 100);
    const QPainterPath path = WaveformSliceCanvas::path(cols);
    // Winding fill keeps overlapping parts of the outline solid, where odd-even filling would
    // leave holes.
    EXPECT_EQ(path.fillRule(), Qt::WindingFill);
    EXPECT_TRUE(path.contains(QPointF(1, 50 - fullHeight + 2)));
    EXPECT_TRUE(path.contains(QPointF(1, 50 + fullHeight - 2)));
    EXPECT_FALSE(path.contains(QPointF(1.8, 10))); // above the slope down to the silent column
}

// Start, end, anchor and duration are seconds, and a bar is fixed at four beats. All arguments are
// plain doubles, so a swapped pair still compiles.
BeatgridCanvas grid(double bpm, double anchor, double barsPerLine, double duration, double start, double end,
                    double ratio = 1)
{
    BeatgridCanvas g;
    g.grid = {bpm, anchor, barsPerLine, 4};
    g.duration = duration;
    g.visibleStart = start;
    g.visibleEnd = end;
    g.devicePixelRatio = ratio;
    return g;
}

TEST(BeatgridCanvas, LinesOfTheVisibleRange)
{
    struct Case {
        const char* name;
        BeatgridCanvas canvas;
        std::size_t count;
        double firstX;
        double lastX;
        std::size_t bars;
    };
    // 120 BPM: a bar is 2 s; 800 pt over 8 s is 100 pt per second.
    const Case cases[] = {
        {"a line on every beat, every fourth a bar", grid(120, 0, 0.25, 60, 0, 8), 17, 0, 800, 5},
        {"an anchor after the start draws back to 0", grid(120, 1.25, 0.25, 60, 0, 8), 16, 25, 775, 4},
        {"none after the cue's end", grid(120, 0, 0.25, 3, 0, 8), 7, 0, 300, 2},
        {"whole bars are all bar lines", grid(120, 0, 1, 60, 0, 8), 5, 0, 800, 5},
        {"no tempo", grid(0, 0, 1, 60, 0, 8), 0, 0, 0, 0},
        {"empty range", grid(120, 0, 1, 60, 4, 4), 0, 0, 0, 0},
        {"no length", grid(120, 0, 1, 0, 0, 8), 0, 0, 0, 0},
    };
    // Expected values follow from the spacing. An anchor of 1.25 with a line every 0.5 s puts
    // lines at 0.25 to 7.75 s, which is 16 lines from x 25 to 775, with bars at 1.25, 3.25, 5.25
    // and 7.25 s.
    for (const auto& c : cases) {
        const auto lines = c.canvas.lines(800);
        ASSERT_EQ(lines.size(), c.count) << c.name;
        EXPECT_EQ(lines, c.canvas.allLines(800)) << c.name << ": a sparse grid is drawn as it is";
        // Calling front() or back() on an empty vector is undefined, so the cases without lines
        // end here.
        if (lines.empty())
            continue;
        EXPECT_NEAR(lines.front().x, c.firstX, 1e-6) << c.name;
        EXPECT_NEAR(lines.back().x, c.lastX, 1e-6) << c.name;
        EXPECT_EQ(
            static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.bar; })),
            c.bars)
            << c.name;
    }
    // Index -3 stands at 1.25 - 3 × 0.5 = -0.25 s, just before the requested time, not at the
    // first line after it.
    EXPECT_EQ(BeatgridCanvas::Grid({120, 1.25, 0.25, 4}).firstLineIndex(0), -3);
}

TEST(BeatgridCanvas, DenseGridKeepsTwoDevicePixelsAndBarLinesFirst)
{
    // 1/8 bar at 300 BPM over one hour: 36,000 lines in 1,920 points.
    for (const double ratio : {1.0, 2.0}) {
        // Lines are 0.1 s apart. At ratio 1 that is about 0.05 device pixels at zoom 1, 0.43 at
        // zoom 8 and 3.2 at zoom 60, so only the last zoom has room for every line, at ratio 2 as
        // well.
        for (const double zoom : {1.0, 8.0, 60.0}) {
            const double span = 3600 / zoom;
            const auto canvas = grid(300, 0.3, 0.125, 3600, 0, span, ratio);
            const auto all = canvas.allLines(1920);
            const auto drawn = canvas.lines(1920);
            ASSERT_FALSE(drawn.empty());
            // Only lines of the plain rule are drawn.
            EXPECT_TRUE(std::includes(all.begin(), all.end(), drawn.begin(), drawn.end(),
                                      [](const auto& a, const auto& b) { return a.x < b.x - 1e-9; }));
            std::vector<double> bars;
            for (const auto& l : drawn) {
                if (l.bar)
                    bars.push_back(l.x);
            }
            ASSERT_FALSE(bars.empty());
            // Spacing is measured in device pixels, so at ratio 2 lines may stand one point apart.
            for (std::size_t i = 1; i < drawn.size(); ++i)
                EXPECT_GE((drawn[i].x - drawn[i - 1].x) * ratio, 2 - 1e-6) << "zoom " << zoom;
            // A thin line never stands within 2 device pixels of a bar line.
            for (const auto& l : drawn) {
                if (l.bar)
                    continue;
                for (const double b : bars)
                    EXPECT_GE(std::abs(l.x - b) * ratio, 2 - 1e-6);
            }
            // Where lines are 2 device pixels apart or more, all are drawn.
            const double gap = 0.1 * 1920 / span * ratio;
            if (gap >= 2)
                EXPECT_EQ(drawn.size(), all.size());
            else
                EXPECT_LT(drawn.size(), all.size());
        }
    }
}

TEST(WaveformDisplay, VerticalScale)
{
    struct Case {
        double setting, overviewMax, volume, expected;
    };
    // Setting 0 fits the scale to the overview's maximum: 0.5 gives 1 / 0.5 = 2, 0.02 gives 16
    // instead of 50, and 1.5 or 0 gives 1. Setting -1 follows the volume: 0.5 stays 0.5, -1
    // becomes 0 and 10 becomes 10^0.75. A positive setting is used as it is, whatever the other
    // two are.
    const Case cases[] = {
        {0, 0.02, 1, 16},  {0, 1.5, 1, 1}, {0, 0.5, 1, 2}, {0, 0, 1, 1}, {-1, 0, 10, 5.623413251903491},
        {-1, 0, 0.5, 0.5}, {-1, 0, -1, 0}, {2, 0.1, 1, 2}, {4, 0, 1, 4}, {1, 0, 3, 1}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(WaveformDisplay::scaleFor(c.setting, c.overviewMax, c.volume), c.expected)
            << c.setting << " " << c.overviewMax << " " << c.volume;
}

} // namespace
} // namespace brevant
