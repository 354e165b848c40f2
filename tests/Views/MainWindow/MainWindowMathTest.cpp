// The main window's arithmetic: split, large timecode, meter, limiter, chase chip.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Views/MainWindow/MainWindowMath.h"
#include "Views/Theme/Theme.h"

namespace brevant::mainwindow {
namespace {

// The split is checked in two steps: splitMaxTop gives the tallest top area, and splitTopHeight
// then fits the dragged share between the playback minimum and that maximum.
TEST(MainWindowMath, MainSplitKeepsThePlaybackMinimumAndTheLowerArea)
{
    struct Case {
        double total, playbackMin;
        std::optional<double> share;
        double maxTop, top;
    };
    // The maximum is the total less 221 for the lower area, so 1000 gives 779. At 400 that leaves
    // 179, less than the playback minimum of 300, so minimum and maximum both become 300 and the
    // share of 0.9 has no effect. A total of 0 still gives the minimum, not a negative height.
    const Case cases[] = {
        {1000, 204, std::nullopt, 779, 450}, // no drag yet: 0.45
        {1000, 204, 0.1, 779, 204}, // below the playback minimum
        {1000, 204, 0.95, 779, 779}, // would leave the lower area less than 221
        {400, 300, 0.9, 300, 300}, // the minimum wins over the lower area
        {0, 44, std::nullopt, 44, 44},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        EXPECT_DOUBLE_EQ(splitMaxTop(c.total, c.playbackMin), c.maxTop);
        EXPECT_DOUBLE_EQ(splitTopHeight(c.total, splitMaxTop(c.total, c.playbackMin), c.playbackMin, c.share), c.top);
    }
    EXPECT_EQ(splitShareFor(300, 1000), 0.3);
    // With no height there is nothing to divide by, so no share comes back instead of an infinite
    // one.
    EXPECT_EQ(splitShareFor(300, 0), std::nullopt);
}

TEST(MainWindowMath, BottomSplitClampsTheStoredWidthOnlyWhenLaidOut)
{
    struct Case {
        double width;
        std::optional<double> stored;
        double left;
    };
    // Without a stored width the list gets half, 600 of 1200. A stored 900 is cut to 880, which
    // leaves 320 for the panel, and a stored 100 is raised to 280. At 500, half would be 250, so
    // the list's minimum decides.
    const Case cases[] = {
        {500, std::nullopt, 280}, // less than both minimums: the list keeps 280
        {1200, std::nullopt, 600},
        {1200, 900, 880},
        {1200, 100, 280},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_DOUBLE_EQ(bottomLeftWidth(c.width, c.stored, showListMinimum, contextPanelMinimum), c.left);
    }
}

TEST(MainWindowMath, LargeTimecodeFollowsTheSectionWidth)
{
    struct Case {
        double width, font, area;
    };
    // The font is the width over 5.9 with a floor of 14 and no cap at these widths. The area is a
    // fifth of the width held between 40 and 320: 1180 gives 236, while 100 would give 20 and 2000
    // would give 400.
    const Case cases[] = {{0, 14, 40}, {100, 100 / 5.9, 40}, {1180, 200, 236}, {2000, 2000 / 5.9, 320}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_NEAR(largeTimecodeFontSize(c.width), c.font, 1e-9);
        EXPECT_DOUBLE_EQ(largeTimecodeAreaHeight(c.width), c.area);
    }
    EXPECT_NEAR(largeTimecodeFontSize(2000), 338.98, 0.01);
}

TEST(MainWindowMath, MeterStepsAndBadReadings)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float peak;
        double fill;
        bool clipping;
    };
    // 0.5 is about −6.02 dB; on a scale from −60 dB to 0 that is 43.18 of 48 steps, hence 43/48.
    // Clipping starts at exactly 1.0. Readings that are not finite give an empty bar and no
    // clipping, even positive infinity.
    const Case cases[] = {{0.001f, 0, false}, {1.0f, 1, true}, {0.5f, 43.0 / 48, false}, {2.0f, 1, true}, {0, 0, false},
                          {-0.5f, 0, false},  {nan, 0, false}, {inf, 0, false},          {-inf, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peak);
        EXPECT_DOUBLE_EQ(meterFill(c.peak), c.fill);
        EXPECT_EQ(meterClipping(c.peak), c.clipping);
    }
}

