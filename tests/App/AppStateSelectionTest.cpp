/*
 * Checks the rules that tie AppState's selections together: one item at a time, no item or lane in
 * show mode, and what a change of cue or mode clears. SelectionRig starts with cue One selected
 * and an empty history, so a test sees just its own effects. Lanes have two linked states, the
 * selected lane and the set of marked lanes, and changing the first resets the second. The
 * remaining tests cover the show lock and the binding that edits one cue by id.
 */
#include "App/AppTestSupport.h"

namespace brevant::testing {
namespace {

// Two cues, the first with a loop and a section. The ids are taken from the state after the edit,
// so they belong to the show it really holds.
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
        state->setSelectedTrackID(one);
    }
    Uuid one, two, loop, section, lane;
};

using Field = const std::optional<Uuid>& (AppState::*)() const;
using Setter = void (AppState::*)(const std::optional<Uuid>&);

// Pairs a getter with its setter as member pointers, so the same check can run over every kind of
// item.
struct ItemSelection {
    const char* name;
    Field get;
    Setter set;
};

// A new kind of item selection needs a row here to be covered by the two tests that loop over this
// table.
const ItemSelection itemSelections[] = {
    {"loop", &AppState::selectedLoopID, &AppState::setSelectedLoopID},
    {"note", &AppState::selectedNoteID, &AppState::setSelectedNoteID},
    {"MIDI trigger", &AppState::selectedMidiTriggerID, &AppState::setSelectedMidiTriggerID},
    {"OSC trigger", &AppState::selectedOSCTriggerID, &AppState::setSelectedOSCTriggerID},
    {"section", &AppState::selectedSectionID, &AppState::setSelectedSectionID},
    {"lane", &AppState::selectedLaneID, &AppState::setSelectedLaneID},
};

TEST(AppStateSelection, EachItemSelectionClearsTheOthers)
{
    SelectionRig rig;
    AppState& state = *rig.state;
    for (const auto& chosen : itemSelections) {
        // Leaves the lane, the last row, selected, so the setter under test has something to clear
        // unless it is the lane's own.
        for (const auto& other : itemSelections)
            (state.*other.set)(Uuid::random()); // each clears the earlier ones
        // A random id will do: the setters accept one that belongs to nothing in the show.
        const Uuid id = Uuid::random();
        (state.*chosen.set)(id);
        for (const auto& other : itemSelections) {
            if (&other == &chosen)
                EXPECT_EQ((state.*other.get)(), id) << chosen.name;
            else
                EXPECT_EQ((state.*other.get)(), std::nullopt) << chosen.name << " kept " << other.name;
        }
    }
}

TEST(AppStateSelection, ShowModeRefusesItemAndLaneSelections)
{
    SelectionRig rig;
    AppState& state = *rig.state;
    // Marked in edit mode without a selected lane, to show that entering show mode empties the
    // marks by themselves.
    state.setSelectedLaneIDs({rig.lane});
    state.setMode(AppMode::show);
    for (const auto& item : itemSelections) {
        (state.*item.set)(Uuid::random());
        // The setter is ignored rather than reported: the selection simply stays empty.
        EXPECT_EQ((state.*item.get)(), std::nullopt) << item.name;
    }
    EXPECT_TRUE(state.selectedLaneIDs().empty());
    state.setSelectedTrackID(rig.two);
    EXPECT_EQ(state.selectedTrackID(), rig.two) << "the cue can still be selected";
}

TEST(AppStateSelection, EnteringShowModeClearsSelectionsAndSolosOnce)
{
    SelectionRig rig;
    AppState& state = *rig.state;
    state.setSelectedSectionID(rig.section);
    state.setSelectedLaneID(rig.lane);
    state.setMode(AppMode::show);
    EXPECT_EQ(state.selectedSectionID(), std::nullopt);
    EXPECT_EQ(state.selectedLaneID(), std::nullopt);
    EXPECT_TRUE(state.selectedLaneIDs().empty());
    EXPECT_FALSE(state.canUndo()) << "no soloed lane: nothing recorded";

    state.setMode(AppMode::edit);
    Show soloed = state.show();
    // The solo sits in cue Two while cue One is selected, so clearing has to reach beyond the
    // selected cue.
    soloed.tracks.update(1, [](Track& t) { t.lanes[1].soloed = true; });
    rig.edit(soloed);
    state.resetHistory();
    state.setMode(AppMode::show);
    EXPECT_FALSE(state.show().tracks[1].lanes[1].soloed);
    // Solo is part of the show, so clearing it is a recorded change that makes the show dirty.
    EXPECT_EQ(state.undoDepth(), 1u);
    EXPECT_TRUE(state.isDirty());
}

TEST(AppStateSelection, ChangingTheCueClearsItemsPreselectionAndMarks)
{
    SelectionRig rig;
    AppState& state = *rig.state;
    state.setSelectedLoopID(rig.loop);
    state.setSelectedTrackID(rig.one); // the same cue again: nothing changes
    EXPECT_EQ(state.selectedLoopID(), rig.loop);

    state.setPreselectedTrackID(rig.two);
    state.setSelectedTrackIDs({rig.one, rig.two});
    state.setSelectedTrackID(rig.two);
    EXPECT_EQ(state.selectedLoopID(), std::nullopt);
    EXPECT_EQ(state.preselectedTrackID(), std::nullopt);
    // The marks shrink to the new cue even though it was already among them.
    EXPECT_EQ(state.selectedTrackIDs(), std::set<Uuid>{rig.two});
    ASSERT_NE(state.selectedTrack(), nullptr);
    EXPECT_EQ(state.selectedTrack()->name, "Two");
}

