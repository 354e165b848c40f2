/*
 * Checks the chase decisions on plain values, with no engine or controller. A cue's window is the
 * span of timecode it answers to, the target is the cue and position for a given time, and decide
 * weighs one reading against the engine's situation and returns an action. The policy remembers
 * earlier readings, strikes and its last move, so the order of the steps in a table is part of the
 * test. Nobody carries the actions out: each row states by hand where the engine stands next.
 */
#include <gtest/gtest.h>

#include "Audio/Timecode/Chase/ChasePolicy.h"
#include "Models/Cue/Playlist.h"

namespace brevant {
namespace {

using R = TimecodeRate;
using K = ChaseAction::Kind;

// A lane with a file and a duration above zero are what give a cue a window; the tests below take
// one of them away at a time.
Track cueWithAudio(double tcStart, double duration)
{
    Track t;
    t.timecodeStartSeconds = tcStart;
    t.duration = duration;
    Lane lane;
    lane.url = FileUrl::fromPath("/show/a.wav");
    t.lanes.push_back(lane);
    return t;
}

TEST(ChasePolicy, WindowsCoverOnlyLaneAudioBetweenInAndOutPoints)
{
    auto trimmed = cueWithAudio(100, 60);
    trimmed.startSeconds = 5;
    trimmed.endSeconds = 20;
    auto noOut = cueWithAudio(100, 60);
    noOut.startSeconds = 5;
    noOut.endSeconds = 5; // not above the in-point: the duration ends it
    auto empty = cueWithAudio(100, 60);
    // The lane stays but has no file, so there is nothing to play and no window.
    empty.lanes[0].url.reset();
    auto playlist = cueWithAudio(100, 60);
    playlist.playlist = Playlist{};
    // A playlist with a title rules the window out, even though the cue still has its audio lane.
    playlist.playlist->titles.push_back({});
    auto zero = cueWithAudio(100, 0);

    // In and out points are offsets from the timecode start: 100 + 5 and 100 + 20. Trimming does
    // not shift the cue, so timecode 105 still means position 5.
    EXPECT_EQ(ChasePolicy::window(trimmed), (ChaseWindow{105, 120}));
    EXPECT_EQ(ChasePolicy::window(noOut), (ChaseWindow{105, 160}));
    EXPECT_EQ(ChasePolicy::window(empty), std::nullopt);
    EXPECT_EQ(ChasePolicy::window(playlist), std::nullopt);
    EXPECT_EQ(ChasePolicy::window(zero), std::nullopt);
}

TEST(ChasePolicy, TargetIsTheFirstCueInShowOrderWhoseWindowHoldsTheTime)
{
    const auto first = cueWithAudio(100, 60);
    const auto overlapping = cueWithAudio(130, 60);
    const TrackList tracks{first, overlapping};
    // 140 lies in both windows, 100 to 160 and 130 to 190. The earlier cue in the show wins, at
    // position 140 - 100 = 40.
    EXPECT_EQ(ChasePolicy::target(140, tracks), (ChaseTarget{first.id, 40}));
    EXPECT_EQ(ChasePolicy::target(160, tracks), (ChaseTarget{overlapping.id, 30})); // upper bound excluded
    EXPECT_EQ(ChasePolicy::target(99.9, tracks), std::nullopt);
    EXPECT_EQ(ChasePolicy::target(190, tracks), std::nullopt);
}

// Runs readings through one policy; each step says what the engine does and what must follow.
struct Step {
    double seconds;
    // The engine clock in seconds, which times the grace and the pause between starts. It is
    // independent of the timecode in seconds, so a table can let one run while the other stands.
    double now;
    bool playing;
    bool loaded; // the target cue is loaded
    double enginePos; // engine position on the cue's timeline
    K expected;
    bool isLocate = false;
    // How long ago the reading arrived; it is added to the timecode before the target is looked
    // up.
    double age = 0;
};

// One policy, taken by value, serves all the steps, so strikes and the last move carry over from
// row to row, while the caller's policy is untouched.
void run(const std::vector<Step>& steps, const Track& cue, ChasePolicy policy = {})
{
    const TrackList tracks{cue};
    int index = 0;
    for (const auto& step : steps) {
        const TimecodeReading reading{step.seconds, R::fps25, step.isLocate};
        ChaseSituation situation{step.age, step.enginePos, step.now,
                                 step.loaded ? std::optional<Uuid>(cue.id) : std::nullopt, step.playing};
        const auto action = policy.decide(reading, situation, tracks);
        EXPECT_EQ(action.kind, step.expected) << "step " << index << ": " << action.text();
        ++index;
    }
}

TEST(ChasePolicy, DecisionTables)
{
    const auto cue = cueWithAudio(100, 60); // window 100 .. 160
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // The position wanted is seconds + age - 100, and two frames of tolerance are 0.08 s at 25
    // fps. Timecode 110.04 with the engine at 9.92 is 0.12 s out, a strike, and the third strike
    // in a row seeks. After the seek at clock 11.08 the readings up to 11.20 fall in the grace and
    // do not count; 11.60 is strike one again. In the last case 159.5 + 1.0 = 160.5 is past the
    // window, so nothing is parked.
    const std::vector<Case> cases{
        {"first reading parks, the next running reading starts",
         {{110, 0, false, false, 0, K::park}, {110.04, 0.04, false, true, 10, K::start}}},
        {"standing master parks a playing cue on the third reading",
         {{110, 0, true, true, 10, K::park, true},
          {110, 1, true, true, 10, K::none},
          {110, 2, true, true, 10, K::none},
          {110, 3, true, true, 10, K::park}}},
        {"a locate parks at once",
         {{110, 0, true, true, 10, K::park, true}, {120, 0.04, true, true, 10, K::park, true}}},
        {"outside every window: stop after three while playing, never while stopped",
         {{170, 0, false, false, 0, K::none},
          {170.04, 0.04, false, false, 0, K::none},
          {170.08, 0.08, false, false, 0, K::none},
          {170.12, 0.12, true, true, 10, K::none},
          {170.16, 0.16, true, true, 10, K::none},
          {170.20, 0.20, true, true, 10, K::stop}}},
        {"outside on a locate stops at once", {{170, 0, true, true, 10, K::stop, true}}},
        {"three frames behind: seek on the third, then grace",
         {{110.00, 10, true, true, 0, K::park, true}, // sets lastMove at 10
          {110.04, 11, true, true, 9.92, K::none},
          {110.08, 11.04, true, true, 9.96, K::none},
          {110.12, 11.08, true, true, 10.00, K::seek},
          {110.16, 11.12, true, true, 9.00, K::none},
          {110.20, 11.16, true, true, 9.00, K::none},
          {110.24, 11.20, true, true, 9.00, K::none},
          {110.28, 11.60, true, true, 9.00, K::none}, // grace over: strike one
          {110.32, 11.64, true, true, 9.00, K::none},
          {110.36, 11.68, true, true, 9.00, K::seek}}},
        {"one frame behind stays in step and resets the strikes",
         {{110.00, 10, true, true, 0, K::park, true},
          {110.04, 11, true, true, 9.92, K::none},
          {110.08, 11.04, true, true, 9.96, K::none},
          {110.12, 11.08, true, true, 10.08, K::none},
          {110.16, 11.12, true, true, 10.04, K::none},
          {110.20, 11.16, true, true, 10.04, K::none}}},
        {"a start is not repeated within a second",
         {{110, 0, false, false, 0, K::park},
          {110.04, 0.04, false, true, 10, K::start},
          {110.08, 0.5, false, true, 10, K::none},
          {110.12, 1.04, false, true, 10, K::start}}},
        {"quarter-frame steps count as standing",
         {{110, 0, false, false, 0, K::park},
          {110.008, 0.04, false, true, 10.008, K::none},
          {110.016, 0.08, true, true, 10.016, K::none}}},
        {"a jump of a second is not running once",
         {{110, 0, true, true, 10, K::park, true},
          {112, 1, true, true, 10, K::none},
          {112.04, 1.04, true, true, 10, K::none},
          {112.08, 1.08, true, true, 10, K::none},
          {112.12, 1.12, true, true, 10, K::seek}}},
        {"age moves the target", {{159.5, 0, false, false, 0, K::none, false, 1.0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Uses the default argument, so each case starts with a fresh policy and no strikes from
        // the one before.
        run(c.steps, cue);
    }
}

TEST(ChasePolicy, ResetClearsCountersAndKeepsTuning)
{
    ChasePolicy policy;
    policy.strikes = 2;
    policy.outsideStrikes = 1;
    policy.stillStrikes = 2;
    policy.lastMove = 5;
    policy.pendingStart = ChasePolicy::Pending{Uuid::random(), 5};
    policy.lastReadingSeconds = 3;
    policy.reset();
    EXPECT_EQ(policy.strikes + policy.outsideStrikes + policy.stillStrikes, 0);
    // Minus infinity means no move yet: whatever the clock says, the last move is too long ago to
    // hold back a seek or a start.
    EXPECT_TRUE(std::isinf(policy.lastMove) && policy.lastMove < 0);
    EXPECT_FALSE(policy.pendingStart || policy.lastReadingSeconds);
    EXPECT_EQ(policy.toleranceFrames, 2.0);
    EXPECT_EQ(policy.strikesToSeek, 3);
}

} // namespace
} // namespace brevant
