/*
 * Checks the lane rules of a cue, mostly as tables of inputs and expected results. Most tests call
 * static ShowLanes functions on loose Lane, Track or path values, so they need no running app. The
 * tests for clearing solos and for unreadable files start an AppRig, act through state.lanes() and
 * read the outcome from the show, the undo history or the recorded alerts. In the solo test,
 * resetHistory() has to follow the setup edit, or that edit would be counted as an undo step as
 * well.
 */
#include <cmath>
#include <limits>

#include "App/AppState/ShowLanes.h"
#include "App/AppTestSupport.h"

namespace brevant::testing {
namespace {

// The start trim is settled first and the end trim gets what remains, with 0.05 s of audio kept.
// For a 5 s file, start 10 becomes 5 - 0.05 = 4.95; start 2 with end 4 keeps the 2 and cuts the
// end to 5 - 2 - 0.05 = 2.95. A 0.03 s file cannot keep 0.05 s, so both trims fall to 0.
TEST(AppStateLanes, ClampingTrimsKeepsSomeOfTheFileAndTheStartAtZero)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double duration, trimStart, trimEnd, offset;
        double wantStart, wantEnd, wantOffset;
    };
    // A negative offset may go no lower than minus the start trim: with a trim of 1, -3 is raised
    // to -1 while -0.5 stays. NaN turns into 0 in all three fields.
    const Case cases[] = {
        {0, -2, -3, -9, -2, -3, -9}, // no length: left alone
        {5, 10, 0, 0, 4.95, 0, 0}, // start trim past the end
        {5, 2, 4, 0, 2, 2.95, 0}, // end trim takes what is left
        {0.03, 1, 1, 0, 0, 0, 0}, // shorter than the minimum
        {10, 1, 0, -3, 1, 0, -1}, // first sample before cue time 0
        {10, 1, 0, -0.5, 1, 0, -0.5}, {10, nan, nan, nan, 0, 0, 0}, // not numbers
    };
    for (const Case& c : cases) {
        Lane lane;
        lane.fileDuration = c.duration;
        lane.trimStartSeconds = c.trimStart;
        lane.trimEndSeconds = c.trimEnd;
        lane.offsetSeconds = c.offset;
        ShowLanes::clampLaneTrims(lane);
        // The tolerance absorbs binary rounding in sums such as 5 - 0.05. A NaN left in a field
        // would still fail, because no comparison with NaN holds.
        EXPECT_NEAR(lane.trimStartSeconds, c.wantStart, 1e-12) << c.duration << " " << c.trimStart;
        EXPECT_NEAR(lane.trimEndSeconds, c.wantEnd, 1e-12) << c.duration << " " << c.trimEnd;
        EXPECT_NEAR(lane.offsetSeconds, c.wantOffset, 1e-12) << c.duration << " " << c.offset;
    }
}

TEST(AppStateLanes, TheCueLengthFollowsItsLanes)
{
    struct Case {
        double laneLength, duration, start, end;
        double wantDuration, wantStart, wantEnd;
    };
    // An out point moves out with a longer cue only if it sat at the old end: 60 of 60 becomes 90
    // of 90. The start must leave 0.05 s before the end, so 29.99 drops to 30 - 0.05 = 29.95; in a
    // 0.03 s cue there is no room for that and it drops to 0.
    const Case cases[] = {
        {0, 60, 5, 40, 60, 5, 40}, // no lane audio: unchanged
        {90, 60, 0, 60, 90, 0, 90}, // the out point sat at the end: it follows
        {90, 60, 0, 40, 90, 0, 40}, // an inner out point stays
        {30, 60, 0, 40, 30, 0, 30}, // ... unless the cue became shorter
        {30, 60, 0, 0, 30, 0, 30}, // no out point yet
        {30, 30, 29.99, 30, 30, 29.95, 30}, {0.03, 1, 0.5, 1, 0.03, 0, 0.03},
    };
    for (const Case& c : cases) {
        Track track;
        track.duration = c.duration;
        track.startSeconds = c.start;
        track.endSeconds = c.end;
        // A length of 0 in the table means a track with no lanes at all, not a lane with an empty
        // file.
        if (c.laneLength > 0) {
            Lane lane;
            lane.url = FileUrl::fromPath("/media/a.wav");
            lane.fileDuration = c.laneLength;
            track.lanes.push_back(lane);
        }
        ShowLanes::deriveLaneState(track);
        EXPECT_NEAR(track.duration, c.wantDuration, 1e-12) << c.laneLength;
        EXPECT_NEAR(track.startSeconds, c.wantStart, 1e-12) << c.laneLength;
        EXPECT_NEAR(track.endSeconds, c.wantEnd, 1e-12) << c.laneLength;
    }
}

