// The scheduler on its own threads against a device that keeps real time.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Audio/Scheduler/CueScheduler.h"
#include "Audio/Scheduler/SchedulerHarness.h"
#include "Platform/Audio/AudioEngine.h"
#include "Platform/Audio/Devices/SilentDevice.h"

namespace brevant {
namespace {

// Plays lanes through a running engine and a silent device, with the scheduler left on its own
// timing. The constructor wires the mixer to the output and starts the engine before lanes exist,
// so load attaches them to an engine already rendering.
struct RealTimeRig {
    RealTimeRig() : device("silent", "Silent", 2, [] {})
    {
        engine.setOutput(std::shared_ptr<AudioOutput>(device.openOutput("silent", 2)));
        engine.connect(engine.mainMixer(), engine.outputNode(), 0, AudioFormat{48000, 2});
        engine.start();
    }
    ~RealTimeRig()
    {
        // The scheduler stops first, while the engine its lanes are attached to still runs.
        scheduler.stop();
        engine.stop();
    }
    void load(int lanes, double seconds)
    {
        std::vector<CueScheduler::LaneRequest> requests;
        for (int i = 0; i < lanes; ++i) {
            const auto path = schedulertest::writeWav(folder.path() / ("l" + std::to_string(i) + ".wav"), 48000, 2,
                                                      static_cast<std::int64_t>(seconds * 48000),
                                                      [](std::int64_t, int) { return 0.1f; });
            requests.push_back({path});
        }
        {
            // The Locked setters need the lock held by the caller; the block gives it up again
            // before load is called.
            std::lock_guard guard(scheduler.lock);
            scheduler.setBoundsLocked(seconds, 0, seconds);
            BeatGrid grid;
            scheduler.setBeatGridLocked(grid, 1);
        }
        ASSERT_TRUE(scheduler.load(requests));
        // Lanes take mixer buses 0, 1, 2 and so on, so that none replaces another's connection.
        int bus = 0;
        for (const auto& node : scheduler.laneNodes()) {
            engine.attach(node);
            engine.connect(*node, engine.mainMixer(), bus++, AudioFormat{48000, 2});
        }
        // Players need a render tick before a common start can be planned.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }

    // Members are destroyed in reverse order: the scheduler goes before the engine and device, and
    // the folder with its WAV files goes last.
    schedulertest::TempFolder folder;
    devices::SilentDevice device;
    AudioEngine engine;
    CueScheduler scheduler;
};

TEST(CueSchedulerRealTime, PlaysALoopingCueToItsEndOnItsOwnTimer)
{
    RealTimeRig rig;
    rig.load(4, 0.6);
    Loop loop;
    loop.startSeconds = 0.2;
    loop.endSeconds = 0.3;
    loop.playCountEnabled = true;
    // The count includes the first pass: the cue plays 0 to 0.3, 0.2 to 0.3, then 0.2 to 0.6,
    // which is 0.3 + 0.1 + 0.4 = 0.8 s.
    loop.playCount = 3;
    {
        std::lock_guard guard(rig.scheduler.lock);
        rig.scheduler.setLoopsLocked({loop}, false);
    }
    ASSERT_TRUE(rig.scheduler.start(0));
    double played = 0;
    // Bounds the wait, so a scheduler that never drains fails the check below instead of hanging
    // the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!rig.scheduler.isDrained() && std::chrono::steady_clock::now() < deadline) {
        for (const auto& span : rig.scheduler.takePlayedSpans()) {
            played += span.upper - span.lower;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    // Collects spans that became ready between the last poll and the loop's end; without this the
    // sum could fall short.
    for (const auto& span : rig.scheduler.takePlayedSpans()) {
        played += span.upper - span.lower;
    }
    EXPECT_TRUE(rig.scheduler.isDrained());
    EXPECT_NEAR(played, 0.8, 1e-6) << "0.6 s of cue plus two repeats of 0.1 s";
}

TEST(CueSchedulerRealTime, StartPauseAndStopWhileTheTimerRunsNeverDeadlock)
{
    RealTimeRig rig;
    rig.load(8, 5);
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(rig.scheduler.start(round * 0.1));
        // Sleeps of 3 to 9 ms make the calls below land at varying moments of the timer's work.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + round % 7));
        {
            std::lock_guard guard(rig.scheduler.lock);
            // The cursor is read and the jump posted under one hold of the lock, so the timer
            // cannot move the cursor in between.
            rig.scheduler.postJumpLocked(rig.scheduler.plan.cursor, 0.5);
        }
        (void)rig.scheduler.position();
        (void)rig.scheduler.takePlayedSpans();
        // Alternating the two means the next start follows a pause as well as a stop; round 19,
        // the last, ends in stop.
        if (round % 2 == 0) {
            rig.scheduler.pause();
        } else {
            rig.scheduler.stop();
        }
    }
    std::lock_guard guard(rig.scheduler.lock);
    EXPECT_FALSE(rig.scheduler.running);
}

} // namespace
} // namespace brevant
