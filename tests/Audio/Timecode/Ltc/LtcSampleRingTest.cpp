/*
 * Checks the path that carries captured samples to the LTC decoder. LtcSampleRing takes blocks
 * through write(), each with an arrival time in its mark, and read() hands them on in order and
 * frees their room. A block that does not fit is refused whole and counted. LtcSampleSink puts a
 * decoder behind such a ring: blocks are written to its ring, and drain() returns the readings
 * with their times.
 */
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Timecode/Ltc/LtcEncoder.h"
#include "Audio/Timecode/Ltc/LtcSampleRing.h"
#include "Platform/Audio/AllocationCounter.h"

namespace brevant {
namespace {

TEST(LtcSampleRing, BlocksThatFindNoRoomAreDroppedWhole)
{
    struct Case {
        const char* name;
        std::size_t blockFrames;
        std::size_t blocks;
        std::size_t kept;
    };
    // Either limit can refuse a block. 257 blocks of 64 are just 16448 samples, so the marks run
    // out first; two blocks of 30000 fit but a third would need 90000; two of 32768 fill 65536
    // samples.
    const Case cases[] = {
        {"256 blocks of 64 fill the marks, the 257th is dropped", 64, 257, 256},
        {"large blocks run out of samples first", 30000, 3, 2},
        {"an exact fit is kept", 32768, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LtcSampleRing ring;
        const std::vector<float> block(c.blockFrames, 0.25f);
        std::size_t kept = 0;
        // The arrival time is the block's number, so the reader below can tell that the kept
        // blocks come out in order.
        for (std::size_t b = 0; b < c.blocks; ++b)
            kept += ring.write(block.data(), block.size(), 1, 1.0 * b) ? 1 : 0;
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(ring.dropped(), c.blocks - c.kept);
        std::size_t read = 0;
        ring.read([&](std::span<const float> samples, const LtcSampleRing::Mark& mark) {
            EXPECT_EQ(samples.size(), c.blockFrames);
            EXPECT_EQ(mark.arrived, 1.0 * read);
            ++read;
        });
        EXPECT_EQ(read, c.kept);
        // Room is free again.
        EXPECT_TRUE(ring.write(block.data(), block.size(), 1, 0));
    }
}

TEST(LtcSampleRing, StridedBlocksWrapAroundIntact)
{
    LtcSampleRing ring(8, 4);
    const std::vector<float> interleaved{1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6};
    std::vector<float> seen;
    const auto collect = [&](std::span<const float> s, const LtcSampleRing::Mark&) {
        seen.insert(seen.end(), s.begin(), s.end());
    };
    ASSERT_TRUE(ring.write(interleaved.data(), 6, 2, 0)); // channel 0: 1..6
    ring.read(collect);
    // Starting at the second value picks the other channel. Six samples are already behind it in a
    // ring of eight, so two go at the end and four at the start.
    ASSERT_TRUE(ring.write(interleaved.data() + 1, 6, 2, 0)); // channel 1 wraps
    EXPECT_FLOAT_EQ(ring.peak(), 6);
    ring.read(collect);
    EXPECT_EQ(seen, (std::vector<float>{1, 2, 3, 4, 5, 6, -1, -2, -3, -4, -5, -6}));
}

TEST(LtcSampleRing, WritingAllocatesNothingEvenWhenDropping)
{
    LtcSampleRing ring(1024, 4);
    const std::vector<float> block(300, 0.5f);
    testing::AllocationCounter::begin();
    for (int i = 0; i < 8; ++i)
        ring.write(block.data(), block.size(), 1, i);
    EXPECT_EQ(testing::AllocationCounter::end(), 0u);
    // Three blocks of 300 make 900 samples; a fourth would need 1200 of 1024, so the last five of
    // the eight are dropped.
    EXPECT_EQ(ring.dropped(), 5u);
}

TEST(LtcSampleSink, DecodesBlocksAndDatesEachReadingAtItsCompletingSample)
{
    const double rate = 48000;
    LtcEncoder encoder(rate, TimecodeRate::fps25);
    encoder.locate(3600);
    LtcSampleSink sink(rate);
    std::vector<float> block(256);
    double captured = 500; // capture time of the next block's last sample
    std::vector<LtcSampleSink::Timed> readings;
    for (int b = 0; b < 400; ++b) { // about 2.1 s of 256-frame blocks
        encoder.fill(block.data(), static_cast<std::int64_t>(block.size()), 0.1f);
        captured += block.size() / rate;
        ASSERT_TRUE(sink.ring().write(block.data(), block.size(), 1, captured));
        // Four blocks wait in the ring at each drain, so a reading must be dated from its own
        // block's mark, not from the latest one.
        if (b % 4 == 3)
            for (const auto& t : sink.drain())
                readings.push_back(t);
    }
    ASSERT_GT(readings.size(), 40u);
    for (std::size_t i = 1; i < readings.size(); ++i) {
        EXPECT_NEAR(readings[i].reading.seconds - readings[i - 1].reading.seconds, 0.04, 1e-9);
        // The tolerance is 20 samples, about 0.4 ms. A frame lasts 7.5 blocks, so dating by whole
        // blocks would give steps of 37.3 or 42.7 ms and fail.
        EXPECT_NEAR(readings[i].arrived - readings[i - 1].arrived, 0.04, 2.0 / rate * 10);
    }
    EXPECT_GE(readings.front().reading.seconds, 3600);
}

} // namespace
} // namespace brevant
