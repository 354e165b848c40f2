#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

#include "Audio/Analysis/BackgroundJob.h"
#include "Audio/Analysis/TempoAnalyzer.h"
#include "Audio/Analysis/TestSignals.h"

namespace brevant {
namespace {

double offGridBy(double time, double origin, double step)
{
    const double r = std::fmod(time - origin, step);
    const double a = r < 0 ? r + step : r;
    return std::min(a, step - a);
}

double octaveErrorOf(double estimate, double truth)
{
    return std::min({std::abs(estimate - truth), std::abs(estimate - 2 * truth), std::abs(estimate - truth / 2)});
}

class TempoDetection : public ::testing::Test {
protected:
    std::filesystem::path file(const std::string& name) const
    {
        return std::filesystem::path(dir.path().toStdString()) / name;
    }
    QTemporaryDir dir;
};

// The same files through aubio: ours must be within 0.5 BPM and never further off than aubio.
// Errors forgive one octave on both sides (see TempoAnalyzerTest: the prior folds 70 and 174).
TEST_F(TempoDetection, NoWorseThanAubioOnClickAndDrumTracks)
{
    ASSERT_TRUE(dir.isValid());
    for (const double bpm : {70.0, 90.0, 128.0, 174.0}) {
        for (const bool drums : {false, true}) {
            const auto samples =
                drums ? testing::drumTrack(bpm, 20, 44100, 0.37) : testing::clickTrack(bpm, 20, 44100, 0.37);
            const auto path = file((drums ? "drums" : "click") + std::to_string(int(bpm)) + ".wav");
            testing::writeWav(path, {samples, samples}, 44100);
            const auto ours = TempoAnalyzer::detectNow(path, std::nullopt);
            ASSERT_TRUE(ours) << path;
            int status = 0;
            const std::string aubioOut =
                testing::run("aubio tempo -i " + testing::quoted(path) + " 2>/dev/null", &status);
            ASSERT_EQ(status, 0) << "aubio tempo (aubio-tools) is needed";
            const auto line = aubioOut.rfind("bpm");
            ASSERT_NE(line, std::string::npos) << aubioOut;
            const double theirs = std::strtod(aubioOut.substr(aubioOut.rfind('\n', line - 2) + 1).c_str(), nullptr);
            EXPECT_LE(octaveErrorOf(ours->bpm, bpm), 0.5) << path << " ours " << ours->bpm;
            EXPECT_LE(octaveErrorOf(ours->bpm, bpm), octaveErrorOf(theirs, bpm) + 1e-9)
                << path << " ours " << ours->bpm << " aubio " << theirs;
        }
    }
}

TEST_F(TempoDetection, RangeCutsTheFileAndCountsTheAnchorInFileTime)
{
    const auto samples = testing::drumTrack(120, 40, 44100, 0.25);
    const auto path = file("drums.wav");
    testing::writeWav(path, {samples}, 44100);
    const auto whole = TempoAnalyzer::detectNow(path, std::nullopt);
    const auto part = TempoAnalyzer::detectNow(path, TempoAnalyzer::Range{15.1, 38});
    ASSERT_TRUE(whole && part);
    EXPECT_DOUBLE_EQ(part->bpm, 120.0);
    EXPECT_GE(part->anchorSeconds, 15.1);
    EXPECT_LT(offGridBy(part->anchorSeconds, 0.25, 2.0), 0.012);
    // A range beyond the end leaves only the last sample: too short.
    EXPECT_FALSE(TempoAnalyzer::detectNow(path, TempoAnalyzer::Range{100, 120}));
    // Unreadable files give nothing.
    EXPECT_FALSE(TempoAnalyzer::detectNow(file("missing.wav"), std::nullopt));
}

TEST_F(TempoDetection, LanesAreMixedOnTheCueTimelineAtTheHighestRate)
{
    // Lane A at 44.1 kHz: its drums have their first downbeat at file time 1.37 s; it is placed
    // at offset 2 s with 1 s trimmed, so the audio starts at cue time 3 s: downbeat at 3.37 s.
    const auto a = testing::drumTrack(120, 24, 44100, 1.37);
    testing::writeWav(file("a.wav"), {a}, 44100);
    // Lane B at 48 kHz: the same drums from cue time 0 at offset −1 s (moved to 0, not cut):
    // their downbeat at 1.37 s, one bar before lane A's.
    const auto b = testing::drumTrack(120, 20, 48000, 1.37);
    testing::writeWav(file("b.wav"), {b}, 48000);
    const std::vector<TempoAnalyzer::LaneSource> lanes = {
        {file("a.wav"), 2.0, 1.0, 0.0},
        {file("b.wav"), -1.0, 0.0, 0.0},
    };
    const auto estimate = TempoAnalyzer::detectNow(lanes, std::nullopt);
    ASSERT_TRUE(estimate);
    EXPECT_DOUBLE_EQ(estimate->bpm, 120.0);
    EXPECT_LT(offGridBy(estimate->anchorSeconds, 3.37, 2.0), 0.012) << estimate->anchorSeconds;
    // Lane A alone pins the placement: the drums start at cue time 3.37 s.
    const auto alone = TempoAnalyzer::detectNow(std::vector<TempoAnalyzer::LaneSource>{lanes[0]}, std::nullopt);
    ASSERT_TRUE(alone);
    EXPECT_LT(offGridBy(alone->anchorSeconds, 3.37, 2.0), 0.012) << alone->anchorSeconds;
    EXPECT_FALSE(TempoAnalyzer::detectNow(std::vector<TempoAnalyzer::LaneSource>{}, std::nullopt));
    EXPECT_FALSE(
        TempoAnalyzer::detectNow(std::vector<TempoAnalyzer::LaneSource>{{file("none.wav"), 0, 0, 0}}, std::nullopt));
}

TEST_F(TempoDetection, BackgroundDetectionGivesTheSameResult)
{
    const auto path = file("click.wav");
    testing::writeWav(path, {testing::clickTrack(128, 12, 48000, 0.1)}, 48000);
    auto future = TempoAnalyzer::detect(path, std::nullopt);
    future.waitForFinished();
    EXPECT_EQ(future.result(), TempoAnalyzer::detectNow(path, std::nullopt));
}

// Document numbers never size the work: lanes placed far along the timeline are refused
// unless a range picks out the audio, and then cost only what the range holds.
TEST_F(TempoDetection, FarOffLanesCostOnlyTheAudioTheyHold)
{
    testing::writeWav(file("d.wav"), {testing::drumTrack(120, 12, 48000, 0.5)}, 48000);
    using Lanes = std::vector<TempoAnalyzer::LaneSource>;
    const auto own = TempoAnalyzer::detectNow(file("d.wav"), std::nullopt);
    ASSERT_TRUE(own);
    for (const double offset : {3e4, 1e6, 1e12, 1e300}) {
        EXPECT_FALSE(TempoAnalyzer::detectNow(Lanes{{file("d.wav"), offset, 0, 0}}, std::nullopt)) << offset;
        EXPECT_FALSE(
            TempoAnalyzer::detectNow(Lanes{{file("d.wav"), 0, 0, 0}, {file("d.wav"), offset, 0, 0}}, std::nullopt))
            << offset;
    }
    // A range around the far lane analyses just its audio, in cue time.
    const auto far = TempoAnalyzer::detectNow(Lanes{{file("d.wav"), 0, 0, 0}, {file("d.wav"), 1e6, 0, 0}},
                                              TempoAnalyzer::Range{1e6, 1e6 + 12});
    ASSERT_TRUE(far);
    EXPECT_EQ(far->bpm, own->bpm);
    EXPECT_NEAR(far->anchorSeconds, 1e6 + own->anchorSeconds, 1e-6);
    EXPECT_FALSE(
        TempoAnalyzer::detectNow(Lanes{{file("d.wav"), 1e300, 0, 0}}, TempoAnalyzer::Range{1e300, 1e300 + 12}));
    // A range over the near lane leaves the far one out of the work.
    EXPECT_EQ(TempoAnalyzer::detectNow(Lanes{{file("d.wav"), 0, 0, 0}, {file("d.wav"), 1e6, 0, 0}},
                                       TempoAnalyzer::Range{0, 12}),
              own);
}

// An exception inside a background job (here: memory a hostile document asked for) is caught at
// the job's edge and gives an empty result, never an aborted process.
TEST(BackgroundJob, AFailedJobGivesAnEmptyResult)
{
    auto none = runInBackground([]() -> std::optional<TempoEstimate> { throw std::bad_alloc(); });
    auto empty = runInBackground([]() -> std::vector<float> { throw std::runtime_error("unreadable"); });
    auto fine = runInBackground([] { return std::optional<int>(3); });
    EXPECT_EQ(none.result(), std::nullopt);
    EXPECT_TRUE(empty.result().empty());
    EXPECT_EQ(fine.result(), 3);
}

} // namespace
} // namespace brevant
