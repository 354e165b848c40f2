/*
 * Checks how a playing cue hands over to the next one, on an engine whose clock and output the
 * test moves by hand. Loading another cue during playback turns the outgoing one into a tail,
 * which keeps its nodes and scheduler and fades while the new cue plays at full level. The tests
 * follow the tail through its normal end, an early end of its file, a panic and a second
 * crossfade. They also check that the incoming cue keeps its own triggers, stop fade and end in
 * the meantime.
 */
#include <algorithm>

#include "Audio/Engine/EngineTestSupport.h"
#include "Models/Common/Constraint.h"
#include "Platform/Core/Environment.h"

namespace brevant {
namespace {

using testing::EngineRig;
using testing::Media;

// Node volumes are fractions of the highest track amplitude, so a lane at gain 1 is expected to
// read 1 / M.
constexpr double M = Constraint::maxTrackAmplitude;

// Two cues of constant level, 0.5 and 0.25, so the captured output tells which of them sounds and
// at what gain. The second lane of each is empty and can serve as the click lane.
struct TwoCues {
    EngineRig rig;
    Media media;
    Track first;
    Track second;

    TwoCues(double firstSeconds = 4, double secondSeconds = 4)
    {
        first = testing::cueWith({media.constant("first.wav", firstSeconds, 0.5f), std::nullopt}, firstSeconds);
        first.name = "First";
        second = testing::cueWith({media.constant("second.wav", secondSeconds, 0.25f), std::nullopt}, secondSeconds);
        second.name = "Second";
        second.crossfadeEnabled = true;
        second.crossfadeInSeconds = 2;
    }
    PlaybackEngine& engine() { return *rig.engine; }
};

TEST(CrossfadeTail, OutgoingCueFadesOverTheCrossfadeAndIsThenReleased)
{
    TwoCues cues;
    // Slots count from 0, so this is the empty second lane, which the log text below calls lane 2.
    cues.engine().setClickSlotIndex(1);
    cues.engine().load(cues.first);
    cues.rig.play();
    cues.rig.advance(0.5);
    cues.engine().setAutoPlayOnNextLoad(true);
    ::testing::internal::CaptureStderr();
    cues.engine().load(cues.second);
    const auto debugText = ::testing::internal::GetCapturedStderr();
    if (isAutomatedRun()) {
        EXPECT_NE(debugText.find("DEV engine: crossfade begin: 2 lane(s) over 2s, lane(s) 2 cut\n"), std::string::npos)
            << debugText;
    }
    ASSERT_NE(cues.engine().tail(), nullptr);
    EXPECT_TRUE(cues.engine().isPlaying());
    EXPECT_EQ(cues.engine().tail()->nodes[1]->volume(), 0.0f) << "the outgoing click lane is cut";
    // The node is held here because the tail that lists it is gone by the time its mixer input is
    // checked.
    const auto outgoing = cues.engine().tail()->nodes[0];
    EXPECT_NEAR(cues.engine().tail()->startVolumes[0], 1 / M, 1e-6);
    // Halfway through the 2 s crossfade the outgoing gain is 0.7071, not 0.5.
    cues.rig.advance(1.0);
    ASSERT_NE(cues.engine().tail(), nullptr);
    EXPECT_NEAR(outgoing->volume(), 0.70710677 / M, 0.02 / M);
    // Both cues sound: 0.5 x 0.707 + 0.25.
    EXPECT_NEAR(cues.rig.captured(0).back(), 0.5f * 0.707f + 0.25f, 0.02f);
    // 1.0 + 1.05 = 2.05 s, just past the 2 s crossfade, so only the incoming 0.25 is left.
    cues.rig.advance(1.05);
    EXPECT_EQ(cues.engine().tail(), nullptr);
    EXPECT_NEAR(cues.rig.captured(0).back(), 0.25f, 0.01f);
    EXPECT_FALSE(cues.engine().laneInput(outgoing)) << "its mixer input is free again";
}

TEST(CrossfadeTail, OnlyAPlayingCueWithAnotherCueCrossfades)
{
    // The same cue again never fades into itself; an explicit length still does.
    TwoCues cues;
    // This cue has its own crossfade enabled, so a missing tail can only come from loading the
    // same cue again.
    cues.engine().load(cues.second);
    cues.rig.play();
    cues.rig.advance(0.2);
    cues.engine().load(cues.second);
    EXPECT_EQ(cues.engine().tail(), nullptr);
    cues.rig.play();
    cues.rig.advance(0.2);
    cues.engine().setCrossfadeNextLoad(1);
    cues.engine().load(cues.second);
    EXPECT_NE(cues.engine().tail(), nullptr);
    EXPECT_TRUE(cues.engine().crossfadeIncoming());

    // Stopped, or while chasing: a plain load.
    TwoCues stopped;
    stopped.engine().load(stopped.first);
    // The first cue was loaded but never played, so there is nothing to fade out.
    stopped.engine().load(stopped.second);
    EXPECT_EQ(stopped.engine().tail(), nullptr);
}

TEST(CrossfadeTail, ATailWhoseCueRunsOutEndsEarly)
{
    TwoCues cues(1.0);
    // The crossfade would last 3 s, but the first cue has only 0.5 s left when it begins; the 0.7
    // s that follow run past its end.
    cues.second.crossfadeInSeconds = 3;
    cues.engine().load(cues.first);
    cues.rig.play();
    cues.rig.advance(0.5);
    cues.engine().load(cues.second);
    ASSERT_NE(cues.engine().tail(), nullptr);
    cues.rig.advance(0.7);
    EXPECT_EQ(cues.engine().tail(), nullptr);
}

TEST(CrossfadeTail, PanicEndsTailAndIncomingCue)
{
    TwoCues cues;
    cues.engine().load(cues.first);
    cues.rig.play();
    cues.rig.advance(0.3);
    cues.engine().setAutoPlayOnNextLoad(true);
    cues.engine().load(cues.second);
    cues.rig.advance(0.2);
    ASSERT_NE(cues.engine().tail(), nullptr);
    // A crossfade length left waiting for the next load must be dropped by the panic too, hence
    // the 0 expected below.
    cues.engine().setCrossfadeNextLoad(2);
    cues.engine().panic();
    EXPECT_EQ(cues.engine().tail(), nullptr);
    EXPECT_FALSE(cues.engine().isPlaying());
    EXPECT_EQ(cues.engine().crossfadeNextLoad(), 0);
    const auto from = cues.rig.mainOutput().capturedFrames();
    cues.rig.mainOutput().renderCycles(3);
    // The first 240 frames, one device cycle, are left out; the other two cycles must be exactly
    // silent.
    EXPECT_EQ(testing::peak(cues.rig.captured(0, from + 240)), 0.0f);
}

TEST(CrossfadeTail, ASecondCrossfadeCutsTheFirstTail)
{
    TwoCues cues;
    Track third = cues.second;
    // With the copied id the third cue would count as the same cue and load without a crossfade.
    third.id = Uuid::random();
    cues.engine().load(cues.first);
    cues.rig.play();
    cues.rig.advance(0.3);
    cues.engine().setAutoPlayOnNextLoad(true);
    cues.engine().load(cues.second);
    // A copy, since the tail it comes from is replaced by the next load.
    const auto firstTailNodes = cues.engine().tail()->nodes;
    cues.rig.advance(0.3);
    cues.engine().setAutoPlayOnNextLoad(true);
    cues.engine().load(third);
    ASSERT_NE(cues.engine().tail(), nullptr);
    EXPECT_NE(cues.engine().tail()->nodes, firstTailNodes);
    // The first tail was cut at once and its scheduler now plays the third cue.
    EXPECT_EQ(cues.engine().scheduler().activeLaneNodes(), firstTailNodes);
    EXPECT_TRUE(cues.engine().isPlaying());
}

// A tail made by an earlier tick must not hold up the incoming cue: its triggers, its stop fade
// and its end still happen while the outgoing cue fades.
TEST(CrossfadeTail, TheIncomingCueKeepsTickingWhileTheTailFades)
{
    TwoCues cues(1.0, 1.0);
    cues.second.crossfadeInSeconds = 0.5;
    cues.second.crossfadeEnabled = false;
    MidiTrigger early;
    early.timeSeconds = 0.1;
    cues.second.midiTriggers = {early};
    int crossfadePoints = 0;
    int triggers = 0;
    int ends = 0;
    // The first cue lasts 1 s, so its crossfade point lies at 1.0 - 0.8 = 0.2 s.
    cues.engine().setNextCrossfadeSeconds(0.8);
    QObject::connect(&cues.engine(), &PlaybackEngine::midiTriggerFired, [&](const MidiTrigger&) { ++triggers; });
    QObject::connect(&cues.engine(), &PlaybackEngine::reachedEnd, [&] { ++ends; });
    // The first offer is accepted by loading the next cue inside the callback and returning true.
    // Later offers return false, which leaves the incoming cue playing to its own end.
    cues.engine().setCrossfadeTakeOver([&](double seconds) {
        ++crossfadePoints;
        if (crossfadePoints > 1)
            return false;
        cues.engine().setCrossfadeNextLoad(seconds);
        cues.engine().setAutoPlayOnNextLoad(true);
        cues.engine().load(cues.second);
        return true;
    });
    cues.engine().load(cues.first);
    cues.rig.play();
    cues.rig.advance(0.3);
    ASSERT_EQ(crossfadePoints, 1);
    ASSERT_NE(cues.engine().tail(), nullptr);
    cues.rig.advance(0.3);
    EXPECT_NE(cues.engine().tail(), nullptr) << "the tail still fades";
    EXPECT_EQ(triggers, 1);
    // The crossfade point (0.8 s before the first cue's end) came at 0.2 s.
    EXPECT_NEAR(cues.engine().currentTime(), 0.4, 0.05);
    // The incoming cue (1 s) ends while its own crossfade point keeps being offered.
    cues.rig.advance(0.8);
    // The incoming cue reaches its own point at 0.2 s, and a refused offer is repeated, so the
    // count climbs past 2.
    EXPECT_GT(crossfadePoints, 2);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(cues.engine().isPlaying());
}

TEST(CrossfadeTail, StopFadeOfTheIncomingCueRunsDuringTheTail)
{
    TwoCues cues;
    // Long enough for the tail to outlast the test: only 0.8 s of the 3 s pass before the last
    // check.
    cues.second.crossfadeInSeconds = 3;
    cues.engine().load(cues.first);
    cues.rig.play();
    cues.rig.advance(0.2);
    cues.engine().setAutoPlayOnNextLoad(true);
    cues.engine().load(cues.second);
    cues.rig.advance(0.2);
    int done = 0;
    cues.engine().fadeOutAndStop(0.5, [&] { ++done; });
    cues.rig.advance(0.6);
    EXPECT_EQ(done, 1);
    // Playing refers to the incoming cue alone; the tail goes on fading after that cue has
    // stopped.
    EXPECT_FALSE(cues.engine().isPlaying());
    EXPECT_NE(cues.engine().tail(), nullptr);
}

} // namespace
} // namespace brevant
