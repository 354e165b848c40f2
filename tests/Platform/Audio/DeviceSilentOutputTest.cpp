#include <gtest/gtest.h>

#include <thread>

#include "Platform/Audio/Devices/AudioDevices.h"
#include "Platform/Audio/Devices/StreamParts.h"
#include "DeviceTestParts.h"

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
    std::this_thread::sleep_for(400ms);
    const std::int64_t sampleTime = output->currentSampleTime();
    const double elapsed = devices::monotonicSeconds() - started;

    // Never ahead of the clock by more than the cycle in progress; behind only by a loaded machine.
    EXPECT_LE(sampleTime, static_cast<std::int64_t>(elapsed * 48000) + 256);
    EXPECT_GE(sampleTime, static_cast<std::int64_t>(0.4 * 48000 * 0.5));
    EXPECT_EQ(source.discontinuities(), 0);
    EXPECT_EQ(source.lastChannelCount(), 3);
    const auto tick = output->lastRenderTick();
    ASSERT_TRUE(tick);
    EXPECT_NEAR(tick->hostSeconds, devices::monotonicSeconds(), 0.2);

    output->stop();
    EXPECT_FALSE(output->isRunning());
    const int calls = source.calls();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(source.calls(), calls) << "no render after stop() returned";
}

} // namespace
} // namespace brevant
