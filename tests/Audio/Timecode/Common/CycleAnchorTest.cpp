// A published transport position placed on a MIDI cycle's frame clock.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "Audio/Timecode/Common/CycleAnchor.h"
#include "Platform/Audio/RenderStamp.h"

namespace brevant {
namespace {

constexpr double rate = 48000;
constexpr double hostAtZero = 1000; // the cycle clock's moment of frame 0

AnchorReading framedAt(double seconds, std::uint32_t frame)
{
    return {seconds, hostAtZero + frame / rate + 0.01, true, frame}; // the moment 480 frames off: the frame wins
}

AnchorReading unframedAt(double seconds, double host)
{
    return {seconds, host, false, 0};
}

TEST(CycleAnchor, AServerFramePlacesTheReadingNearestTheCycleAcrossTheWrap)
{
    const std::int64_t wrap = std::int64_t{1} << 32;
    const struct {
        std::int64_t cycleFirst;
        std::uint32_t serverFrame;
        double expected;
    } cases[] = {
        {1000, 500, 500},
        {1000, 90000, 90000},
        {wrap + 100, static_cast<std::uint32_t>(wrap - 200), static_cast<double>(wrap - 200)},
        {wrap - 100, 300, static_cast<double>(wrap + 300)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "cycle at " << c.cycleFirst << ", server frame " << c.serverFrame);
        const midi::CycleClock clock{c.cycleFirst, 256, rate, hostAtZero + static_cast<double>(c.cycleFirst) / rate};
        EXPECT_EQ(CycleAnchor::frameOf({1.0, 0, true, c.serverFrame}, clock), c.expected);
    }
    const midi::CycleClock clock{4800, 256, rate, hostAtZero + 0.1};
    EXPECT_NEAR(CycleAnchor::frameOf(unframedAt(1, hostAtZero + 0.05), clock), 2400, 1e-6)
        << "without a frame, the moment on the server's time estimate";
}

TEST(CycleAnchor, AFramedAnchorOutlastsThreeReadingsWithoutAFrame)
{
    const midi::CycleClock clock{0, 256, rate, hostAtZero};
    struct Step {
        const char* what;
        AnchorReading reading;
        bool force;
        bool taken;
        double seconds; // the anchor after the step
        double frame;
        bool framed;
    };
    const Step steps[] = {
        {"an unframed first reading is taken", unframedAt(0.5, hostAtZero + 0.01), false, true, 0.5, 480, false},
        {"unframed after unframed is taken", unframedAt(0.6, hostAtZero + 0.02), false, true, 0.6, 960, false},
        {"a framed reading is taken", framedAt(1.0, 4800), false, true, 1.0, 4800, true},
        {"a first unframed one is left", unframedAt(1.1, hostAtZero + 0.2), false, false, 1.0, 4800, true},
        {"the same reading again counts once", unframedAt(1.1, hostAtZero + 0.2), false, false, 1.0, 4800, true},
        {"a second", unframedAt(1.2, hostAtZero + 0.3), false, false, 1.0, 4800, true},
        {"a third", unframedAt(1.3, hostAtZero + 0.4), false, false, 1.0, 4800, true},
        {"a fourth: the audio left the server", unframedAt(1.4, hostAtZero + 0.5), false, true, 1.4, 24000, false},
        {"framed again", framedAt(2.0, 48000), false, true, 2.0, 48000, true},
        {"the count starts afresh", unframedAt(2.1, hostAtZero + 1.1), false, false, 2.0, 48000, true},
        {"a framed one in between", framedAt(2.2, 52800), false, true, 2.2, 52800, true},
        {"one", unframedAt(2.3, hostAtZero + 1.2), false, false, 2.2, 52800, true},
        {"two", unframedAt(2.4, hostAtZero + 1.3), false, false, 2.2, 52800, true},
        {"three", unframedAt(2.5, hostAtZero + 1.4), false, false, 2.2, 52800, true},
        {"forced (a locate) it is taken at once", framedAt(3.0, 96000), true, true, 3.0, 96000, true},
        {"forced unframed too", unframedAt(3.5, hostAtZero + 2.5), true, true, 3.5, 120000, false},
    };
    CycleAnchor anchor;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(anchor.follow(s.reading, clock, s.force), s.taken);
        EXPECT_EQ(anchor.seconds(), s.seconds);
        EXPECT_NEAR(anchor.frame(), s.frame, 1e-6);
        EXPECT_EQ(anchor.framed(), s.framed);
    }
}

// A main thread kept busy misses the frame of many readings in a row. While the audio renders on
// the server, the framed anchor carried to each render stays exact; once the renders stop, a
// reading without a frame is taken.
TEST(CycleAnchor, RendersOnTheServerCarryAFramedAnchorPastAnyReadingsWithoutAFrame)
{
    const AnchorReading framed{1.0, hostAtZero + 0.1, true, 4800, true, 4800};
    CycleAnchor anchor;
    const midi::CycleClock first{4800, 256, rate, hostAtZero + 0.1};
    ASSERT_TRUE(anchor.follow(framed, first));
    for (int k = 1; k <= 8; ++k) {
        SCOPED_TRACE(::testing::Message() << "unframed reading " << k);
        const std::int64_t cycle = 4800 + 256 * k;
        const midi::CycleClock clock{cycle, 256, rate, hostAtZero + static_cast<double>(cycle) / rate};
        RenderStamp render;
        render.hostSeconds = clock.hostSeconds;
        render.sampleTime = cycle;
        render.frames = 256;
        render.serverFrame = static_cast<std::uint32_t>(cycle);
        render.hasServerFrame = true;
        // Its host moment 5 ms off: placed by it, the anchor would be 240 frames out.
        EXPECT_FALSE(
            anchor.follow(unframedAt(1.0 + 256.0 * k / rate, clock.hostSeconds + 0.005), clock, false, &render));
        EXPECT_TRUE(anchor.framed());
        EXPECT_DOUBLE_EQ(anchor.frame(), static_cast<double>(cycle));
        EXPECT_DOUBLE_EQ(anchor.seconds(), 1.0 + 256.0 * k / rate);
    }
    // The latest render half a second old: the audio left the server, and the readings already
    // seen without a frame are more than a few.
    RenderStamp stale;
    stale.hostSeconds = hostAtZero + 0.1;
    stale.sampleTime = 4800;
    stale.frames = 256;
    stale.serverFrame = 4800;
    stale.hasServerFrame = true;
    const midi::CycleClock later{4800 + 24000, 256, rate, hostAtZero + 0.6};
    EXPECT_TRUE(anchor.follow(unframedAt(1.5, hostAtZero + 0.6), later, false, &stale));
    EXPECT_FALSE(anchor.framed());
    EXPECT_NEAR(anchor.frame(), 4800 + 24000, 1e-6);
}

} // namespace
} // namespace brevant
