/*
 * Checks the building of MTC messages, the choice of the frame that each eight-piece cycle
 * describes, and the decoding back to seconds. Fixed byte rows pin down the message layout, and
 * the built messages then serve as input for the decoder tests. The frame counter and the decoder
 * both keep state from call to call, so the order of calls within a test matters, and a case that
 * needs a fresh start makes a new object.
 */
#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Timecode/Mtc/MtcDecoder.h"
#include "Audio/Timecode/Mtc/MtcMessages.h"

namespace brevant {
namespace {

using R = TimecodeRate;
using Bytes = std::vector<std::uint8_t>;

Bytes quarterFrames(const TimecodeLabel& label, R rate)
{
    Bytes data;
    // Keeps only the data byte of each message; the status byte 0xF1 is checked separately.
    for (int piece = 0; piece < 8; ++piece)
        data.push_back(mtcQuarterFrame(piece, label, rate)[1]);
    return data;
}

TEST(MtcMessages, FullFrameCarriesRateCodeAndFields)
{
    const TimecodeLabel label{1, 2, 3, 4};
    // The hour byte is the rate code shifted up by five bits plus the hour: code 3 for 30 fps with
    // hour 1 gives 0x61.
    const std::pair<R, std::uint8_t> rows[] = {
        {R::fps24, 0x01}, {R::fps25, 0x21}, {R::fps2997df, 0x41}, {R::fps30, 0x61}};
    for (const auto& [rate, hourByte] : rows) {
        const auto bytes = mtcFullFrame(label, rate);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.end()),
                  (Bytes{0xF0, 0x7F, 0x7F, 0x01, 0x01, hourByte, 0x02, 0x03, 0x04, 0xF7}))
            << rate.label();
    }
}

TEST(MtcMessages, QuarterFramePieces)
{
    EXPECT_EQ(quarterFrames({1, 2, 3, 3}, R::fps25), (Bytes{0x03, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61, 0x72}));
    // Only the last piece depends on the rate, which sits one bit up: code 2 gives 0x70 + 4 =
    // 0x74.
    EXPECT_EQ(quarterFrames({1, 2, 3, 3}, R::fps2997df)[7], 0x74);
    EXPECT_EQ(quarterFrames({1, 2, 3, 3}, R::fps30)[7], 0x76);
    EXPECT_EQ(quarterFrames({1, 2, 3, 3}, R::fps24)[7], 0x70);
    // These values need both halves of a field. Frame 24 is 0x18 and splits into 0x08 and 0x11;
    // hour 17 is 0x11, so its top bit joins the rate in the last piece, giving 0x73.
    EXPECT_EQ(quarterFrames({17, 59, 59, 24}, R::fps25), (Bytes{0x08, 0x11, 0x2B, 0x33, 0x4B, 0x53, 0x61, 0x73}));
    EXPECT_EQ(mtcQuarterFrame(0, {}, R::fps25)[0], 0xF1);
}

TEST(MtcFrameCounter, StepsByTwoAndFollowsJumpsOnTheSecondCycle)
{
    // Each row: the targets of successive cycles after a first latch at 100, and the frames described.
    struct Row {
        const char* what;
        std::vector<std::int64_t> targets;
        std::vector<std::int64_t> frames;
    };
    // L is the frame returned last. In the second row, 107 is L+5 after 102 and 103 is L-1 after
    // 104, so both just step by two. A forward jump to 150 first gives 102, and only 152 in the
    // next cycle confirms it. Going back from 100, 98 has to be confirmed, while 96 is taken at
    // once.
    const Row rows[] = {
        {"steady playback", {102, 104, 106}, {102, 104, 106}},
        {"targets L-1 .. L+5 are ignored", {101, 107, 103}, {102, 104, 106}},
        {"forward jump followed on the second cycle", {150, 152}, {102, 152}},
        {"a jump seen once is not followed", {150, 104}, {102, 104}},
        {"step back of 2 or 3 followed on the second cycle", {98, 99}, {102, 98}},
        {"step back of more than 3 followed at once", {96}, {96}},
        {"odd target rounded down to even", {41}, {40}},
    };
    for (const auto& row : rows) {
        MtcFrameCounter counter;
        // The first call has nothing to step from and takes its target rounded down to even, 101
        // becoming 100.
        EXPECT_EQ(counter.next(101, std::nullopt), 100) << row.what;
        for (std::size_t i = 0; i < row.targets.size(); ++i)
            EXPECT_EQ(counter.next(row.targets[i], std::nullopt), row.frames[i]) << row.what << " cycle " << i;
    }
}

TEST(MtcFrameCounter, NeverPassesTheCapNorGoesBackBecauseOfIt)
{
    MtcFrameCounter counter;
    EXPECT_EQ(counter.next(996, 1000), 996);
    EXPECT_EQ(counter.next(998, 1000), 998);
    EXPECT_EQ(counter.next(1000, 1000), 1000);
    // The targets run on, but a step to 1002 would pass the cap, so the frame stays at 1000.
    for (std::int64_t target : {1002, 1004, 1010, 1020})
        EXPECT_EQ(counter.next(target, 1000), 1000);
    MtcFrameCounter odd;
    // Setting the latched frame directly starts the counter at 1000 without a first call. The odd
    // cap 1001 leaves no room for a step of two, and the result must not fall below 1000 either.
    odd.latchedFrame = 1000;
    EXPECT_EQ(odd.next(1003, 1001), 1000);
}

