/*
 * Checks the conversions between seconds, frame numbers and labels at the four rates, first
 * against tables of expected values and then against FFmpeg. The table tests cover the fixed
 * properties, rounding, wrapping, clamping and refused input. The sweep runs through a day of
 * frame numbers, compares the labels, then parses FFmpeg's label to seconds and turns those
 * seconds back into a frame and a label. A change to one direction therefore has to keep the other
 * in step.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/rational.h>
#include <libavutil/timecode.h>
}

#include "Audio/Timecode/Common/TimecodeRate.h"
#include "Support/CommaLocale.h"

namespace brevant {
namespace {

using R = TimecodeRate;

TEST(TimecodeRate, NamesLabelsAndRatesFollowTheCaseOrder)
{
    struct Row {
        R rate;
        const char* name;
        const char* label;
        double fps;
        std::int64_t nominal;
    };
    const Row rows[] = {{R::fps24, "fps24", "24 fps", 24, 24},
                        {R::fps25, "fps25", "25 fps", 25, 25},
                        {R::fps2997df, "fps2997df", "29.97 fps drop", 30000.0 / 1001.0, 30},
                        {R::fps30, "fps30", "30 fps", 30, 30}};
    // The expected index is the row's position, so the table must stay in case order; moving a row
    // fails the test.
    int index = 0;
    for (const auto& row : rows) {
        EXPECT_EQ(row.rate.index(), index++);
        EXPECT_EQ(row.rate.rawValue(), row.name);
        EXPECT_EQ(row.rate.label(), row.label);
        EXPECT_DOUBLE_EQ(row.rate.framesPerSecond(), row.fps);
        EXPECT_EQ(row.rate.nominalFramesPerSecond(), row.nominal);
        EXPECT_EQ(R::fromRawValue(row.name), row.rate);
    }
    // Lookup is exact: another letter case, a shortened name, an empty string and a bare number
    // all give no value.
    for (const char* other : {"FPS25", "fps2997", "", "25"})
        EXPECT_FALSE(R::fromRawValue(other).has_value()) << other;
}

TEST(TimecodeRate, FrameNumbersAndTexts)
{
    struct Row {
        R rate;
        double seconds;
        std::int64_t frame;
        const char* text;
    };
    // Frames are rounded down, with a small tolerance: 59.99 s at 30 fps is 1799.7 and gives 1799,
    // while 0.999999999 s at 24 fps is a hair under 24 and gives 24. Negative and NaN times give
    // frame 0. 90000 s is 25 hours, so the label wraps to 01 while the frame number keeps
    // counting. At drop-frame, frame 1800 is labelled 00:01:00;02, because ;00 and ;01 are skipped
    // in that minute.
    const Row rows[] = {
        {R::fps25, 3723.16, 93079, "01:02:03:04"},      {R::fps25, -5, 0, "00:00:00:00"},
        {R::fps25, std::nan(""), 0, "00:00:00:00"},     {R::fps25, 90000, 2250000, "01:00:00:00"},
        {R::fps24, 0.999999999, 24, "00:00:01:00"},     {R::fps2997df, 60.06, 1800, "00:01:00;02"},
        {R::fps2997df, 599.9994, 17982, "00:10:00;00"}, {R::fps2997df, 3600, 107892, "01:00:00;00"},
        {R::fps30, 59.99, 1799, "00:00:59:29"},
    };
    CommaLocale comma;
    for (const auto& row : rows) {
        EXPECT_EQ(row.rate.frameNumber(row.seconds), row.frame) << row.text;
        EXPECT_EQ(row.rate.string(row.seconds), row.text);
    }
    // Times too large for the frame type are clamped; converting such a double straight to an
    // integer would be undefined.
    EXPECT_EQ(R(R::fps25).frameNumber(INFINITY), R::maxFrame);
    EXPECT_EQ(R(R::fps30).frameNumber(1e300), R::maxFrame);
}

TEST(TimecodeRate, ParsesLabelsAndRefusesWhatIsNotOne)
{
    struct Row {
        R rate;
        const char* text;
        std::optional<double> seconds;
    };
    // One-digit fields, blanks around fields, a leading sign and semicolons at a non-drop rate are
    // accepted. The skipped labels 00:01:00;00 and ;01 both move forward to frame 1800. The tenth
    // minute skips nothing, so 00:10:00;00 is 18000 - 9 * 2 = 17982. A frame field equal to the
    // nominal rate is refused, as are hour 24 and minute 60.
    const Row rows[] = {
        {R::fps25, "01:02:03:04", 3723.16},
        {R::fps25, "1:2:3:4", 3723.16},
        {R::fps25, "+1:02:03:04", 3723.16},
        {R::fps25, " 01 : 02 :\t03 : 04 ", 3723.16},
        {R::fps25, "-0:00:00:00", 0.0},
        {R::fps25, "01;02;03;04", 3723.16},
        {R::fps2997df, "00:01:00;00", 1800 / (30000.0 / 1001.0)},
        {R::fps2997df, "00:01:00;01", 1800 / (30000.0 / 1001.0)},
        {R::fps2997df, "00:10:00;00", 17982 / (30000.0 / 1001.0)},
        {R::fps2997df, "00:00:00;29", 29 / (30000.0 / 1001.0)},
        {R::fps30, "00:00:00:29", 29 / 30.0},
        {R::fps25, "00:00:00:25", std::nullopt},
        {R::fps24, "00:00:00:24", std::nullopt},
        {R::fps25, "00:00:00", std::nullopt},
        {R::fps25, "00:00:00:00:00", std::nullopt},
        {R::fps25, "00::00:00", std::nullopt},
        {R::fps25, "24:00:00:00", std::nullopt},
        {R::fps25, "00:60:00:00", std::nullopt},
        {R::fps25, "00:00:-1:00", std::nullopt},
        {R::fps25, "", std::nullopt},
        {R::fps25, "00.00.00.00", std::nullopt},
        {R::fps25, "+:00:00:00", std::nullopt},
        {R::fps25, "0x1:00:00:00", std::nullopt},
        {R::fps25, "99999999999999999999:00:00:00", std::nullopt},
    };
    CommaLocale comma;
    for (const auto& row : rows) {
        const auto seconds = row.rate.seconds(std::string_view(row.text));
        // Stops at a disagreement, so the expected value is known to exist when it is dereferenced
        // below.
        ASSERT_EQ(seconds.has_value(), row.seconds.has_value()) << row.text;
        if (seconds) {
            EXPECT_NEAR(*seconds, *row.seconds, 1e-9) << row.text;
        }
    }
    // A skipped label does not survive the round trip: it comes back as the first label that
    // exists in that minute.
    EXPECT_EQ(R(R::fps2997df).string(*R(R::fps2997df).seconds(std::string_view("00:01:00;00"))), "00:01:00;02");
}

// FFmpeg's timecode code is the reference for labels and parsing, every frame of a day.
TEST(TimecodeRate, AgreesWithFfmpegForEveryFrameOfADay)
{
    struct Row {
        R rate;
        AVRational ffRate;
        int flags;
    };
    const Row rows[] = {{R::fps24, {24, 1}, 0},
                        {R::fps25, {25, 1}, 0},
                        {R::fps2997df, {30000, 1001}, AV_TIMECODE_FLAG_DROPFRAME},
                        {R::fps30, {30, 1}, 0}};
    for (const auto& row : rows) {
        AVTimecode tc{};
        // The 24-hour flag makes FFmpeg wrap its labels too, which the two frames past the day
        // rely on.
        ASSERT_EQ(av_timecode_init(&tc, row.ffRate, row.flags | AV_TIMECODE_FLAG_24HOURSMAX, 0, nullptr), 0);
        // Labels wrap after 24 hours of labels (at drop-frame a little before 24 hours of time).
        const std::int64_t day = row.rate.isDropFrame() ? 107892 * 24 : 86400 * row.rate.nominalFramesPerSecond();
        std::int64_t mismatches = 0;
        char ours[32];
        char theirs[AV_TIMECODE_STR_SIZE];
        // Two extra frames cover the wrap to 00:00:00, and five mismatches end the sweep for a
        // rate, so that a systematic error does not print millions of failures.
        for (std::int64_t frame = 0; frame < day + 2 && mismatches < 5; ++frame) {
            const TimecodeLabel l = row.rate.components(frame);
            const std::int64_t fields[] = {l.h, l.m, l.s, l.f};
            // Field i takes offsets 3i and 3i + 1, and its separator 3i + 2; for the last field
            // that is offset 11, the terminator. Writing the digits here tests components()
            // without going through seconds.
            for (int i = 0; i < 4; ++i) {
                ours[i * 3] = static_cast<char>('0' + fields[i] / 10);
                ours[i * 3 + 1] = static_cast<char>('0' + fields[i] % 10);
                ours[i * 3 + 2] = i == 3 ? '\0' : (i == 2 && row.rate.isDropFrame() ? ';' : ':');
            }
            av_timecode_make_string(&tc, theirs, static_cast<int>(frame));
            if (std::string(ours) != theirs) {
                ADD_FAILURE() << row.rate.label() << " frame " << frame << ": " << ours << " vs " << theirs;
                ++mismatches;
                continue;
            }
            // Past the day the label has wrapped, so parsing it could not give back this frame
            // number.
            if (frame >= day)
                continue;
            // Parsing the label gives back the frame, as FFmpeg reads it.
            AVTimecode parsed{};
            ASSERT_EQ(av_timecode_init_from_string(&parsed, row.ffRate, theirs, nullptr), 0);
            const auto seconds = row.rate.seconds(std::string_view(theirs));
            // The check for a missing value comes first because the later terms dereference it.
            if (!seconds || row.rate.frameNumber(*seconds) != parsed.start || parsed.start != frame
                || row.rate.string(*seconds) != theirs) {
                ADD_FAILURE() << row.rate.label() << " parse " << theirs << ": "
                              << (seconds ? row.rate.frameNumber(*seconds) : -1) << " vs " << parsed.start;
                ++mismatches;
            }
        }
    }
}

} // namespace
} // namespace brevant
