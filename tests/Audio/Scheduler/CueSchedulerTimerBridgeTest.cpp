// The scheduler on its own fill timer and bridge thread, played on the offline device: jumps
// posted right at the plan's cursor and loop seams must sound through their crossfades however
// late the timer fires. The device only advances when every lane has its next audio queued, so
// the outcome never depends on how fast this machine is.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "Audio/Scheduler/CueScheduler.h"
#include "Audio/Scheduler/SchedulerHarness.h"
#include "Platform/Audio/AudioEngine.h"
#include "Platform/Audio/Devices/OfflineOutput.h"

namespace brevant {
namespace {

using schedulertest::Reference;

constexpr double timerRate = 48000;
constexpr int cycle = 256;
constexpr std::int64_t bridgeFrames = 240;
constexpr std::int64_t loopStart = 48000; // 1.0 s
constexpr std::int64_t loopEnd = 72000; // 1.5 s

// Waits for a state the scheduler's own threads bring about; false only if it never comes.
template <typename Done>
bool waitFor(Done done)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

struct TimerRig {
    TimerRig() : output(std::make_shared<OfflineOutput>(AudioFormat{timerRate, 2}, 2, cycle))
    {
        engine.setOutput(output);
        engine.connect(engine.mainMixer(), engine.outputNode(), 0, AudioFormat{timerRate, 2});
        engine.start();
    }
    ~TimerRig()
    {
        scheduler.stop();
        engine.stop();
    }

    // Lane i plays source i on device channel i.
    void load(const std::vector<std::vector<float>>& sources, double duration, const Loop& loop)
    {
        std::vector<CueScheduler::LaneRequest> requests;
        for (std::size_t i = 0; i < sources.size(); ++i) {
            const auto& source = sources[i];
            const auto path = schedulertest::writeWav(
                folder.path() / ("lane" + std::to_string(i) + ".wav"), timerRate, 2,
                static_cast<std::int64_t>(source.size()), [&](std::int64_t frame, int channel) {
                    return channel == static_cast<int>(i) ? source[static_cast<std::size_t>(frame)] : 0.0f;
                });
            requests.push_back({path});
        }
        {
            std::lock_guard guard(scheduler.lock);
            scheduler.setBoundsLocked(duration, 0, duration);
            scheduler.setLoopsLocked({loop}, false);
            scheduler.setBeatGridLocked(std::nullopt, 1); // segments cut every 0.25 s, as the engine has them
        }
        ASSERT_TRUE(scheduler.load(requests));
        int bus = 0;
        for (const auto& node : scheduler.activeLaneNodes()) {
            engine.attach(node);
            engine.connect(*node, engine.mainMixer(), bus++, AudioFormat{timerRate, 2});
        }
    }

    // Plays one device cycle once the lanes have enough queued that the fill never has to choose
    // between a late crossfade and running dry, and the players' readers have it decoded.
    void playCycle()
    {
        const std::int64_t enough =
            static_cast<std::int64_t>(timerRate * CueScheduler::bridgeWaitFloorSeconds) + 2 * cycle;
        ASSERT_TRUE(waitFor([&] {
            std::lock_guard guard(scheduler.lock);
            auto* reference = scheduler.referenceLaneLocked();
            return scheduler.plan.isDrained
                   || reference->nextStartSample - reference->renderSample().value_or(0) >= enough;
        })) << "the fill stopped";
        std::vector<std::pair<std::shared_ptr<PlayerNode>, std::int64_t>> wanted;
        {
            std::lock_guard guard(scheduler.lock);
            for (auto* lane : scheduler.activeLanesLocked()) {
                const auto soon = lane->renderSample().value_or(0) + static_cast<std::int64_t>(0.1 * timerRate);
                wanted.emplace_back(lane->node, std::min(lane->queuedThroughSample, soon));
            }
        }
        for (const auto& [node, through] : wanted) {
            ASSERT_TRUE(waitFor([&] { return node->preparedThrough() >= through; })) << "the reader stopped";
        }
        output->renderCycles(1);
    }

    std::int64_t renderSample()
    {
        std::lock_guard guard(scheduler.lock);
        return scheduler.referenceLaneLocked()->renderSample().value_or(0);
    }