TEST(MtcDecoder, QuarterFramesAssembleOnlyInOrder)
{
    const Bytes cycle = quarterFrames({1, 2, 3, 4}, R::fps25);
    {
        MtcDecoder decoder;
        std::vector<TimecodeReading> readings;
        for (const auto byte : cycle)
            if (auto r = decoder.quarterFrame(byte))
                readings.push_back(*r);
        ASSERT_EQ(readings.size(), 1u);
        // The label itself is 3723 + 4/25 = 3723.16 s. Eight quarter frames take two frames to
        // arrive, so the reading is 0.08 s later.
        EXPECT_NEAR(readings[0].seconds, 3723.24, 1e-9);
        EXPECT_EQ(readings[0].rate, R::fps25);
        EXPECT_FALSE(readings[0].isLocate);
    }
    {
        MtcDecoder decoder; // pieces 4..7 first, then reversed order: nothing
        // Starting in the middle gives nothing even when the last piece arrives, because the
        // sequence has to begin at piece 0.
        for (int i = 4; i < 8; ++i)
            EXPECT_FALSE(decoder.quarterFrame(cycle[i]));
        for (int i = 7; i >= 0; --i)
            EXPECT_FALSE(decoder.quarterFrame(cycle[i]));
    }
    {
        MtcDecoder decoder; // a piece 0 in the middle restarts the sequence
        // Four pieces of an abandoned cycle come first; the full cycle after them must still give
        // its one reading.
        for (int i = 0; i < 4; ++i)
            decoder.quarterFrame(cycle[i]);
        int readings = 0;
        for (const auto byte : cycle)
            readings += decoder.quarterFrame(byte) ? 1 : 0;
        EXPECT_EQ(readings, 1);
    }
}

TEST(MtcDecoder, FullFrameLocatesAndRestartsQuarterFrames)
{
    MtcDecoder decoder;
    // Two pieces leave the decoder waiting for the third, so the expected piece can be seen going
    // back to 0 after the full frame.
    decoder.quarterFrame(0x03);
    decoder.quarterFrame(0x10);
    const Bytes full{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x21, 0x02, 0x03, 0x04, 0xF7};
    const auto reading = decoder.fullFrame(full);
    ASSERT_TRUE(reading);
    EXPECT_EQ(*reading, (TimecodeReading{R(R::fps25).seconds(1, 2, 3, 4), R::fps25, true}));
    // A full frame is taken at its label, without the two frames added to a quarter-frame reading.
    EXPECT_NEAR(reading->seconds, 3723.16, 1e-9);
    EXPECT_EQ(decoder.expected(), 0);
    // The same message is accepted without its 0xF0 and 0xF7, and with a device byte other than
    // 0x7F.
    EXPECT_TRUE(decoder.fullFrame(Bytes{0x7F, 0x00, 0x01, 0x01, 0x61, 0x00, 0x00, 0x00}));

    // In turn: a wrong fourth byte after 0xF0, a wrong first one, and a message two bytes short.
    const Bytes refused[] = {{0xF0, 0x7F, 0x7F, 0x01, 0x02, 0x21, 0x02, 0x03, 0x04, 0xF7},
                             {0xF0, 0x7E, 0x7F, 0x01, 0x01, 0x21, 0x02, 0x03, 0x04, 0xF7},
                             {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x21, 0x02, 0xF7}};
    // One piece moves the expected piece to 1, so a refused message that reset the sequence would
    // show up as 0.
    decoder.quarterFrame(0x03);
    for (const auto& message : refused)
        EXPECT_FALSE(decoder.fullFrame(message));
    EXPECT_EQ(decoder.expected(), 1); // a refused message changes nothing
}

// A label that cannot exist gives no reading, however it arrives.
TEST(MtcDecoder, OutOfRangeFieldsGiveNoReading)
{
    // All of these fit the bits of their fields, hour 31 filling all five, so they can be sent and
    // only the decoder's range checks stop them. Frames at 25 fps end at 24.
    const TimecodeLabel labels[] = {{31, 0, 0, 0}, {24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 63, 0}, {0, 0, 0, 25}};
    for (const auto& label : labels) {
        MtcDecoder decoder;
        int readings = 0;
        for (const auto byte : quarterFrames(label, R::fps25))
            readings += decoder.quarterFrame(byte) ? 1 : 0;
        EXPECT_EQ(readings, 0) << label.h << ":" << label.m << ":" << label.s << ":" << label.f;
        const auto full = mtcFullFrame(label, R::fps25);
        EXPECT_FALSE(decoder.fullFrame(full));
    }
    MtcDecoder decoder; // frame 29 exists at 30 fps and 29.97 drop-frame, not at 25
    for (const auto byte : quarterFrames({23, 59, 59, 29}, R::fps30))
        decoder.quarterFrame(byte);
    // The same fields are accepted or refused by the rate alone.
    EXPECT_TRUE(decoder.fullFrame(mtcFullFrame({23, 59, 59, 29}, R::fps2997df)));
    EXPECT_FALSE(decoder.fullFrame(mtcFullFrame({23, 59, 59, 29}, R::fps25)));
}

} // namespace
} // namespace brevant
