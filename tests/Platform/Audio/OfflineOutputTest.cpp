/*
 * Drives an output that renders only when the test asks, so cycle counts, sample times and
 * captured samples can be checked exactly. A ramp source supplies samples that depend on channel
 * and frame, and each captured sample is compared with the value expected from its source channel
 * and position. Rendering needs a preceding start; the channel map then decides which device
 * channel each source channel reaches.
 */
#include <gtest/gtest.h>

#include "Platform/Audio/Devices/OfflineOutput.h"
#include "DeviceTestParts.h"

namespace brevant {
namespace {

using test::RampSource;
using test::rampValue;

TEST(OfflineOutput, RendersCyclesOnTheCallersThreadWithRunningSampleTimes)
{
    OfflineOutput output({48000, 2}, 2, 64);
    RampSource source;
    EXPECT_EQ(output.renderCycles(3), 0) << "nothing renders before start";

    output.start(source);
    EXPECT_EQ(output.renderCycles(3), 192);
    // 100 frames split into 64 and 36, which brings the source's calls to 3 + 2 = 5 and the
    // position to 192 + 100 = 292.
    EXPECT_EQ(output.renderFrames(100), 100); // one full cycle and a short one
    EXPECT_EQ(source.calls(), 5);
    EXPECT_EQ(source.discontinuities(), 0);
    EXPECT_EQ(output.currentSampleTime(), 292);
    ASSERT_TRUE(output.lastRenderTick());
    // The tick carries the sample time at which the last cycle began, not its end: 192 + 64 = 256,
    // where the 36-frame cycle starts.
    EXPECT_EQ(output.lastRenderTick()->sampleTime, 256);
    ASSERT_EQ(output.capturedFrames(), 292);
    for (int f = 0; f < 292; ++f) {
        ASSERT_EQ(output.captured(0)[static_cast<std::size_t>(f)], rampValue(0, f));
        ASSERT_EQ(output.captured(1)[static_cast<std::size_t>(f)], rampValue(1, f));
    }

    output.stop();
    EXPECT_FALSE(output.isRunning());
    EXPECT_EQ(output.renderCycles(1), 0);
    output.start(source);
    EXPECT_EQ(output.currentSampleTime(), 0) << "a new start counts from 0";
}

TEST(OfflineOutput, ChannelMapRoutesSumsAndIgnoresChannelsOutsideTheDevice)
{
    struct Case {
        const char* what;
        // Indexed by source channel; the value is the zero-based device channel it goes to, so {2,
        // 3, -1} puts sources 0 and 1 on the third and fourth channels and silences source 2.
        std::vector<int> map;
        // Per device channel: the source channels summed into it.
        std::vector<std::vector<int>> expected;
    };
    const std::vector<Case> cases{
        {"identity until a map is set", {}, {{0}, {1}, {2}, {}}},
        {"pair on 3-4", {2, 3, -1}, {{}, {}, {0}, {1}}},
        {"swapped", {1, 0, 3}, {{1}, {0}, {}, {2}}},
        {"outside the device is dropped", {3, 4, 1000}, {{}, {}, {}, {0}}},
        {"negative entries are silent", {-1, -7, 0}, {{2}, {}, {}, {}}},
        {"two sources on one channel are summed", {1, 1, 1}, {{}, {0, 1, 2}, {}, {}}},
        {"missing entries are silent", {2}, {{}, {}, {0}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OfflineOutput output({48000, 4}, 3, 32);
        // An empty map here means that none is ever set, which leaves the default routing under
        // test.
        if (!c.map.empty())
            output.setChannelMap(c.map);
        RampSource source;
        output.start(source);
        // With 32-frame cycles this renders 32, 32 and 16, so the routing is also checked across
        // cycle boundaries and in a short cycle.
        output.renderFrames(80);
        for (int d = 0; d < 4; ++d) {
            for (int f = 0; f < 80; ++f) {
                float expected = 0;
                for (int s : c.expected[static_cast<std::size_t>(d)])
                    expected += rampValue(s, f);
                ASSERT_EQ(output.captured(d)[static_cast<std::size_t>(f)], expected)
                    << "device channel " << d << " frame " << f;
            }
        }
    }
}

TEST(OfflineOutput, MapChangeTakesEffectAtTheNextCycle)
{
    OfflineOutput output({48000, 2}, 1, 16);
    RampSource source;
    output.start(source);
    output.renderCycles(1);
    // Moves the only source channel from device channel 0 to 1. Frame 15 ends the first cycle and
    // frame 16 begins the second, so the switch must fall exactly between them.
    output.setChannelMap({1});
    output.renderCycles(1);
    EXPECT_EQ(output.captured(0)[15], rampValue(0, 15));
    EXPECT_EQ(output.captured(0)[16], 0.0f);
    EXPECT_EQ(output.captured(1)[15], 0.0f);
    EXPECT_EQ(output.captured(1)[16], rampValue(0, 16));
    output.clearCaptured();
    EXPECT_EQ(output.capturedFrames(), 0);
}

TEST(OfflineOutput, RefusesImpossibleShapesAndRaisesConfigurationChangesOnRequest)
{
    // The three refusals are, in turn, a zero sample rate, zero source channels and a zero cycle
    // length.
    EXPECT_THROW(OfflineOutput({0, 2}, 2), MediaError);
    EXPECT_THROW(OfflineOutput({48000, 2}, 0), MediaError);
    EXPECT_THROW(OfflineOutput({48000, 2}, 2, 0), MediaError);
    OfflineOutput output({48000, 2}, 2);
    int raised = 0;
    output.setConfigurationChangeHandler([&] { ++raised; });
    output.raiseConfigurationChange();
    EXPECT_EQ(raised, 1);
    // Two device channels make 0 and 1 the valid indices, so 2 is the first one out of range.
    EXPECT_THROW((void)output.captured(2), std::out_of_range);
}

} // namespace
} // namespace brevant
