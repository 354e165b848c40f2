// Where a GO's lanes first sound: lanes on one engine go out together at its next cycle, as a
// single lane does; lanes on engines of their own meet at a start dated ahead on each clock.
#include <gtest/gtest.h>

#include "Audio/Scheduler/CueScheduler.h"
#include "Audio/Scheduler/SchedulerHarness.h"
#include "Platform/Audio/PlayerCore.h"

// A namespace of its own: the tests of this folder are compiled together in batches.
namespace brevant::starttest {

using schedulertest::PulledOutput;
using schedulertest::Rig;

constexpr double rate = 48000;

// A second device beside the rig's, pulled in step with it, for lanes on an engine of their own.
struct SecondEngine {
    SecondEngine()
        : output(std::make_shared<PulledOutput>(AudioFormat{rate, Rig::channels})),
          engine([device = output.get()] { return device->seconds(); })
    {
        engine.setOutput(output);
        engine.connect(engine.mainMixer(), engine.outputNode(), 0, AudioFormat{rate, Rig::channels});
        engine.start();
    }
    ~SecondEngine() { engine.stop(); }

    std::shared_ptr<PulledOutput> output;
    AudioEngine engine;
};

std::int64_t firstSound(const std::vector<float>& samples)
{
    const auto found = std::find_if(samples.begin(), samples.end(), [](float v) { return v != 0.0f; });
    return found == samples.end() ? -1 : found - samples.begin();
}

TEST(CueSchedulerStart, LanesOfOneEngineSoundFromItsNextCycleAndLanesOfSeveralFromTheirSharedStart)
{
    struct Case {
        const char* name;
        int lanes;
        bool lastLaneElsewhere; // the last lane plays on the second engine
        int cyclesBefore; // cycles rendered before GO
        std::int64_t after; // frames from GO's next cycle to the first sound
    };
    // The shared start is dated 20 ms (960 frames) ahead of where the clocks stand.
    const Case cases[] = {
        {"one lane", 1, false, 1, 0},
        {"two lanes on one engine", 2, false, 1, 0},
        {"three lanes on one engine, later", 3, false, 7, 0},
        {"two lanes on two engines", 2, true, 1, 960},
        {"three lanes on two engines, later", 3, true, 7, 960},
    };
    const std::int64_t heard = 4096;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A reader that works only when asked: the start never waits on a thread of the machine.
        player::Reader reader(0);
        SecondEngine second;
        Rig rig(rate, CueScheduler::Timing::manual, &reader);
        std::vector<std::vector<float>> audio;
        for (int lane = 0; lane < c.lanes; ++lane) {
            audio.push_back(
                schedulertest::noise(static_cast<std::int64_t>(0.5 * rate), 31 + static_cast<unsigned>(lane)));
        }
        ASSERT_TRUE(rig.load(audio, 0.5));
        std::vector<PulledOutput*> heardOn(audio.size(), rig.output.get());
        if (c.lastLaneElsewhere) {
            const auto node = rig.scheduler.laneNodes()[audio.size() - 1];
            rig.engine.detach(*node);
            second.engine.attach(node);
            second.engine.connect(*node, second.engine.mainMixer(), 0, AudioFormat{rate, Rig::channels});
            heardOn.back() = second.output.get();
        }
        const auto pump = [&] {
            rig.output->pump(Rig::cycle);
            second.output->pump(Rig::cycle);
        };
        for (int cycle = 0; cycle < c.cyclesBefore; ++cycle) {
            pump();
        }
        rig.scheduler.prime(0);
        reader.serviceAll();

        const std::int64_t called = rig.output->sampleTime();
        ASSERT_TRUE(rig.scheduler.start(0));
        // Long enough to hear a start a shared cushion late in full.
        while (rig.output->sampleTime() < called + 960 + Rig::cycle + heard) {
            rig.scheduler.fireTimer();
            reader.serviceAll();
            pump();
        }
        for (std::size_t lane = 0; lane < audio.size(); ++lane) {
            SCOPED_TRACE("lane " + std::to_string(lane));
            const auto& captured = heardOn[lane]->captured[lane];
            const std::int64_t start = firstSound(captured);
            EXPECT_EQ(start, called + c.after);
            ASSERT_GE(start, 0);
            const std::vector<float> expected(audio[lane].begin(), audio[lane].begin() + heard);
            EXPECT_EQ(schedulertest::differingSamples(captured, start, expected), 0)
                << "the lane is not whole from its first sample";
        }
    }
}

} // namespace brevant::starttest
