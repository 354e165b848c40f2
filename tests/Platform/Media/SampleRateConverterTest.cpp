/*
 * Tests sample rate conversion both as one call over a whole buffer and as a stream. A stream is
 * fed through process(), which reports how much input it used and how much output it made, and is
 * ended by finish(), called until it returns 0. The tests advance their pointers by those reported
 * counts, since a call may take less than it was offered. outputFrameCount() is the yardstick for
 * length throughout, and the exact sine or the one-pass result is the yardstick for the samples.
 */
#include <cmath>
#include <numbers>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Media/SampleRateConverter.h"

namespace brevant {
namespace {

struct Rates {
    double from;
    double to;
};

// Channel c carries (c + 1) times the base frequency, so swapped or mixed channels can't pass for
// each other.
PcmBuffer sineBuffer(double rate, std::int64_t frames, double frequency, int channels = 1)
{
    PcmBuffer buffer(AudioFormat{rate, channels}, frames);
    for (int c = 0; c < channels; ++c) {
        for (std::int64_t i = 0; i < frames; ++i) {
            buffer.channel(c)[i] = static_cast<float>(
                0.5 * std::sin(2 * std::numbers::pi * frequency * (c + 1) * static_cast<double>(i) / rate));
        }
    }
    // A new buffer has a frame length of 0, so without this the converter would be given no input.
    buffer.setFrameLength(frames);
    return buffer;
}

TEST(SampleRateConverter, OutputCountIsTheRoundedProduct)
{
    EXPECT_EQ(SampleRateConverter::outputFrameCount(44100, 44100, 48000), 48000);
    // 1 × 24000 / 48000 = 0.5, which becomes 1, so even a single frame leaves something to hear.
    EXPECT_EQ(SampleRateConverter::outputFrameCount(1, 48000, 24000), 1); // 0.5 rounds away from zero
    EXPECT_EQ(SampleRateConverter::outputFrameCount(3, 48000, 24000), 2); // 1.5
    EXPECT_EQ(SampleRateConverter::outputFrameCount(441, 44100, 48000), 480);
    EXPECT_EQ(SampleRateConverter::outputFrameCount(1000, 44100, 48000), 1088); // 1088.435
    EXPECT_EQ(SampleRateConverter::outputFrameCount(0, 44100, 48000), 0);
    EXPECT_EQ(SampleRateConverter::outputFrameCount(-5, 44100, 48000), 0);
}

class SampleRateConversions : public ::testing::TestWithParam<Rates> {};

// Output frame k is the input signal at time k / ratio: compare against the exact sine.
TEST_P(SampleRateConversions, OnePassIsExactInLengthAndAlignedInTime)
{
    const auto [from, to] = GetParam();
    constexpr double frequency = 440;
    // The very short inputs check only length and format. Just the last length is long enough to
    // compare samples once both ends are cut off.
    for (const std::int64_t frames : {std::int64_t{1}, std::int64_t{7}, std::int64_t{1000}, std::int64_t{20011}}) {
        const PcmBuffer input = sineBuffer(from, frames, frequency, 2);
        const PcmBuffer output = SampleRateConverter::convert(input, to);
        ASSERT_EQ(output.frameLength(), SampleRateConverter::outputFrameCount(frames, from, to)) << frames;
        EXPECT_EQ(output.format(), (AudioFormat{to, 2}));
        if (frames < 20000) {
            continue;
        }
        // Away from both ends (where the signal's own start and stop smear), within the filter's accuracy.
        const auto edge = static_cast<std::int64_t>(0.01 * to);
        for (int c = 0; c < 2; ++c) {
            double largest = 0;
            for (std::int64_t k = edge; k < output.frameLength() - edge; ++k) {
                const double expected =
                    0.5 * std::sin(2 * std::numbers::pi * frequency * (c + 1) * static_cast<double>(k) / to);
                // Keeps the worst error and checks it once per channel, instead of reporting
                // thousands of failing frames.
                largest = std::max(largest, std::abs(output.channel(c)[k] - expected));
            }
            EXPECT_LT(largest, 1e-3) << "channel " << c;
        }
    }
}

// The way a stream is cut into calls must not change its samples. Input pieces and output room
// vary independently here, so that some calls run short of input and others short of space.
TEST_P(SampleRateConversions, StreamingInPiecesGivesTheOnePassResult)
{
    const auto [from, to] = GetParam();
    const std::int64_t frames = 12345;
    const PcmBuffer input = sineBuffer(from, frames, 1000);
    const PcmBuffer whole = SampleRateConverter::convert(input, to, SampleRateConverter::Quality::medium);

    SampleRateConverter converter(1, from, to, SampleRateConverter::Quality::medium);
    // The spare 100 frames leave room for finish() to be offered 50 frames even when the expected
    // total has already been written.
    std::vector<float> out(static_cast<std::size_t>(whole.frameLength()) + 100);
    std::int64_t used = 0;
    std::int64_t made = 0;
    const std::vector<std::int64_t> pieces{1, 511, 64, 3000, 17, 2048};
    for (std::size_t i = 0; used < frames; ++i) {
        // The last piece is cut to what remains, so the pointer never runs past the input.
        const std::int64_t piece = std::min(pieces[i % pieces.size()], frames - used);
        const float* in[] = {input.channel(0) + used};
        float* dst[] = {out.data() + made};
        // The room offered cycles through 37, 337, 637, 937 and 1237 frames. With six piece sizes
        // against five room sizes, the pairing repeats only after 30 calls.
        const auto progress = converter.process(in, piece, dst, 37 + static_cast<std::int64_t>(i % 5) * 300);
        // Advances by what was used and not by the piece offered. Input that was not taken is
        // offered again in the next call.
        used += progress.inputFramesUsed;
        made += progress.outputFramesGenerated;
        // Never ahead of the input's time.
        EXPECT_LE(made, SampleRateConverter::outputFrameCount(used, from, to));
    }
    // Brings out the frames still held back for want of later input. A return of 0 is the only
    // sign that the stream has ended.
    for (;;) {
        float* dst[] = {out.data() + made};
        const std::int64_t n = converter.finish(dst, 50);
        if (n == 0) {
            break;
        }
        made += n;
    }
    ASSERT_EQ(made, SampleRateConverter::outputFrameCount(frames, from, to));
    EXPECT_EQ(converter.outputFramesGenerated(), made);
    EXPECT_EQ(converter.inputFramesConsumed(), frames);
    for (std::int64_t k = 0; k < made; ++k) {
        // Much tighter than the comparison with the exact sine, because both sides come from the
        // same filter at the same quality and differ by rounding at most.
        ASSERT_NEAR(out[static_cast<std::size_t>(k)], whole.channel(0)[k], 1e-6) << k;
    }

    // After reset it is a new stream.
    converter.reset();
    EXPECT_EQ(converter.outputFramesGenerated(), 0);
    float* dst[] = {out.data()};
    const float* in[] = {input.channel(0)};
    EXPECT_GT(converter.process(in, frames, dst, static_cast<std::int64_t>(out.size())).inputFramesUsed, 0);
}

// Test names may hold only letters, digits and underscores, so the rates are cut to whole numbers,
// giving names such as 44100To48000.
INSTANTIATE_TEST_SUITE_P(Rates, SampleRateConversions,
                         ::testing::Values(Rates{44100, 48000}, Rates{48000, 44100}, Rates{22050, 48000},
                                           Rates{48000, 22050}, Rates{96000, 44100}, Rates{44100, 44100}),
                         [](const ::testing::TestParamInfo<Rates>& info) {
                             return std::to_string(static_cast<int>(info.param.from)) + "To"
                                    + std::to_string(static_cast<int>(info.param.to));
                         });

// A player that seeks restarts its converter at a frame where input and output grids meet
// (every 147 input frames are 160 output frames at 44.1 -> 48 kHz): the restarted stream's frames
// must land on the whole conversion's frames, once the filter has filled.
TEST(SampleRateConverter, ARestartOnACommonGridPointLandsOnTheWholeConversion)
{
    // Both steps last 1/300 of a second: 147 / 44100 = 160 / 48000.
    for (const auto& [from, to, stepIn, stepOut] :
         {std::tuple{44100.0, 48000.0, 147, 160}, std::tuple{48000.0, 44100.0, 160, 147}}) {
        const std::int64_t frames = 20000;
        const PcmBuffer input = sineBuffer(from, frames, 700);
        const PcmBuffer whole = SampleRateConverter::convert(input, to, SampleRateConverter::Quality::medium);
        // Forty steps at 44.1 to 48 kHz start the new stream at input frame 5880, which is output
        // frame 6400 of the whole conversion.
        const std::int64_t restartIn = 40 * stepIn;
        const std::int64_t restartOut = 40 * stepOut;
        SampleRateConverter converter(1, from, to, SampleRateConverter::Quality::medium);
        const std::int64_t tail = frames - restartIn;
        std::vector<float> out(static_cast<std::size_t>(whole.frameLength()));
        const float* in[] = {input.channel(0) + restartIn};
        float* dst[] = {out.data()};
        std::int64_t made =
            converter.process(in, tail, dst, static_cast<std::int64_t>(out.size())).outputFramesGenerated;
        // Starting n at 1 gets the loop going; each turn then adds what finish() returned, and the
        // final 0 adds nothing.
        for (std::int64_t n = 1; n > 0; made += n) {
            float* rest[] = {out.data() + made};
            n = converter.finish(rest, static_cast<std::int64_t>(out.size()) - made);
        }
        // The lengths add up only because the restart lies on a common grid point. For 44.1 to 48
        // kHz, 6400 + 15369 = 21769, with both parts rounding from the same fraction.
        ASSERT_EQ(restartOut + made, whole.frameLength()) << from;
        // Past the restart's own fade-in (the filter starts from silence there).
        for (std::int64_t k = 200; k < made - 200; ++k) {
            ASSERT_NEAR(out[static_cast<std::size_t>(k)], whole.channel(0)[restartOut + k], 1e-3)
                << from << " frame " << k;
        }
    }
}

// A caller with a one-frame output buffer still moves the stream on to the exact total.
TEST(SampleRateConverter, TinyOutputBuffersStillReachTheExactTotal)
{
    const PcmBuffer input = sineBuffer(48000, 3000, 440);
    SampleRateConverter converter(1, 48000, 44100);
    std::vector<float> out(4000);
    std::int64_t used = 0;
    std::int64_t made = 0;
    // The cap on calls turns a converter that stops taking input into a failed test instead of an
    // endless loop.
    for (int calls = 0; used < 3000 && calls < 100000; ++calls) {
        const float* in[] = {input.channel(0) + used};
        float* dst[] = {out.data() + made};
        const auto progress = converter.process(in, 3000 - used, dst, 1);
        used += progress.inputFramesUsed;
        made += progress.outputFramesGenerated;
    }
    ASSERT_EQ(used, 3000);
    for (std::int64_t n = 1; n > 0; made += n) {
        float* dst[] = {out.data() + made};
        n = converter.finish(dst, 1);
    }
    // 3000 × 44100 / 48000 = 2756.25, so 2756 frames are expected and the 4000 allocated are
    // enough.
    EXPECT_EQ(made, SampleRateConverter::outputFrameCount(3000, 48000, 44100));
}

// A player never calls finish(): it feeds silence after the last audio until everything the
// audio made has come out. drainFrames() of silence must do that at every ratio and length.
TEST(SampleRateConverter, DrainFramesOfSilenceBringOutAllTheAudio)
{
    for (const auto& [from, to] :
         {std::pair{44100.0, 48000.0}, std::pair{48000.0, 44100.0}, std::pair{8000.0, 48000.0},
          std::pair{48000.0, 8000.0}, std::pair{192000.0, 44100.0}, std::pair{96000.0, 48000.0}}) {
        // Steps of 397 frames vary how full the last block of 128 is, so the end of the audio
        // falls at different places in a block.
        for (std::int64_t frames = 3000; frames < 9000; frames += 397) {
            SampleRateConverter converter(1, from, to);
            const std::vector<float> audio(128, 0.25f);
            const std::vector<float> silence(128, 0.0f);
            std::vector<float> out(512);
            // Every call writes over the same 512 frames. Only the number of frames made is
            // checked, so their content may be lost.
            float* dst[] = {out.data()};
            std::int64_t made = 0;
            // Pushes n frames in, however many calls that takes, and then calls process() with no
            // input until it makes nothing more. Output that didn't fit is thus counted before the
            // next block.
            const auto feed = [&](const std::vector<float>& piece, std::int64_t n) {
                std::int64_t used = 0;
                while (used < n) {
                    const float* at[] = {piece.data() + used};
                    const auto progress = converter.process(at, n - used, dst, static_cast<std::int64_t>(out.size()));
                    used += progress.inputFramesUsed;
                    made += progress.outputFramesGenerated;
                }
                for (std::int64_t more = 1; more > 0; made += more) {
                    more =
                        converter.process(nullptr, 0, dst, static_cast<std::int64_t>(out.size())).outputFramesGenerated;
                }
            };
            for (std::int64_t fed = 0; fed < frames; fed += 128) {
                feed(audio, std::min<std::int64_t>(128, frames - fed));
            }
            for (std::int64_t fed = 0; fed < converter.drainFrames(); fed += 128) {
                feed(silence, std::min<std::int64_t>(128, converter.drainFrames() - fed));
            }
            // At least, and not exactly, because the silence fed in makes output frames of its
            // own.
            EXPECT_GE(made, SampleRateConverter::outputFrameCount(frames, from, to))
                << from << " -> " << to << ", " << frames;
        }
    }
}

TEST(SampleRateConverter, AnImpulseLandsAtItsConvertedTime)
{
    PcmBuffer input(AudioFormat{44100, 1}, 4410);
    input.setFrameLength(4410);
    // The other samples are zero from construction, so the largest output magnitude marks where
    // this one landed.
    input.channel(0)[1000] = 1.0f;
    const PcmBuffer output = SampleRateConverter::convert(input, 48000);
    std::int64_t peak = 0;
    for (std::int64_t k = 0; k < output.frameLength(); ++k) {
        if (std::abs(output.channel(0)[k]) > std::abs(output.channel(0)[peak])) {
            peak = k;
        }
    }
    EXPECT_EQ(peak, std::llround(1000 * 48000.0 / 44100.0)); // 1088.4 -> 1088
}

TEST(SampleRateConverter, RefusesWhatItCannotConvert)
{
    EXPECT_THROW(SampleRateConverter(1, 44100, 0), MediaError);
    // 1536000 / 1000 is a ratio of 1536.
    EXPECT_THROW(SampleRateConverter(1, 1000, 768000 * 2), MediaError); // more than 256 times
    EXPECT_THROW(SampleRateConverter(0, 44100, 48000), MediaError);
    EXPECT_THROW(SampleRateConverter(1, std::nan(""), 48000), MediaError);
    const PcmBuffer input = sineBuffer(44100, 10, 440);
    EXPECT_THROW(SampleRateConverter::convert(input, -1), MediaError);
}

} // namespace
} // namespace brevant
