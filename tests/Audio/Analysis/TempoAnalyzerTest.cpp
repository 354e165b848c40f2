#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Audio/Analysis/TempoAnalyzer.h"
#include "Audio/Analysis/TestSignals.h"

namespace brevant {
namespace {

using namespace TempoAnalyzer::detail;

constexpr double firstDownbeat = 0.37;

// Distance of a time from the nearest point of a grid with the given step through `origin`.
double offGrid(double time, double origin, double step)
{
    const double r = std::fmod(time - origin, step);
    const double a = r < 0 ? r + step : r;
    return std::min(a, step - a);
}

// Error of an estimate against the true tempo, forgiving one octave: the detector folds
// tempi into 70 ... 140 BPM under its prior, so 70 may read 140 and 174 may read 87.
double octaveError(double estimate, double truth)
{
    return std::min({std::abs(estimate - truth), std::abs(estimate - 2 * truth), std::abs(estimate - truth / 2)});
}

struct TempoCase {
    double bpm;
    bool drums;
    double rate;
};

class TempoOnSyntheticTracks : public ::testing::TestWithParam<TempoCase> {};

TEST_P(TempoOnSyntheticTracks, FindsTheTempoAndABeatAndForDrumsTheBarStart)
{
    const auto [bpm, drums, rate] = GetParam();
    const auto samples =
        drums ? testing::drumTrack(bpm, 24, rate, firstDownbeat) : testing::clickTrack(bpm, 24, rate, firstDownbeat);
    const auto estimate = TempoAnalyzer::analyze(samples, rate, 0);
    ASSERT_TRUE(estimate);
    const bool insideFoldBand = bpm >= 70 && bpm <= 140 && bpm != 70;
    if (insideFoldBand) {
        EXPECT_NEAR(estimate->bpm, bpm, 0.5);
    } else {
        EXPECT_LE(octaveError(estimate->bpm, bpm), 0.5) << estimate->bpm;
    }
    EXPECT_FALSE(estimate->isDrifting);
    EXPECT_GT(estimate->confidence, 0.5);
    const double beat = 60.0 / bpm;
    EXPECT_LT(offGrid(estimate->anchorSeconds, firstDownbeat, beat), 0.012) << estimate->anchorSeconds;
    // Drums carry what marks a bar (the kick and a new bass note on its first beat); a bare
    // click track's accent sits above the bands the bar detection listens to.
    if (drums) {
        EXPECT_LT(offGrid(estimate->anchorSeconds, firstDownbeat, 4 * beat), 0.012) << estimate->anchorSeconds;
    }
}

INSTANTIATE_TEST_SUITE_P(Tracks, TempoOnSyntheticTracks,
                         ::testing::Values(TempoCase{70, false, 44100}, TempoCase{70, true, 48000},
                                           TempoCase{90, false, 48000}, TempoCase{90, true, 44100},
                                           TempoCase{128, false, 44100}, TempoCase{128, true, 48000},
                                           TempoCase{174, false, 48000}, TempoCase{174, true, 44100}),
                         [](const auto& info) {
                             return std::to_string(int(info.param.bpm)) + (info.param.drums ? "Drums" : "Click")
                                    + std::to_string(int(info.param.rate));
                         });

TEST(TempoAnalyzer, SteadyClickAt128IsExactConfidentAndNotDrifting)
{
    const auto estimate = TempoAnalyzer::analyze(testing::clickTrack(128, 20, 48000, 0.5), 48000, 0);
    ASSERT_TRUE(estimate);
    EXPECT_DOUBLE_EQ(estimate->bpm, 128.0);
    EXPECT_FALSE(estimate->isDrifting);
    EXPECT_GT(estimate->confidence, 0.95);
}

TEST(TempoAnalyzer, AnchorIsCountedFromTheSpanStart)
{
    const auto samples = testing::drumTrack(120, 20, 44100, 0.25);
    const auto atZero = TempoAnalyzer::analyze(samples, 44100, 0);
    const auto later = TempoAnalyzer::analyze(samples, 44100, 10);
    ASSERT_TRUE(atZero && later);
    EXPECT_NEAR(later->anchorSeconds - atZero->anchorSeconds, 10.0, 1e-9);
}

TEST(TempoAnalyzer, NoEstimateWithoutEnoughAudioOrWithSilence)
{
    EXPECT_FALSE(TempoAnalyzer::analyze(std::vector<float>(4096, 0.5f), 44100, 0));
    EXPECT_FALSE(TempoAnalyzer::analyze(testing::clickTrack(120, 10, 44100), 0, 0));
    EXPECT_FALSE(TempoAnalyzer::analyze(std::vector<float>(44100 * 10, 0.0f), 44100, 0));
    // An envelope of one second or less.
    EXPECT_FALSE(TempoAnalyzer::analyze(testing::clickTrack(120, 0.9, 44100), 44100, 0));
}

TEST(TempoAnalyzer, TempoThatKeepsSlowingIsDrifting)
{
    // 120 BPM slowing ever more, the last beat 3 beats late against a straight grid: no single
    // tempo fits, and the beat phase wanders across the piece.
    const double rate = 44100, seconds = 40;
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate), 0.0f);
    const double beat = 0.5;
    const int beats = static_cast<int>(seconds / beat) - 4;
    for (int k = 0; k < beats; ++k) {
        const double lag = 3.0 * beat * (double(k) / beats) * (double(k) / beats);
        testing::addHit(samples, rate, 0.2 + k * beat + lag, k % 4 ? 1320 : 1760, 0.6, 0.006, 0.03);
    }
    const auto estimate = TempoAnalyzer::analyze(samples, rate, 0);
    ASSERT_TRUE(estimate);
    EXPECT_TRUE(estimate->isDrifting) << estimate->bpm;
    // Under 24 s there are fewer than three 8 s sections: never drifting.
    samples.resize(static_cast<std::size_t>(23 * rate));
    const auto shortEstimate = TempoAnalyzer::analyze(samples, rate, 0);
    ASSERT_TRUE(shortEstimate);
    EXPECT_FALSE(shortEstimate->isDrifting);
}

