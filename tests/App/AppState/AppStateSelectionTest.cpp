/*
 * Exercises ShowSelection, which holds the selected cue, the item or lane selected with it, the
 * marked cues and lanes and the page of the edit panel, and shows how it reacts to the mode of
 * AppState. Selecting one item drops the others, a change of cue drops the selected item, and show
 * mode refuses items and lanes but still takes a cue. The last tests cover the show lock and the
 * binding that reads and writes a single cue.
 */
#include "App/AppTestSupport.h"
#include "App/AppState/ShowSelection.h"
#include "App/AppState/ShowLock.h"

namespace brevant::testing {
namespace {

// The first cue gets a loop and a section so that the tests have real ids to select. Ids are read
// back from the state after the edit, and the first cue is selected at the end, so each test
// starts with a cue but no item.
struct SelectionRig : AppRig {
    SelectionRig()
    {
        start();
        Show show = showWithCues({"One", "Two"});
        show.tracks.update(0, [](Track& t) {
            t.loops.emplace_back();
            t.sections.emplace_back();
        });
        edit(show);
        state->resetHistory();
        one = state->show().tracks[0].id;
        two = state->show().tracks[1].id;
        loop = state->show().tracks[0].loops[0].id;
        section = state->show().tracks[0].sections[0].id;
        lane = state->show().laneLayout[0].id;
        state->selection().setSelectedTrackID(one);
    }
    Uuid one, two, loop, section, lane;
};

using Field = const std::optional<Uuid>& (ShowSelection::*)() const;
using Setter = void (ShowSelection::*)(const std::optional<Uuid>&);

// Pairs a getter with its setter as member pointers, so that one loop can try each kind of
// selection against the others. A new kind that should exclude the rest needs a row in the table
// below to be covered.
struct ItemSelection {
    const char* name;
    Field get;
    Setter set;
};

const ItemSelection itemSelections[] = {
    {"loop", &ShowSelection::selectedLoopID, &ShowSelection::setSelectedLoopID},
    {"note", &ShowSelection::selectedNoteID, &ShowSelection::setSelectedNoteID},
    {"MIDI trigger", &ShowSelection::selectedMidiTriggerID, &ShowSelection::setSelectedMidiTriggerID},
    {"OSC trigger", &ShowSelection::selectedOSCTriggerID, &ShowSelection::setSelectedOSCTriggerID},
    {"section", &ShowSelection::selectedSectionID, &ShowSelection::setSelectedSectionID},
    {"lane", &ShowSelection::selectedLaneID, &ShowSelection::setSelectedLaneID},
};

TEST(AppStateSelection, EachItemSelectionClearsTheOthers)
{
    SelectionRig rig;
    AppState& state = *rig.state;
    // Random ids are enough here, because a selection does not have to name an item that exists in
    // the show.
    for (const auto& chosen : itemSelections) {
        for (const auto& other : itemSelections)
            (state.selection().*other.set)(Uuid::random()); // each clears the earlier ones
        const Uuid id = Uuid::random();
        (state.selection().*chosen.set)(id);
        for (const auto& other : itemSelections) {
            // Both loops walk the same array, so equal addresses mean the same row.
            if (&other == &chosen)
                EXPECT_EQ((state.selection().*other.get)(), id) << chosen.name;
            else
                EXPECT_EQ((state.selection().*other.get)(), std::nullopt) << chosen.name << " kept " << other.name;
        }
    }
}

TEST(AppStateSelection, ShowModeRefusesItemAndLaneSelections)
{
    SelectionRig rig;
    AppState& state = *rig.state;
    // Marked while still in edit mode, so that entering show mode has something to clear.
    state.selection().setSelectedLaneIDs({rig.lane});
    state.setMode(AppMode::show);
    for (const auto& item : itemSelections) {
        (state.selection().*item.set)(Uuid::random());
        EXPECT_EQ((state.selection().*item.get)(), std::nullopt) << item.name;
    }
    EXPECT_TRUE(state.selection().selectedLaneIDs().empty());
    state.selection().setSelectedTrackID(rig.two);
    EXPECT_EQ(state.selection().selectedTrackID(), rig.two) << "the cue can still be selected";
}

TEST(AppStateSelection, EnteringShowModeClearsSelectionsAndSolosOnce)
{
    SelectionRig rig;
    AppState& state = *rig.state;
    state.selection().setSelectedSectionID(rig.section);
    state.selection().setSelectedLaneID(rig.lane);
    state.setMode(AppMode::show);
    EXPECT_EQ(state.selection().selectedSectionID(), std::nullopt);
    EXPECT_EQ(state.selection().selectedLaneID(), std::nullopt);
    EXPECT_TRUE(state.selection().selectedLaneIDs().empty());
    EXPECT_FALSE(state.canUndo()) << "no soloed lane: nothing recorded";

    state.setMode(AppMode::edit);
    Show soloed = state.show();
    // The solo sits on the second cue while the first is selected, so clearing it has to reach
    // beyond the selected cue. The history is emptied again below, so a depth of 1 counts the mode
    // change alone: removing a solo is an edit of the show and can be undone.
    soloed.tracks.update(1, [](Track& t) { t.lanes[1].soloed = true; });
    rig.edit(soloed);
    state.resetHistory();
    state.setMode(AppMode::show);
    EXPECT_FALSE(state.show().tracks[1].lanes[1].soloed);
    EXPECT_EQ(state.undoDepth(), 1u);
    EXPECT_TRUE(state.isDirty());
}

TEST(AppStateSelection, ChangingTheCueClearsItemsPreselectionAndMarks)
{
    SelectionRig rig;
    AppState& state = *rig.state;
    state.selection().setSelectedLoopID(rig.loop);
    state.selection().setSelectedTrackID(rig.one); // the same cue again: nothing changes
    EXPECT_EQ(state.selection().selectedLoopID(), rig.loop);

    // All three follow the cue: the loop and the preselection become empty, and the marks shrink
    // from both cues to the new one.
    state.selection().setPreselectedTrackID(rig.two);
    state.selection().setSelectedTrackIDs({rig.one, rig.two});
    state.selection().setSelectedTrackID(rig.two);
    EXPECT_EQ(state.selection().selectedLoopID(), std::nullopt);
    EXPECT_EQ(state.selection().preselectedTrackID(), std::nullopt);
    EXPECT_EQ(state.selection().selectedTrackIDs(), std::set<Uuid>{rig.two});
    // Fatal on failure, because the next check dereferences the pointer.
    ASSERT_NE(state.selection().selectedTrack(), nullptr);
    EXPECT_EQ(state.selection().selectedTrack()->name, "Two");
}

TEST(AppStateSelection, ARefusedCueChangeIsPutBack)
{
    SelectionRig rig;
    AppState& state = *rig.state;
    int asked = 0;
    // Returning true refuses the change. The counter shows that the question is put once, so going
    // back to the first cue does not ask again.
    state.selection().setCueChangeRefused([&] {
        ++asked;
        return true;
    });
    state.selection().setSelectedLoopID(rig.loop);
    // An observer that loads the selected cue (the playback section) must never see the refused one.
    std::vector<std::optional<Uuid>> seen;
    QObject::connect(&state.selection(), &ShowSelection::selectedTrackIDChanged,
                     [&] { seen.push_back(state.selection().selectedTrackID()); });
    state.selection().setSelectedTrackID(rig.two);
    EXPECT_EQ(state.selection().selectedTrackID(), rig.one);
    EXPECT_EQ(state.selection().selectedLoopID(), rig.loop);
    EXPECT_EQ(asked, 1);
    // Exactly one notification goes out, although the selection ends where it began.
    EXPECT_EQ(seen, (std::vector<std::optional<Uuid>>{rig.one}));

    // Away from no selection: never offered for refusal.
    AppRig fresh;
    fresh.start();
    fresh.edit(showWithCues({"A"}));
    fresh.state->selection().setCueChangeRefused([&] {
        ++asked;
        return true;
    });
    fresh.state->selection().setSelectedTrackID(fresh.state->show().tracks[0].id);
    EXPECT_EQ(fresh.state->selection().selectedTrackID(), fresh.state->show().tracks[0].id);
    EXPECT_EQ(asked, 1);
}

TEST(AppStateSelection, LaneSelectionMarksAndFollowsTheLaneView)
{
    SelectionRig rig;
    AppState& state = *rig.state;
    state.selection().setSelectedSectionID(rig.section);
    // Selecting a lane also marks it and drops the selected section, as with any other item.
    state.selection().setSelectedLaneID(rig.lane);
    EXPECT_EQ(state.selection().selectedSectionID(), std::nullopt);
    EXPECT_EQ(state.selection().selectedLaneIDs(), std::set<Uuid>{rig.lane});

    const Uuid other = state.show().laneLayout[1].id;
    state.selection().setSelectedLaneIDs({rig.lane, other});
    state.selection().setSelectedLoopID(rig.loop);
    state.selection().setSelectedLaneID(rig.lane); // changed from none: marks exactly this lane
    state.selection().setSelectedLaneIDs({rig.lane, other});
    state.selection().setSelectedSectionID(rig.section); // clears the lane and its marks
    EXPECT_TRUE(state.selection().selectedLaneIDs().empty());

    state.selection().setSelectedLaneID(rig.lane);
    state.selection().setSelectedLaneIDs({rig.lane, other});
    state.selection().setSelectedLaneID(rig.lane); // the same lane again: marks kept
    EXPECT_EQ(state.selection().selectedLaneIDs(), (std::set<Uuid>{rig.lane, other}));

    // The page falls back to a default that depends on the lane view: lanes while it is active,
    // track while it is not. The page is set to the opposite value before each reset, otherwise
    // the checks would pass without one.
    state.selection().setLaneViewActive(true);
    state.selection().setEditPanelSection(EditPanelSection::track);
    state.selection().setSelectedLoopID(rig.loop); // clears the lane, which resets the page
    EXPECT_EQ(state.selection().editPanelSection(), EditPanelSection::lanes);
    state.selection().setLaneViewActive(false);
    state.selection().setEditPanelSection(EditPanelSection::lanes);
    state.selection().clearTimelineSelection(); // nothing selected: only the page
    EXPECT_EQ(state.selection().editPanelSection(), EditPanelSection::track);
    state.selection().setEditPanelSection(EditPanelSection::lanes);
    state.selection().showTrackEditor();
    EXPECT_EQ(state.selection().editPanelSection(), EditPanelSection::track);
}

// Locking switches to show mode by itself. A second call leaves the show locked instead of
// toggling it, and a request for edit mode is ignored while the lock holds.
TEST(AppStateSelection, LockedShowHoldsShowMode)
{
    SelectionRig rig;
    AppState& state = *rig.state;
    state.lock().lockShow();
    EXPECT_EQ(state.mode(), AppMode::show);
    EXPECT_TRUE(state.lock().isShowLocked());
    state.lock().lockShow();
    EXPECT_TRUE(state.lock().isShowLocked());
    state.setMode(AppMode::edit);
    EXPECT_EQ(state.mode(), AppMode::show);
}

// The binding stays tied to the id of the cue. Changing the copy from get() does not touch the
// show; set() writes the whole cue back as one undo step.
TEST(AppStateSelection, TrackBindingReadsAndWritesOneCue)
{
    SelectionRig rig;
    AppState& state = *rig.state;
    auto binding = state.trackBinding(rig.two);
    Track cue = binding.get();
    EXPECT_EQ(cue.name, "Two");
    cue.name = "Second";
    binding.set(cue);
    EXPECT_EQ(state.show().tracks[1].name, "Second");
    EXPECT_EQ(state.undoDepth(), 1u);

    // Once the cue is gone, a write through the binding must not bring it back. Reads still give a
    // value, a default cue with another id and an empty name, and member() reads from that same
    // default.
    Show removed = state.show();
    removed.tracks.erase(1);
    rig.edit(removed);
    const Show before = state.show();
    EXPECT_NE(binding.get().id, rig.two) << "a removed cue reads as a fresh default cue";
    binding.set(cue);
    EXPECT_EQ(state.show(), before);
    EXPECT_EQ(binding.member(&Track::name).get(), "");
}

} // namespace
} // namespace brevant::testing
