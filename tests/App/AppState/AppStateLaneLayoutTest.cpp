/*
 * Tests changes to the lane slots that all cues share: adding, naming, colouring, moving, hiding
 * and deleting them. A LayoutRig loads three cues on a chosen number of slots, if wanted with one
 * file in the first cue, and clears the history. Since each cue has a lane for every slot, the
 * tests check the layout and the cues' lanes together. Deletion goes through the prompter, whose
 * queued answers stand for the buttons pressed.
 */
#include "App/AppState/ShowLanes.h"
#include "App/AppTestSupport.h"
#include "App/AppState/ShowSelection.h"

namespace brevant::testing {
namespace {

// Cues A, B, C on `slotCount` slots; lane `usedLane` of cue A holds a 30 s file, cue A is 30 s long.
struct LayoutRig {
    AppRig rig;
    AppState& state = rig.start();

    explicit LayoutRig(std::int64_t slotCount = 3, std::optional<std::size_t> usedLane = {})
    {
        Show show = showWithCues({"A", "B", "C"});
        // This only adds slots. The loop after it removes surplus ones from the end, which a
        // one-slot layout needs because showWithCues starts with more.
        show.ensureLaneCount(slotCount);
        while (static_cast<std::int64_t>(show.laneLayout.size()) > slotCount)
            show.removeLaneSlot(static_cast<std::int64_t>(show.laneLayout.size()) - 1);
        if (usedLane)
            show.tracks.update(0, [&](Track& t) {
                // The index is not checked, so usedLane has to be below slotCount.
                t.lanes[*usedLane].url = FileUrl::fromPath("/media/Bass DI.wav");
                t.lanes[*usedLane].fileDuration = 30;
                t.duration = 30;
                t.endSeconds = 30;
            });
        rig.edit(std::move(show));
        state.resetHistory();
    }
    Uuid slot(std::size_t i) const { return state.show().laneLayout[i].id; }
};

TEST(AppStateLaneLayout, AddingASlotGivesEveryCueALaneAndStopsAtTheLimit)
{
    LayoutRig rig;
    const auto id = rig.state.lanes().addLaneSlot("Keys");
    ASSERT_TRUE(id);
    for (const Track& track : rig.state.show().tracks) {
        ASSERT_EQ(track.lanes.size(), 4u);
        // The lane in each cue takes the id of the new slot, which is how a lane is found across
        // cues.
        EXPECT_EQ(track.lanes[3].id, *id);
        EXPECT_TRUE(track.lanes[3].isEmpty());
    }
    rig.state.undo();
    EXPECT_EQ(rig.state.show().laneLayout.size(), 3u);

    LayoutRig full(static_cast<std::int64_t>(Show::maxLaneSlots));
    EXPECT_FALSE(full.state.lanes().addLaneSlot("One too many"));
    EXPECT_EQ(full.state.show().laneLayout.size(), Show::maxLaneSlots);
    // A refused slot leaves no step behind.
    EXPECT_FALSE(full.state.canUndo());
}

TEST(AppStateLaneLayout, NamesColoursAndOrder)
{
    LayoutRig rig(3, 1);
    rig.state.lanes().setLaneName(0, "Click");
    // Closes the step of the first rename, so a further change would show up as a greater depth.
    rig.rig.timers->advance(1);
    const std::size_t depth = rig.state.undoDepth();
    // The trailing space is trimmed before comparing, so the name counts as unchanged. Index 7 is
    // outside the layout and is ignored.
    rig.state.lanes().setLaneName(0, "Click ");
    rig.state.lanes().setLaneName(7, "Nowhere");
    EXPECT_EQ(rig.state.undoDepth(), depth);
    rig.state.lanes().laneNameBinding(0).set("Clicks");
    EXPECT_EQ(rig.state.show().laneLayout[0].name, "Clicks");
    // Slot 0 got the click role through its name and still has it as "Clicks".
    EXPECT_EQ(rig.state.show().slotIndex(GeneratedAudio::Kind::click), 0u);

    const Track cue = rig.state.show().tracks[0];
    // The slot's own name comes first, then the file name without extension, then "Lane" and the
    // position counted from 1, so index 2 reads "Lane 3".
    EXPECT_EQ(rig.state.lanes().laneDisplayName(cue, 1), "Bass DI");
    EXPECT_EQ(rig.state.lanes().laneDisplayName(cue, 2), "Lane 3");
    EXPECT_EQ(rig.state.lanes().laneDisplayName(cue, 0), "Clicks");

    rig.state.lanes().setLaneColor(1, std::string("#00ff00"));
    // "green" does not count as a colour here, so slot 2 shows the default, as does index 9, which
    // has no slot.
    rig.state.lanes().setLaneColor(2, std::string("green"));
    EXPECT_EQ(rig.state.lanes().laneColor(1), QColor(0, 255, 0));
    EXPECT_EQ(rig.state.lanes().laneColor(2), ShowLanes::defaultLaneColor());
    EXPECT_EQ(rig.state.lanes().laneColor(9), ShowLanes::defaultLaneColor());
    // An empty colour clears the stored one for each slot in the set, and the unknown id is
    // ignored.
    rig.state.lanes().setLaneColor(std::set<Uuid>{rig.slot(1), rig.slot(2), Uuid::random()}, std::nullopt);
    EXPECT_FALSE(rig.state.lanes().laneColorHex(1));
    EXPECT_FALSE(rig.state.lanes().laneColorHex(2));

    const Uuid moved = rig.slot(2);
    rig.state.lanes().moveLane(moved, rig.slot(0));
    EXPECT_EQ(rig.state.lanes().laneIndex(moved), 0u);
    // The second cue is checked because a move has to reorder the lanes of every cue, not just the
    // layout.
    EXPECT_EQ(rig.state.show().tracks[1].lanes[0].id, moved);
}

TEST(AppStateLaneLayout, DeletingSlotsAsksWhatTheShowNeeds)
{
    struct Case {
        const char* what;
        std::int64_t slotCount;
        std::optional<std::size_t> usedLane;
        std::vector<std::size_t> deleted;
        int answer; // -2: no question expected
        Prompter::Alert wantAlert;
        std::size_t wantSlots;
    };
    // A single unused slot goes without a question, but deleting two always asks, even when no cue
    // uses them. Removing the last slot, or all at once, is refused with a notice that has no
    // choice, so the slot count stays.
    const Case cases[] = {
        {"only lane",
         1,
         {},
         {0},
         0,
         {"This is the show's only lane",
          "A cue needs somewhere to put its audio. Add another lane before removing this one.",
          {}},
         1},
        {"unused lane asks nothing", 3, {}, {1}, -2, {}, 2},
        {"used by one cue",
         3,
         1,
         {1},
         0,
         {"Delete lane \u201cLane 2\u201d from the whole show?",
          "Lanes are the same in every cue. This removes its audio from 1 cue. Undo (Ctrl+Z) reverts it.",
          {"Delete Lane", "Cancel"},
          Prompter::Style::warning},
         2},
        {"cancelled", 3, 1, {1}, 1, {}, 3},
        {"every slot",
         2,
         {},
         {0, 1},
         0,
         {"A cue needs at least one lane", "Leave at least one lane for the cue's audio.", {}},
         2},
        {"two of three, unused, still asks",
         3,
         {},
         {0, 2},
         0,
         {"Delete 2 lanes from the whole show?",
          "Lanes are the same in every cue. This removes \u201cLane 1\u201d, \u201cLane 3\u201d and their audio "
          "from 0 cues. Undo (Ctrl+Z) reverts it.",
          {"Delete Lanes", "Cancel"},
          Prompter::Style::warning},
         1},
    };
    for (const Case& c : cases) {
        LayoutRig rig(c.slotCount, c.usedLane);
        // Queues an answer only where an alert is expected.
        if (c.answer != -2)
            rig.rig.prompter.alertAnswers.push_back(c.answer);
        std::set<Uuid> ids;
        for (std::size_t i : c.deleted)
            ids.insert(rig.slot(i));
        // One slot is deleted by its index, several by their ids; these are separate methods with
        // different questions.
        if (ids.size() == 1)
            rig.state.lanes().confirmDeleteLaneSlot(static_cast<std::int64_t>(c.deleted.front()));
        else
            rig.state.lanes().confirmDeleteLaneSlots(ids);
        if (c.answer == -2) {
            // An empty expected title means that only the number of alerts is checked, as in the
            // cancelled case.
            EXPECT_TRUE(rig.rig.prompter.alerts.empty()) << c.what;
        } else if (c.wantAlert.title.empty()) {
            EXPECT_EQ(rig.rig.prompter.alerts.size(), 1u) << c.what;
        } else {
            ASSERT_EQ(rig.rig.prompter.alerts.size(), 1u) << c.what;
            EXPECT_EQ(rig.rig.prompter.alerts[0], c.wantAlert) << c.what;
        }
        EXPECT_EQ(rig.state.show().laneLayout.size(), c.wantSlots) << c.what;
        // Each cue must lose the same lanes as the layout, or lanes and slots would no longer line
        // up.
        for (const Track& track : rig.state.show().tracks)
            EXPECT_EQ(track.lanes.size(), c.wantSlots) << c.what;
        // Fails if an answer was queued for a question that never came.
        rig.rig.prompter.expectNothingPending();
    }
    LayoutRig rig(1);
    // Even without the question, the last slot cannot be deleted.
    rig.state.lanes().deleteLaneSlot(0);
    EXPECT_EQ(rig.state.show().laneLayout.size(), 1u);
}

// Cue A: a 30 s file in lane 1 and a 20 s file in lane 2, start point at 25 s.
void addShorterLane(LayoutRig& rig)
{
    Show show = rig.state.show();
    show.tracks.update(0, [](Track& t) {
        t.lanes[2].url = FileUrl::fromPath("/media/short.wav");
        t.lanes[2].fileDuration = 20;
        // Fits the 30 s cue but lies beyond the 20 s file, so deleting the long lane forces the
        // start point to move.
        t.startSeconds = 25;
    });
    rig.rig.edit(show);
}

TEST(AppStateLaneLayout, DeletingTheLongestLaneShortensTheCueAndRepairsTheSelection)
{
    LayoutRig rig(4, 1);
    addShorterLane(rig);
    rig.state.lanes().selectLane(rig.slot(1), false, false);
    rig.state.lanes().selectLane(rig.slot(2), true, false);
    rig.state.lanes().selectLane(rig.slot(3), true, false);
    const Uuid deleted = rig.slot(1);
    rig.state.lanes().deleteLaneSlot(1);
    const Track& cue = rig.state.show().tracks[0];
    // The 20 s file is now the longest, so duration and end drop to 20. The start moves from 25 to
    // 20 - 0.05 = 19.95 to stay before the end.
    EXPECT_DOUBLE_EQ(cue.duration, 20);
    EXPECT_DOUBLE_EQ(cue.endSeconds, 20);
    EXPECT_DOUBLE_EQ(cue.startSeconds, 19.95);
    // The deleted lane was the primary one. Another lane takes its place and becomes the only
    // marked one, although two marked lanes were left.
    ASSERT_TRUE(rig.state.selection().selectedLaneID());
    EXPECT_NE(*rig.state.selection().selectedLaneID(), deleted);
    EXPECT_EQ(rig.state.selection().selectedLaneIDs(), std::set<Uuid>{*rig.state.selection().selectedLaneID()});

    // During a lane drag the cue keeps its length until the drag ends.
    LayoutRig dragging(4, 1);
    addShorterLane(dragging);
    dragging.state.lanes().setDraggingLane(true);
    // The first attempt is cancelled and must leave all four slots; the same call then goes
    // through with answer 0.
    dragging.rig.prompter.alertAnswers.push_back(1); // Cancel
    dragging.state.lanes().confirmDeleteLaneSlots({dragging.slot(1), dragging.slot(3)});
    EXPECT_EQ(dragging.state.show().laneLayout.size(), 4u);
    dragging.rig.prompter.alertAnswers.push_back(0);
    dragging.state.lanes().confirmDeleteLaneSlots({dragging.slot(1), dragging.slot(3)});
    EXPECT_EQ(dragging.state.show().laneLayout.size(), 2u);
    // The long file is gone, but the cue stays at 30 s until endLaneEdit settles it to 20 s.
    EXPECT_DOUBLE_EQ(dragging.state.show().tracks[0].duration, 30);
    dragging.state.lanes().endLaneEdit(dragging.state.show().tracks[0].id);
    EXPECT_DOUBLE_EQ(dragging.state.show().tracks[0].duration, 20);
    dragging.rig.timers->advance(AppState::mergeWindowSeconds + 0.1);
    // Deletion and the later shortening are one step, so a single undo restores both the slots and
    // the length.
    dragging.state.undo();
    EXPECT_EQ(dragging.state.show().laneLayout.size(), 4u);
    EXPECT_DOUBLE_EQ(dragging.state.show().tracks[0].duration, 30);
}

TEST(AppStateLaneLayout, ShowModeVisibilityAndUsage)
{
    LayoutRig rig(3, 2);
    EXPECT_EQ(rig.state.lanes().cueCountUsingLane(2), 1u);
    EXPECT_EQ(rig.state.lanes().cueCountUsingLane(0), 0u);
    // An index outside the layout counts as used by no cue.
    EXPECT_EQ(rig.state.lanes().cueCountUsingLane(-1), 0u);

    // These three calls write the values a new show already has, so none makes a step.
    rig.state.lanes().setLaneHiddenInShowMode({rig.slot(0)}, false);
    rig.state.lanes().setHideEmptyLanesInShowMode(false, rig.state.show().tracks[0].id);
    rig.state.lanes().setEmptyLaneHidingScope(EmptyLaneHidingScope::show);
    EXPECT_FALSE(rig.state.canUndo());

    const Uuid cue = rig.state.show().tracks[0].id;
    rig.state.lanes().setLaneHiddenInShowMode({rig.slot(0), Uuid::random()}, true);
    EXPECT_TRUE(rig.state.show().laneLayout[0].hiddenInShowMode);
    rig.state.lanes().setHideEmptyLanesInShowMode(true, cue);
    EXPECT_TRUE(rig.state.lanes().hidesEmptyLanesInShowMode(cue));
    // An unknown cue reads as not hiding, even while the setting applies to the whole show.
    EXPECT_FALSE(rig.state.lanes().hidesEmptyLanesInShowMode(Uuid::random()));
    rig.state.lanes().setEmptyLaneHidingScope(EmptyLaneHidingScope::cue);
    // With the scope set to single cues, turning it off for the second cue leaves the first one
    // on.
    rig.state.lanes().setHideEmptyLanesInShowMode(false, rig.state.show().tracks[1].id);
    EXPECT_TRUE(rig.state.lanes().hidesEmptyLanesInShowMode(cue));
    EXPECT_FALSE(rig.state.lanes().hidesEmptyLanesInShowMode(rig.state.show().tracks[1].id));
}

} // namespace
} // namespace brevant::testing
