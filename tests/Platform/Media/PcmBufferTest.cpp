/*
 * Pins down the limits of PcmBuffer and AudioFormat: which buffers can be made, how the frame
 * length is clamped to the capacity, and which formats a file may declare.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Platform/Media/AudioFormat.h"

namespace brevant {
namespace {

TEST(PcmBuffer, HoldsZeroedPlanesAndClampsItsLength)
{
    PcmBuffer buffer(AudioFormat{48000, 3}, 100);
    EXPECT_EQ(buffer.channelCount(), 3);
    EXPECT_EQ(buffer.frameCapacity(), 100);
    EXPECT_EQ(buffer.frameLength(), 0);
    // The last sample of the last channel shows that every plane spans the whole capacity.
    EXPECT_EQ(buffer.channel(2)[99], 0.0f);
    // Lengths outside 0 to capacity are pulled to the nearer end instead of being refused: 250
    // becomes 100 and -3 becomes 0.
    buffer.setFrameLength(250);
    EXPECT_EQ(buffer.frameLength(), 100);
    buffer.setFrameLength(-3);
    EXPECT_EQ(buffer.frameLength(), 0);
}

TEST(PcmBuffer, RefusesWhatCannotBeMade)
{
    struct Case {
        AudioFormat format;
        std::int64_t capacity;
    };
    // Each case breaks one condition: zero rate, no channels, a rate that is not a number,
    // negative capacity, and one frame over the maximum.
    for (const auto& item : {Case{{0, 2}, 10}, Case{{48000, 0}, 10}, Case{{std::nan(""), 1}, 10}, Case{{48000, 2}, -1},
                             Case{{48000, 2}, maxFrameCount + 1}}) {
        EXPECT_THROW(PcmBuffer(item.format, item.capacity), MediaError)
            << item.format.sampleRate << " Hz, " << item.format.channelCount << " channels, " << item.capacity;
    }
    // Zero capacity is valid, unlike zero channels or a zero rate.
    EXPECT_NO_THROW(PcmBuffer(AudioFormat{48000, 2}, 0));
}

TEST(AudioFormat, LimitsOfWhatAFileMayDeclare)
{
    EXPECT_TRUE((AudioFormat{44100, 2}.isWithinLimits()));
    EXPECT_TRUE((AudioFormat{768000, maxChannelCount}.isWithinLimits()));
    EXPECT_FALSE((AudioFormat{44100, maxChannelCount + 1}.isWithinLimits()));
    EXPECT_FALSE((AudioFormat{800000, 2}.isWithinLimits()));
    EXPECT_FALSE((AudioFormat{std::nan(""), 2}.isWithinLimits()));
    EXPECT_FALSE((AudioFormat{500, 1}.isWithinLimits()));
}

} // namespace
} // namespace brevant
