#include <gtest/gtest.h>

#include <cmath>

#include "GraphTestSupport.h"
#include "Platform/Audio/AudioFileHandle.h"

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

} // namespace
} // namespace brevant
