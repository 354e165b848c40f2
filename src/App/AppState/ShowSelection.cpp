/*
 * Keeps the selections consistent with each other when one of them changes. Picking a cue drops
 * the item, lane and preselection and marks just that cue; picking an item or a lane drops the
 * other items. In show mode an item or lane is taken back as soon as it is set. The setters call
 * one another to clear, and this ends because clearing with none goes no further into the other
 * items. After the show is replaced, repair() puts the cue right first, since the items are looked
 * up in the selected cue.
 */
#include "App/AppState/ShowSelection.h"

#include <algorithm>

#include "App/AppState/PublishedState.h"
#include "App/AppState/PublishedValue.h"

namespace brevant {

ShowSelection::ShowSelection(const PublishedState& state) : state_(state)
{}

// --- The selected cue ---

void ShowSelection::setSelectedTrackID(const std::optional<Uuid>& id)
{
    const std::optional<Uuid> previous = selectedTrackID_;
    if (id == previous)
        return;
    // Asked before the new cue is published: observers that load the selected cue must never see a
    // refused one. The signal still fires so a view that moved its own selection ahead takes the
    // kept cue back.
    if (cueChangeRefused_ && previous && state_.show().tracks.find(*previous) && cueChangeRefused_()) {
        emit selectedTrackIDChanged();
        return;
    }
    // The cue is published before what depends on it is cleared, so an observer called directly by
    // this signal can still read the old items, marks and preselection.
    assignPublished(*this, selectedTrackID_, id, &ShowSelection::selectedTrackIDChanged);
    // nullptr equals no field, so nothing is spared.
    clearItemSelections(nullptr, true);
    setPreselectedTrackID(std::nullopt);
    setSelectedTrackIDs(id ? std::set<Uuid>{*id} : std::set<Uuid>{});
    resetEditPanelSection();
}

// Changes the marks alone; the selected cue stays as it is, even when the new set lacks it.
void ShowSelection::setSelectedTrackIDs(std::set<Uuid> ids)
{
    assignPublished(*this, selectedTrackIDs_, std::move(ids), &ShowSelection::selectedTrackIDsChanged);
}

void ShowSelection::setPreselectedTrackID(const std::optional<Uuid>& id)
{
    assignPublished(*this, preselectedTrackID_, id, &ShowSelection::preselectedTrackIDChanged);
}

// The pointer leads into the show's own track list, so ask again after the show is assigned
// instead of keeping it.
const Track* ShowSelection::selectedTrack() const
{
    return selectedTrackID_ ? state_.show().tracks.find(*selectedTrackID_) : nullptr;
}

// --- Item and lane selections ---

void ShowSelection::setItemSelection(ItemField field, const std::optional<Uuid>& id, void (ShowSelection::*signal)())
{
    // Assigned before the mode is checked. In show mode the value thus changes twice, and a view
    // that already moved its own selection hears a signal; going from none to none would send
    // nothing.
    assignPublished(*this, this->*field, id, signal);
    // Clearing one item leaves the others alone. This also stops the recursion when
    // clearItemSelections() calls the setters with none.
    if (!id)
        return;
    if (state_.mode() == AppMode::show) {
        // Refused: nothing but the cue can be selected in show mode.
        assignPublished(*this, this->*field, std::optional<Uuid>(), signal);
        return;
    }
    clearItemSelections(field, true);
}

// Goes through the setters so that each cleared value sends its own signal. Selecting a note while
// a loop is selected, for example, passes the note field as the exception, and the loop is set to
// none.
void ShowSelection::clearItemSelections(ItemField except, bool includingLane)
{
    if (except != &ShowSelection::selectedLoopID_)
        setSelectedLoopID(std::nullopt);
    if (except != &ShowSelection::selectedNoteID_)
        setSelectedNoteID(std::nullopt);
    if (except != &ShowSelection::selectedMidiTriggerID_)
        setSelectedMidiTriggerID(std::nullopt);
    if (except != &ShowSelection::selectedOSCTriggerID_)
        setSelectedOSCTriggerID(std::nullopt);
    if (except != &ShowSelection::selectedSectionID_)
        setSelectedSectionID(std::nullopt);
    if (includingLane && except != &ShowSelection::selectedLaneID_)
        setSelectedLaneID(std::nullopt);
}

void ShowSelection::setSelectedLoopID(const std::optional<Uuid>& id)
{
    setItemSelection(&ShowSelection::selectedLoopID_, id, &ShowSelection::selectedLoopIDChanged);
}

void ShowSelection::setSelectedNoteID(const std::optional<Uuid>& id)
{
    setItemSelection(&ShowSelection::selectedNoteID_, id, &ShowSelection::selectedNoteIDChanged);
}

void ShowSelection::setSelectedMidiTriggerID(const std::optional<Uuid>& id)
{
    setItemSelection(&ShowSelection::selectedMidiTriggerID_, id, &ShowSelection::selectedMidiTriggerIDChanged);
}

void ShowSelection::setSelectedOSCTriggerID(const std::optional<Uuid>& id)
{
    setItemSelection(&ShowSelection::selectedOSCTriggerID_, id, &ShowSelection::selectedOSCTriggerIDChanged);
}

void ShowSelection::setSelectedSectionID(const std::optional<Uuid>& id)
{
    setItemSelection(&ShowSelection::selectedSectionID_, id, &ShowSelection::selectedSectionIDChanged);
}

void ShowSelection::setSelectedLaneID(const std::optional<Uuid>& id)
{
    // Copied before the assignment, because the comparison further down needs the old lane.
    const std::optional<Uuid> previous = selectedLaneID_;
    assignPublished(*this, selectedLaneID_, id, &ShowSelection::selectedLaneIDChanged);
    if (id && state_.mode() == AppMode::show) {
        // The nested call sees the refused lane as the previous one, so it empties the lane marks
        // and resets the panel. Nothing is left to do here afterwards.
        setSelectedLaneID(std::nullopt);
        return;
    }
    // Selecting the same lane again keeps the marks: with A selected and A and B marked, choosing
    // A leaves both marked. The timeline items are still cleared below.
    if (id != previous) {
        setSelectedLaneIDs(id ? std::set<Uuid>{*id} : std::set<Uuid>{});
        resetEditPanelSection();
    }
    if (id)
        clearItemSelections(&ShowSelection::selectedLaneID_, false);
}

void ShowSelection::setSelectedLaneIDs(std::set<Uuid> ids)
{
    assignPublished(*this, selectedLaneIDs_, std::move(ids), &ShowSelection::selectedLaneIDsChanged);
}

// --- The edit panel ---

void ShowSelection::setEditPanelSection(EditPanelSection section)
{
    assignPublished(*this, editPanelSection_, section, &ShowSelection::editPanelSectionChanged);
}

// The flag is stored for later resets and has no signal of its own; observers hear of it only when
// the panel section changes.
void ShowSelection::setLaneViewActive(bool active)
{
    laneViewActive_ = active;
    setEditPanelSection(active ? EditPanelSection::lanes : EditPanelSection::track);
}

void ShowSelection::clearTimelineSelection()
{
    clearItemSelections(nullptr, true);
    resetEditPanelSection();
}

void ShowSelection::resetEditPanelSection()
{
    setEditPanelSection(laneViewActive_ ? EditPanelSection::lanes : EditPanelSection::track);
}

// Leaves the lane view flag untouched, so the next reset returns to the lanes if that view is
// active.
void ShowSelection::showTrackEditor()
{
    setEditPanelSection(EditPanelSection::track);
}

// --- After the show was replaced ---

void ShowSelection::repair()
{
    const Show& show = state_.show();
    const auto& tracks = show.tracks;
    if (selectedTrackID_ && !tracks.find(*selectedTrackID_)) {
        // The refusal callback is not asked here, since the previous cue is no longer in the show.
        // An empty show selects none.
        setSelectedTrackID(tracks.empty() ? std::nullopt : std::optional<Uuid>(tracks.front().id));
    } else {
        std::set<Uuid> kept;
        for (const auto& id : selectedTrackIDs_) {
            if (tracks.find(id))
                kept.insert(id);
        }
        setSelectedTrackIDs(std::move(kept));
    }

    // Read after the cue was settled. If no cue is selected, this is null and every item still
    // selected is dropped.
    const Track* track = selectedTrack();
    const auto repairItem = [&](ItemField field, void (ShowSelection::*setter)(const std::optional<Uuid>&),
                                const auto& items) {
        const auto& id = this->*field;
        if (!id)
            return;
        const bool exists = track && std::any_of(items(*track).begin(), items(*track).end(), [&](const auto& item) {
                                return item.id == *id;
                            });
        if (!exists)
            (this->*setter)(std::nullopt);
    };
    // The accessors return references on purpose: begin() and end() are taken from two separate
    // calls and must belong to the same list.
    repairItem(
        &ShowSelection::selectedLoopID_, &ShowSelection::setSelectedLoopID,
        [](const Track& t) -> const auto& { return t.loops; });
    repairItem(
        &ShowSelection::selectedNoteID_, &ShowSelection::setSelectedNoteID,
        [](const Track& t) -> const auto& { return t.timelineNotes; });
    repairItem(
        &ShowSelection::selectedMidiTriggerID_, &ShowSelection::setSelectedMidiTriggerID,
        [](const Track& t) -> const auto& { return t.midiTriggers; });
    repairItem(
        &ShowSelection::selectedOSCTriggerID_, &ShowSelection::setSelectedOSCTriggerID,
        [](const Track& t) -> const auto& { return t.oscTriggers; });
    repairItem(
        &ShowSelection::selectedSectionID_, &ShowSelection::setSelectedSectionID,
        [](const Track& t) -> const auto& { return t.sections; });

    // Lanes are checked against the layout of the show, not against the cue.
    std::set<Uuid> slotIDs;
    for (const auto& slot : show.laneLayout)
        slotIDs.insert(slot.id);
    if (selectedLaneID_ && !slotIDs.count(*selectedLaneID_))
        setSelectedLaneID(std::nullopt);
    // std::includes needs both ranges sorted, which std::set guarantees. If the selected lane was
    // just dropped, the marks are already empty and this passes.
    if (!std::includes(slotIDs.begin(), slotIDs.end(), selectedLaneIDs_.begin(), selectedLaneIDs_.end())) {
        std::set<Uuid> kept;
        for (const auto& id : selectedLaneIDs_) {
            if (slotIDs.count(id))
                kept.insert(id);
        }
        setSelectedLaneIDs(std::move(kept));
    }

    if (preselectedTrackID_ && !tracks.find(*preselectedTrackID_))
        setPreselectedTrackID(std::nullopt);
}

} // namespace brevant
