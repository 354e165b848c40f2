/*
 * Keeps the mode, the selected cue, the item and lane selections and the edit panel section in
 * step with one another. Selecting an item or a lane clears the other ones, and a new cue clears
 * them all. Leaving edit mode clears them too. The setters call each other through
 * clearItemSelections, which is handed the one field to keep. The recursion ends because passing
 * no id never starts another round of clearing.
 */
#include "App/AppState/AppState.h"

namespace brevant {
namespace {

// The fixed order in which item selections are cleared.
constexpr std::optional<Uuid> AppState::*noField = nullptr;

} // namespace

// --- Mode ---

void AppState::setMode(AppMode mode)
{
    assign(mode_, mode, &AppState::modeChanged);
    runModeReaction();
}

// Runs after each setMode, even when the mode stays the same. While the show is locked, another
// mode is turned back into show mode by a nested setMode; that second pass finds mode_ already at
// show, so it goes on to the clearing below instead of recursing again.
void AppState::runModeReaction()
{
    if (isShowLocked_ && mode_ != AppMode::show) {
        setMode(AppMode::show);
        return;
    }
    if (mode_ == AppMode::edit)
        return;
    // The null member pointer matches none of the fields, so nothing is spared.
    clearItemSelections(noField, true);
    setSelectedLaneIDs({});
    clearAllLaneSolo();
}

// --- The selected cue ---

void AppState::setSelectedTrackID(const std::optional<Uuid>& id)
{
    // Choosing the current cue again ends here, which keeps its item selections and a wider
    // selectedTrackIDs_ intact.
    const std::optional<Uuid> previous = selectedTrackID_;
    if (id == previous)
        return;
    // Asked before the new cue is published: observers that load the selected cue must never see a
    // refused one. The signal still fires so a view that moved its own selection ahead takes the
    // kept cue back.
    if (cueChangeRefused_ && previous && show_.tracks.find(*previous) && cueChangeRefused_()) {
        emit selectedTrackIDChanged();
        return;
    }
    assign(selectedTrackID_, id, &AppState::selectedTrackIDChanged);
    clearItemSelections(noField, true);
    setPreselectedTrackID(std::nullopt);
    // The multiple selection collapses to the new cue, or to nothing when there is none.
    setSelectedTrackIDs(id ? std::set<Uuid>{*id} : std::set<Uuid>{});
    resetEditPanelSection();
}

void AppState::setSelectedTrackIDs(std::set<Uuid> ids)
{
    assign(selectedTrackIDs_, std::move(ids), &AppState::selectedTrackIDsChanged);
}

void AppState::setPreselectedTrackID(const std::optional<Uuid>& id)
{
    assign(preselectedTrackID_, id, &AppState::preselectedTrackIDChanged);
}

const Track* AppState::selectedTrack() const
{
    return selectedTrackID_ ? show_.tracks.find(*selectedTrackID_) : nullptr;
}

// The getter and setter look the cue up by id at each use, so the binding survives reordering.
// Once the cue is gone, reads give a default Track and writes are dropped. Both closures hold
// this, so the binding must not be used after the state is destroyed.
Binding<Track> AppState::trackBinding(const Uuid& id)
{
    return Binding<Track>(
        [this, id] {
            const Track* track = show_.tracks.find(id);
            return track ? *track : Track{};
        },
        [this, id](const Track& track) {
            const auto index = show_.tracks.indexOf(id);
            if (!index)
                return;
            Show next = show_;
            next.tracks.set(*index, track);
            setShow(std::move(next));
        });
}

// --- Item and lane selections ---

void AppState::setItemSelection(std::optional<Uuid> AppState::*field, const std::optional<Uuid>& id,
                                void (AppState::*signal)())
{
    assign(this->*field, id, signal);
    // Clearing stops here. Without this return, clearItemSelections and the item setters would
    // call each other without end.
    if (!id)
        return;
    if (mode_ == AppMode::show) {
        // Refused: nothing but the cue can be selected in show mode.
        assign(this->*field, std::optional<Uuid>(), signal);
        return;
    }
    clearItemSelections(field, true);
}

void AppState::clearItemSelections(std::optional<Uuid> AppState::*except, bool includingLane)
{
    if (except != &AppState::selectedLoopID_)
        setSelectedLoopID(std::nullopt);
    if (except != &AppState::selectedNoteID_)
        setSelectedNoteID(std::nullopt);
    if (except != &AppState::selectedMidiTriggerID_)
        setSelectedMidiTriggerID(std::nullopt);
    if (except != &AppState::selectedOSCTriggerID_)
        setSelectedOSCTriggerID(std::nullopt);
    if (except != &AppState::selectedSectionID_)
        setSelectedSectionID(std::nullopt);
    if (includingLane && except != &AppState::selectedLaneID_)
        setSelectedLaneID(std::nullopt);
}

void AppState::setSelectedLoopID(const std::optional<Uuid>& id)
{
    setItemSelection(&AppState::selectedLoopID_, id, &AppState::selectedLoopIDChanged);
}

void AppState::setSelectedNoteID(const std::optional<Uuid>& id)
{
    setItemSelection(&AppState::selectedNoteID_, id, &AppState::selectedNoteIDChanged);
}

void AppState::setSelectedMidiTriggerID(const std::optional<Uuid>& id)
{
    setItemSelection(&AppState::selectedMidiTriggerID_, id, &AppState::selectedMidiTriggerIDChanged);
}

void AppState::setSelectedOSCTriggerID(const std::optional<Uuid>& id)
{
    setItemSelection(&AppState::selectedOSCTriggerID_, id, &AppState::selectedOSCTriggerIDChanged);
}

void AppState::setSelectedSectionID(const std::optional<Uuid>& id)
{
    setItemSelection(&AppState::selectedSectionID_, id, &AppState::selectedSectionIDChanged);
}

// Unlike the items, a lane also drives selectedLaneIDs_ and the panel section.
void AppState::setSelectedLaneID(const std::optional<Uuid>& id)
{
    const std::optional<Uuid> previous = selectedLaneID_;
    assign(selectedLaneID_, id, &AppState::selectedLaneIDChanged);
    if (id && mode_ == AppMode::show) {
        // The nested call sees the lane just written as its previous value, so it also empties
        // selectedLaneIDs_ and resets the panel section.
        setSelectedLaneID(std::nullopt);
        return;
    }
    // Selecting the same lane again leaves a multiple lane selection alone, though the item
    // selections are still cleared below.
    if (id != previous) {
        setSelectedLaneIDs(id ? std::set<Uuid>{*id} : std::set<Uuid>{});
        resetEditPanelSection();
    }
    if (id)
        clearItemSelections(&AppState::selectedLaneID_, false);
}

void AppState::setSelectedLaneIDs(std::set<Uuid> ids)
{
    assign(selectedLaneIDs_, std::move(ids), &AppState::selectedLaneIDsChanged);
}

// --- The edit panel ---

void AppState::setEditPanelSection(EditPanelSection section)
{
    assign(editPanelSection_, section, &AppState::editPanelSectionChanged);
}

void AppState::setLaneViewActive(bool active)
{
    // Stored before the section changes, because later calls of resetEditPanelSection choose
    // between lanes and track by this flag.
    laneViewActive_ = active;
    setEditPanelSection(active ? EditPanelSection::lanes : EditPanelSection::track);
}

void AppState::clearTimelineSelection()
{
    clearItemSelections(noField, true);
    resetEditPanelSection();
}

void AppState::resetEditPanelSection()
{
    setEditPanelSection(laneViewActive_ ? EditPanelSection::lanes : EditPanelSection::track);
}

void AppState::showTrackEditor()
{
    setEditPanelSection(EditPanelSection::track);
}

} // namespace brevant
