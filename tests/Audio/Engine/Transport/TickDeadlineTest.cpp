// The playback tick's deadlines on a simulated clock: a timer that can only wait whole
// milliseconds and fires late by varying amounts must still tick 30 times a second.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "Audio/Engine/Transport/TickDeadline.h"

namespace brevant {
namespace {

constexpr double period = 1.0 / 30;

// The instants at which a timer armed from `deadline` fires during `seconds`: it waits the
// asked delay rounded to whole milliseconds, as the platform timer does, plus `late(n)` for the
// n-th firing.
std::vector<double> firings(double seconds, const std::function<double(int)>& late)
{
    TickDeadline deadline(period, 0);
    std::vector<double> times;
    const auto wait = [](double delay) { return static_cast<double>(std::lround(delay * 1000)) / 1000; };
    double now = wait(deadline.first(0)) + late(0);
    while (now <= seconds) {
        times.push_back(now);
        now += wait(deadline.next(now)) + late(static_cast<int>(times.size()));
    }
    return times;
}

// Distance of an instant from the nearest tick of the 1/30 s grid, in seconds.
double offGrid(double time)
{
    return std::fabs(time - std::round(time / period) * period);
}

TEST(TickDeadline, TicksThirtyTimesASecondHoweverTheTimerJitters)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> jitter(0, 0.005);
    struct Case {
        const char* name;
        std::function<double(int)> late;
    };
    const std::vector<Case> cases{
        {"on time", [](int) { return 0.0; }},
        {"always 1 ms late", [](int) { return 0.001; }},
        {"up to 5 ms late", [&](int) { return jitter(random); }},
        {"nearly a period late every other time", [](int n) { return n % 2 == 0 ? 0.030 : 0.0; }},
    };
    for (const auto& c : cases) {
        const auto times = firings(10 + period / 2, c.late);
        EXPECT_EQ(times.size(), 300u) << c.name;
        std::vector<int> perSecond(10, 0);
        for (const double t : times) {
            if (t < 10) {
                ++perSecond[static_cast<std::size_t>(t)];
            }
        }
        for (std::size_t second = 0; second < perSecond.size(); ++second) {
            EXPECT_NEAR(perSecond[second], 30, 1) << c.name << ", second " << second;
        }
    }
}

TEST(TickDeadline, AStallSkipsTheTicksItMissedAndTheGridHolds)
{
    // The 100th firing comes 250 ms late (a busy main thread): the 7 grid points it covered are
    // not made up in a burst, and every later firing is back on the grid.
    const auto times = firings(10 + period / 2, [](int n) { return n == 99 ? 0.25 : 0.0; });
    EXPECT_EQ(times.size(), 300u - 7u);
    for (std::size_t i = 100; i < times.size(); ++i) {
        EXPECT_LE(offGrid(times[i]), 0.0005) << "firing " << i;
        if (i > 100) {
            EXPECT_NEAR(times[i] - times[i - 1], period, 0.001) << "no burst after the stall, firing " << i;
        }
    }
}

TEST(TickDeadline, AFiringCutShortByRoundingStillCountsOnce)
{
    // 1/30 s rounds down to 33 ms: a firing that comes before its deadline aims at the next
    // point instead of firing again at once.
    TickDeadline deadline(period, 0);
    EXPECT_NEAR(deadline.first(0), period, 1e-12);
    EXPECT_NEAR(deadline.next(0.033), 2 * period - 0.033, 1e-12);
    EXPECT_NEAR(deadline.next(0.0665), 3 * period - 0.0665, 1e-12);
}

} // namespace
} // namespace brevant
