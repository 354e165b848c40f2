/*
 * Checks how lanes get start samples that fall at one common instant. A tick pairs an engine's
 * sample time with an optional host time and a rate; the start lies a lead of 0.02 s after now,
 * projected from that tick. Ticks aged 0.25 s or more give no start at all, and neither does a
 * single lane without a tick.
 */
#include "Audio/Scheduler/SharedStart.h"

#include <gtest/gtest.h>

namespace brevant {
namespace {

using SharedStart::LaneClock;
using SharedStart::LaneStart;
using SharedStart::Tick;

// Only the addresses matter, as engine identities; the equal values don't make them one engine.
const int engineA = 0;
const int engineB = 0;

TEST(SharedStart, SingleEngineProjectsItsOwnClock)
{
    struct Case {
        const char* name;
        Tick tick;
        double now;
        std::optional<std::int64_t> expected;
    };
    // The lead alone is 0.02 * 48000 = 960 frames. A tick 0.1 s old adds 4800 more, while one from
    // the future counts as age zero instead of pulling the start back.
    const std::vector<Case> cases{
        {"no host time", {1000, std::nullopt, 48000}, 5, 1000 + 960},
        {"tick 0.1 s old", {1000, 4.9, 48000}, 5, 1000 + 5760},
        {"tick from the future", {1000, 5.1, 48000}, 5, 1000 + 960},
        {"exactly max age", {1000, 4.75, 48000}, 5, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto starts = SharedStart::plan({{c.tick}}, c.now, 0.02, 0.25);
        if (c.expected) {
            ASSERT_TRUE(starts) << c.name;
            EXPECT_EQ(starts->front(), *c.expected) << c.name;
        } else {
            EXPECT_FALSE(starts) << c.name;
        }
    }
}

TEST(SharedStart, SeveralEnginesMeetAtOneHostInstant)
{
    const std::vector<LaneClock> lanes{
        {&engineA, Tick{48000, 10.0, 48000}, 48000.0},
        {&engineB, Tick{1000, 10.1, 44100}, 44100.0},
        {&engineA, Tick{47000, 9.99, 48000}, 0.0},
        {&engineA, Tick{48000, 10.0, 48000}, 44100.0},
    };
    // The common instant is 10.1 + 0.02 = 10.12. Engine A's newest tick is 0.12 s before it (5760
    // frames at 48000, 5292 at 44100), engine B's 0.02 s (882 at 44100). The third lane takes
    // engine A's newer tick rather than its own, and its zero rate falls back to the tick's.
    const auto starts = SharedStart::laneStarts(lanes, 10.1, 0.02, 0.25);
    ASSERT_TRUE(starts);
    EXPECT_EQ(*starts, (std::vector<LaneStart>{
                           {48000 + 5760, 48000}, {1000 + 882, 44100}, {48000 + 5760, 48000}, {48000 + 5292, 44100}}));
}

TEST(SharedStart, NoCommonStart)
{
    struct Case {
        const char* name;
        std::vector<LaneClock> lanes;
    };
    const std::vector<Case> cases{
        {"no lanes", {}},
        {"a lane that has not rendered", {{&engineA, Tick{0, 1.0, 48000}, 48000.0}, {&engineA, std::nullopt, 48000.0}}},
        {"two engines, one without host time",
         {{&engineA, Tick{0, 1.0, 48000}, 48000.0}, {&engineB, Tick{0, std::nullopt, 48000}, 48000.0}}},
        {"no usable rate", {{&engineA, Tick{0, 1.0, 0}, std::nullopt}}},
        {"stale tick", {{&engineA, Tick{0, 0.5, 48000}, 48000.0}}},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(SharedStart::laneStarts(c.lanes, 1.0, 0.02, 0.25)) << c.name;
    }
    // The second tick has the later sample time and no host time, so both lanes start at 10 plus
    // the lead.
    const std::vector<LaneClock> oneEngine{{&engineA, Tick{0, 1.0, 48000}, 48000.0},
                                           {&engineA, Tick{10, std::nullopt, 48000}, 48000.0}};
    EXPECT_EQ(SharedStart::laneStarts(oneEngine, 1.0, 0.02, 0.25),
              (std::vector<LaneStart>{{10 + 960, 48000}, {10 + 960, 48000}}))
        << "one engine needs no host time; its latest tick is the reference";
}

} // namespace
} // namespace brevant
