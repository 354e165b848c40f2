/*
 * Checks how a lane's player gain comes about. The first test takes the pure functions for curves,
 * clamping and ducking steps; the others load a cue into an engine and read the gains from
 * laneVolumes or from the player nodes. A gain combines the levels of cue and lane with their
 * fades or automation and is divided by M, so the highest level plays at 1. Edits to the track are
 * followed by load, or by setLanes for the lanes alone.
 */
#include <cmath>
#include <limits>

#include "Audio/Engine/EngineTestSupport.h"
#include "Models/Common/Constraint.h"

namespace brevant {
namespace {

using namespace VolumeEnvelope;
using testing::EngineRig;
using testing::Media;

constexpr double M = Constraint::maxTrackAmplitude;

TEST(VolumeEnvelopeMath, CurvesClampsAndSteps)
{
    EXPECT_EQ(fadeCurve(0), 0);
    EXPECT_EQ(fadeCurve(-1), 0);
    // NaN fails every ordered comparison, so a plain range check could let it through; it has to
    // come out as silence.
    EXPECT_EQ(fadeCurve(std::nan("")), 0);
    EXPECT_EQ(fadeCurve(1), 1);
    // Halfway stands for -30 dB, a gain of about 0.032, while the very start is true silence.
    EXPECT_NEAR(fadeCurve(0.5), std::pow(10.0, -30.0 / 20), 1e-12);
    EXPECT_EQ(automationGain(-60), 0);
    EXPECT_NEAR(automationGain(-6), std::pow(10.0, -6.0 / 20), 1e-12);
    EXPECT_EQ(clampLevel(std::nan("")), 0);
    EXPECT_EQ(clampLevel(-1), 0);
    EXPECT_EQ(clampLevel(9), M);
    EXPECT_EQ(playerGain(std::numeric_limits<double>::infinity()), 0.0f);
    EXPECT_EQ(playerGain(std::nan("")), 0.0f);
    // Halfway through the tail the gain is the square root of one half, as in an equal-power fade.
    // A tail of no length gives 0 instead of a division by zero.
    EXPECT_NEAR(tailGain(1, 2), 0.70710677f, 1e-6);
    EXPECT_EQ(tailGain(2, 2), 0.0f);
    EXPECT_EQ(tailGain(0.5, 0), 0.0f);
    // A 6 dB reduction over 2 s moves 3 dB per second each way; no parameters: one step.
    const DuckParams params{6, 2, 2};
    EXPECT_NEAR(duckStep(0, -6, 1, params), -3, 1e-12);
    EXPECT_NEAR(duckStep(-6, 0, 1, params), -3, 1e-12);
    EXPECT_EQ(duckStep(0, -6, 1.0 / 30, std::nullopt), -6);
    // With no time elapsed the level stays where it is, even without parameters.
    EXPECT_EQ(duckStep(-2, -6, 0, std::nullopt), -2);
}

// A loaded cue with lanes whose player gains are read back.
struct Loaded {
    EngineRig rig;
    Media media;
    Track track;

