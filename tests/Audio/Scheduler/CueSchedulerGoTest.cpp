// GO on a standing cue: it plays what its readers read before it (a primed start sounds exactly
// as a start queued afresh, whatever changed between the two), and cycles the server drops
// around it cost no sample of its start.
#include <gtest/gtest.h>

#include <functional>

#include "Audio/Scheduler/CueScheduler.h"
#include "Audio/Scheduler/SchedulerHarness.h"
#include "Platform/Audio/PlayerCore.h"

// A namespace of its own: the tests of this folder are compiled together in batches.
namespace brevant::gotest {

using schedulertest::Rig;

constexpr double rate = 48000;
constexpr int lanes = 3;

std::vector<std::vector<float>> sources()
{
    std::vector<std::vector<float>> out;
    for (int lane = 0; lane < lanes; ++lane) {
        out.push_back(schedulertest::noise(static_cast<std::int64_t>(0.5 * rate), 11 + static_cast<unsigned>(lane)));
    }
    return out;
}

std::int64_t firstSound(const std::vector<float>& samples)
{
    const auto found = std::find_if(samples.begin(), samples.end(), [](float v) { return v != 0.0f; });
    return found == samples.end() ? -1 : found - samples.begin();
}

TEST(CueSchedulerGo, GoPlaysWhatWasReadWhileTheCueStood)
{
    // A reader that works only when asked: after GO it is never asked again, so every sample
    // heard was read before GO.
    player::Reader reader(0);
    Rig rig(rate, CueScheduler::Timing::manual, &reader);
    const auto audio = sources();
    ASSERT_TRUE(rig.load(audio, 0.5));
    rig.output->pump(Rig::cycle); // the players' first render tick dates the shared start
    const double from = 0.1;
    rig.scheduler.prime(from);
    EXPECT_TRUE(rig.scheduler.isPrimed(from));
    EXPECT_FALSE(rig.scheduler.isPrimed(0.2));
    reader.serviceAll();

    const std::int64_t called = rig.output->sampleTime();
    ASSERT_TRUE(rig.scheduler.start(from));
    EXPECT_FALSE(rig.scheduler.isPrimed(from)) << "a start spends the prime";
    const std::int64_t heard = 4096;
    while (rig.output->sampleTime() < called + 960 + Rig::cycle + heard) {
        rig.output->pump(Rig::cycle);
    }
    const std::int64_t start = firstSound(rig.output->captured[0]);
    ASSERT_GE(start, 0) << "GO waited for a reader";
    EXPECT_LE(start - called, 960 + Rig::cycle) << "the start was held";
    const auto offset = static_cast<std::size_t>(from * rate);
    for (int lane = 0; lane < lanes; ++lane) {
        const auto& captured = rig.output->captured[static_cast<std::size_t>(lane)];
        EXPECT_EQ(firstSound(captured), start) << "lane " << lane;
        const std::vector<float> played(captured.begin() + start, captured.begin() + start + heard);
        const std::vector<float> expected(
            audio[static_cast<std::size_t>(lane)].begin() + static_cast<std::ptrdiff_t>(offset),
            audio[static_cast<std::size_t>(lane)].begin() + static_cast<std::ptrdiff_t>(offset) + heard);
        EXPECT_EQ(played, expected) << "lane " << lane;
    }
    for (const auto& node : rig.scheduler.activeLaneNodes()) {
        EXPECT_EQ(node->underrunCount(), 0u);
    }
}

TEST(CueSchedulerGo, ACueStandingElsewhereKeepsTheFirstAudioOfItsStartRead)
{
    player::Reader reader(0);
    Rig rig(rate, CueScheduler::Timing::manual, &reader);
    const auto audio = sources();
    ASSERT_TRUE(rig.load(audio, 0.5));
    rig.output->pump(Rig::cycle);
    rig.scheduler.prime(0.3);
    reader.serviceAll();
    // The files change on disk: whatever is read after this point is silence.
    for (int lane = 0; lane < lanes; ++lane) {
        schedulertest::writeWav(rig.folder.path() / ("lane" + std::to_string(lane) + ".wav"), rate, Rig::channels,
                                static_cast<std::int64_t>(audio[0].size()), [](std::int64_t, int) { return 0.0f; });
    }
    ASSERT_TRUE(rig.scheduler.start(0));
    const auto kept = static_cast<std::int64_t>(0.1 * rate) - Rig::cycle;
    for (std::int64_t done = 0; done < 960 + 2 * Rig::cycle + kept; done += Rig::cycle) {
        rig.scheduler.fireTimer();
        reader.serviceAll();
        rig.output->pump(Rig::cycle);
    }
    const std::int64_t start = firstSound(rig.output->captured[0]);
    ASSERT_GE(start, 0) << "the start's audio was read again from the disk";
    for (int lane = 0; lane < lanes; ++lane) {
        const auto& captured = rig.output->captured[static_cast<std::size_t>(lane)];
        const std::vector<float> played(captured.begin() + start, captured.begin() + start + kept);
        const std::vector<float> expected(audio[static_cast<std::size_t>(lane)].begin(),
                                          audio[static_cast<std::size_t>(lane)].begin() + kept);
        EXPECT_EQ(played, expected) << "lane " << lane;
    }
}

TEST(CueSchedulerGo, APrimedStartSoundsAsAFreshOneAfterAnyChange)
{
    Loop early;
    early.startSeconds = 0.12;
    early.endSeconds = 0.16;
    early.playCountEnabled = true;
    early.playCount = 2;
    struct Case {
        const char* name;
        std::function<void(CueScheduler&)> change;
        double startFrom = 0.1;
    };
    const Case cases[] = {
        {"nothing changed", [](CueScheduler&) {}},
        {"trims",
         [](CueScheduler& s) {
             s.setLaneTrims({{0.13, 0}, {0, 0.3}, {0, 0}});
         }},
        {"offsets",
         [](CueScheduler& s) {
             s.setLaneOffsets({0.02, 0, 0.11});
         }},
        {"a loop near the start",
         [&](CueScheduler& s) {
             std::lock_guard guard(s.lock);
             s.setLoopsLocked({early}, false);
         }},
        {"the window",
         [](CueScheduler& s) {
             std::lock_guard guard(s.lock);
             s.setBoundsLocked(0.5, 0.05, 0.3);
         }},
        {"a queue dropped behind the scheduler's back", [](CueScheduler& s) { s.activeLaneNodes()[1]->stop(); }},
        {"another position", [](CueScheduler&) {}, 0.2},
    };
    const auto audio = sources();
    const std::int64_t frames = static_cast<std::int64_t>(0.35 * rate);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto play = [&](bool primed) {
            player::Reader reader(0);
            auto rig = std::make_unique<Rig>(rate, CueScheduler::Timing::manual, &reader);
            EXPECT_TRUE(rig->load(audio, 0.5));
            rig->output->pump(Rig::cycle);
            if (primed) {
                rig->scheduler.prime(0.1);
                reader.serviceAll();
            }
            c.change(rig->scheduler);
            EXPECT_TRUE(rig->scheduler.start(c.startFrom));
            for (std::int64_t done = 0; done < frames; done += Rig::cycle) {
                rig->scheduler.fireTimer();
                reader.serviceAll();
                rig->output->pump(Rig::cycle);
            }
            auto captured = rig->output->captured;
            rig.reset();
            return captured;
        };
        const auto primed = play(true);
        const auto fresh = play(false);
        ASSERT_GE(firstSound(fresh[0]), 0);
        for (int lane = 0; lane < lanes; ++lane) {
            EXPECT_EQ(primed[static_cast<std::size_t>(lane)], fresh[static_cast<std::size_t>(lane)]) << "lane " << lane;
        }
    }
}