TEST(MainWindowMath, MeterSecondBarStandsForTheLtcChannelBesideAMonoMain)
{
    using Kind = MeterBar::Kind;
    struct Case {
        const char* name;
        RowRoute route;
        bool ltc, device;
        std::int64_t ltcChannel;
        bool playing;
        Kind second;
        double secondFill;
    };
    // The second bar turns to timecode only for a mono main with LTC enabled, no separate LTC
    // device, and an LTC channel directly above or below the main's. It does so while stopped too,
    // as the "one below" row shows.
    const Case cases[] = {
        {"stereo shows the right channel", {0, true}, true, false, 2, true, Kind::level, 1},
        {"mono, LTC next to it", {0, false}, true, false, 1, true, Kind::timecode, 0},
        {"mono, LTC one below", {3, false}, true, false, 2, false, Kind::timecode, 0},
        {"mono, LTC two away", {0, false}, true, false, 2, true, Kind::level, 0},
        {"mono, LTC on its own device", {0, false}, true, true, 1, true, Kind::level, 0},
        {"mono, LTC off", {0, false}, false, false, 1, true, Kind::level, 0},
        {"stopped stereo", {0, true}, false, false, 0, false, Kind::level, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MeterInputs in;
        in.playing = c.playing;
        in.mainRoute = c.route;
        in.ltcEnabled = c.ltc;
        in.ltcDeviceSet = c.device;
        in.ltcChannel = c.ltcChannel;
        // The peaks differ so that swapped bars would show, and they stay set in the stopped rows,
        // where the fill must still be 0. In the mono rows the right peak of 1.0 must not reach
        // the second bar.
        in.peakL = 0.5f;
        in.peakR = 1.0f;
        const auto bars = meterBars(in);
        EXPECT_EQ(bars[0].fill, c.playing ? 43.0 / 48 : 0);
        EXPECT_EQ(bars[1].kind, c.second);
        EXPECT_EQ(bars[1].fill, c.secondFill);
    }
    EXPECT_EQ(meterToolTip(true), QStringLiteral("Output level"));
    EXPECT_EQ(meterToolTip(false), QStringLiteral("Output level — the main mix is routed to a single channel"));
}

TEST(MainWindowMath, LimiterRoundsToHalvesAndNamesTheReduction)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        bool playing;
        float reduction;
        float reading;
        bool lit;
        const char* tip;
    };
    // Rounding goes to the nearest half, with ties upward: 0.24 gives 0, 0.25 gives 0.5 and 3.26
    // gives 3.5. A stopped transport or a reduction that is not finite reads 0, so the lamp stays
    // dark.
    const Case cases[] = {
        {true, 0.24f, 0, false, "Master limiter (0 dBFS) — not limiting"},
        {true, 0.25f, 0.5f, true, "Master limiter: −0.5 dB gain reduction"},
        {true, 3.26f, 3.5f, true, "Master limiter: −3.5 dB gain reduction"},
        {false, 6, 0, false, "Master limiter (0 dBFS) — not limiting"},
        {true, nan, 0, false, "Master limiter (0 dBFS) — not limiting"},
        {true, std::numeric_limits<float>::infinity(), 0, false, "Master limiter (0 dBFS) — not limiting"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reduction);
        const float reading = limiterReading(c.playing, c.reduction);
        EXPECT_EQ(reading, c.reading);
        EXPECT_EQ(limiterLit(true, reading), c.lit);
        EXPECT_EQ(limiterToolTip(true, reading), QString::fromUtf8(c.tip));
        // A disabled limiter stays unlit whatever the reading.
        EXPECT_FALSE(limiterLit(false, reading));
    }
    EXPECT_EQ(limiterToolTip(false, 3), QStringLiteral("Master limiter is off"));
}

TEST(MainWindowMath, ChaseChipColourAndTooltip)
{
    EXPECT_EQ(chaseColor(ChaseStatus::locked(TimecodeRate::fps25)), Color::loopGreen());
    EXPECT_EQ(chaseColor(ChaseStatus{ChaseStatus::Kind::freewheel, {}, {}}), Color::marker());
    EXPECT_EQ(chaseColor(ChaseStatus{ChaseStatus::Kind::suspended, {}, {}}), Color::warning());
    // These three kinds share the neutral colour.
    for (auto kind : {ChaseStatus::Kind::off, ChaseStatus::Kind::noSignal, ChaseStatus::Kind::waitingForApp})
        EXPECT_EQ(chaseColor(ChaseStatus{kind, {}, {}}), foregroundColor(Foreground::secondary));

    const auto locked = ChaseStatus::locked(TimecodeRate::fps25);
    EXPECT_EQ(chaseHelpText(false, ChaseController::Source::mtc, {}, false, false),
              QStringLiteral("Timecode chase: off. Click to switch on or off; right-click for options and Settings → "
                             "Timecode"));
    // The status text is taken from label(), so a change to its wording does not break this check.
    EXPECT_EQ(chaseHelpText(true, ChaseController::Source::mtc, locked, false, false),
              QStringLiteral("Timecode chase: MIDI Timecode — ") + QString::fromStdString(locked.label())
                  + QStringLiteral(". Click to switch on or off; right-click for options and Settings → Timecode"));
    // With both last flags set, the hint to resume wins over the notice that the chase is locked
    // with the show. The lock notice appears below, where only the last flag is set.
    EXPECT_TRUE(chaseHelpText(true, ChaseController::Source::ltc, {}, true, true)
                    .contains(QStringLiteral("LTC (audio input) — ")));
    EXPECT_TRUE(chaseHelpText(true, ChaseController::Source::ltc, {}, true, true)
                    .contains(QStringLiteral(". Click to resume following the master;")));
    EXPECT_TRUE(chaseHelpText(false, ChaseController::Source::mtc, {}, false, true)
                    .contains(QStringLiteral(". Locked with the show;")));
}

TEST(MainWindowMath, TimecodeTooltipNamesTheRate)
{
    EXPECT_EQ(timecodeReadoutToolTip(TimecodeRate::fps2997df),
              QStringLiteral("MIDI Timecode out (29.97 fps drop) — right-click to toggle; set the per-track start in "
                             "the Edit panel"));
    EXPECT_TRUE(timecodeReadoutToolTip(TimecodeRate::fps30).contains(QStringLiteral("(30 fps)")));
    // 900 is the floor; above it the wider of the two widths counts, not their sum.
    EXPECT_DOUBLE_EQ(minimumContentWidth(0, 0), 900);
    EXPECT_DOUBLE_EQ(minimumContentWidth(1010, 950), 1010);
}

} // namespace
} // namespace brevant::mainwindow
