#include <gtest/gtest.h>

#include "Views/Timeline/LinearMotion.h"

using namespace brevant;

TEST(LinearMotion, MovesAndRests)
{
    const LinearMotion m{10, 20, 5};
    EXPECT_EQ(m.at(-1), 10);
    EXPECT_EQ(m.at(1), 15);
    EXPECT_EQ(m.at(10), 20) << "rests at its target";
    EXPECT_EQ((LinearMotion{10, 0, 5}).at(1), 5);
    EXPECT_EQ((LinearMotion{10, 20, 0}).at(5), 10);
}

TEST(LinearMotion, DriftRules)
{
    // The engine moves 100 points a second; each row is one tick 1/30 s after the last, the
    // engine reporting the driver's position plus `drift` seconds.
    struct Tick {
        double drift;
        bool reaims;
        int count;
    };
    struct Case {
        const char* name;
        std::vector<Tick> ticks;
    };
    const Case cases[] = {
        {"three 0.02 s drifts re-aim on the third", {{0.02, false, 1}, {0.02, false, 2}, {0.02, true, 0}}},
        {"0.01 s sets the count back", {{0.02, false, 1}, {0.02, false, 2}, {0.01, false, 0}, {0.02, false, 1}}},
        {"more than 0.05 s at once", {{0.06, true, 0}}},
        {"a frame's drift is kept", {{0.016, false, 0}, {0.016, false, 0}, {0.016, false, 0}}},
    };
    for (const auto& k : cases) {
        MotionCoordinator c;
        auto d = std::make_shared<LinearMotionDriver>();
        c.drivers = {d};
        c.running = true;
        double now = 0;
        double reported = 0;
        c.measure = [&] { return LinearMotion{reported, 1000, 100}; };
        c.apply(now);
        for (const auto& t : k.ticks) {
            now += 1.0 / 30;
            reported = d->valueAt(now) + t.drift * 100;
            const int before = d->applyCount();
            c.tick(now);
            EXPECT_EQ(d->applyCount() - before, t.reaims ? 1 : 0) << k.name;
            EXPECT_EQ(d->driftCount(), t.count) << k.name;
            if (t.reaims) {
                EXPECT_DOUBLE_EQ(d->valueAt(now), reported) << k.name;
            }
        }
    }
}

TEST(LinearMotion, NewAimStoppedAndPaused)
{
    MotionCoordinator c;
    auto d = std::make_shared<LinearMotionDriver>();
    c.drivers = {d};
    LinearMotion measured{0, 100, 50};
    c.measure = [&] { return measured; };
    c.running = true;
    c.apply(0);
    // A new rate (a zoom) re-aims at once.
    measured = {25, 100, 60};
    c.tick(0.5);
    EXPECT_EQ(d->motion(), measured);
    // Paused: the update stands still at the position and ticks no longer re-aim.
    c.running = false;
    measured = {40, 100, 60};
    c.apply(1);
    EXPECT_EQ(d->motion(), (LinearMotion{40, 40, 0}));
    const int applied = d->applyCount();
    measured = {80, 80, 0};
    c.tick(2);
    EXPECT_EQ(d->applyCount(), applied);
    // At rest with the same aim only a move over 0.01 points re-aims.
    c.running = true;
    measured = {40.005, 40, 0};
    c.tick(3);
    EXPECT_EQ(d->applyCount(), applied);
    measured = {40.02, 40, 0};
    c.tick(4);
    EXPECT_EQ(d->applyCount(), applied + 1);
}