TEST(CueSchedulerGo, AStartSurvivesCyclesTheServerDrops)
{
    struct Case {
        const char* name;
        double dropBefore; // seconds dropped between the last render and GO
        double dropAfter; // seconds dropped between GO and its first cycle
        double dropWithin; // seconds dropped after the start's first cycle
    };
    const Case cases[] = {
        {"none", 0, 0, 0},
        {"before GO (a render tick too old to plan from)", 0.3, 0, 0},
        {"between GO and the start", 0, 0.03, 0},
        {"while the start sounds", 0, 0, 0.05},
    };
    const auto audio = sources();
    const std::int64_t heard = static_cast<std::int64_t>(0.1 * rate);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        player::Reader reader(0);
        Rig rig(rate, CueScheduler::Timing::manual, &reader);
        ASSERT_TRUE(rig.load(audio, 0.5));
        rig.output->pump(Rig::cycle);
        rig.scheduler.prime(0);
        reader.serviceAll();
        rig.output->drop(c.dropBefore);
        ASSERT_TRUE(rig.scheduler.start(0));
        rig.output->drop(c.dropAfter);
        bool dropped = false;
        while (rig.output->sampleTime() < 2 * 960 + heard) {
            if (!dropped && firstSound(rig.output->captured[0]) >= 0) {
                rig.output->drop(c.dropWithin);
                dropped = true;
            }
            rig.scheduler.fireTimer();
            reader.serviceAll();
            rig.output->pump(Rig::cycle);
        }
        const std::int64_t start = firstSound(rig.output->captured[0]);
        ASSERT_GE(start, 0);
        for (int lane = 0; lane < lanes; ++lane) {
            const auto& captured = rig.output->captured[static_cast<std::size_t>(lane)];
            const std::vector<float> played(captured.begin() + start, captured.begin() + start + heard);
            const std::vector<float> expected(audio[static_cast<std::size_t>(lane)].begin(),
                                              audio[static_cast<std::size_t>(lane)].begin() + heard);
            EXPECT_EQ(played, expected) << "lane " << lane
                                        << " is not whole from its first sample, together with the others";
        }
    }
}

