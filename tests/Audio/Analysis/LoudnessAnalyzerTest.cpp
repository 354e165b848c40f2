/*
 * Checks the loudness meter against libebur128 and against levels that can be worked out by hand.
 * The comparison builds a set of stereo signals at two sample rates, sends the same planes through
 * both meters and compares loudness, true peak and sample peak. The remaining tests fix what the
 * comparison leaves open: when there is no result at all, how further channels are weighted, that
 * feeding in pieces changes nothing, and the gain of the interpolation filters.
 */
#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string>

#include "Audio/Analysis/LoudnessAnalyzer.h"
#include "Audio/Analysis/TestSignals.h"

namespace brevant {
namespace {

using testing::Planes;

// Levels on the same scales as the analyzer's result, so that the fields can be compared directly.
struct Reference {
    double lufs;
    double truePeakDb;
    double samplePeakDb;
};

// libebur128 as the reference meter, in its exact (non-histogram) mode.
Reference referenceMeasure(const Planes& planes, unsigned rate)
{
    // Needs at least one channel, and all channels as long as the first, whose length sets the
    // number of frames.
    const auto channels = static_cast<unsigned>(planes.size());
    ebur128_state* state =
        ebur128_init(channels, rate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_SAMPLE_PEAK);
    std::vector<float> interleaved(planes[0].size() * channels);
    // libebur128 takes interleaved frames: in stereo, sample i of channel c goes to i * 2 + c.
    for (std::size_t i = 0; i < planes[0].size(); ++i)
        for (unsigned c = 0; c < channels; ++c)
            interleaved[i * channels + c] = planes[c][i];
    ebur128_add_frames_float(state, interleaved.data(), planes[0].size());
    double lufs = 0, tp = 0, sp = 0, peak = 0;
    ebur128_loudness_global(state, &lufs);
    // The library reports peaks per channel and as linear amplitudes. The loudest channel counts,
    // and the conversion to dB comes last.
    for (unsigned c = 0; c < channels; ++c) {
        ebur128_true_peak(state, c, &peak);
        tp = std::max(tp, peak);
        ebur128_sample_peak(state, c, &peak);
        sp = std::max(sp, peak);
    }
    ebur128_destroy(&state);
    // An amplitude of 1.0 becomes 0 dB and 0.1 becomes -20 dB.
    return {lufs, 20 * std::log10(tp), 20 * std::log10(sp)};
}

// The signal is made from the rate, so one case serves several rates. The name becomes part of the
// test's name, so it must be unique and keep to letters and digits.
struct PeerCase {
    std::string name;
    std::function<Planes(double rate)> make;
};

Planes stereo(std::vector<float> left, std::vector<float> right)
{
    return {std::move(left), std::move(right)};
}

std::vector<PeerCase> peerCases()
{
    return {
        {"Sine997AtMinus20",
         [](double r) { return stereo(testing::sine(997, 0.1, 3, r), testing::sine(997, 0.1, 3, r)); }},
        {"Sine5kHzNearFullScale",
         [](double r) { return stereo(testing::sine(5000, 0.9, 3, r, 0.3), testing::sine(5000, 0.5, 3, r)); }},
        {"Sine11kHzInterSamplePeaks",
         [](double r) {
             // The frequency is 0.93 of a quarter of the rate, 10253.25 Hz at 44.1 kHz and 11160
             // Hz at 48 kHz. With about four samples per cycle the crests mostly fall between
             // samples, which sets true peak and sample peak apart.
             return stereo(testing::sine(11025.0 * r / 44100.0 * 0.93, 0.8, 3, r, 0.7), testing::sine(200, 0.2, 3, r));
         }},
        {"PinkNoise",
         [](double r) { return stereo(testing::pinkNoise(0.5, 4, r, 1), testing::pinkNoise(0.5, 4, r, 2)); }},
        {"ToneBursts",
         [](double r) {
             auto left = testing::sine(1000, 0.5, 6, r);
             // Time is cut into slots of 0.25 s and every third one sounds: 0 to 0.25 s is tone,
             // 0.25 to 0.75 s is silence, and so on.
             for (std::size_t i = 0; i < left.size(); ++i)
                 if (static_cast<int>(double(i) / r / 0.25) % 3 != 0)
                     left[i] = 0;
             return stereo(left, left);
         }},
        {"GatedQuietThenLoud",
         [](double r) {
             // −80 dBFS (absolute gate), −45 LUFS-ish (relative gate) and a loud part.
             auto a = testing::pinkNoise(0.0001, 3, r, 3);
             // 0.01 against 0.6 is about 36 dB, far more than the 10 LU between the relative gate
             // and the mean it is taken from, so this part must not pull the result down.
             const auto b = testing::pinkNoise(0.01, 3, r, 4);
             const auto c = testing::pinkNoise(0.6, 3, r, 5);
             a.insert(a.end(), b.begin(), b.end());
             a.insert(a.end(), c.begin(), c.end());
             return stereo(a, a);
         }},
    };
}

class LoudnessAgainstLibebur128 : public ::testing::TestWithParam<std::tuple<PeerCase, int>> {};

TEST_P(LoudnessAgainstLibebur128, IntegratedWithinPointOneLuAndTruePeakWithinPointThreeDb)
{
    const auto& [peerCase, rate] = GetParam();
    const Planes planes = peerCase.make(rate);
    const auto ours = LoudnessAnalyzer::analyze(planes, rate);
    ASSERT_TRUE(ours);
    const Reference ref = referenceMeasure(planes, static_cast<unsigned>(rate));
    EXPECT_NEAR(ours->lufs, ref.lufs, 0.1);
    EXPECT_NEAR(ours->truePeakDb, ref.truePeakDb, 0.3);
    // Sample peaks are read straight from the samples, so the tolerance is far tighter than for
    // true peaks, where two interpolators may differ slightly.
    EXPECT_NEAR(ours->peakDb, ref.samplePeakDb, 1e-4);
    EXPECT_GE(ours->truePeakDb, ours->peakDb);
}

// Six signals at two rates give twelve tests, with names such as PinkNoise_44100.
INSTANTIATE_TEST_SUITE_P(Signals, LoudnessAgainstLibebur128,
                         ::testing::Combine(::testing::ValuesIn(peerCases()), ::testing::Values(44100, 48000)),
                         [](const auto& info) {
                             return std::get<0>(info.param).name + "_" + std::to_string(std::get<1>(info.param));
                         });

TEST(LoudnessAnalyzer, ReferenceLevelsOfA997HzSine)
{
    const double r = 48000;
    const auto full = testing::sine(997, 1.0, 2, r);
    const auto quiet = testing::sine(997, 0.1, 2, r);
    const std::vector<float> silent(full.size(), 0.0f);
    // A full-scale sine in one channel reads about -3 LUFS. The same tone in both channels doubles
    // the power and adds 3 dB, giving 0, and a tenth of the amplitude takes off 20 dB, giving -23.
    struct Case {
        Planes planes;
        double lufs;
    } cases[] = {{{full, silent}, -3.0}, {{full, full}, 0.0}, {{quiet, silent}, -23.0}};
    for (const auto& c : cases) {
        const auto m = LoudnessAnalyzer::analyze(c.planes, r);
        ASSERT_TRUE(m);
        EXPECT_NEAR(m->lufs, c.lufs, 0.05);
    }
}

TEST(LoudnessAnalyzer, NeedsOneWholeBlockAndSomethingAboveTheAbsoluteGate)
{
    const double r = 48000;
    // 0.4 s is exactly one block, the least that can be measured.
    EXPECT_TRUE(LoudnessAnalyzer::analyze({testing::sine(997, 0.5, 0.4, r), testing::sine(997, 0.5, 0.4, r)}, r));
    const auto shortTone = testing::sine(997, 0.5, 0.399, r);
    EXPECT_FALSE(LoudnessAnalyzer::analyze({shortTone, shortTone}, r));
    // A second of zeros is long enough, but no block passes the absolute gate, so there is no
    // result.
    EXPECT_FALSE(LoudnessAnalyzer::analyze({std::vector<float>(48000, 0.0f)}, r));
    EXPECT_FALSE(LoudnessAnalyzer::analyze({}, r));
    EXPECT_FALSE(LoudnessAnalyzer::analyze({{}}, r));
    EXPECT_FALSE(LoudnessAnalyzer::analyze({testing::sine(997, 0.5, 1, r)}, 0));
    // Channels must be of one length; a shorter one is refused rather than read past its end.
    EXPECT_FALSE(LoudnessAnalyzer::analyze({testing::sine(997, 0.5, 1, r), testing::sine(997, 0.5, 0.9, r)}, r));
}

TEST(LoudnessAnalyzer, LoudSecondInSilenceMeasuresLikeTheSecondAlone)
{
    const double r = 44100;
    const auto tone = testing::sine(997, 0.3, 1, r);
    std::vector<float> padded(static_cast<std::size_t>(10 * r), 0.0f);
    // The tone fills the samples from 4 s to 5 s of the ten seconds.
    std::copy(tone.begin(), tone.end(), padded.begin() + static_cast<std::ptrdiff_t>(4 * r));
    const auto alone = LoudnessAnalyzer::analyze({tone, tone}, r);
    const auto inSilence = LoudnessAnalyzer::analyze({padded, padded}, r);
    ASSERT_TRUE(alone && inSilence);
    // Silent blocks fail the absolute gate; blocks partly over the tone still count.
    EXPECT_NEAR(inSilence->lufs, referenceMeasure({padded, padded}, 44100).lufs, 0.1);
    // With 0.4 s blocks every 0.1 s, seven lie wholly in the tone and three at either edge hold a
    // quarter, a half and three quarters of it. The mean power is (7 + 3) / 13 of the full one,
    // about 1.1 dB lower, hence the wide tolerance.
    EXPECT_NEAR(inSilence->lufs, alone->lufs, 1.5);
    EXPECT_EQ(inSilence->peakDb, alone->peakDb);
}

TEST(LoudnessAnalyzer, QuarterRateSineSampledOffItsCrestsHasATruePeakNearItsAmplitude)
{
    const double r = 48000;
    // Four samples per cycle, starting at 45 degrees, all have a magnitude of 0.707, which is
    // -3.01 dB. The crests at 1.0 lie midway between samples, where only interpolation finds them.
    const auto x = testing::sine(r / 4, 1.0, 1, r, std::numbers::pi / 4);
    const auto m = LoudnessAnalyzer::analyze({x, x}, r);
    ASSERT_TRUE(m);
    EXPECT_NEAR(m->peakDb, -3.01, 0.02);
    EXPECT_NEAR(m->truePeakDb, 0.0, 0.2);
}

TEST(LoudnessAnalyzer, FurtherChannelsWeighOnePointFiveDbMore)
{
    const double r = 48000;
    const auto tone = testing::sine(997, 0.1, 1, r);
    const std::vector<float> silent(tone.size(), 0.0f);
    // The tone sits in a single channel, so the difference between two results is the difference
    // between the channel weights.
    const auto inThird = LoudnessAnalyzer::analyze({silent, silent, tone, silent, silent}, r);
    const auto inFourth = LoudnessAnalyzer::analyze({silent, silent, silent, tone, silent}, r);
    const auto inFifth = LoudnessAnalyzer::analyze({silent, silent, silent, silent, tone}, r);
    ASSERT_TRUE(inThird && inFourth && inFifth);
    // The tolerance asks for 1.5 dB itself: a rounded weight of 1.41 gives 1.492 dB and would
    // fail.
    EXPECT_NEAR(inFourth->lufs - inThird->lufs, 1.5, 1e-6);
    EXPECT_NEAR(inFifth->lufs, inFourth->lufs, 1e-9);
}

TEST(LoudnessAnalyzer, ChunkedFeedingEqualsTheWholeSignal)
{
    const double r = 44100;
    const auto left = testing::pinkNoise(0.4, 3, r, 9);
    const auto right = testing::sine(3000, 0.7, 3, r, 0.2);
    const auto whole = LoudnessAnalyzer::analyze({left, right}, r);
    LoudnessMeter meter(r, 2);
    // A fixed seed gives the same chunk sizes on each run.
    std::mt19937 generator(3);
    for (std::size_t at = 0; at < left.size();) {
        // Chunks are 1 to 9000 samples, so the loop always advances, and a block of 17,640 samples
        // always spans several chunks. The meter must therefore carry its filters and unfinished
        // blocks from one call to the next.
        const std::size_t n = std::min<std::size_t>(left.size() - at, generator() % 9000 + 1);
        const float* planes[] = {left.data() + at, right.data() + at};
        meter.add(planes, n);
        at += n;
    }
    const auto chunked = meter.finish();
    ASSERT_TRUE(whole && chunked);
    EXPECT_NEAR(chunked->lufs, whole->lufs, 1e-6);
    EXPECT_EQ(chunked->peakDb, whole->peakDb);
    EXPECT_NEAR(chunked->truePeakDb, whole->truePeakDb, 1e-6);
}

TEST(LoudnessAnalyzer, BlockSizesFollowTheRate)
{
    // 0.4 s blocks: at 44.1 kHz 17,640 samples; one sample less gives no block.
    const double r = 44100;
    EXPECT_TRUE(LoudnessAnalyzer::analyze({testing::sine(997, 0.5, 17640 / r, r)}, r));
    EXPECT_FALSE(LoudnessAnalyzer::analyze({testing::sine(997, 0.5, 17639 / r, r)}, r));
}

TEST(LoudnessAnalyzer, InterpolatorsPassDcAtUnitGain)
{
    for (const auto& filter : LoudnessAnalyzer::polyphaseFilters()) {
        // The sum of the taps is the gain for a constant signal. Any other value than 1 would
        // shift the level of interpolated samples, and the true peak with it.
        double sum = 0;
        for (float tap : filter)
            sum += tap;
        EXPECT_NEAR(sum, 1.0, 1e-6);
    }
    // Phase 2 (half a sample) is symmetric.
    const auto& half = LoudnessAnalyzer::polyphaseFilters()[1];
    // Taps 4 and 7 lie at equal distances from the middle, 5.5.
    EXPECT_FLOAT_EQ(half[4], half[7]);
}

} // namespace
} // namespace brevant
