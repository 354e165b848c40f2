#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "Platform/Audio/Devices/AudioDevices.h"
#include "Platform/Audio/Devices/SilentDevice.h"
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


constexpr std::int64_t ms = 1'000'000;

TEST(DeviceSilentOutput, PaceOwesEveryCycleDueByAWakeUpAndStartsAgainWhenLost)
{
    struct Case {
        const char* what;
        double rate;
        std::int64_t rendered;
        std::int64_t now;
        std::int64_t owed;
        bool resync;
    };
    const devices::SilentPace at48{48000, 256};
    const devices::SilentPace at44{44100, 256};
    // Cycle 675,000 at 44.1 kHz is an hour in: its due time is not a whole number of nanoseconds.
    const std::int64_t hourCycle = 675'000;
    const Case cases[] = {
        {"before the next cycle", 48000, 1, at48.dueAt(1) - 1, 0, false},
        {"on time", 48000, 1, at48.dueAt(1), 1, false},
        {"100 ms in owes every cycle that fell due", 48000, 1, 100 * ms, 18, false},
        {"a second late still catches up", 48000, 1, at48.dueAt(1) + 1000 * ms, 188, false},
        {"lost for longer starts again", 48000, 1, at48.dueAt(1) + 1000 * ms + 1, 1, true},
        {"an hour in, just before a fractional due", 44100, hourCycle, at44.dueAt(hourCycle) - 1, 0, false},
        {"an hour in, on a fractional due", 44100, hourCycle, at44.dueAt(hourCycle), 1, false},
        {"an hour in, three cycles late", 44100, hourCycle, at44.dueAt(hourCycle + 2), 3, false},
    };
    for (const Case& c : cases) {
        devices::SilentPace pace{c.rate, 256};
        pace.cycles = c.rendered;
        EXPECT_EQ(pace.resyncIfLost(c.now), c.resync) << c.what;
        EXPECT_EQ(pace.owed(c.now), c.owed) << c.what;
        if (c.resync) {
            EXPECT_EQ(pace.due(), c.now) << c.what;
        }
    }
}

// A clock the test moves: the stream's thread parks in each wait until the test lets it run.
class SteppedClock {
public:
    devices::SilentClock clock()
    {
        return {[this] { return now.load(); }, [this](std::int64_t) {
                    std::unique_lock lock(mutex_);
                    ++parked_;
                    changed_.notify_all();
                    changed_.wait(lock, [this] { return granted_ >= parked_ || closing_; });
                }};
    }
    // Lets the thread wake at `time` and returns once it waits again.
    void wakeAt(std::int64_t time)
    {
        now = time;
        std::unique_lock lock(mutex_);
        ++granted_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return parked_ > granted_; });
    }
    void waitParked()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return parked_ > granted_; });
    }
    void close()
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        changed_.notify_all();
    }

    std::atomic<std::int64_t> now{0};

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int parked_ = 0;
    int granted_ = 0;
    bool closing_ = false;
};

TEST(DeviceSilentOutput, ALateWakeUpRendersTheCyclesItOwesAndALostPaceStartsAgain)
{
    SteppedClock stepped;
    auto device = std::make_shared<devices::SilentDevice::State>();
    devices::SilentOutput output(device, 2, 2, stepped.clock());
    test::RampSource source;
    output.start(source);
    stepped.waitParked();
    EXPECT_EQ(source.calls(), 0);

    // Frames due by each wake-up, the one in progress included: the sample time is the clock's.
    stepped.wakeAt(0);
    EXPECT_EQ(output.currentSampleTime(), 256);
    stepped.wakeAt(250 * ms);
    EXPECT_EQ(output.currentSampleTime(), (12000 / 256 + 1) * 256);
    EXPECT_EQ(output.xrunCount(), 0u);
    auto tick = output.lastRenderTick();
    ASSERT_TRUE(tick);
    EXPECT_EQ(tick->sampleTime, 12000 / 256 * 256);
    EXPECT_NEAR(tick->hostSeconds, double(tick->sampleTime) / 48000, 1e-9) << "the cycle's own time, not the wake-up's";

    // Five seconds lost: one cycle now, counted, and the pace goes on from there.
    const std::int64_t before = output.currentSampleTime();
    stepped.wakeAt(5250 * ms);
    EXPECT_EQ(output.xrunCount(), 1u);
    EXPECT_EQ(output.currentSampleTime(), before + 256);
    stepped.wakeAt(5350 * ms);
    EXPECT_EQ(output.currentSampleTime(), before + (4800 / 256 + 1) * 256);
    EXPECT_EQ(source.discontinuities(), 0);

    stepped.close();
    output.stop();
}

} // namespace
} // namespace brevant
