#include <gtest/gtest.h>

#include "Platform/Audio/StartGate.h"

namespace brevant {
namespace {

// One cycle: every player whose start is due reports, then the gate decides.
struct Report {
    std::int64_t key;
    bool ready;
};
void cycle(StartGate& gate, std::int64_t start, int frames, std::initializer_list<Report> reports)
{
    gate.beginCycle(start, frames);
    for (const Report& report : reports)
        if (!gate.started(report.key) && report.key + gate.hold(report.key) < start + frames)
            gate.report(report.key, report.ready);
    gate.resolve();
}

TEST(StartGate, AGroupWaitsTogetherUntilEveryMemberIsReady)
{
    StartGate gate;
    gate.setMaxHold(48000);
    // Three lanes start at sample 1000; one of them is not ready for two cycles.
    cycle(gate, 896, 128, {{1000, true}, {1000, false}, {1000, true}});
    EXPECT_EQ(gate.hold(1000), 1024 - 1000) << "held to the next cycle";
    EXPECT_FALSE(gate.started(1000));
    cycle(gate, 1024, 128, {{1000, true}, {1000, false}, {1000, true}});
    EXPECT_EQ(gate.hold(1000), 1152 - 1000);
    cycle(gate, 1152, 128, {{1000, true}, {1000, true}, {1000, true}});
    EXPECT_EQ(gate.hold(1000), 1152 - 1000) << "all sound from sample 1152";
    EXPECT_TRUE(gate.started(1000));
    EXPECT_EQ(gate.givenUp(), 0u);

    // Another group is not held by the first; a start not yet due does not report.
    cycle(gate, 1280, 128, {{1300, true}, {5000, false}});
    EXPECT_EQ(gate.hold(1300), 0);
    EXPECT_TRUE(gate.started(1300));
    EXPECT_FALSE(gate.started(5000));
    EXPECT_EQ(gate.hold(5000), 0);
}

TEST(StartGate, LateStartsKeepTheirAttackAndLateJoinersKeepInStep)
{
    struct Case {
        const char* name;
        std::int64_t key; // start asked for
        std::int64_t hold; // what it sounds after
    };
    // The cycle begins at sample 10000.
    for (const Case& c : {Case{"a little late: from the cycle's start", 9900, 100},
                          Case{"more than the longest hold late: as if it had started then", 10000 - 48001, 0},
                          Case{"on time", 10050, 0}}) {
        StartGate gate;
        gate.setMaxHold(48000);
        cycle(gate, 10000, 128, {{c.key, true}});
        EXPECT_EQ(gate.hold(c.key), c.hold) << c.name;
        EXPECT_TRUE(gate.started(c.key)) << c.name;
    }

    // A member asked for after its group started takes the group's hold, and holds nobody.
    StartGate gate;
    gate.setMaxHold(48000);
    cycle(gate, 0, 128, {{64, false}});
    cycle(gate, 128, 128, {{64, true}});
    ASSERT_TRUE(gate.started(64));
    cycle(gate, 256, 128, {{64, false}});
    EXPECT_EQ(gate.hold(64), 128 - 64);
}

TEST(StartGate, AGroupInStepWithOtherEnginesKeepsItsTime)
{
    struct Case {
        const char* name;
        std::int64_t key;
        bool ready;
    };
    // The cycle begins at sample 10000; held or moved to it, the group would leave the others.
    for (const Case& c : {Case{"asked for late", 9900, true}, Case{"its audio not ready", 10050, false},
                          Case{"late and not ready", 9900, false}}) {
        StartGate gate;
        gate.setMaxHold(48000);
        gate.beginCycle(10000, 128);
        gate.keepTime(c.key);
        gate.report(c.key, c.ready);
        gate.resolve();
        EXPECT_EQ(gate.hold(c.key), 0) << c.name;
        EXPECT_TRUE(gate.started(c.key)) << c.name;
        EXPECT_EQ(gate.givenUp(), 0u) << c.name;
    }
}

TEST(StartGate, AStartIsHeldNoLongerThanTheLimitAndARestartForgetsGroups)
{
    StartGate gate;
    gate.setMaxHold(256);
    std::int64_t at = 0;
    for (; at < 1024 && !gate.started(100); at += 128)
        cycle(gate, at, 128, {{100, false}});
    EXPECT_TRUE(gate.started(100));
    EXPECT_LE(gate.hold(100), 256);
    EXPECT_EQ(gate.givenUp(), 1u) << "a start that went on without its audio is counted, for the operator";

    // The output restarts from sample 0: an old group's key means nothing any more.
    cycle(gate, 0, 128, {{100, false}});
    EXPECT_FALSE(gate.started(100));
    EXPECT_EQ(gate.hold(100), 128 - 100);
}

} // namespace
} // namespace brevant
