#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

#include "GraphTestSupport.h"
#include "Platform/Audio/PlayerCore.h"

namespace brevant {
namespace {

using testing::Fed;
using testing::SimpleGraph;

constexpr double kEngineRate = 48000;
constexpr int kCycle = 128;

// Waits for the reader threads to go to sleep (a fail-safe, not a margin).
bool waitAsleep(const player::Reader& reader)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!reader.asleep()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Reader threads sleep while nothing needs them (stopped, paused, a queue read to its end),
// however many cycles the real-time thread renders meanwhile, and wake when a playing lane's lead
// has room: a queue four times the lead plays through without a lost frame.
TEST(ReaderWake, IdleReadersSleepAndPlayingLanesAreStillFilled)
{
    for (const double fileRate : {kEngineRate, 44100.0}) {
        SCOPED_TRACE(fileRate);
        player::Reader reader(2);
        SimpleGraph graph;
        auto player = std::make_shared<PlayerNode>(reader);
        graph.engine.attach(player);
        graph.engine.connect(*player, graph.engine.mainMixer(), 0, std::nullopt);
        const auto frames = static_cast<std::int64_t>(3 * fileRate);
        const auto audio = testing::makeBuffer(fileRate, 2, frames, [](std::int64_t i, int c) {
            return static_cast<float>((i * 7 + c * 3) % 1001 + 1) / 1024.0f;
        });
        player->scheduleBuffer(audio, std::nullopt);
        ASSERT_TRUE(waitAsleep(reader));

        // Stopped with a full lead: 1000 cycles wake nobody.
        std::uint64_t wakeups = reader.wakeups();
        for (int i = 0; i < 1000; ++i)
            graph.output->pump(kCycle);
        EXPECT_EQ(reader.wakeups(), wakeups);
        EXPECT_TRUE(reader.asleep());

        const std::int64_t start = graph.output->sampleTime();
        const auto engineFrames =
            static_cast<std::int64_t>(std::floor(static_cast<double>(frames) * kEngineRate / fileRate));
        player->play();
        testing::pumpFed(*graph.output, static_cast<std::int64_t>(kEngineRate), kCycle,
                         {Fed{player.get(), start, engineFrames}});
        player->pause();
        ASSERT_TRUE(waitAsleep(reader));
        const std::uint64_t playing = reader.wakeups() - wakeups;
        // One round per refill, not one per cycle (375 cycles a second).
        EXPECT_GT(playing, 0u);
        EXPECT_LT(playing, 60u);

        // Paused: nothing to do either.
        wakeups = reader.wakeups();
        for (int i = 0; i < 1000; ++i)
            graph.output->pump(kCycle);
        EXPECT_EQ(reader.wakeups(), wakeups);

        // The rest, to the end of the queue and past it (the converter's tail included).
        const std::int64_t resumed = graph.output->sampleTime();
        player->play();
        testing::pumpFed(*graph.output, engineFrames, kCycle,
                         {Fed{player.get(), resumed - static_cast<std::int64_t>(kEngineRate),
                              std::numeric_limits<std::int64_t>::max()}});
        ASSERT_TRUE(waitAsleep(reader));
        wakeups = reader.wakeups();
        for (int i = 0; i < 1000; ++i)
            graph.output->pump(kCycle);
        EXPECT_EQ(reader.wakeups(), wakeups);

        EXPECT_EQ(player->underrunCount(), 0u);
        EXPECT_EQ(player->lateFrameCount(), 0u);
        const auto& left = graph.output->captured[0];
        const auto& right = graph.output->captured[1];
        if (fileRate == kEngineRate) {
            // Bit for bit: the first second, the pause, the rest.
            std::int64_t differing = 0;
            for (std::int64_t i = 0; i < static_cast<std::int64_t>(left.size()); ++i) {
                std::int64_t t = -1;
                if (i >= start && i < start + static_cast<std::int64_t>(kEngineRate))
                    t = i - start;
                else if (i >= resumed && i < resumed + frames - static_cast<std::int64_t>(kEngineRate))
                    t = i - resumed + static_cast<std::int64_t>(kEngineRate);
                const auto at = static_cast<std::size_t>(i);
                differing += left[at] != (t < 0 ? 0.0f : audio->channel(0)[t]);
                differing += right[at] != (t < 0 ? 0.0f : audio->channel(1)[t]);
            }
            EXPECT_EQ(differing, 0);
        } else {
            // Converted: sound throughout both stretches (every sample of the source is positive).
            std::int64_t silent = 0;
            for (std::int64_t i = start + 64; i < start + static_cast<std::int64_t>(kEngineRate); ++i)
                silent += left[static_cast<std::size_t>(i)] == 0.0f;
            for (std::int64_t i = resumed; i < resumed + engineFrames - static_cast<std::int64_t>(kEngineRate) - 64;
                 ++i)
                silent += left[static_cast<std::size_t>(i)] == 0.0f;
            EXPECT_EQ(silent, 0);
        }
    }
}

} // namespace
} // namespace brevant
