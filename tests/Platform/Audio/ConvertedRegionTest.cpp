#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "GraphTestSupport.h"
#include "Platform/Audio/AudioFileHandle.h"
#include "Platform/Audio/PlayerCore.h"
#include "Platform/Media/SampleRateConverter.h"

namespace brevant {
namespace {

// A region shorter than the converter's filter block, queued alone and started: all of it must
// sound, from the first cycle to its converted end, at every ratio (the converter holds back up
// to a block of input until it sees what follows; a started player must bring that out in time).
TEST(ConvertedRegion, AShortRegionSoundsWholeAtEveryRatio)
{
    for (const int rate : {192000, 96000, 44100, 22050, 8000}) {
        testing::TempFolder folder;
        const std::int64_t frames = rate / 50; // 20 ms
        const auto file = AudioFileHandle::open(
            testing::writeWav(folder.path() / "short.wav", rate, 1, frames, [](std::int64_t, int) { return 0.5f; }));
        testing::SimpleGraph graph;
        auto player = graph.addPlayer(AudioFormat{static_cast<double>(rate), 1});
        player->scheduleSegment(file, 0, frames, std::nullopt);
        player->play();
        const std::int64_t total = 4096;
        // Fed through the end: the converter's tail after the audio counts as on time only when
        // it comes before the cycle that plays it.
        testing::pumpFed(*graph.output, total, 256, {testing::Fed{player.get(), 0, total}});
        const auto& out = graph.output->captured[0];
        // A level step between the last sample and the next falls through half at (frames − ½) × ratio.
        const auto edge = std::llround((static_cast<double>(frames) - 0.5) * 48000.0 / rate);
        std::int64_t fall = total;
        for (std::int64_t i = 0; i < total; ++i) {
            if (out[static_cast<std::size_t>(i)] < 0.25f && i > 50) {
                fall = i;
                break;
            }
        }
        EXPECT_NEAR(static_cast<double>(fall), static_cast<double>(edge), 1.0) << rate;
        EXPECT_NEAR(out[480], 0.5f, 0.01f) << rate;
        EXPECT_EQ(player->underrunCount(), 0u) << rate;
    }
}

// Converted audio reaches the real-time thread in blocks that end on multiples of the block size,
// as unconverted audio does from the start of the timeline, so that lanes started together change
// block on cycle boundaries only; a reader running close behind hands blocks over early, but cut on
// a cycle boundary. A pause hands over the block being filled at once; the next one starts where
// it ended. Whatever the blocks, the audio is the converter's own, without a gap.
TEST(ConvertedRegion, BlocksEndBetweenCyclesAndFollowEachOtherWithoutAGap)
{
    constexpr std::int64_t frames = 44100;
    constexpr std::int64_t engineFrames = frames * 48000 / 44100;
    constexpr std::int64_t cycle = 64;
    constexpr std::int64_t pauseAt = 24000;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    const auto buffer = testing::makeBuffer(44100, 1, frames, [&](std::int64_t, int) { return noise(random); });

    // What the converter makes of the whole file followed by silence, in one go.
    std::vector<float> input(buffer->channel(0), buffer->channel(0) + frames);
    input.resize(frames + 8192, 0.0f);
    std::vector<float> expected(static_cast<std::size_t>(engineFrames) + 8192);
    {
        SampleRateConverter converter(1, 44100, 48000, SampleRateConverter::Quality::medium);
        const float* in[1] = {input.data()};
        float* out[1] = {expected.data()};
        converter.process(in, static_cast<std::int64_t>(input.size()), out, static_cast<std::int64_t>(expected.size()));
    }

    struct Case {
        const char* name;
        std::int64_t queuedAhead; // timeline frames queued beyond the real-time thread
        std::int64_t grid; // what every block in steady play ends on a multiple of
    };
    for (const Case& c : {Case{"far ahead", 13230, player::kBlockFrames}, Case{"close behind", 2205, cycle}}) {
        player::Core core;
        core.timelineRate.store(44100);
        core.renderRate.store(48000);
        core.outputChannels.store(1);
        core.cycleFrames.store(static_cast<int>(cycle));
        const auto setMode = [&](player::Mode mode) {
            player::PlayerState state;
            state.mode = mode;
            state.rendered = true;
            core.state.write(state);
        };
        std::int64_t queued = 0;
        const auto topUp = [&](std::int64_t through) {
            std::lock_guard lock(core.incomingMutex);
            for (; queued < std::min(through, frames); queued += 441) {
                player::Region region;
                region.buffer = buffer;
                region.sourceStart = queued;
                region.frames = std::min<std::int64_t>(441, frames - queued);
                region.at = queued;
                core.incoming.push_back(region);
                ++core.regionsQueued;
            }
        };
        struct Made {
            std::int64_t start;
            std::int64_t end;
            bool paused; // handed over while the player was paused
        };
        std::vector<Made> blocks;
        std::vector<float> got(expected.size(), 0.0f);
        setMode(player::Mode::playing);
        for (std::int64_t consumed = 0; consumed < engineFrames + 4096; consumed += cycle) {
            topUp(consumed * 44100 / 48000 + c.queuedAhead);
            const bool paused = consumed == pauseAt;
            if (paused)
                setMode(player::Mode::paused);
            core.consumed.store(consumed);
            core.service(false);
            player::Block* block = nullptr;
            while (core.ready.pop(block)) {
                ASSERT_LE(block->start + block->frames, static_cast<std::int64_t>(got.size())) << c.name;
                std::copy_n(block->planes[0], block->frames, got.begin() + block->start);
                blocks.push_back({block->start, block->start + block->frames, paused});
                core.spent.push(block);
            }
            if (paused) {
                EXPECT_EQ(core.prepared.load(), blocks.back().end) << c.name << ": a pause finds everything made";
                setMode(player::Mode::playing);
            }
        }

        ASSERT_GT(blocks.size(), 100u) << c.name;
        EXPECT_EQ(blocks.front().start, 0) << c.name;
        EXPECT_GE(blocks.back().end, engineFrames) << c.name;
        int handedOverAtThePause = 0;
        std::vector<std::int64_t> offGrid; // ends of steady blocks off the grid, not at the pause
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const Made& block = blocks[i];
            if (i > 0) {
                ASSERT_EQ(block.start, blocks[i - 1].end) << c.name << ", block " << i;
            }
            ASSERT_LE(block.end - block.start, player::kBlockFrames) << c.name << ", block " << i;
            // Away from the start and the end of the audio.
            const bool steady = block.start >= 9600 && block.end <= engineFrames - 4096;
            if (steady && block.end % c.grid != 0) {
                if (block.paused)
                    ++handedOverAtThePause;
                else
                    offGrid.push_back(block.end);
            }
        }
        EXPECT_LE(handedOverAtThePause, 1) << c.name;
        EXPECT_TRUE(offGrid.empty()) << c.name << ": " << offGrid.size() << " blocks off the grid, the first ending at "
                                     << (offGrid.empty() ? 0 : offGrid.front());
        std::int64_t differing = 0;
        for (std::int64_t i = 0; i < engineFrames; ++i)
            differing += std::fabs(got[static_cast<std::size_t>(i)] - expected[static_cast<std::size_t>(i)]) > 1e-6f;
        EXPECT_EQ(differing, 0) << c.name;
    }
}

} // namespace
} // namespace brevant