    explicit Loaded(int lanes = 1, double seconds = 4)
    {
        std::vector<std::optional<FileUrl>> files;
        for (int i = 0; i < lanes; ++i)
            files.push_back(media.constant("lane" + std::to_string(i) + ".wav", seconds));
        track = testing::cueWith(files, seconds);
    }
    void load() { rig.engine->load(track); }
    std::vector<float> gains(double t) { return rig.engine->laneVolumes(t, std::nullopt); }
};

TEST(VolumeEnvelope, CueFadesAndAutomationShapeTheCue)
{
    Loaded cue;
    cue.track.startSeconds = 0.5;
    cue.track.fade = {2, 0};
    cue.load();
    const auto& engine = *cue.rig.engine;
    // The fade counts from the cue's start at 0.5 s, not from the top of the file: silent at 0.5,
    // halfway at 1.5 and full at 2.5.
    EXPECT_EQ(engine.cueShape(0.5), 0.0f);
    EXPECT_NEAR(engine.cueShape(1.5), std::pow(10.0, -30.0 / 20), 1e-6);
    EXPECT_EQ(engine.cueShape(2.5), 1.0f);
    EXPECT_NEAR(cue.gains(1.5)[0], std::pow(10.0, -30.0 / 20) / M, 1e-6);

    // The points are given out of order and still read by time. Before the first point its value
    // holds, so 0.5 s gets the -6 dB of 1 s; after the last one, 3.5 s gets the -60 dB of 3 s.
    cue.rig.engine->setAutomation(true,
                                  {AutomationPoint{Uuid::random(), 3, -60}, AutomationPoint{Uuid::random(), 1, -6}});
    EXPECT_NEAR(engine.cueShape(0.5), std::pow(10.0, -6.0 / 20), 1e-6); // the fade no longer applies
    EXPECT_EQ(engine.cueShape(3.5), 0.0f); // -60 dB is silence
}

struct LevelCase {
    double cue;
    double lane;
    float player;
};

TEST(VolumeEnvelope, LevelsAreClampedAndDividedByTheHighestLevel)
{
    // The product is clamped as well as its factors: 3 x 3 = 9 exceeds M and plays at 1.0, while 2
    // x 2 = 4 stays below it. A negative or NaN lane is silent, and an infinite cue level counts
    // as the highest.
    const LevelCase cases[] = {
        {2.0, 2.0, static_cast<float>(4 / M)},
        {3.0, 3.0, 1.0f},
        {1.0, -1.0, 0.0f},
        {1.0, std::nan(""), 0.0f},
        {std::numeric_limits<double>::infinity(), 1.0, static_cast<float>(1.0)},
    };
    for (const auto& c : cases) {
        Loaded cue;
        cue.track.volume = c.cue;
        cue.track.lanes[0].volume = c.lane;
        cue.load();
        const float gain = cue.gains(1)[0];
        EXPECT_NEAR(gain, c.player, 1e-6) << c.cue << " x " << c.lane;
        // The same figure is read from the node, to show that the computed gain reached the
        // player.
        EXPECT_NEAR(cue.rig.engine->scheduler().activeLaneNodes()[0]->volume(), c.player, 1e-6);
    }
}

TEST(VolumeEnvelope, AudibilityClickAndGuideLanes)
{
    Loaded cue(4);
    auto& lanes = cue.track.lanes;
    cue.track.volume = 0.5;
    cue.track.liveClickEnabled = false;
    cue.rig.engine->setClickSlotIndex(0);
    cue.rig.engine->setGuideSlotIndex(1);
    lanes[0].soloed = true; // the click lane, switched off: silent even when soloed
    lanes[2].soloed = true;
    lanes[3].soloed = true;
    lanes[3].hidden = true;
    cue.load();
    auto gains = cue.gains(1);
    EXPECT_EQ(gains[0], 0.0f);
    EXPECT_EQ(gains[1], 0.0f); // not soloed
    // The cue's 0.5 times the lane's 1. The click and guide lanes below leave out the cue's
    // factor.
    EXPECT_NEAR(gains[2], 0.5 / M, 1e-6);
    EXPECT_EQ(gains[3], 0.0f); // hidden

    lanes[1].soloed = true;
    cue.track.liveClickEnabled = true;
    cue.load();
    gains = cue.gains(1);
    EXPECT_NEAR(gains[0], 1 / M, 1e-6) << "the click keeps its own level";
    EXPECT_NEAR(gains[1], 1 / M, 1e-6) << "the guide keeps its own level";

    lanes[3].muted = true;
    lanes[3].hidden = false;
    cue.rig.engine->setLanes(lanes);
    // The audition takes the place of the solos: the click and the third lane are still soloed but
    // fall silent.
    cue.rig.engine->setAuditionSoloLaneIDs({lanes[3].id});
    gains = cue.gains(1);
    EXPECT_EQ(gains[0], 0.0f);
    EXPECT_EQ(gains[2], 0.0f);
    EXPECT_NEAR(gains[3], 0.5 / M, 1e-6) << "an audition overrides mute";
}

TEST(VolumeEnvelope, LaneFadesFollowTheLaneSpan)
{
    Loaded cue(1, 12);
    auto& lane = cue.track.lanes[0];
    lane.offsetSeconds = 8;
    lane.trimStartSeconds = 2;
    lane.fade.fadeInSeconds = 1;
    cue.track.duration = 20;
    cue.load();
    // The lane sounds from 10 s, its offset of 8 plus the 2 s trimmed away, and the 1 s fade runs
    // from there: halfway at 10.5 and full at 11.
    EXPECT_EQ(cue.gains(9.5)[0], 0.0f);
    EXPECT_NEAR(cue.gains(10.5)[0], std::pow(10.0, -30.0 / 20) / M, 1e-6);
    EXPECT_NEAR(cue.gains(11)[0], 1 / M, 1e-6);
}

TEST(VolumeEnvelope, EditedLaneVolumesReachThePlayersAtOnce)
{
    Loaded cue(2);
    cue.load();
    auto lanes = cue.track.lanes;
    lanes[1].volume = 0.25;
    // No load and no tick comes between the edit and the readings below.
    cue.rig.engine->setLanes(lanes);
    const auto nodes = cue.rig.engine->scheduler().activeLaneNodes();
    EXPECT_NEAR(nodes[0]->volume(), 1 / M, 1e-6);
    EXPECT_NEAR(nodes[1]->volume(), 0.25 / M, 1e-6);
}

} // namespace
} // namespace brevant
