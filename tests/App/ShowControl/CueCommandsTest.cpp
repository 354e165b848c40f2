// The cue commands on a real application state and engine (offline device).
#include <gtest/gtest.h>

#include "App/ShowControl/ShowControlTestSupport.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {
namespace {

using testing::ShowRig;
using K = ShowCommands;

// One command, three outcomes, decided by whether the engine plays and whether the loaded cue is
// the selected one.
TEST(CueCommands, GoPlaysTheSelectionOrActsOnWhatPlays)
{
    ShowRig r;
    const auto ids = r.addCues({"A", "B"});
    Loop loop;
    loop.startSeconds = 0;
    loop.endSeconds = 5;
    // The loop covers 0 to 5 s, so starting at 3 s and advancing 0.1 s leaves the position near
    // 3.1 s, still inside the loop when the second GO arrives.
    r.editTrack(ids[0], [&](Track& t) { t.loops = {loop}; });

    // Stopped: plays the selected cue without reloading it when it is the loaded one.
    r.state().selection().setSelectedTrackID(ids[0]);
    r.engine().seek(3);
    K::go(r.state(), r.engine(), r.waveform);
    EXPECT_TRUE(r.engine().isPlaying());
    EXPECT_NEAR(r.engine().currentTime(), 3, 1e-9) << "reloading would have put it back to its start";
    r.rig().advance(0.1);

    // Playing: GO only asks the loop to end; the cue stays.
    K::go(r.state(), r.engine(), r.waveform);
    EXPECT_TRUE(r.engine().loopExiting());
    EXPECT_EQ(r.engine().currentCueID(), ids[0]);
    EXPECT_EQ(r.state().selection().selectedTrackID(), ids[0]);

    // Stopped with another cue loaded: the selection is loaded, then played.
    r.engine().stop();
    // Loading straight into the engine leaves the selection on the first cue, so the two now
    // disagree and GO has to settle it in favour of the selection.
    r.engine().load(r.track(ids[1]));
    K::go(r.state(), r.engine(), r.waveform);
    EXPECT_EQ(r.engine().currentCueID(), ids[0]);
    EXPECT_TRUE(r.engine().isPlaying());
}

// In a playlist, GO while playing changes the title within the same cue, unlike the looping cue
// above, where it only ends the loop.
TEST(CueCommands, GoInAPlayingPlaylistMovesToItsNextTitle)
{
    ShowRig r;
    const auto set = r.addPlaylist({"T1", "T2", "T3"});
    r.playCue(set);
    ASSERT_TRUE(r.engine().playlistTitle());
    EXPECT_EQ(r.engine().playlistTitle()->name, "T1");
    K::go(r.state(), r.engine(), r.waveform);
    ASSERT_TRUE(r.engine().playlistTitle());
    EXPECT_EQ(r.engine().playlistTitle()->name, "T2");
}

// A strip selection turns GO into an audition of that range, soloing the marked lanes. Clearing it
// must remove both the loop and the solo set on the next GO.
TEST(CueCommands, GoWithASelectionAuditionsItAndWithoutClearsIt)
{
    ShowRig r;
    const auto ids = r.addCues({"A"});
    r.state().selection().setSelectedTrackID(ids[0]);
    Uuid lane = r.track(ids[0]).lanes.front().id;
    // Dragged from right to left: the earlier end is where playback starts.
    r.waveform.setSelection(WaveformController::Strip::waveform, 6, 4);
    r.waveform.setMarkedLaneIDs({lane});
    K::go(r.state(), r.engine(), r.waveform);
    ASSERT_TRUE(r.engine().auditionLoop());
    EXPECT_DOUBLE_EQ(r.engine().auditionLoop()->startSeconds, 4);
    EXPECT_DOUBLE_EQ(r.engine().auditionLoop()->endSeconds, 6);
    EXPECT_EQ(r.engine().auditionSoloLaneIDs(), std::set<Uuid>{lane});
    EXPECT_NEAR(r.engine().currentTime(), 4, 1e-9);

    r.engine().stop();
    r.waveform.clearSelection();
    // 9 s lies outside the old 4 to 6 range, so a leftover audition loop would show in the
    // position as well.
    r.engine().seek(9);
    K::go(r.state(), r.engine(), r.waveform);
    EXPECT_FALSE(r.engine().auditionLoop());
    EXPECT_TRUE(r.engine().auditionSoloLaneIDs().empty());
    EXPECT_NEAR(r.engine().currentTime(), 9, 1e-9) << "no selection plays from the current position";

    // Ends 0.001 s apart or closer are no selection.
    EXPECT_FALSE((StripSelection{4, 4.0005}.range()));
    // A selection with only one end set has no range either.
    EXPECT_FALSE((StripSelection{4, std::nullopt}.range()));
    EXPECT_TRUE((StripSelection{4, 4.002}.range()));
}

// While the engine is slaved to timecode or to Link, both GO and a direct jump to a cue must leave
// playback and selection alone and post a notice.
TEST(CueCommands, SlavedPlaybackRefusesWithItsNoticeChasingFirst)
{
    struct Case {
        bool chasing, following;
        const char* notice;
    };
    // The first case sets both flags and expects the chasing notice, which fixes the precedence;
    // the other two set one flag each.
    for (const Case c : {Case{true, true, testing::chasingNotice}, Case{true, false, testing::chasingNotice},
                         Case{false, true, testing::followingNotice}}) {
        ShowRig r;
        const auto ids = r.addCues({"A", "B"});
        r.state().selection().setSelectedTrackID(ids[0]);
        r.engine().setChasing(c.chasing);
        r.engine().setFollowingLink(c.following);
        K::go(r.state(), r.engine(), r.waveform);
        // The target is the second cue, so a jump that was only half refused would show as a
        // changed selection.
        K::goToTrack(ids[1], r.state(), r.engine(), true);
        EXPECT_FALSE(r.engine().isPlaying());
        EXPECT_EQ(r.state().selection().selectedTrackID(), ids[0]);
        // Exactly two entries: one notice for each refused command.
        EXPECT_EQ(r.notices, (std::vector<std::string>{c.notice, c.notice}));
    }
}

// The next cue is the preselected one if it still exists, otherwise the first cue after the
// selection that is not skipped. The steps share one show, so skip marks and the setlist carry
// over.
TEST(CueCommands, NextCuePassesOverSkippedCuesAndHonoursThePreselection)
{
    ShowRig r;
    const auto ids = r.addCues({"A", "B", "C", "D"});
    const Uuid a = ids[0], b = ids[1], c = ids[2], d = ids[3];
    const auto nextName = [&]() -> std::string {
        const auto next = K::nextTrack(r.state());
        return next ? next->name : "none";
    };
    r.state().selection().setSelectedTrackID(a);
    r.editTrack(b, [](Track& t) { t.skip = true; });
    // With B skipped, the cue after A is C.
    EXPECT_EQ(nextName(), "C");
    r.editTrack(c, [](Track& t) { t.skip = true; });
    r.editTrack(d, [](Track& t) { t.skip = true; });
    EXPECT_EQ(nextName(), "none");
    K::advance(r.state(), r.engine());
    EXPECT_EQ(r.state().selection().selectedTrackID(), a) << "no next cue: advance does nothing";

    // A preselected cue wins even when skipped, and even outside the active setlist.
    r.state().selection().setPreselectedTrackID(b);
    EXPECT_EQ(nextName(), "B");
    Show show = r.state().show();
    Setlist setlist;
    // The setlist holds only A and C, so B is now both skipped and outside it, yet still wins as
    // the preselection.
    setlist.trackIDs = {a, c};
    show.setlists = {setlist};
    show.activeSetlistID = setlist.id;
    r.state().setShow(show);
    EXPECT_EQ(nextName(), "B");

    // A preselection whose cue was deleted is ignored; the running order decides again.
    r.state().selection().setPreselectedTrackID(Uuid::random());
    r.editTrack(c, [](Track& t) { t.skip = false; });
    EXPECT_EQ(nextName(), "C");

    // Advancing clears the preselection and moves the selection; the cue loads and, when
    // marked autoplay, plays.
    r.state().selection().setPreselectedTrackID(d);
    r.editTrack(d, [](Track& t) { t.autoplay = true; });
    K::advance(r.state(), r.engine());
    EXPECT_FALSE(r.state().selection().preselectedTrackID());
    EXPECT_EQ(r.state().selection().selectedTrackID(), d);
    EXPECT_EQ(r.engine().currentCueID(), d);
    EXPECT_TRUE(r.engine().isPlaying());
}

// In show mode with a cue playing, stepping moves a mark; when stopped, it moves the selection
// itself.
TEST(CueCommands, SteppingSelectsWhenStoppedAndPreselectsWhilePlayingInShowMode)
{
    ShowRig r;
    const auto ids = r.addCues({"A", "B", "C", "D"});
    r.state().setMode(AppMode::show);
    r.playCue(ids[0]);

    // The second step counts from the mark and not from the playing cue: A to B, then B to C.
    K::stepCue(1, r.state(), r.engine());
    K::stepCue(1, r.state(), r.engine());
    EXPECT_EQ(r.state().selection().preselectedTrackID(), ids[2]);
    EXPECT_EQ(r.state().selection().selectedTrackID(), ids[0]) << "stepping never changes the playing cue";
    K::stepCue(-1, r.state(), r.engine());
    EXPECT_EQ(r.state().selection().preselectedTrackID(), ids[1]);
    K::stepCue(-1, r.state(), r.engine());
    EXPECT_FALSE(r.state().selection().preselectedTrackID()) << "stepping back onto the playing cue cancels";

    // Stopped: the selection moves, without wrapping at either end.
    r.engine().stop();
    // A is the first cue, so stepping back stays on it; D, further down, is the last and stays
    // likewise.
    K::stepCue(-1, r.state(), r.engine());
    EXPECT_EQ(r.state().selection().selectedTrackID(), ids[0]);
    K::stepCue(1, r.state(), r.engine());
    EXPECT_EQ(r.state().selection().selectedTrackID(), ids[1]);
    r.state().selection().setSelectedTrackID(ids[3]);
    K::stepCue(1, r.state(), r.engine());
    EXPECT_EQ(r.state().selection().selectedTrackID(), ids[3]);
}

// A selection that is not in the active setlist has no position to step from, so any step lands on
// the first setlist entry.
TEST(CueCommands, ASelectionOutsideTheSetlistStepsToItsFirstCue)
{
    ShowRig r;
    const auto ids = r.addCues({"A", "B", "C"});
    Show show = r.state().show();
    Setlist setlist;
    // The order is C, B, the reverse of the show's, so landing on C proves that the setlist's
    // order counts and not the show's.
    setlist.trackIDs = {ids[2], ids[1]};
    show.setlists = {setlist};
    show.activeSetlistID = setlist.id;
    r.state().setShow(show);
    r.state().selection().setSelectedTrackID(ids[0]);
    // Even a backward step goes to the first entry.
    K::stepCue(-1, r.state(), r.engine());
    EXPECT_EQ(r.state().selection().selectedTrackID(), ids[2]);

    r.state().setMode(AppMode::show);
    r.playCue(ids[0]);
    // The same rule while playing in show mode, except that C is only marked and the playing cue
    // stays selected.
    K::stepCue(1, r.state(), r.engine());
    EXPECT_EQ(r.state().selection().preselectedTrackID(), ids[2]);
    EXPECT_EQ(r.state().selection().selectedTrackID(), ids[0]);
}

// Picking follows the same split as stepping: a mark while a cue plays in show mode, a selection
// when stopped.
TEST(CueCommands, PickingPreselectsWhilePlayingAndSelectsOtherwise)
{
    ShowRig r;
    const auto ids = r.addCues({"A", "B"});
    r.state().setMode(AppMode::show);
    r.playCue(ids[0]);
    K::pickCue(ids[1], r.state(), r.engine());
    EXPECT_EQ(r.state().selection().preselectedTrackID(), ids[1]);
    K::pickCue(ids[1], r.state(), r.engine());
    EXPECT_FALSE(r.state().selection().preselectedTrackID()) << "a second pick cancels";
    // Sets the mark again, because the pick before it cancelled it; otherwise the next pick would
    // have nothing to cancel.
    K::pickCue(ids[1], r.state(), r.engine());
    K::pickCue(ids[0], r.state(), r.engine());
    EXPECT_FALSE(r.state().selection().preselectedTrackID()) << "picking the playing cue cancels";

    r.engine().stop();
    K::pickCue(ids[1], r.state(), r.engine());
    EXPECT_EQ(r.state().selection().selectedTrackID(), ids[1]);
    EXPECT_FALSE(r.state().selection().preselectedTrackID());
}

// Jumping to a cue always begins at its start, whereas GO continues from the current position.
TEST(CueCommands, GoToTrackRestartsResumesOrStartsAnotherCue)
{
    ShowRig r;
    const auto ids = r.addCues({"A", "B"});
    // A start at 2 s tells a return to the cue's start apart from a return to 0 and from the 3 s
    // or so reached by playing for one second.
    r.editTrack(ids[0], [](Track& t) { t.startSeconds = 2; });
    r.playCue(ids[0]);
    r.rig().advance(1.0);

    // The playing cue goes back to its start without reloading.
    K::goToTrack(ids[0], r.state(), r.engine(), true);
    EXPECT_TRUE(r.engine().isPlaying());
    EXPECT_NEAR(r.engine().currentTime(), 2, 0.05);

    // Selected, loaded and stopped: plays from its start.
    r.engine().stopHere();
    // Parked at 7 s, so a plain resume would report 7 and not 2.
    r.engine().seek(7);
    // Playback starts here even with the last argument false.
    K::goToTrack(ids[0], r.state(), r.engine(), false);
    EXPECT_TRUE(r.engine().isPlaying());
    EXPECT_NEAR(r.engine().currentTime(), 2, 1e-9);

    // Another cue: selected, loaded by the selection, and started by itself.
    K::goToTrack(ids[1], r.state(), r.engine(), true);
    EXPECT_EQ(r.state().selection().selectedTrackID(), ids[1]);
    EXPECT_EQ(r.engine().currentCueID(), ids[1]);
    EXPECT_TRUE(r.engine().isPlaying());

    // No such cue: nothing.
    K::goToTrack(Uuid::random(), r.state(), r.engine(), true);
    EXPECT_EQ(r.state().selection().selectedTrackID(), ids[1]);
}

// Walking moves between titles of the selected playlist. In edit mode it changes the current title
// at once; in show mode while playing it only marks one.
TEST(CueCommands, WalkingAPlaylistSkipsWrapsAndPreselectsWhilePlayingInShowMode)
{
    ShowRig r;
    const auto set = r.addPlaylist({"T1", "T2", "T3"});
    // Skipping the middle title leaves T1 and T3, so each walk passes over T2 in either direction.
    r.editTrack(set, [](Track& t) { t.playlist->titles[1].skip = true; });
    r.state().selection().setSelectedTrackID(set);
    const auto titleName = [&] { return r.engine().playlistTitle() ? *r.engine().playlistTitle()->name : "none"; };
    // Selecting the playlist is enough to load its first title; nothing has been played yet.
    ASSERT_EQ(titleName(), "T1");

    // Edit mode: forward from the first passes the skipped second, then wraps.
    EXPECT_TRUE(K::walkPlaylist(1, r.state(), r.engine()));
    EXPECT_EQ(titleName(), "T3");
    EXPECT_TRUE(K::walkPlaylist(1, r.state(), r.engine()));
    EXPECT_EQ(titleName(), "T1");
    // Backward from the first title wraps to the last.
    EXPECT_TRUE(K::walkPlaylist(-1, r.state(), r.engine()));
    EXPECT_EQ(titleName(), "T3");

    // Show mode while playing: only a mark; walking back onto the playing title removes it.
    r.state().setMode(AppMode::show);
    r.rig().play();
    r.rig().advance(0.1);
    ASSERT_TRUE(r.engine().isPlaying());
    // T3 is playing and is the last title, so one step forward wraps and marks T1, at index 0,
    // while T3 stays current.
    EXPECT_TRUE(K::walkPlaylist(1, r.state(), r.engine()));
    EXPECT_EQ(titleName(), "T3");
    ASSERT_TRUE(r.engine().playlistPreselectedID());
    EXPECT_EQ(*r.engine().playlistPreselectedID(), r.track(set).playlist->titles[0].id);
    // Backward from the mark on T1 wraps to T3, the playing title, and this clears the mark.
    EXPECT_TRUE(K::walkPlaylist(-1, r.state(), r.engine()));
    EXPECT_FALSE(r.engine().playlistPreselectedID());

    // Not a playlist: false, so the caller falls back to stepping cues.
    const auto ids = r.addCues({"A"});
    // Stopped first, so that selecting the plain cue replaces the playlist before the walk is
    // tried.
    r.engine().stop();
    r.state().selection().setSelectedTrackID(ids[0]);
    EXPECT_FALSE(K::walkPlaylist(1, r.state(), r.engine()));
}

} // namespace
} // namespace brevant