    schedulertest::TempFolder folder;
    std::shared_ptr<OfflineOutput> output;
    AudioEngine engine;
    CueScheduler scheduler{CueScheduler::Timing::automatic};
};

// Where the player timeline jumped: the bridge starts at `sample`, leaving cue sample `leave`
// for cue sample `land`.
struct JumpTaken {
    std::int64_t sample = 0;
    std::int64_t leave = 0;
    std::int64_t land = 0;
};

// The reference of one lane: the cue from `from`, through the repeating loop, jumping where the
// scheduler said it would; `frames` long in all. Counts the loop seams it passes.
std::vector<float> expectedLane(const std::vector<float>& source, std::int64_t from,
                                const std::vector<JumpTaken>& jumps, std::int64_t frames, int& seams)
{
    Reference ref{source, timerRate, {}};
    std::int64_t position = from;
    const auto play = [&](std::int64_t count) {
        while (count > 0) {
            if (position >= loopStart && position < loopEnd) {
                const std::int64_t chunk = std::min(count, loopEnd - position);
                ref.play(position, position + chunk);
                position += chunk;
                count -= chunk;
                if (position == loopEnd && count > 0) {
                    ref.bridge(loopEnd, loopStart, bridgeFrames);
                    ++seams;
                    position = loopStart + bridgeFrames;
                    count -= bridgeFrames;
                }
            } else {
                const std::int64_t limit = position < loopStart ? loopStart : static_cast<std::int64_t>(source.size());
                const std::int64_t chunk = std::min(count, limit - position);
                ref.play(position, position + chunk);
                position += chunk;
                count -= chunk;
            }
        }
    };
    std::int64_t sample = 0;
    for (const auto& jump : jumps) {
        play(jump.sample - sample);
        ref.bridge(jump.leave, jump.land, bridgeFrames);
        position = jump.land + bridgeFrames;
        sample = jump.sample + bridgeFrames;
    }
    play(frames - static_cast<std::int64_t>(ref.out.size()));
    ref.out.resize(static_cast<std::size_t>(frames));
    return ref.out;
}

TEST(CueSchedulerTimerBridges, JumpsAtTheCursorAndLoopSeamsSoundThroughTheirCrossfades)
{
    TimerRig rig;
    const std::vector<std::vector<float>> sources{schedulertest::noise(8 * 48000, 21),
                                                  schedulertest::noise(8 * 48000, 22)};
    Loop loop;
    loop.startSeconds = 1.0;
    loop.endSeconds = 1.5;
    rig.load(sources, 8.0, loop);
    rig.output->renderCycles(4);
    // The loop's bridges are still rendering on their own thread while the first fill reaches
    // its seam.
    const std::int64_t from = 45600; // 0.95 s
    ASSERT_TRUE(rig.scheduler.start(static_cast<double>(from) / timerRate));

    std::mt19937 random(11);
    std::uniform_int_distribution<int> cycles(1, 12);
    std::uniform_int_distribution<int> millisecond(500, 4000);
    std::vector<JumpTaken> jumps;
    int nearLoopEnd = 0;
    for (int round = 0; round < 200; ++round) {
        for (int i = cycles(random); i > 0; --i) {
            ASSERT_NO_FATAL_FAILURE(rig.playCycle());
        }
        // A third of the jumps land just before the loop's end, so a seam follows at once.
        std::int64_t land = round % 3 == 0 ? loopEnd - 960 : static_cast<std::int64_t>(millisecond(random)) * 48;
        {
            std::lock_guard guard(rig.scheduler.lock);
            const double at = rig.scheduler.plan.cursor;
            if (std::llabs(std::llround(at * timerRate) - land) < 480) {
                land += 4800;
            }
            const auto jump = rig.scheduler.postJumpLocked(at, static_cast<double>(land) / timerRate);
            ASSERT_TRUE(jump);
            ASSERT_EQ(jump->at, at) << "not quantised: the jump leaves at the cursor";
            jumps.push_back({rig.scheduler.lanes[0]->nextStartSample, std::llround(at * timerRate), land});
        }
        nearLoopEnd += land == loopEnd - 960 ? 1 : 0;
        // Played past the jump before the next one is posted.
        while (rig.renderSample() <= jumps.back().sample) {
            ASSERT_NO_FATAL_FAILURE(rig.playCycle());
        }
    }
    for (int i = 0; i < 40; ++i) {
        ASSERT_NO_FATAL_FAILURE(rig.playCycle());
    }
    rig.scheduler.stop();

    int seams = 0;
    for (std::size_t lane = 0; lane < sources.size(); ++lane) {
        const auto& captured = rig.output->captured(static_cast<int>(lane));
        const auto first = std::find_if(captured.begin(), captured.end(), [](float s) { return s != 0.0f; });
        ASSERT_NE(first, captured.end());
        const auto start = static_cast<std::int64_t>(first - captured.begin());
        const auto frames = static_cast<std::int64_t>(captured.size()) - start;
        seams = 0;
        const auto expected = expectedLane(sources[lane], from, jumps, frames, seams);
        EXPECT_EQ(schedulertest::differingSamples(captured, start, expected), 0) << "lane " << lane;
    }
    EXPECT_GE(seams, nearLoopEnd + 1) << "the first seam and one after every landing near the loop's end";
}

} // namespace
} // namespace brevant
