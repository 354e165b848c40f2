/*
 * Renders a graph of three players, mixers, a gain, a limiter and a tap on the test's own thread
 * and adds up the heap allocations made inside each render call. A second thread meanwhile keeps
 * queueing audio and changing volumes, transport state and connections on the same players and
 * engine. The graph is wired and the queues are prefilled before that thread starts, and it is
 * joined before the totals are judged.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "AllocationCounter.h"
#include "GraphTestSupport.h"
#include "Platform/Audio/AudioFileHandle.h"
#include "Platform/Audio/GainNode.h"
#include "Platform/Audio/LimiterNode.h"
#include "Platform/Audio/MixerNode.h"

namespace brevant {
namespace {

// The render path must never allocate: every cycle of a busy graph is counted while another
// thread queues files and buffers, changes volumes, pauses, stops and rewires.
TEST(RealTimeDiscipline, RenderingNeverAllocates)
{
    testing::TempFolder folder;
    const auto fast =
        AudioFileHandle::open(testing::writeWav(folder.path() / "fast.wav", 48000, 2, 96000, [](std::int64_t i, int c) {
            return 0.3f * static_cast<float>(std::sin(0.01 * static_cast<double>(i) + c));
        }));
    const auto slow =
        AudioFileHandle::open(testing::writeWav(folder.path() / "slow.wav", 44100, 1, 88200, [](std::int64_t i, int) {
            return 0.3f * static_cast<float>(std::sin(0.02 * static_cast<double>(i)));
        }));
    const auto bridge =
        testing::makeBuffer(48000, 2, 240, [](std::int64_t i, int) { return static_cast<float>(i) / 240.0f; });

    auto output = std::make_shared<testing::ManualOutput>(AudioFormat{48000, 2});
    AudioEngine engine;
    engine.setOutput(output);
    auto source = std::make_shared<MixerNode>();
    auto gain = std::make_shared<GainNode>();
    auto limiter = std::make_shared<LimiterNode>();
    auto fold = std::make_shared<MixerNode>();
    for (const auto& node : std::initializer_list<std::shared_ptr<AudioNode>>{source, gain, limiter, fold})
        engine.attach(node);
    const AudioFormat stereo{48000, 2};
    engine.connect(*source, *gain, 0, stereo);
    engine.connect(*gain, *limiter, 0, stereo);
    engine.connect(*limiter, engine.mainMixer(), 0, stereo);
    engine.connect(engine.mainMixer(), *fold, 0, stereo);
    engine.connect(*fold, engine.outputNode(), 0, stereo);
    gain->setGlobalGain(15.0f);
    std::atomic<int> tapped{0};
    const auto tap = engine.installTap(engine.mainMixer(), 1024, [&](const PcmBuffer&) { tapped.fetch_add(1); });
    engine.start();

    std::vector<std::shared_ptr<PlayerNode>> players;
    const std::vector<AudioFormat> formats{{48000, 2}, {44100, 1}, {48000, 2}};
    for (int i = 0; i < 3; ++i) {
        players.push_back(std::make_shared<PlayerNode>());
        engine.attach(players.back());
        engine.connect(*players.back(), *source, i, formats[static_cast<std::size_t>(i)]);
    }
    // Each round adds 50 ms to both file players: 2400 frames at 48000, 2205 at 44100. The modulo
    // keeps segments inside their files, since offsets stay below 90000 and 80000 while the files
    // hold 96000 and 88200 frames. Round 38 gives 91200 % 90000, so it reads from frame 1200.
    const auto queue = [&](int round) {
        players[0]->scheduleSegment(fast, (round * 2400) % 90000, 2400, std::nullopt);
        players[1]->scheduleSegment(slow, (round * 2205) % 80000, 2205, std::nullopt);
        players[2]->scheduleBuffer(bridge, std::nullopt);
        players[2]->scheduleBuffer(bridge, AudioTime::atSample((round + 1) * 2400, 48000));
    };
    for (int round = 0; round < 8; ++round)
        queue(round);
    for (const auto& player : players)
        testing::waitPrepared(*player, 4800);
    for (const auto& player : players)
        player->play();

    std::atomic<bool> done{false};
    std::thread scheduler([&] {
        auto spare = std::make_shared<MixerNode>();
        // Continues from round 8, after the prefilled rounds 0 to 7, so the timed buffers keep
        // moving forward: round 7 asked for sample 19200, round 8 asks for 21600.
        for (int round = 8; !done.load(); ++round) {
            queue(round);
            players[static_cast<std::size_t>(round % 3)]->setVolume(static_cast<float>(round % 7) / 7.0f);
            if (round % 11 == 0) {
                players[2]->pause();
                players[2]->play();
            }
            if (round % 29 == 0) {
                // The refill follows the stop at once, so this player restarts from the head of
                // its file.
                players[0]->stop();
                players[0]->scheduleSegment(fast, 0, 4800, std::nullopt);
                players[0]->play();
            }
            if (round % 5 == 0) {
                // Input 7 is clear of the players on 0 to 2. Detaching in the same round leaves
                // the one spare node free to be attached again five rounds later.
                engine.attach(spare);
                engine.connect(*spare, *source, 7);
                engine.detach(*spare);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    constexpr int kFrames = 64;
    std::vector<float> left(kFrames), right(kFrames);
    float* planes[2] = {left.data(), right.data()};
    std::size_t allocations = 0;
    float loudest = 0;
    for (int cycle = 0; cycle < 3000; ++cycle) {
        // Only the render call sits between begin and end, so the peak scan and the sleep stay out
        // of the count.
        testing::AllocationCounter::begin();
        output->renderInto(planes, kFrames);
        allocations += testing::AllocationCounter::end();
        for (float s : left)
            loudest = std::max(loudest, std::fabs(s));
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    // The flag must be set before the join, or the scheduler would loop for ever.
    done.store(true);
    scheduler.join();

    EXPECT_EQ(allocations, 0u);
    // A silent graph could pass the allocation check without doing the work, so sound and tap
    // calls are required too.
    EXPECT_GT(loudest, 0.1f) << "the players were heard";
    EXPECT_GT(tapped.load(), 0);
}

} // namespace
} // namespace brevant
