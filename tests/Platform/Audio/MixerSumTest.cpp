#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "GraphTestSupport.h"

namespace brevant {
namespace {

constexpr double kRate = 48000;

// The bits of every captured sample: the two ways below must agree exactly, signed zeros included.
std::vector<std::vector<std::uint32_t>> bitsOf(const std::vector<std::vector<float>>& planes)
{
    std::vector<std::vector<std::uint32_t>> bits;
    for (const auto& plane : planes) {
        bits.emplace_back(plane.size());
        std::memcpy(bits.back().data(), plane.data(), plane.size() * sizeof(float));
    }
    return bits;
}

// A mixer adds a player that only it listens to straight into its sum; a player with a tap of
// its own is rendered into its planes first and then mixed. Both must give the same samples in
// every situation a player meets: gains of one and below, a glide, audio of another width than
// its connection, a connection of another width than the mix, starts inside a cycle, gaps in the
// queue, a pause and a resume, cycles longer than the graph's chunk and of sizes that are not a
// multiple of the vector width.
TEST(MixerSum, PlayersAddedStraightIntoTheMixSoundAsWhenRenderedFirst)
{
    struct Case {
        const char* name;
        int audioChannels;
        int connectionChannels;
        float volume;
        float laterVolume; // set after the first cycles: a glide when it differs
        int cycle;
    };
    const Case cases[] = {
        {"unity gain", 2, 2, 1.0f, 1.0f, 128},
        {"scaled, odd cycles", 2, 2, 0.3f, 0.3f, 100},
        {"a glide", 2, 2, 0.5f, 0.8f, 128},
        {"mono audio on a stereo connection", 1, 2, 0.7f, 0.7f, 64},
        {"stereo audio on a mono connection", 2, 1, 0.7f, 1.0f, 128},
        {"cycles longer than a chunk", 2, 2, 0.6f, 0.25f, 1000},
    };
    constexpr std::int64_t kFrames = 2000;
    constexpr std::int64_t kGap = 300;
    constexpr std::int64_t kTotal = 10000;
    for (const Case& test : cases) {
        std::vector<std::vector<std::uint32_t>> results[2];
        for (int tapped = 0; tapped < 2; ++tapped) {
            testing::SimpleGraph graph;
            std::vector<std::shared_ptr<PlayerNode>> players;
            std::vector<std::shared_ptr<MeterTap>> taps;
            std::vector<testing::Fed> fed;
            for (int p = 0; p < 3; ++p) {
                auto player = graph.addPlayer(AudioFormat{kRate, test.connectionChannels});
                if (tapped)
                    taps.push_back(graph.engine.installTap(*player, 256, {}));
                player->setVolume(test.volume);
                const auto audio = testing::makeBuffer(kRate, test.audioChannels, kFrames, [p](std::int64_t i, int c) {
                    return 0.5f * static_cast<float>(std::sin(0.013 * static_cast<double>((i + 1) * (p + 1)) + c));
                });
                // Player 1 begins 37 samples into its timeline; player 2 has a gap between two regions.
                player->scheduleBuffer(audio, p == 1 ? std::optional(AudioTime::atSample(37, kRate)) : std::nullopt);
                if (p == 2)
                    player->scheduleBuffer(audio, AudioTime::atSample(kFrames + kGap, kRate));
                // Player 1 starts inside the first cycle.
                player->play(p == 1 ? std::optional(AudioTime::atSample(50, kRate)) : std::nullopt);
                fed.push_back({player.get(), 0, p == 2 ? 2 * kFrames + kGap : kFrames + 37});
                players.push_back(std::move(player));
            }
            testing::pumpFed(*graph.output, 3 * test.cycle, test.cycle, fed);
            for (const auto& player : players)
                player->setVolume(test.laterVolume);
            testing::pumpFed(*graph.output, 4 * test.cycle, test.cycle, fed);
            players[0]->pause();
            testing::pumpFed(*graph.output, 2 * test.cycle, test.cycle, fed);
            players[0]->play();
            testing::pumpFed(*graph.output, kTotal - graph.output->sampleTime(), test.cycle, fed);
            results[tapped] = bitsOf(graph.output->captured);
        }
        ASSERT_EQ(results[0].size(), 2u) << test.name;
        EXPECT_EQ(results[0][0].size(), static_cast<std::size_t>(kTotal)) << test.name;
        EXPECT_TRUE(results[0] == results[1]) << test.name;
        // Not silence: the players were heard.
        EXPECT_NE(std::count(results[0][0].begin(), results[0][0].end(), 0u), kTotal) << test.name;
    }
}

} // namespace
} // namespace brevant
