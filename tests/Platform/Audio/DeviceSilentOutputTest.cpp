#include <gtest/gtest.h>

#include <thread>

#include "Platform/Audio/Devices/AudioDevices.h"
#include "Platform/Audio/Devices/StreamParts.h"
#include "DeviceTestParts.h"
#include "JackCapture.h"

namespace brevant {
namespace {

using namespace std::chrono_literals;

TEST(DeviceSilentOutput, KeepsRealTimeAndStopsAfterTheLastRender)
{
    AudioDevices::Options options;
    options.useJack = false;
    AudioDevices devices(options);
    auto output = devices.openOutput(*devices.defaultOutputDevice(), 3);
    EXPECT_EQ(output->format(), (AudioFormat{48000, 2}));
    EXPECT_EQ(output->sourceChannelCount(), 3);

    test::RampSource source;
    const double started = devices::monotonicSeconds();
    output->start(source);
    EXPECT_TRUE(test::eventually([&] { return output->currentSampleTime() >= 9600; }));
    const std::int64_t sampleTime = output->currentSampleTime();
    const double elapsed = devices::monotonicSeconds() - started;

    // Never ahead of the clock by more than the cycle in progress (behind only on a loaded machine).
    EXPECT_LE(sampleTime, static_cast<std::int64_t>(elapsed * 48000) + 256);
    EXPECT_EQ(source.discontinuities(), 0);
    EXPECT_EQ(source.lastChannelCount(), 3);
    const auto tick = output->lastRenderTick();
    ASSERT_TRUE(tick);
    EXPECT_GE(tick->hostSeconds, started);
    EXPECT_LE(tick->hostSeconds, devices::monotonicSeconds());

    output->stop();
    EXPECT_FALSE(output->isRunning());
    const int calls = source.calls();
    // A second stream is the clock: a few of its cycles later, the first has still not rendered.
    auto clock = devices.openOutput(*devices.defaultOutputDevice(), 2);
    test::RampSource ticks;
    clock->start(ticks);
    EXPECT_TRUE(test::eventually([&] { return ticks.calls() >= 4; }));
    clock->stop();
    EXPECT_EQ(source.calls(), calls) << "no render after stop() returned";
}

} // namespace
} // namespace brevant
