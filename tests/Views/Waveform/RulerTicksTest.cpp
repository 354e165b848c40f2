/*
 * Checks how the time ruler picks its tick spacing, places ticks in a scrolled view and writes
 * their labels. compute() takes the content width, duration, scroll offset and view width, and
 * returns major ticks with their times and the x positions of minor ones. The chosen major
 * interval then decides the minor interval and the number of decimals, so the tests pass it on to
 * label(). The last test covers the cache that keeps formatted labels between frames.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>

#include "Views/Waveform/RulerTicks.h"

namespace brevant {
namespace {

TEST(RulerTicks, MinorIntervalAndDecimalsFollowTheMajorInterval)
{
    struct Case {
        double major;
        double minor;
        int decimals;
    };
    // Decimals follow the size of the major interval: two at 0.05 s, one from 0.1 s and none from
    // 1 s. A minor interval of 0 means no minor ticks.
    const Case cases[] = {{0.05, 0, 2}, {0.1, 0.05, 1}, {0.2, 0.05, 1}, {0.5, 0.1, 1},  {1, 0.2, 0},   {2, 0.5, 0},
                          {5, 1, 0},    {10, 2, 0},     {15, 5, 0},     {30, 10, 0},    {60, 15, 0},   {120, 30, 0},
                          {300, 60, 0}, {600, 120, 0},  {900, 300, 0},  {1800, 600, 0}, {3600, 900, 0}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(RulerTicks::minorFor(c.major), c.minor) << c.major;
        EXPECT_EQ(RulerTicks::decimalsFor(c.major), c.decimals) << c.major;
    }
}

TEST(RulerTicks, TicksOfTheEdgeCases)
{
    struct Case {
        const char* name;
        double contentWidth, duration, scroll, width;
        double major, minor;
        QString firstLabel, lastLabel;
    };
    // At zoom 50 a second takes 40000 / 240 = 166.7 pt, so 800 pt show 4.8 s and the last
    // half-second tick is 4.5. The 100000 s cue stays at the largest interval, 3600 s; its last
    // tick is 27 * 3600 = 97200 s, or 1620 minutes.
    const Case cases[] = {
        {"4 min at zoom 1", 800, 240, 0, 800, 30, 10, "0:00", "4:00"},
        {"4 min at zoom 50", 40000, 240, 0, 800, 0.5, 0.1, "0:00.0", "0:04.5"},
        {"1280 pt/s", 1280 * 10, 10, 0, 800, 0.05, 0, "0:00.00", "0:00.60"},
        {"too long for 3600 s", 800, 100000, 0, 800, 3600, 900, "0:00", "1620:00"},
        {"no length", 800, 0, 0, 800, 0.05, 0, "0:00.00", "0:00.00"},
    };
    for (const auto& c : cases) {
        const auto ticks = RulerTicks::compute(c.contentWidth, c.duration, c.scroll, c.width);
        EXPECT_DOUBLE_EQ(ticks.majorInterval, c.major) << c.name;
        EXPECT_DOUBLE_EQ(ticks.minorInterval, c.minor) << c.name;
        // front() and back() on an empty list are undefined, so the test stops here if there are
        // no majors.
        ASSERT_FALSE(ticks.majors.empty()) << c.name;
        EXPECT_EQ(RulerTicks::label(ticks.majors.front().time, c.major), c.firstLabel) << c.name;
        EXPECT_EQ(RulerTicks::label(ticks.majors.back().time, c.major), c.lastLabel) << c.name;
        for (const auto& major : ticks.majors)
            EXPECT_LE(major.x, c.width) << c.name;
        if (c.minor == 0) {
            EXPECT_TRUE(ticks.minorX.empty()) << c.name;
        }
    }
}

TEST(RulerTicks, EndTickLeadInAndNoDoubleTicks)
{
    // 4 min at zoom 1: nine majors 0:00 ... 4:00, the last exactly at the cue's end, none past it.
    const auto ticks = RulerTicks::compute(800, 240, 0, 2000);
    ASSERT_EQ(ticks.majors.size(), 9u);
    EXPECT_NEAR(ticks.majors.back().x, 800, 1e-9);
    for (const double x : ticks.minorX) {
        for (const auto& major : ticks.majors)
            EXPECT_GT(std::abs(x - major.x), 1.0) << "a minor tick on a major one";
    }
    EXPECT_EQ(ticks.minorX.size(), 16u); // two between each pair of majors
    // Ticks start from the interval at or before 80 pt left of the view: a label whose tick lies
    // 70 pt left is still drawn, its tail visible.
    const auto scrolled = RulerTicks::compute(800, 240, 170, 800); // 30 s = 100 pt
    // 80 pt left of the view is content position 90, so the ticks start at 0 and the one at 100
    // isn't the first. That is why the whole list is searched.
    EXPECT_TRUE(std::any_of(scrolled.majors.begin(), scrolled.majors.end(),
                            [](const auto& m) { return std::abs(m.x + 70) < 1e-9; }));
    // 290 - 80 = 210, and the tick at or before it is at 200: x is -90 and the time 60 s.
    const auto far = RulerTicks::compute(800, 240, 290, 800);
    EXPECT_NEAR(far.majors.front().x, -90, 1e-9);
    EXPECT_DOUBLE_EQ(far.majors.front().time, 60);
}

TEST(RulerTicks, Labels)
{
    struct Case {
        double time, major;
        const char* text;
    };
    // Rounding has to come before the split into minutes: 59.96 at one decimal becomes 1:00.0, not
    // 0:60.0. Minutes run past 59 without an hours field, and negative times show as 0:00.
    const Case cases[] = {{75, 5, "1:15"},      {65.5, 0.5, "1:05.5"},  {0.25, 0.05, "0:00.25"}, {3600, 60, "60:00"},
                          {5400, 300, "90:00"}, {59.96, 0.1, "1:00.0"}, {-3, 1, "0:00"},         {119.5, 1, "2:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(RulerTicks::label(c.time, c.major), QString::fromUtf8(c.text)) << c.time;
}

TEST(RulerTicks, LabelCacheFormatsEachTickOnce)
{
    RulerLabelCache cache;
    for (int frame = 0; frame < 3; ++frame) {
        for (int k = 0; k < 10; ++k)
            EXPECT_EQ(cache.label(k * 0.1 + 1e-12, 0.1), RulerTicks::label(k * 0.1, 0.1));
    }
    // 30 lookups leave 10 entries, since the later frames find those of the first.
    EXPECT_EQ(cache.size(), 10u);
}

} // namespace
} // namespace brevant