TEST(TempoStages, CandidateTableRunsFrom40ToJustBelow300)
{
    const auto& table = candidateBPMs();
    ASSERT_EQ(table.size(), 404u);
    EXPECT_DOUBLE_EQ(table.front(), 40.0);
    EXPECT_NEAR(table.back(), 298.53, 0.01);
    EXPECT_NEAR(table[1] / table[0], 1.005, 1e-12);
}

TEST(TempoStages, BandEdgesRiseFromBinOne)
{
    const std::vector<int> at44100 = {1,  2,  3,  4,  5,   6,   7,   8,   9,   10,  11,  12,  13, 14,
                                      15, 16, 17, 18, 19,  20,  21,  22,  25,  29,  33,  39,  45, 53,
                                      61, 71, 83, 96, 112, 130, 151, 175, 204, 237, 275, 319, 371};
    const std::vector<int> at48000 = {1,  2,  3,  4,  5,   6,   7,   8,   9,   10,  11,  12,  13, 14,
                                      15, 16, 17, 18, 19,  20,  21,  22,  23,  26,  31,  36,  41, 48,
                                      56, 65, 76, 88, 102, 119, 138, 161, 187, 217, 252, 293, 341};
    EXPECT_EQ(bandEdges(44100), at44100);
    EXPECT_EQ(bandEdges(48000), at48000);
}

// A curve with one peak at the candidate nearest `bpm` and, optionally, a second one.
std::vector<double> peakedCurve(double bpm, double height, std::optional<double> second = {}, double secondHeight = 0)
{
    const auto& table = candidateBPMs();
    std::vector<double> curve(table.size(), 0.0);
    const auto nearest = [&](double t) {
        std::size_t best = 0;
        for (std::size_t i = 1; i < table.size(); ++i)
            if (std::abs(table[i] - t) < std::abs(table[best] - t))
                best = i;
        return best;
    };
    curve[nearest(bpm)] = height;
    if (second)
        curve[nearest(*second)] = secondHeight;
    return curve;
}

TEST(TempoStages, ChooseTempoFoldsIntoSeventyToOneFortyOnlyWhenTheOctaveScoresEnough)
{
    struct Case {
        double best;
        double other;
        double otherHeight;
        double expected;
    } cases[] = {
        {60, 120, 0.6, 120}, // the ×2 candidate is strong enough
        {60, 120, 0.1, 60}, // too weak: 60 stays
        {60, 30, 1.0, 60}, // ×½ falls outside 70 ... 140 and is never looked at
        {160, 80, 0.6, 80},  {100, 200, 1.0, 100}, // inside the band already
    };
    for (const auto& c : cases) {
        const auto curve = peakedCurve(c.best, 1.0, c.other, c.otherHeight);
        const auto chosen = chooseTempo(curve, curve);
        ASSERT_TRUE(chosen);
        EXPECT_NEAR(*chosen, c.expected, 0.5) << c.best << " vs " << c.other;
    }
    EXPECT_FALSE(chooseTempo(std::vector<double>(404, 0.0), std::vector<double>(404, 1.0)));
}

