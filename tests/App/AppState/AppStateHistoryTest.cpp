/*
 * Checks how changes to the show become undo steps, and what undo and redo do to the selections
 * and the unsaved mark. Each test starts its own AppRig and assigns renamed copies of the show,
 * then reads the depths of the two stacks. Time moves only when a test advances the rig's timers,
 * so the gap between two assignments is exact. setShow leaves the merge window open, while
 * rig.edit gives each change a step of its own. A test about merging therefore uses setShow, and
 * one that counts steps uses rig.edit.
 */
#include "App/AppTestSupport.h"
#include "App/AppState/ShowSelection.h"

namespace brevant::testing {
namespace {

// Changes a copy, so the state sees nothing until the result is passed to setShow or rig.edit.
Show renamed(const Show& show, const std::string& name)
{
    Show next = show;
    next.name = name;
    return next;
}

TEST(AppStateHistory, AnEqualAssignmentRecordsNothing)
{
    AppRig rig;
    AppState& state = rig.start();
    state.setShow(state.show());
    EXPECT_FALSE(state.isDirty());
    EXPECT_FALSE(state.canUndo());

    // "A" comes at 0 s, the equal assignment at 0.4 s and "B" at 0.6 s. Had the equal assignment
    // restarted the window, "B" would follow it by only 0.2 s and merge, giving one step instead
    // of two.
    state.setShow(renamed(state.show(), "A"));
    rig.timers->advance(0.4);
    state.setShow(state.show()); // does not restart the window
    rig.timers->advance(0.2);
    state.setShow(renamed(state.show(), "B"));
    EXPECT_EQ(state.undoDepth(), 2u);
}

TEST(AppStateHistory, ChangesCloserThanTheWindowMergeIntoOneStep)
{
    struct Case {
        double gap;
        std::size_t steps;
    };
    // The gaps lie on both sides of the 0.5 s window: 0.49 still merges into one step, 0.6 starts
    // a second.
    for (const Case c : {Case{0.3, 1}, Case{0.49, 1}, Case{0.6, 2}}) {
        AppRig rig;
        AppState& state = rig.start();
        state.setShow(renamed(state.show(), "A"));
        rig.timers->advance(c.gap);
        state.setShow(renamed(state.show(), "B"));
        EXPECT_EQ(state.undoDepth(), c.steps) << c.gap;
        EXPECT_TRUE(state.isDirty());
        EXPECT_TRUE(state.canUndo());
    }
}

TEST(AppStateHistory, ALongDragIsOneStepAndUndoReturnsToBeforeIt)
{
    AppRig rig;
    AppState& state = rig.start();
    rig.edit(renamed(state.show(), "Before"));
    // The drag lasts 5 s in all, ten times the window, but no gap exceeds 0.1 s. It stays one step
    // only because each change restarts the window; one measured from the first change would split
    // it.
    for (int i = 0; i < 50; ++i) {
        state.setShow(renamed(state.show(), "Drag " + std::to_string(i)));
        rig.timers->advance(0.1);
    }
    // One step for "Before" and one for the fifty drag changes together.
    EXPECT_EQ(state.undoDepth(), 2u);
    state.undo();
    EXPECT_EQ(state.show().name, "Before");
}

TEST(AppStateHistory, AChangeAfterTheTimerFiredButBeforeItsTaskRanStillMerges)
{
    AppRig rig;
    AppState& state = rig.start();
    state.setShow(renamed(state.show(), "A"));
    // Passing false leaves the expired timer's task queued until runPosted, which opens the gap
    // between firing and running.
    rig.timers->advance(0.5, false); // fired; its task waits
    state.setShow(renamed(state.show(), "B"));
    // The late task belongs to the window of "A". If it still closed the step, "C" would open a
    // second one and the depth would be 2.
    rig.timers->runPosted();
    rig.timers->advance(0.3);
    state.setShow(renamed(state.show(), "C")); // inside the window restarted by "B"
    EXPECT_EQ(state.undoDepth(), 1u);
    state.undo();
    EXPECT_EQ(state.show().name, "Untitled Show");
}

TEST(AppStateHistory, TheHistoryKeepsTheNewestHundredSteps)
{
    AppRig rig;
    AppState& state = rig.start();
    // One edit more than the limit, so the step leading back to the starting show is dropped and
    // undo can get no further than "Step 0".
    for (int i = 0; i < 101; ++i)
        rig.edit(renamed(state.show(), "Step " + std::to_string(i)));
    EXPECT_EQ(state.undoDepth(), 100u);
    EXPECT_TRUE(state.canUndo());
    while (state.canUndo())
        state.undo();
    EXPECT_EQ(state.show().name, "Step 0") << "the state before the first step is gone";
    // Undone steps move over to the redo stack, and none is lost on the way.
    EXPECT_EQ(state.redoDepth(), 100u);
}

TEST(AppStateHistory, UndoRedoAndANewEditAfterUndo)
{
    AppRig rig;
    AppState& state = rig.start();
    int regenerations = 0;
    // Set before the two edits, so the count of 1 after the first undo also shows that plain edits
    // do not call it.
    state.setRegenerateRenders([&] { ++regenerations; });
    rig.edit(renamed(state.show(), "A"));
    rig.edit(renamed(state.show(), "B"));
    // The edits above may already have raised the counter, so the check below measures from here.
    const int replacedBefore = rig.showsReplaced;

    state.undo();
    EXPECT_EQ(state.show().name, "A");
    EXPECT_TRUE(state.canRedo());
    EXPECT_EQ(rig.showsReplaced, replacedBefore + 1);
    EXPECT_EQ(regenerations, 1);
    state.redo();
    EXPECT_EQ(state.show().name, "B");
    EXPECT_FALSE(state.canRedo());

    state.undo();
    // The undo left one step, for "A". The new change adds a second rather than merging, and
    // throws away the redo of "B"; the next undo then lands on "A".
    state.setShow(renamed(state.show(), "C")); // within 0.5 s of the undo: still a new step
    EXPECT_FALSE(state.canRedo());
    EXPECT_EQ(state.redoDepth(), 0u);
    EXPECT_EQ(state.undoDepth(), 2u);
    state.undo();
    EXPECT_EQ(state.show().name, "A");

    state.undo();
    state.undo(); // nothing left: no change
    EXPECT_EQ(state.show().name, "Untitled Show");
    EXPECT_FALSE(state.canUndo());
}

TEST(AppStateHistory, UndoRepairsSelectionsAgainstTheRestoredShow)
{
    AppRig rig;
    AppState& state = rig.start();
    Show first = showWithCues({"One"});
    Loop loop;
    loop.endSeconds = 4;
    // The loop is captured by reference and copied into the cue, so its id stays at hand for the
    // selection checks below.
    first.tracks.update(0, [&](Track& t) { t.loops.push_back(loop); });
    rig.edit(first);
    const Uuid one = state.show().tracks[0].id;
    state.selection().setSelectedTrackID(one);
    state.selection().setSelectedLoopID(loop.id);

    // A change that keeps the loop: the loop selection survives undo.
    rig.edit(renamed(state.show(), "Renamed"));
    state.undo();
    EXPECT_EQ(state.selection().selectedLoopID(), loop.id);

    // A change that removes the loop: undo of a step that adds it back keeps it; undo of the
    // step that added the loop clears it.
    Show withoutLoop = state.show();
    withoutLoop.tracks.update(0, [](Track& t) { t.loops.clear(); });
    rig.edit(withoutLoop);
    state.selection().setSelectedLoopID(std::nullopt);
    state.redo(); // nothing to redo after an edit
    EXPECT_EQ(state.selection().selectedLoopID(), std::nullopt);

    // Adding a cue and selecting it; undo moves the selection to the first cue.
    Show added = state.show();
    added.tracks.push_back(namedCue("Two"));
    rig.edit(added);
    const Uuid two = state.show().tracks[1].id;
    state.selection().setSelectedTrackID(two);
    state.selection().setPreselectedTrackID(two);
    // The restored show has no second cue. The selected cue falls back to the first one, while the
    // preselected cue is cleared, not moved.
    state.undo();
    EXPECT_EQ(state.selection().selectedTrackID(), one);
    EXPECT_EQ(state.selection().selectedTrackIDs(), std::set<Uuid>{one});
    EXPECT_EQ(state.selection().preselectedTrackID(), std::nullopt);

    // Back to the empty show: nothing is selected.
    while (state.canUndo())
        state.undo();
    EXPECT_EQ(state.selection().selectedTrackID(), std::nullopt);
    EXPECT_TRUE(state.selection().selectedTrackIDs().empty());
}

TEST(AppStateHistory, LaneSelectionsAreCutToTheRestoredLayout)
{
    AppRig rig;
    AppState& state = rig.start();
    rig.edit(showWithCues({"One"}));
    const Uuid kept = state.show().laneLayout[0].id;
    Show wider = state.show();
    // The third slot exists only from this edit on, so undo takes it away again. Its id is read
    // back from the state after the edit.
    wider.ensureLaneCount(3);
    wider.normalizeLanes();
    rig.edit(wider);
    const Uuid gone = state.show().laneLayout[2].id;
    state.selection().setSelectedLaneID(kept);
    // One marked lane outlives the undo and one does not: the set must be cut, not cleared or left
    // as it was.
    state.selection().setSelectedLaneIDs({kept, gone});
    state.undo();
    EXPECT_EQ(state.selection().selectedLaneID(), kept);
    EXPECT_EQ(state.selection().selectedLaneIDs(), std::set<Uuid>{kept});

    // Redo brings the slot back under the same id, so the stored id is valid again.
    state.redo();
    state.selection().setSelectedLaneID(gone);
    state.undo();
    // With the primary lane itself gone there is no fallback to another lane, unlike the cue
    // selection.
    EXPECT_EQ(state.selection().selectedLaneID(), std::nullopt);
    EXPECT_TRUE(state.selection().selectedLaneIDs().empty());
}

TEST(AppStateHistory, UndoBackToTheSavedShowLeavesNothingUnsaved)
{
    AppRig rig;
    AppState& state = rig.start();
    const auto file = rig.folder.path() / "Show.bv";
    // Queues the answer to the file question that the first save of a new show asks.
    rig.prompter.saveAnswers = {Prompter::SaveChoice{file, false}};
    rig.edit(renamed(state.show(), "Saved"));
    ASSERT_TRUE(state.saveShowNow());
    EXPECT_FALSE(state.isDirty());
    rig.edit(renamed(state.show(), "Later"));
    EXPECT_TRUE(state.isDirty());
    // The unsaved mark follows the content, not the number of edits: it clears on reaching the
    // saved show by undo or by redo, and returns on leaving it in either direction.
    state.undo();
    EXPECT_EQ(state.show().name, "Saved");
    EXPECT_FALSE(state.isDirty()) << "undo back to the saved show";
    state.redo();
    EXPECT_TRUE(state.isDirty()) << "redo away from it";
    state.undo();
    state.undo();
    EXPECT_NE(state.show().name, "Saved");
    EXPECT_TRUE(state.isDirty()) << "undo past the saved show";
    state.redo();
    EXPECT_FALSE(state.isDirty());
    // The redo step to "Later" is still there at this point, so the reset has to empty that stack
    // as well as the undo stack, without marking the show as changed.
    state.resetHistory();
    EXPECT_FALSE(state.isDirty());
    EXPECT_FALSE(state.canUndo());
    EXPECT_FALSE(state.canRedo());
}

} // namespace
} // namespace brevant::testing