TEST(AppStateSelection, ARefusedCueChangeIsPutBack)
{
    SelectionRig rig;
    AppState& state = *rig.state;
    int asked = 0;
    // Returning true refuses the change; the counter shows how often the state asked.
    state.setCueChangeRefused([&] {
        ++asked;
        return true;
    });
    state.setSelectedLoopID(rig.loop);
    // An observer that loads the selected cue (the playback section) must never see the refused one.
    std::vector<std::optional<Uuid>> seen;
    QObject::connect(&state, &AppState::selectedTrackIDChanged, [&] { seen.push_back(state.selectedTrackID()); });
    state.setSelectedTrackID(rig.two);
    EXPECT_EQ(state.selectedTrackID(), rig.one);
    EXPECT_EQ(state.selectedLoopID(), rig.loop);
    EXPECT_EQ(asked, 1);
    // One signal is still sent although the cue stays the same, and a listener reading the state
    // then finds the old cue.
    EXPECT_EQ(seen, (std::vector<std::optional<Uuid>>{rig.one}));

    // Away from no selection: never offered for refusal.
    AppRig fresh;
    // The new rig has no cue selected, so its first selection leaves nothing behind and the
    // callback isn't consulted; asked stays at 1.
    fresh.start();
    fresh.edit(showWithCues({"A"}));
    fresh.state->setCueChangeRefused([&] {
        ++asked;
        return true;
    });
    fresh.state->setSelectedTrackID(fresh.state->show().tracks[0].id);
    EXPECT_EQ(fresh.state->selectedTrackID(), fresh.state->show().tracks[0].id);
    EXPECT_EQ(asked, 1);
}

TEST(AppStateSelection, LaneSelectionMarksAndFollowsTheLaneView)
{
    SelectionRig rig;
    AppState& state = *rig.state;
    state.setSelectedSectionID(rig.section);
    state.setSelectedLaneID(rig.lane);
    EXPECT_EQ(state.selectedSectionID(), std::nullopt);
    EXPECT_EQ(state.selectedLaneIDs(), std::set<Uuid>{rig.lane});

    const Uuid other = state.show().laneLayout[1].id;
    state.setSelectedLaneIDs({rig.lane, other});
    // Selecting the loop clears the lane, which makes the next lane selection a real change and
    // not a repeat.
    state.setSelectedLoopID(rig.loop);
    state.setSelectedLaneID(rig.lane); // changed from none: marks exactly this lane
    // Marks both lanes again, so that the section has more than the selected lane to clear.
    state.setSelectedLaneIDs({rig.lane, other});
    state.setSelectedSectionID(rig.section); // clears the lane and its marks
    EXPECT_TRUE(state.selectedLaneIDs().empty());

    state.setSelectedLaneID(rig.lane);
    state.setSelectedLaneIDs({rig.lane, other});
    state.setSelectedLaneID(rig.lane); // the same lane again: marks kept
    EXPECT_EQ(state.selectedLaneIDs(), (std::set<Uuid>{rig.lane, other}));

    // The page that a cleared selection falls back to depends on the lane view: lanes while it is
    // active, track otherwise. Starting from the opposite page makes the reset visible.
    state.setLaneViewActive(true);
    state.setEditPanelSection(EditPanelSection::track);
    state.setSelectedLoopID(rig.loop); // clears the lane, which resets the page
    EXPECT_EQ(state.editPanelSection(), EditPanelSection::lanes);
    state.setLaneViewActive(false);
    state.setEditPanelSection(EditPanelSection::lanes);
    state.clearTimelineSelection(); // nothing selected: only the page
    EXPECT_EQ(state.editPanelSection(), EditPanelSection::track);
    state.setEditPanelSection(EditPanelSection::lanes);
    // Leads to the track page directly, with no selection to clear.
    state.showTrackEditor();
    EXPECT_EQ(state.editPanelSection(), EditPanelSection::track);
}

TEST(AppStateSelection, LockedShowHoldsShowMode)
{
    SelectionRig rig;
    AppState& state = *rig.state;
    // Locking enters show mode by itself. A second call keeps the lock instead of toggling it, and
    // a later request for edit mode is ignored.
    state.lockShow();
    EXPECT_EQ(state.mode(), AppMode::show);
    EXPECT_TRUE(state.isShowLocked());
    state.lockShow();
    EXPECT_TRUE(state.isShowLocked());
    state.setMode(AppMode::edit);
    EXPECT_EQ(state.mode(), AppMode::show);
}

TEST(AppStateSelection, TrackBindingReadsAndWritesOneCue)
{
    SelectionRig rig;
    AppState& state = *rig.state;
    // The binding finds its cue by id at each use, so it may outlive the cue.
    auto binding = state.trackBinding(rig.two);
    Track cue = binding.get();
    EXPECT_EQ(cue.name, "Two");
    // This changes a copy; the show follows when set() is called, as one undo step.
    cue.name = "Second";
    binding.set(cue);
    EXPECT_EQ(state.show().tracks[1].name, "Second");
    EXPECT_EQ(state.undoDepth(), 1u);

    Show removed = state.show();
    removed.tracks.erase(1);
    rig.edit(removed);
    const Show before = state.show();
    EXPECT_NE(binding.get().id, rig.two) << "a removed cue reads as a fresh default cue";
    // Writing to a removed cue does nothing: the cue isn't added back and the show stays equal.
    binding.set(cue);
    EXPECT_EQ(state.show(), before);
    // A member binding goes through the same lookup, so it reads the empty name of a default cue.
    EXPECT_EQ(binding.member(&Track::name).get(), "");
}

} // namespace
} // namespace brevant::testing