std::vector<float> pulseEnvelope(double odfRate, double bpm, double seconds)
{
    std::vector<float> odf(static_cast<std::size_t>(seconds * odfRate), 0.0f);
    const double period = odfRate * 60 / bpm;
    for (double t = 3; t < static_cast<double>(odf.size()); t += period)
        odf[static_cast<std::size_t>(std::llround(t))] = 1.0f;
    return odf;
}

TEST(TempoStages, RefineSnapsToTheHalfBpmOnlyWithinPointZeroSix)
{
    const double odfRate = 48000.0 / 256;
    const auto odf = pulseEnvelope(odfRate, 120, 60);
    const auto refined = refine(119.2, odf, odfRate);
    EXPECT_DOUBLE_EQ(refined.tempo, 120.0);
    EXPECT_GT(refined.coherence, 0.5);
    const auto slower = refine(119.2, pulseEnvelope(odfRate, 119.9, 60), odfRate);
    EXPECT_NEAR(slower.tempo, 119.9, 0.02);
    EXPECT_NE(slower.tempo, 120.0);
}

TEST(TempoStages, DftBinRemovesTheMean)
{
    const std::vector<float> constant(1000, 3.0f);
    EXPECT_NEAR(std::abs(dftBin(constant.data(), constant.size(), 37.3)), 0.0, 1e-6);
    std::vector<float> wave(1000);
    for (std::size_t n = 0; n < wave.size(); ++n)
        wave[n] = float(5 + std::cos(2 * std::numbers::pi * double(n) / 40.0 - 1.0));
    const auto z = dftBin(wave.data(), wave.size(), 40);
    EXPECT_NEAR(std::abs(z), 500, 1);
    EXPECT_NEAR(std::arg(z), -1.0, 1e-3);
    EXPECT_EQ(dftBin(wave.data(), wave.size(), 0), std::complex<double>());
}

