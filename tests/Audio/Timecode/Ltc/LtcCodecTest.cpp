#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Timecode/Ltc/LtcDecoder.h"
#include "Audio/Timecode/Ltc/LtcEncoder.h"
#include "LtcSignal.h"

namespace brevant {
namespace {

using R = TimecodeRate;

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
    const LtcWord zero30 = LtcWord::make({0, 0, 0, 0}, R::fps30);
    EXPECT_EQ(zero30.ones() % 2, 0);
    EXPECT_TRUE(zero30.bit(27));
    EXPECT_EQ(zero30.ones(), 14); // 13 in the sync word and the correction bit
    for (const R rate : R::allCases) {
        const LtcWord w = LtcWord::make({23, 59, 58, 27 % rate.nominalFramesPerSecond()}, rate);
        EXPECT_EQ(w.ones() % 2, 0) << rate.label();
        EXPECT_EQ(w.bit(10), rate == R::fps2997df);
        EXPECT_EQ(w.high, LtcWord::syncWord);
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
    encoder.locate(10.01);
    EXPECT_EQ(encoder.frameNumber(), 251);
    EXPECT_NEAR(encoder.currentSeconds(), 10.01, 1e-9);
    std::vector<float> block(1440);
    encoder.fill(block.data(), 720, 1);
    EXPECT_NEAR(encoder.currentSeconds(), 10.025, 1e-9);
    encoder.fill(block.data(), 720, 1);
    EXPECT_NEAR(encoder.currentSeconds(), 10.04, 1e-6);
    encoder.locate(-3);
    EXPECT_EQ(encoder.frameNumber(), 0);
    encoder.locate(86400);
    EXPECT_EQ(encoder.frameNumber(), 2160000);
    EXPECT_EQ(encoder.word(), LtcWord::make({0, 0, 0, 0}, R::fps25)); // 24 hours wraps
}

TEST(LtcEncoder, OneFramePerFrameOfSamplesWithinItsAmplitude)
{
    LtcEncoder encoder(48000, R::fps25);
    encoder.locate(3.0);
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
    encoder.locate(100.02);
    float next = 0;
    encoder.fill(&next, 1, 0.5f);
    EXPECT_LT(std::fabs(next - last), 0.5f * 0.65f + 1e-6f);
}

TEST(LtcDecoder, ReadsOurEncoderAfterOneArmingFrame)
{
    const auto audio = encode(R::fps25, 48000, 10.0, 1920 * 6 + 100);
    LtcDecoder decoder(48000);
    EXPECT_DOUBLE_EQ(decoder.bitPeriod(), 24.0);
    const auto decoded = decoder.feed(audio);
    ASSERT_EQ(decoded.size(), 5u);
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        EXPECT_EQ(decoded[i].reading.rate, R::fps25);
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
    const Row rows[] = {{2000, false, 3, R::fps24},   {2000, false, 24, R::fps25},   {1920, false, 26, R::fps30},
                        {2000, false, 25, R::fps30},  {1920, false, 3, R::fps25},    {1600, false, 3, R::fps30},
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
    const auto audio = encode(R::fps30, 44100, 59.5, 44100);
    LtcDecoder whole(44100);
    const auto expected = whole.feed(audio);
    LtcDecoder split(44100);
    std::vector<TimecodeReading> readings;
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
    for (std::size_t i = 9600; i < fading.size(); ++i)
        fading[i] *= 0.25f;
    LtcDecoder fades(48000);
    EXPECT_GE(fades.feed(fading).size(), 10u);
    // A frame labelled with minute 75 gives nothing, yet counts as a frame.
    LtcWord bad = LtcWord::make({12, 0, 0, 2}, R::fps25);
    bad.setField(32, 4, 5);
    bad.setField(40, 3, 7);
    const std::vector<LtcWord> words{LtcWord::make({12, 0, 0, 0}, R::fps25), LtcWord::make({12, 0, 0, 1}, R::fps25),
                                     bad, LtcWord::make({12, 0, 0, 3}, R::fps25),
                                     LtcWord::make({12, 0, 0, 4}, R::fps25)};
    LtcDecoder decoder(48000);
    const auto decoded = decoder.feed(test::biphase(words, 12));
    std::vector<double> seconds;
    for (const auto& d : decoded)
        seconds.push_back(d.reading.seconds);
    ASSERT_EQ(seconds.size(), 3u);
    EXPECT_NEAR(seconds[0], 43200.08, 1e-6);
    EXPECT_NEAR(seconds[1], 43200.16, 1e-6);
    EXPECT_NEAR(seconds[2], 43200.20, 1e-6);
}

TEST(LtcDecoder, BackwardsTimecodeNeverSynchronises)
{
    auto audio = encode(R::fps25, 48000, 100, 48000);
    std::reverse(audio.begin(), audio.end());
    LtcDecoder decoder(48000);
    EXPECT_TRUE(decoder.feed(audio).empty());
}

// Hiss before the timecode starts is normal on a real input. It used to walk the bit-cell
// estimate down to half a cell, after which no frame was ever found.
TEST(LtcDecoder, LocksOnTimecodeAfterNoise)
{
    for (const double noiseDb : {-38.0, -60.0, -70.0}) {
        std::vector<float> audio = test::whiteNoise(48000 / 2, noiseDb);
        const auto ltc = encode(R::fps25, 48000, 30, 48000 * 2, 0.125f);
        audio.insert(audio.end(), ltc.begin(), ltc.end());
        LtcDecoder decoder(48000);
        const auto decoded = decoder.feed(audio);
        ASSERT_GE(decoded.size(), 44u) << noiseDb;
        for (std::size_t i = 1; i < decoded.size(); ++i)
            EXPECT_NEAR(decoded[i].reading.seconds - decoded[i - 1].reading.seconds, 0.04, 1e-9);
        EXPECT_NEAR(decoded.back().reading.seconds, 32.0, 0.041);
    }
}

// Words labelled 12:00:00:ff at 25 fps.
std::vector<LtcWord> labelled(std::initializer_list<int> frames)
{
    std::vector<LtcWord> words;
    for (const int f : frames)
        words.push_back(LtcWord::make({12, 0, 0, f}, R::fps25));
    return words;
}

// The frame numbers (from 12:00:00:00) that readings name as having just ended.
std::vector<int> endedFrames(const std::vector<LtcDecoder::Decoded>& decoded)
{
    std::vector<int> frames;
    for (const auto& d : decoded)
        frames.push_back(static_cast<int>(std::lround((d.reading.seconds - 43200) * d.reading.rate.framesPerSecond()))
                         - 1);
    return frames;
}

// A reading needs 80 steady cells ending in the sync word, and a frame just before it whose
// label it follows or repeats at the same rate; anything else only arms the decoder again.
TEST(LtcDecoder, ReadsOnlySteadyFramesThatFollowTheirPredecessor)
{
    using Cells = std::vector<test::Cell>;
    const auto cells = [](std::initializer_list<int> frames) { return test::cells(labelled(frames), 12); };
    const auto stretched = [](Cells c, std::size_t at, int by) {
        c[at].first += by;
        c[at].second += by;
        return c;
    };
    const auto inserted = [](Cells c, std::size_t at) {
        c.insert(c.begin() + static_cast<std::ptrdiff_t>(at), test::Cell{false, 12, 12});
        return c;
    };
    Cells changesRate = cells({0, 1, 2, 3});
    for (std::size_t i = 160; i < changesRate.size(); ++i)
        changesRate[i].first = changesRate[i].second = 10; // frames 2 and 3 at 30 fps
    struct Case {
        const char* name;
        Cells cells;
        std::vector<int> read;
    };
    const Case cases[] = {
        {"running", cells({0, 1, 2, 3}), {1, 2, 3}},
        {"a jump arms again", cells({0, 1, 7, 8, 9}), {1, 8, 9}},
        {"a standing source repeats its frame", cells({4, 4, 4}), {4, 4}},
        {"one cell a sample long on each half is rounding", stretched(cells({0, 1, 2, 3}), 190, 1), {1, 2, 3}},
        {"one cell 40 % long is no frame", stretched(cells({0, 1, 2, 3, 4}), 190, 5), {1, 4}},
        {"one cell cut to half", stretched(cells({0, 1, 2, 3, 4}), 170, -6), {1, 4}},
        {"a stray cell: the next sync word is 81 cells on", inserted(cells({0, 1, 2, 3, 4}), 160), {1, 3, 4}},
        {"a frame at another rate", changesRate, {1, 3}},
    };
    for (const auto& c : cases) {
        LtcDecoder decoder(48000);
        EXPECT_EQ(endedFrames(decoder.feed(test::biphase(c.cells))), c.read) << c.name;
    }
}

// Silence, hum, noise or new timecode after LTC that stopped on a frame edge: the last frame
// still lacks its closing edge, and no later edge may complete it.
TEST(LtcDecoder, TimecodeThatStopsOnAFrameEdgeLeavesNothingForALaterEdge)
{
    std::vector<float> hum(48000);
    for (std::size_t i = 0; i < hum.size(); ++i)
        hum[i] = 0.1f * static_cast<float>(std::sin(2 * std::numbers::pi * 50 * double(i) / 48000));
    struct Case {
        const char* name;
        std::vector<float> after;
        std::vector<double> readings; // of what follows
    };
    std::vector<double> later;
    for (int i = 1; i <= 24; ++i)
        later.push_back(500 + 0.04 * (i + 1));
    const Case cases[] = {
        {"one edge", std::vector<float>(4800, 0.5f), {}},
        {"hum", hum, {}},
        {"noise", test::Noise(test::Noise::Kind::white, 48000).take(48000), {}},
        {"timecode from elsewhere", encode(R::fps25, 48000, 500, 48000, 0.125f), later},
    };
    for (const double silence : {0.05, 0.2, 5.0})
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << " after " << silence << " s");
            // Ten frames from 12:00:00:00, without the edge that would open an eleventh.
            auto audio = test::biphase(labelled({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), 12);
            audio.pop_back();
            for (float& x : audio)
                x *= 0.125f;
            audio.resize(audio.size() + static_cast<std::size_t>(silence * 48000), 0.0f);
            const std::size_t stop = audio.size();
            audio.insert(audio.end(), c.after.begin(), c.after.end());
            LtcDecoder decoder(48000);
            std::vector<double> before;
            std::vector<double> afterwards;
            for (std::size_t at = 0; at < audio.size(); at += 1000)
                for (const auto& d :
                     decoder.feed(std::span(audio).subspan(at, std::min<std::size_t>(1000, audio.size() - at))))
                    (at + std::size_t(d.sampleIndex) < stop ? before : afterwards).push_back(d.reading.seconds);
            ASSERT_EQ(before.size(), 8u); // frames 1 to 8; the tenth waits for its closing edge
            EXPECT_NEAR(before.back(), 43200.36, 1e-9);
            ASSERT_EQ(afterwards.size(), c.readings.size());
            for (std::size_t i = 0; i < afterwards.size(); ++i)
                EXPECT_NEAR(afterwards[i], c.readings[i], 1e-9);
        }
}

// What a channel carries when no timecode is on it: no reading ever, neither before nor while
// the decoder holds a lock, and timecode that follows is read again from its second or third
// frame on.
TEST(LtcDecoder, NoiseIsNeverTimecode)
{
    const std::size_t minutes = 2;
    for (const auto kind : test::Noise::allKinds) {
        SCOPED_TRACE(test::Noise::name(kind));
        test::Noise noise(kind, 48000);
        LtcDecoder decoder(48000);
        std::vector<LtcDecoder::Decoded> out;
        decoder.feed(encode(R::fps25, 48000, 100, 48000, 0.125f), out);
        ASSERT_EQ(out.size(), 24u);
        out.clear();
        std::vector<float> block(4800);
        for (std::size_t i = 0; i < minutes * 600; ++i) {
            noise.fill(block);
            decoder.feed(block, out);
        }
        EXPECT_EQ(out.size(), 0u);
        if (!out.empty())
            ADD_FAILURE() << out[0].reading.rate.string(out[0].reading.seconds) << " at "
                          << out[0].reading.rate.label();
        EXPECT_LE(decoder.peak(), LtcDecoder::maxLevel);
        out.clear();
        decoder.feed(encode(R::fps25, 48000, 3000, 48000, 0.125f), out);
        ASSERT_GE(out.size(), 22u);
        EXPECT_LE(out[0].sampleIndex, 1920 * 3);
        EXPECT_NEAR(out.back().reading.seconds, 3001.0, 1e-9);
    }
}

// An overload, an infinite or not-a-number sample neither deafens the gate nor counts as
// signal: timecode after it, or around it, is read again within two frames.
TEST(LtcDecoder, OverloadsNeitherDeafenTheInputNorCount)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        float value;
        std::size_t count;
    };
    const Case cases[] = {
        {"+Inf", inf, 4800},   {"-Inf", -inf, 4800},
        {"one +Inf", inf, 1},  {"NaN", std::numeric_limits<float>::quiet_NaN(), 4800},
        {"1e38", 1e38f, 4800}, {"-3.4e38", -3.4e38f, 4800},
    };
    for (const auto& c : cases)
        for (const double levelDb : {-6.0, -18.0, -40.0}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", LTC at " << levelDb << " dBFS");
            const auto level = static_cast<float>(std::pow(10.0, levelDb / 20));
            {
                std::vector<float> audio(c.count, c.value);
                const auto ltc = encode(R::fps25, 48000, 100, 48000, level);
                audio.insert(audio.end(), ltc.begin(), ltc.end());
                LtcDecoder decoder(48000);
                const auto decoded = decoder.feed(audio);
                ASSERT_GE(decoded.size(), 22u);
                // The first reading ends the LTC's second or third frame; every frame after it is read.
                EXPECT_NEAR(decoded[0].reading.seconds, 100.08, 0.041);
                EXPECT_NEAR(decoded.back().reading.seconds, 101.0, 1e-9);
                EXPECT_EQ(decoded.size(), std::size_t(std::lround((101.0 - decoded[0].reading.seconds) * 25)) + 1);
            }
            {
                // A run of 100 inside frame 10 costs that frame and the next, which only arms.
                auto audio = encode(R::fps25, 48000, 100, 48000, level);
                std::fill_n(audio.begin() + 1920 * 10 + 500, 100, c.value);
                LtcDecoder decoder(48000);
                const auto decoded = decoder.feed(audio);
                std::vector<double> seconds;
                for (const auto& d : decoded)
                    seconds.push_back(d.reading.seconds);
                EXPECT_EQ(seconds.size(), 22u);
                EXPECT_EQ(
                    std::count_if(seconds.begin(), seconds.end(), [](double s) { return s > 100.41 && s < 100.49; }),
                    0);
                EXPECT_LE(decoder.peak(), LtcDecoder::maxLevel);
            }
        }
}

} // namespace
} // namespace brevant