// Lanes on two engines (two devices), one of which has not rendered since it started (its
// stream still opening on a busy machine, as after a failover): both start at one instant, and
// the late one, when its first cycle comes after that instant, joins in step with what is past
// lost instead of starting apart from the other for the rest of the cue.
TEST(CueSchedulerGo, LanesOnTwoEnginesStartInStepThoughOneHasNotRenderedYet)
{
    constexpr int cycle = 256;
    constexpr std::int64_t frames = 24000;
    // Frame f of a lane's file holds (f + 1) / 2^16: what sounds tells the frame.
    const auto frameOf = [](float value) { return std::llround(value * 65536.0) - 1; };
    struct Case {
        const char* name;
        double firstCycleOfTheLateEngine; // on the shared clock, in seconds
    };
    for (const Case& c : {Case{"its first cycle before the start's instant", 0.01},
                          Case{"its first cycle after the start's instant", 0.1}}) {
        SCOPED_TRACE(c.name);
        double host = 0;
        const auto clock = [&host] { return host; };
        struct Device {
            explicit Device(const AudioEngine::HostClock& clock)
                : output(std::make_shared<schedulertest::PulledOutput>(AudioFormat{rate, 1})), engine(clock)
            {
                engine.setOutput(output);
                engine.connect(engine.mainMixer(), engine.outputNode(), 0, AudioFormat{rate, 1});
                engine.start();
            }
            ~Device() { engine.stop(); }
            std::shared_ptr<schedulertest::PulledOutput> output;
            AudioEngine engine;
        };
        // The reader outlives the players, which the engines hold.
        player::Reader reader(0);
        Device ready(clock);
        Device late(clock);
        schedulertest::TempFolder folder;
        CueScheduler scheduler(CueScheduler::Timing::manual, &reader);
        std::vector<CueScheduler::LaneRequest> requests;
        for (int lane = 0; lane < 2; ++lane) {
            requests.push_back(
                {schedulertest::writeWav(folder.path() / ("lane" + std::to_string(lane) + ".wav"), rate, 1, frames,
                                         [](std::int64_t f, int) { return float(f + 1) / 65536.0f; }),
                 0, 0, 0});
        }
        {
            std::lock_guard guard(scheduler.lock);
            scheduler.setBoundsLocked(0.5, 0, 0.5);
        }
        ASSERT_TRUE(scheduler.load(requests));
        const auto nodes = scheduler.laneNodes();
        ASSERT_EQ(nodes.size(), 2u);
        Device* devices[] = {&ready, &late};
        for (std::size_t lane = 0; lane < 2; ++lane) {
            devices[lane]->engine.attach(nodes[lane]);
            devices[lane]->engine.connect(*nodes[lane], devices[lane]->engine.mainMixer(), 0, AudioFormat{rate, 1});
        }
        ready.output->pump(cycle); // at the shared clock's 0: the ready engine's sample 0
        scheduler.prime(0);
        reader.serviceAll();
        ASSERT_TRUE(scheduler.start(0));

        // Both devices run on the shared clock; the late one's sample 0 falls at its first cycle.
        const double lateStart = c.firstCycleOfTheLateEngine;
        while (ready.output->sampleTime() < 16000) {
            host = static_cast<double>(ready.output->sampleTime()) / rate;
            scheduler.fireTimer();
            reader.serviceAll();
            ready.output->pump(cycle);
            while (lateStart + static_cast<double>(late.output->sampleTime()) / rate <= host) {
                host = lateStart + static_cast<double>(late.output->sampleTime()) / rate;
                late.output->pump(cycle);
            }
        }
        // Where frame 0 of each lane falls on the shared clock.
        std::vector<double> zero;
        for (const auto* device : devices) {
            const auto& captured = device->output->captured[0];
            const double offset = device == &late ? lateStart : 0;
            const auto first =
                std::find_if(captured.begin(), captured.end(), [](float value) { return value != 0.0f; });
            ASSERT_NE(first, captured.end());
            const auto at = first - captured.begin();
            zero.push_back(offset + static_cast<double>(at - frameOf(*first)) / rate);
            // Once sounding, every sample is the next frame: nothing skipped, nothing repeated.
            for (std::ptrdiff_t i = at; i < at + 8000; ++i)
                ASSERT_EQ(frameOf(captured[static_cast<std::size_t>(i)]), frameOf(*first) + (i - at)) << "sample " << i;
        }
        EXPECT_NEAR(zero[0], zero[1], 1.5 / rate) << "the lanes play apart";
        EXPECT_GE(zero[0], 0.0) << "the start came before it was asked for";
    }
}

} // namespace brevant::gotest