TEST(AppStateLanes, SoloStateAndClearedAudio)
{
    Track track;
    EXPECT_FALSE(ShowLanes::hasSoloedLane(track));
    Lane hidden;
    hidden.soloed = true;
    // A hidden lane does not count as soloed even with its flag set, so the answer stays false
    // until a visible lane is soloed.
    hidden.hidden = true;
    track.lanes.push_back(hidden);
    EXPECT_FALSE(ShowLanes::hasSoloedLane(track));
    Lane audible;
    audible.soloed = true;
    track.lanes.push_back(audible);
    EXPECT_TRUE(ShowLanes::hasSoloedLane(track));

    Lane lane;
    lane.url = FileUrl::fromPath("/media/a.wav");
    lane.relativePath = "Media/a.wav";
    lane.fileDuration = 12;
    lane.channelCount = 1;
    lane.offsetSeconds = 3;
    lane.trimStartSeconds = 1;
    lane.volume = 0.5;
    lane.muted = true;
    lane.soloed = true;
    lane.hidden = true;
    lane.generated = GeneratedAudio{};
    // Copied before the call, so every field not reset below has to survive: volume and the muted,
    // soloed and hidden flags belong to the lane, not to its audio.
    Lane expected = lane;
    ShowLanes::clearLaneAudio(lane);
    expected.url.reset();
    expected.relativePath.reset();
    expected.fileDuration = 0;
    // A cleared lane goes back to two channels, not to zero.
    expected.channelCount = 2;
    expected.offsetSeconds = 0;
    expected.trimStartSeconds = 0;
    expected.generated.reset();
    EXPECT_EQ(lane, expected);
}

TEST(AppStateLanes, ClearingEverySoloIsOneStep)
{
    AppRig rig;
    AppState& state = rig.start();
    rig.edit(showWithCues({"A", "B", "C"}));
    state.resetHistory();
    // With nothing soloed the call must record no undo step.
    state.lanes().clearAllLaneSolo();
    EXPECT_FALSE(state.canUndo());

    Show soloed = state.show();
    soloed.tracks.update(0, [](Track& t) { t.lanes[0].soloed = true; });
    soloed.tracks.update(2, [](Track& t) { t.lanes[1].soloed = true; });
    rig.edit(soloed);
    state.resetHistory();
    // Holds the shared pointer to the middle cue. Comparing it after the call shows whether that
    // cue was copied, which equal contents alone would not reveal.
    const auto untouched = state.show().tracks.shared(1);
    state.lanes().clearAllLaneSolo();
    EXPECT_EQ(state.undoDepth(), 1u);
    for (const auto& track : state.show().tracks)
        EXPECT_FALSE(ShowLanes::hasSoloedLane(track));
    EXPECT_EQ(state.show().tracks.shared(1), untouched) << "cues without a solo stay shared";
}

TEST(AppStateLanes, NameWordsAreRunsOfLetters)
{
    // Words come out in lower case, including non-ASCII letters, with digits and punctuation as
    // separators. The folder and the last extension are dropped, so "final" stays although it
    // follows a dot, and a name of digits alone gives no words.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"/m/Bass_DI 02.wav", {"bass", "di"}},
        {"/m/Über-Chor.final.aiff", {"über", "chor", "final"}},
        {"/m/123.wav", {}},
        {"/m/Keys", {"keys"}},
    };
    for (const auto& [path, words] : cases)
        EXPECT_EQ(ShowLanes::nameWords(path), words) << path;
}

TEST(AppStateLanes, UnreadableFilesAreReportedInOneAlert)
{
    AppRig rig;
    AppState& state = rig.start();
    state.lanes().reportUnreadable({});
    EXPECT_TRUE(rig.prompter.alerts.empty());
    // Queues one answer for each of the two alerts expected below; the empty list before it raised
    // none.
    rig.prompter.alertAnswers = {0, 0};
    state.lanes().reportUnreadable({"a.wav"});
    state.lanes().reportUnreadable({"a.wav", "b.mp3"});
    ASSERT_EQ(rig.prompter.alerts.size(), 2u);
    EXPECT_EQ(rig.prompter.alerts[0],
              (Prompter::Alert{"File not added",
                               "Could not read audio from:\na.wav\n\nThe file may be empty, corrupted, or in an "
                               "unsupported format.",
                               {"OK"}}));
    EXPECT_EQ(rig.prompter.alerts[1].title, "Files not added");
    EXPECT_EQ(rig.prompter.alerts[1].message,
              "Could not read audio from:\na.wav\nb.mp3\n\nThe file may be empty, corrupted, or in an unsupported "
              "format.");
}

} // namespace
} // namespace brevant::testing
