/*
 * Checks how recorded segments, each a start sample, a frame count and a cue time, are turned back
 * into what was heard. spans() cuts them to a window of render samples and gives cue-time ranges,
 * due() picks the items inside such ranges, and nextSeam() finds the next place where cue time
 * jumps or playback ends. These are plain functions of their arguments, so no test depends on
 * another.
 */
#include "Audio/Scheduler/PlayedSpans.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace brevant {
namespace {

using PlayedSpans::Seam;
using PlayedSpans::Segment;
using PlayedSpans::Span;

// At this rate one sample is one millisecond, so samples 350 to 600 are 0.35 s to 0.6 s.
constexpr double spanRate = 1000;

TEST(PlayedSpans, NothingForAnEmptyWindowRateOrList)
{
    const std::vector<Segment> segments{{0, 1000, 0}};
    EXPECT_TRUE(PlayedSpans::spans(segments, 10, 10, spanRate).empty());
    EXPECT_TRUE(PlayedSpans::spans(segments, 20, 10, spanRate).empty());
    EXPECT_TRUE(PlayedSpans::spans(segments, 0, 10, 0).empty());
    EXPECT_TRUE(PlayedSpans::spans({}, 0, 10, spanRate).empty());
}

TEST(PlayedSpans, ContiguousCueTimeIsOneSpanAndSeamsStartNewOnes)
{
    // 0..10 s, then 10..20 s placed with a render gap, then a loop repeat back to 10 s.
    const std::vector<Segment> segments{{0, 10000, 0}, {10500, 10000, 10.0002}, {20500, 10000, 10}};
    // The 500-sample render gap and the 0.0002 s step in cue time don't split the first span; only
    // the jump back to 10 does. The merged span ends where its last segment does, at 10.0002 + 10.
    const auto spans = PlayedSpans::spans(segments, 0, 30500, spanRate);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_DOUBLE_EQ(spans[0].lower, 0);
    EXPECT_NEAR(spans[0].upper, 20.0002, 1e-9);
    EXPECT_EQ(spans[1], (Span{10, 20}));
}

TEST(PlayedSpans, WindowEdgesCutInsideSegments)
{
    const std::vector<Segment> segments{{100, 1000, 5}};
    // The window opens 250 samples into the segment and closes 500 in, which gives 5 + 0.25 and 5
    // + 0.5.
    EXPECT_EQ(PlayedSpans::spans(segments, 350, 600, spanRate), (std::vector<Span>{{5.25, 5.5}}));
}

struct Item {
    std::string name;
    double time;
};

std::vector<std::string> names(const std::vector<Item>& items)
{
    std::vector<std::string> out;
    for (const auto& item : items) {
        out.push_back(item.name);
    }
    return out;
}

TEST(PlayedSpans, DueItemsAreSortedPerSpanAndRepeatAcrossALoopSeam)
{
    const std::vector<Item> items{{"late", 15}, {"lower", 10}, {"upper", 20}, {"tie1", 12}, {"tie2", 12}};
    const std::vector<Span> played{{10, 20}, {10, 20}};
    // Spans include their lower end but not their upper, so the item at 20 is left out. Items with
    // equal times keep their order in the list.
    const auto due = PlayedSpans::due(items, played, [](const Item& item) { return item.time; });
    EXPECT_EQ(names(due), (std::vector<std::string>{"lower", "tie1", "tie2", "late", "lower", "tie1", "tie2", "late"}));
}

TEST(PlayedSpans, NextSeam)
{
    const std::vector<Segment> segments{{0, 1000, 0}, {1000, 1000, 1}, {2000, 1000, 0.5}};
    struct Case {
        const char* name;
        std::int64_t after;
        bool drained;
        std::optional<Seam> expected;
    };
    // A seam holds the cue time left, the cue time landed on and its sample. The join at 1000 is
    // none, because cue time runs on there. The end has no landing: 0.5 + 1 s gives 1.5 at sample
    // 3000, reported only once drained.
    const std::vector<Case> cases{
        {"before the repeat", 10, false, Seam{2, 0.5, 2000}},
        {"no render time yet", std::numeric_limits<std::int64_t>::min(), false, Seam{2, 0.5, 2000}},
        {"exactly at the seam passes over it", 2000, false, std::nullopt},
        {"drained gives the end", 2000, true, Seam{1.5, std::nullopt, 3000}},
        {"drained end reached", 3000, true, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlayedSpans::nextSeam(segments, c.after, spanRate, c.drained), c.expected) << c.name;
    }
    EXPECT_FALSE(PlayedSpans::nextSeam(segments, 0, 0, true));
    EXPECT_FALSE(PlayedSpans::nextSeam({}, 0, spanRate, true));
}

} // namespace
} // namespace brevant
