#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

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
        return {[this] { return now.load(); },
                [this](std::int64_t) {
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
    // Lets the thread wake at `time` without waiting for it to wait on the clock again.
    void release(std::int64_t time)
    {
        now = time;
        std::lock_guard lock(mutex_);
        ++granted_;
        changed_.notify_all();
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

// Rests from the cycle the test asks for on, until it is woken, as the engine does when every
// bus is at rest.
class RestingSource final : public RenderSource {
public:
    void render(float* const*, int, int frames, std::int64_t sampleTime) noexcept override
    {
        std::lock_guard lock(mutex_);
        starts_.push_back(sampleTime);
        frames_ += frames;
    }
    std::optional<std::uint64_t> restingSince() const noexcept override
    {
        std::lock_guard lock(mutex_);
        return restAsked_ ? std::optional<std::uint64_t>(wakes_) : std::nullopt;
    }
    void waitForWake(std::uint64_t since) const noexcept override
    {
        std::unique_lock lock(mutex_);
        ++rests_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return wakes_ != since; });
    }
    void wake() noexcept override
    {
        std::lock_guard lock(mutex_);
        ++wakes_;
        restAsked_ = false;
        changed_.notify_all();
    }

    void restAfterTheNextCycle()
    {
        std::lock_guard lock(mutex_);
        restAsked_ = true;
    }
    void waitResting(int rests)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return rests_ >= rests; });
    }
    std::vector<std::int64_t> starts() const
    {
        std::lock_guard lock(mutex_);
        return starts_;
    }
    std::int64_t frames() const
    {
        std::lock_guard lock(mutex_);
        return frames_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::int64_t> starts_;
    std::int64_t frames_ = 0;
    bool restAsked_ = false;
    std::uint64_t wakes_ = 0;
    mutable int rests_ = 0;
};

TEST(DeviceSilentOutput, SleepsWhileTheSourceRestsAndWakesOnTheClocksSampleTime)
{
    struct Case {
        const char* what;
        std::int64_t cyclesLater; // the clock at the wake-up: this many cycles after the rest's
        std::int64_t late; // first one fell due, plus this
        std::int64_t skipped; // cycles that count as played silence
    };
    const Case cases[] = {
        {"woken before the next cycle falls due", 0, -1, 0},
        {"woken as it falls due", 0, 0, 0},
        {"woken ten cycles on", 10, 0, 10},
        {"woken a minute on, far past the lost-pace limit", 11250, 5 * ms, 11250},
    };
    SteppedClock stepped;
    auto device = std::make_shared<devices::SilentDevice::State>();
    devices::SilentOutput output(device, 2, 2, stepped.clock());
    const devices::SilentPace pace{48000, 256};
    RestingSource source;
    output.start(source);
    stepped.waitParked();
    stepped.wakeAt(0);
    int rests = 0;
    std::int64_t silence = 0;
    for (const Case& c : cases) {
        const std::int64_t last = output.currentSampleTime() / 256;
        source.restAfterTheNextCycle();
        stepped.release(pace.dueAt(last));
        source.waitResting(++rests);
        const std::int64_t next = last + 1;
        const std::int64_t now = pace.dueAt(next + c.cyclesLater) + c.late;
        stepped.now = now;
        EXPECT_EQ(output.currentSampleTime(), (next + c.skipped) * 256) << c.what << ": the clock's, while resting";

        source.wake();
        stepped.waitParked();
        stepped.wakeAt(std::max(now, pace.dueAt(next + c.skipped)));
        const auto starts = source.starts();
        EXPECT_EQ(starts.back(), (next + c.skipped) * 256) << c.what;
        EXPECT_EQ(output.currentSampleTime(), (next + c.skipped + 1) * 256) << c.what;
        silence += c.skipped * 256;
    }
    EXPECT_EQ(output.xrunCount(), 0u) << "a rest is no lost pace";
    // Every frame of the clock either rendered once or counted as silence, none twice.
    const auto starts = source.starts();
    EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end()));
    EXPECT_EQ(std::adjacent_find(starts.begin(), starts.end()), starts.end());
    EXPECT_EQ(source.frames() + silence, output.currentSampleTime());

    // Stopped while resting: the stream's thread ends.
    const std::int64_t last = output.currentSampleTime() / 256;
    source.restAfterTheNextCycle();
    stepped.release(pace.dueAt(last));
    source.waitResting(++rests);
    stepped.close();
    output.stop();
    EXPECT_FALSE(output.isRunning());
}

} // namespace
} // namespace brevant