TEST(TempoStages, ResampleLinear)
{
    const std::vector<float> x = {0, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(resampleLinear(x, 100, 100), x);
    EXPECT_EQ(resampleLinear(x, 0, 100), x);
    EXPECT_EQ(resampleLinear({1.0f}, 100, 200), std::vector<float>{1.0f});
    EXPECT_EQ(resampleLinear(x, 200, 100), (std::vector<float>{0, 2, 4, 6}));
    const auto up = resampleLinear(x, 100, 200);
    ASSERT_EQ(up.size(), 16u);
    EXPECT_FLOAT_EQ(up[1], 0.5f);
    EXPECT_FLOAT_EQ(up[15], 7.0f); // the last sample has no right neighbour
}

TEST(DownbeatStages, ShortPieceGivesBeatZero)
{
    Spectrogram s;
    s.frames = 100;
    s.values.assign(s.frames * bandCount, 1.0f);
    EXPECT_EQ(downbeatOffset(s, 48000.0 / 256, 120, 10, 4), 0);
}

TEST(DownbeatStages, BassAndColourChangeOnTheThirdCountedBeatGiveOffsetTwo)
{
    const double rate = 44100, bpm = 120;
    // The drums start two beats before their first downbeat, so the phase lands on beat 3.
    const auto samples = testing::drumTrack(bpm, 20, rate, 1.0 + 0.02);
    const auto spectrogram = TempoAnalyzer::detail::spectrogram(samples, rate);
    ASSERT_TRUE(spectrogram);
    const double odfRate = rate / 256;
    const double period = odfRate * 60 / bpm;
    const double phase = (0.02 * rate - 512) / 256; // the frame centred on the hit at 0.02 s
    EXPECT_EQ(downbeatOffset(*spectrogram, odfRate, bpm, phase, 4), 2);
    EXPECT_EQ(downbeatOffset(*spectrogram, odfRate, bpm, phase + 2 * period, 4), 0);
}

TEST(DownbeatStages, QuietIntroMovesTheAnchorToTheFirstLoudBar)
{
    const double rate = 22050, bpm = 120;
    const double beatFrames = rate / 256 * 60 / bpm;
    auto samples = testing::drumTrack(bpm, 40, rate, 1.0);
    for (std::size_t i = 0; i < static_cast<std::size_t>(17 * rate); ++i) // 8 quiet bars from 1 s
        samples[i] *= 0.1f;
    const double phase = (1.0 * rate - 512) / 256; // the frame centred on the first downbeat
    const double found = firstStrongDownbeat(samples, rate, phase, beatFrames, 0);
    EXPECT_NEAR(found, phase + 8 * 4 * beatFrames, 1e-9);
    // A first kept frame beyond that bar pushes the choice later.
    EXPECT_NEAR(firstStrongDownbeat(samples, rate, phase, beatFrames, phase + 10 * 4 * beatFrames + 1),
                phase + 11 * 4 * beatFrames, 1e-9);
    // Fewer than four bars: the phase itself.
    samples.resize(static_cast<std::size_t>(5 * rate));
    EXPECT_EQ(firstStrongDownbeat(samples, rate, phase, beatFrames, 0), phase);
}

TEST(DownbeatStages, BarCutShortByTheEndDoesNotSetTheReference)
{
    // Steady bars, then a fragment of a bar holding one loud hit: the fragment would be the
    // loudest "bar" and push every whole bar below the threshold.
    const double rate = 22050, bpm = 120;
    const double beatFrames = rate / 256 * 60 / bpm;
    auto samples = testing::drumTrack(bpm, 19.3, rate, 1.0);
    testing::addHit(samples, rate, 19.01, 60, 1.0, 0.2, 0.25);
    const double phase = (1.0 * rate - 512) / 256;
    EXPECT_NEAR(firstStrongDownbeat(samples, rate, phase, beatFrames, 0), phase, 1e-9);
}

TEST(DownbeatStages, KickSnapFollowsTheConsensusOfStrongBeats)
{
    const double rate = 48000, beatSeconds = 0.5; // radius 0.075 s
    // Kicks 2 ms after every beat of a grid through 1.0 s, except the one at the anchor.
    const auto snapWithAnchorKickAt = [&](double anchorKickDelay) {
        std::vector<float> samples(static_cast<std::size_t>(10 * rate), 0.0f);
        for (int k = 0; k < 20; ++k)
            testing::addHit(samples, rate, k * beatSeconds + (k == 2 ? anchorKickDelay : 0.002), 60, 0.8, 0.05, 0.2);
        return snapToKickAttack(samples, rate, 1.0, beatSeconds);
    };
    const double consensus = snapWithAnchorKickAt(0.002);
    EXPECT_NEAR(consensus, 1.002, 0.005); // the steepest rise sits a little before the attack
    // 10 ms late against a consensus of 2 ms: within half the radius, the anchor's own attack.
    EXPECT_NEAR(snapWithAnchorKickAt(0.010) - consensus, 0.008, 0.0005);
    // 60 ms late: too far from the consensus, which wins.
    EXPECT_NEAR(snapWithAnchorKickAt(0.060) - consensus, 0.0, 0.0005);
    // Too few samples, or no beat length: unchanged.
    EXPECT_EQ(snapToKickAttack(std::vector<float>(900, 0.1f), rate, 0.01, beatSeconds), 0.01);
    EXPECT_EQ(snapToKickAttack(std::vector<float>(48000, 0.1f), rate, 0.5, 0.0), 0.5);
}

TEST(DownbeatStages, SteadyGridHasNoSpread)
{
    const double odfRate = 44100.0 / 256;
    const auto odf = pulseEnvelope(odfRate, 120, 40);
    const double period = odfRate * 60 / 120;
    EXPECT_NEAR(gridFit(odf, odfRate, 120, std::fmod(3.0, period)).spread, 0.0, 0.02);
    // Read at 119.5 BPM, 40 s of 120 BPM slip by a third of a beat; the section deviations
    // spread over most of that, beyond the drift limit.
    const double slipping = gridFit(odf, odfRate, 119.5, 3.0).spread;
    EXPECT_GT(slipping, 0.18);
    EXPECT_LT(slipping, 0.34);
    // Under 24 s: spread 0.
    EXPECT_EQ(gridFit(pulseEnvelope(odfRate, 120, 20), odfRate, 120, 3).spread, 0.0);
}

} // namespace
} // namespace brevant
