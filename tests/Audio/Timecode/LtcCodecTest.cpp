/*
 * Checks the LTC word layout, the encoder and the decoder, separately and as a round trip. Most
 * decoder tests take their audio from `encode`, so a change to either side can fail them; the rate
 * table calls the decoder's choice directly, and the impossible-label test builds its signal from
 * words with `test::biphase` instead. Expected counts rest on two facts: the decoder's first whole
 * frame only arms it, and each reading gives the time at the end of its frame, not at its start.
 */
#include <cmath>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Timecode/LtcDecoder.h"
#include "Audio/Timecode/LtcEncoder.h"
#include "LtcSignal.h"

namespace brevant {
namespace {

using R = TimecodeRate;

// Makes the audio in one `fill`, straight after a `locate`, so sample 0 lies at `from` seconds. If
// `from` is between frames, the signal opens with the lead-in to the next boundary.
std::vector<float> encode(R rate, double sampleRate, double from, std::size_t count, float amplitude = 1)
{
    LtcEncoder encoder(sampleRate, rate);
    encoder.locate(from);
    std::vector<float> out(count);
    encoder.fill(out.data(), static_cast<std::int64_t>(count), amplitude);
    return out;
}

TEST(LtcWord, FieldsFlagsSyncAndEvenParity)
{
    // All digits are zero, so the 13 ones of the sync word make an odd count and the correction
    // bit must be set to bring it to 14.
    const LtcWord zero30 = LtcWord::make({0, 0, 0, 0}, R::fps30);
    EXPECT_EQ(zero30.ones() % 2, 0);
    EXPECT_TRUE(zero30.bit(27));
    EXPECT_EQ(zero30.ones(), 14); // 13 in the sync word and the correction bit
    for (const R rate : R::allCases) {
        // The remainder keeps the frame label legal at each rate: 27 stays 27 at a nominal 30, but
        // becomes 2 at 25 and 3 at 24.
        const LtcWord w = LtcWord::make({23, 59, 58, 27 % rate.nominalFramesPerSecond()}, rate);
        EXPECT_EQ(w.ones() % 2, 0) << rate.label();
        EXPECT_EQ(w.bit(10), rate == R::fps2997df);
        EXPECT_EQ(w.high, LtcWord::syncWord);
        // Digits are stored as separate units and tens fields: hour 23 is 3 in the four bits from
        // 48 and 2 in the two bits from 56.
        EXPECT_EQ(w.field(48, 4) + 10 * w.field(56, 2), 23);
        EXPECT_EQ(w.field(32, 4) + 10 * w.field(40, 3), 59);
        EXPECT_EQ(w.field(16, 4) + 10 * w.field(24, 3), 58);
    }
    // The correction bit sits at 59 at 25 fps, at 27 elsewhere.
    const LtcWord w25 = LtcWord::make({0, 0, 0, 0}, R::fps25);
    const LtcWord w24 = LtcWord::make({0, 0, 0, 0}, R::fps24);
    EXPECT_TRUE(w25.bit(59));
    EXPECT_FALSE(w25.bit(27));
    EXPECT_TRUE(w24.bit(27));
    EXPECT_FALSE(w24.bit(59));
}

TEST(LtcEncoder, LocatesOnFramesAndLeadsInToTheNextBoundary)
{
    LtcEncoder encoder(48000, R::fps25);
    encoder.locate(10.0);
    EXPECT_EQ(encoder.frameNumber(), 250);
    EXPECT_DOUBLE_EQ(encoder.currentSeconds(), 10.0);
    // 10.01 s is frame 250.25, so the next word to start is 251, at 10.04 s. The 0.03 s up to
    // there are 1440 samples, which the two fills of 720 below use up exactly.
    encoder.locate(10.01);
    EXPECT_EQ(encoder.frameNumber(), 251);
    EXPECT_NEAR(encoder.currentSeconds(), 10.01, 1e-9);
    std::vector<float> block(1440);
    encoder.fill(block.data(), 720, 1);
    EXPECT_NEAR(encoder.currentSeconds(), 10.025, 1e-9);
    encoder.fill(block.data(), 720, 1);
    EXPECT_NEAR(encoder.currentSeconds(), 10.04, 1e-6);
    // A place before zero is held at frame 0.
    encoder.locate(-3);
    EXPECT_EQ(encoder.frameNumber(), 0);
    // 86400 s at 25 fps is frame 2160000. The frame number runs on past midnight; only the label
    // in the word wraps.
    encoder.locate(86400);
    EXPECT_EQ(encoder.frameNumber(), 2160000);
    EXPECT_EQ(encoder.word(), LtcWord::make({0, 0, 0, 0}, R::fps25)); // 24 hours wraps
}

TEST(LtcEncoder, OneFramePerFrameOfSamplesWithinItsAmplitude)
{
    LtcEncoder encoder(48000, R::fps25);
    encoder.locate(3.0);
    // 48000 / 25 = 1920 samples, one whole frame a block. Starting on frame 75, the encoder stands
    // at 76 after the first block and one further after each.
    std::vector<float> block(1920);
    float largest = 0;
    for (int i = 0; i < 5; ++i) {
        encoder.fill(block.data(), 1920, 0.5f);
        EXPECT_EQ(encoder.frameNumber(), 76 + i);
        for (const float x : block)
            largest = std::max(largest, std::fabs(x));
    }
    EXPECT_LE(largest, 0.5f);
    EXPECT_GT(largest, 0.49f);
    // A locate moves the level on smoothly from where it was: no jump at the seam.
    const float last = block.back();
    // 100.02 s is frame 2500.5, so the new place starts inside a frame with a lead-in. A switch
    // from one level straight to the other would be a step of 1.0 at this amplitude; the bound
    // below allows 0.325 for one sample.
    encoder.locate(100.02);
    float next = 0;
    encoder.fill(&next, 1, 0.5f);
    EXPECT_LT(std::fabs(next - last), 0.5f * 0.65f + 1e-6f);
}

TEST(LtcDecoder, ReadsOurEncoderAfterOneArmingFrame)
{
    // Six whole frames, plus 100 samples so that the edge closing the sixth is in the audio. The
    // first frame arms the decoder, which leaves five readings.
    const auto audio = encode(R::fps25, 48000, 10.0, 1920 * 6 + 100);
    LtcDecoder decoder(48000);
    // The decoder starts from a 25 fps bit cell before it has heard anything: 48000 / (25 * 80) =
    // 24 samples.
    EXPECT_DOUBLE_EQ(decoder.bitPeriod(), 24.0);
    const auto decoded = decoder.feed(audio);
    ASSERT_EQ(decoded.size(), 5u);
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        EXPECT_EQ(decoded[i].reading.rate, R::fps25);
        // Reading 0 comes from the second frame, which starts at 10.04 s and ends at 10.08 s,
        // hence `i + 2`. The sample index marks the same end, to within little more than a bit
        // cell.
        EXPECT_NEAR(decoded[i].reading.seconds, 10.0 + 0.04 * double(i + 2), 1e-9);
        EXPECT_NEAR(double(decoded[i].sampleIndex), 1920.0 * double(i + 2), 30.0);
    }
}

TEST(LtcDecoder, RateFromFrameLengthLabelAndFlag)
{
    struct Row {
        double frameSamples;
        bool drop;
        std::int64_t frames;
        R expected;
    };
    // The length proposes a rate and the label can overrule it: 2000 samples are 24 fps, but label
    // 24 does not exist there, so the answer is 25, and label 25 pushes it on to 30. The drop flag
    // decides even at a length of 1920. 1960 samples, about 24.49 fps, go to 24.
    const Row rows[] = {{2000, false, 3, R::fps24},   {2000, false, 24, R::fps25},  {1920, false, 26, R::fps30},
                        {2000, false, 25, R::fps30},  {1920, false, 3, R::fps25},   {1600, false, 3, R::fps30},
                        {1601.6, false, 3, R::fps30}, {1920, true, 3, R::fps2997df}, {1960, false, 0, R::fps24}};
    for (const auto& row : rows)
        EXPECT_EQ(LtcDecoder::rate(row.frameSamples, 48000, row.drop, row.frames), row.expected)
            << row.frameSamples << " " << row.frames;
    // A forced rate wins over flag and length.
    const auto audio = encode(R::fps2997df, 48000, 0, 48000 / 5);
    LtcDecoder forced(48000, R::fps30);
    const auto decoded = forced.feed(audio);
    ASSERT_FALSE(decoded.empty());
    EXPECT_EQ(decoded[0].reading.rate, R::fps30);
}

TEST(LtcDecoder, SplitBuffersGiveTheSameReadings)
{
    // At 44100 Hz a 30 fps bit cell is 18.375 samples, so edges fall at uneven distances. Starting
    // at 59.5 s also takes the labels over a minute.
    const auto audio = encode(R::fps30, 44100, 59.5, 44100);
    LtcDecoder whole(44100);
    const auto expected = whole.feed(audio);
    LtcDecoder split(44100);
    std::vector<TimecodeReading> readings;
    // Sizes from a single sample to almost three frames of 1470, so edges, bits and words are cut
    // at many places and the decoder has to carry its state from one call to the next.
    const std::size_t blocks[] = {1, 37, 1920, 4096};
    for (std::size_t at = 0, b = 0; at < audio.size(); ++b) {
        const std::size_t n = std::min(blocks[b % 4], audio.size() - at);
        for (const auto& d : split.feed(std::span(audio).subspan(at, n)))
            readings.push_back(d.reading);
        at += n;
    }
    ASSERT_EQ(readings.size(), expected.size());
    for (std::size_t i = 0; i < readings.size(); ++i)
        EXPECT_EQ(readings[i], expected[i].reading);
    // Thirty frames, less the arming one and the last, whose closing edge may lie past the end of
    // the audio.
    EXPECT_GE(readings.size(), 28u);
}

TEST(LtcDecoder, LevelGateAndImpossibleFields)
{
    // Below 0.00025 nothing ever switches the level.
    auto quiet = encode(R::fps25, 48000, 0, 48000 / 2, 0.0002f);
    LtcDecoder gated(48000);
    EXPECT_TRUE(gated.feed(quiet).empty());
    // A fifth of the recent peak still switches.
    auto fading = encode(R::fps25, 48000, 0, 48000 / 2, 1);
    // The drop to a quarter comes after five frames. Those alone could not give ten readings, so
    // decoding must go on through the quieter part.
    for (std::size_t i = 9600; i < fading.size(); ++i)
        fading[i] *= 0.25f;
    LtcDecoder fades(48000);
    EXPECT_GE(fades.feed(fading).size(), 10u);
    // A frame labelled with minute 75 gives nothing, yet counts as a frame.
    LtcWord bad = LtcWord::make({12, 0, 0, 2}, R::fps25);
    // Units 5 and tens 7 make minute 75.
    bad.setField(32, 4, 5);
    bad.setField(40, 3, 7);
    const std::vector<LtcWord> words{LtcWord::make({12, 0, 0, 0}, R::fps25), LtcWord::make({12, 0, 0, 1}, R::fps25), bad,
                                     LtcWord::make({12, 0, 0, 3}, R::fps25), LtcWord::make({12, 0, 0, 4}, R::fps25)};
    LtcDecoder decoder(48000);
    // Half cells of 12 samples give 80 * 24 = 1920 samples a word, which is 25 fps at 48 kHz.
    const auto decoded = decoder.feed(test::biphase(words, 12));
    std::vector<double> seconds;
    for (const auto& d : decoded)
        seconds.push_back(d.reading.seconds);
    // Word 0 arms, word 1 reads 0.08 s past twelve o'clock, the bad word leaves out 0.12, and
    // words 3 and 4 read 0.16 and 0.20. The reading straight after the bad word shows that the
    // decoder did not need arming again.
    ASSERT_EQ(seconds.size(), 3u);
    EXPECT_NEAR(seconds[0], 43200.08, 1e-6);
    EXPECT_NEAR(seconds[1], 43200.16, 1e-6);
    EXPECT_NEAR(seconds[2], 43200.20, 1e-6);
}

TEST(LtcDecoder, BackwardsTimecodeNeverSynchronises)
{
    // Biphase cells still read as bits when played backwards, but the bits come in reverse order
    // and the sync word is not symmetrical, so its pattern does not appear.
    auto audio = encode(R::fps25, 48000, 100, 48000);
    std::reverse(audio.begin(), audio.end());
    LtcDecoder decoder(48000);
    EXPECT_TRUE(decoder.feed(audio).empty());
}

// Hiss before the timecode starts is normal on a real input. It used to walk the bit-cell
// estimate down to half a cell, after which no frame was ever found.
TEST(LtcDecoder, LocksOnTimecodeAfterNoise)
{
    // Even the quietest hiss, -70 dB or about 0.0003 RMS, has peaks over the 0.00025 gate, so the
    // decoder sees level switches in all three cases.
    for (const double noiseDb : {-38.0, -60.0, -70.0}) {
        std::vector<float> audio = test::whiteNoise(48000 / 2, noiseDb);
        const auto ltc = encode(R::fps25, 48000, 30, 48000 * 2, 0.125f);
        audio.insert(audio.end(), ltc.begin(), ltc.end());
        LtcDecoder decoder(48000);
        const auto decoded = decoder.feed(audio);
        // Two seconds hold 50 frames; up to six may go to finding the bit cell, arming and the
        // unclosed end.
        ASSERT_GE(decoded.size(), 44u) << noiseDb;
        // Steps of exactly one frame show that nothing is lost or misread once the first reading
        // is out.
        for (std::size_t i = 1; i < decoded.size(); ++i)
            EXPECT_NEAR(decoded[i].reading.seconds - decoded[i - 1].reading.seconds, 0.04, 1e-9);
        // The fiftieth frame ends at 32.0 s. The tolerance is just over one frame because its
        // closing edge may be missing, which makes 31.96 the last reading.
        EXPECT_NEAR(decoded.back().reading.seconds, 32.0, 0.041);
    }
}

} // namespace
} // namespace brevant
