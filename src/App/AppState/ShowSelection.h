#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <set>

#include "Models/Show/Modes.h"
#include "Models/Common/Uuid.h"

namespace brevant {

class PublishedState;
struct Track;

// What the operator has selected in the open show: the cue, the cues marked with it, the
// preselected cue, one timeline item, the lanes, and the section the edit panel shows. Owned by
// the application state, whose show and mode it reads; lives on the main thread. Every value has
// a getter and a change signal sent after each assignment that changes it.
class ShowSelection : public QObject {
    Q_OBJECT

public:
    explicit ShowSelection(const PublishedState& state);
    ShowSelection(const ShowSelection&) = delete;
    ShowSelection& operator=(const ShowSelection&) = delete;

    const std::optional<Uuid>& selectedTrackID() const { return selectedTrackID_; }
    void setSelectedTrackID(const std::optional<Uuid>& id);
    const std::set<Uuid>& selectedTrackIDs() const { return selectedTrackIDs_; }
    void setSelectedTrackIDs(std::set<Uuid> ids);
    const std::optional<Uuid>& preselectedTrackID() const { return preselectedTrackID_; }
    void setPreselectedTrackID(const std::optional<Uuid>& id);
    const std::optional<Uuid>& selectedLoopID() const { return selectedLoopID_; }
    void setSelectedLoopID(const std::optional<Uuid>& id);
    const std::optional<Uuid>& selectedNoteID() const { return selectedNoteID_; }
    void setSelectedNoteID(const std::optional<Uuid>& id);
    const std::optional<Uuid>& selectedMidiTriggerID() const { return selectedMidiTriggerID_; }
    void setSelectedMidiTriggerID(const std::optional<Uuid>& id);
    const std::optional<Uuid>& selectedOSCTriggerID() const { return selectedOSCTriggerID_; }
    void setSelectedOSCTriggerID(const std::optional<Uuid>& id);
    const std::optional<Uuid>& selectedSectionID() const { return selectedSectionID_; }
    void setSelectedSectionID(const std::optional<Uuid>& id);
    const std::optional<Uuid>& selectedLaneID() const { return selectedLaneID_; }
    void setSelectedLaneID(const std::optional<Uuid>& id);
    const std::set<Uuid>& selectedLaneIDs() const { return selectedLaneIDs_; }
    void setSelectedLaneIDs(std::set<Uuid> ids);
    EditPanelSection editPanelSection() const { return editPanelSection_; }
    void setEditPanelSection(EditPanelSection section);
    bool laneViewActive() const { return laneViewActive_; }
    // Set by the playback section when it shows or hides its lane view.
    void setLaneViewActive(bool active);
    // The selected cue as it is in the show now; none when nothing is selected or it is gone.
    const Track* selectedTrack() const;
    // Every timeline item and the lane.
    void clearItemSelections() { clearItemSelections(nullptr, true); }
    void clearTimelineSelection();
    void resetEditPanelSection();
    void showTrackEditor();
    // Drops what the show no longer holds; a gone cue gives way to the first one.
    void repair();
    // Asked before another cue is selected while the selected one exists; true keeps it.
    void setCueChangeRefused(std::function<bool()> callback) { cueChangeRefused_ = std::move(callback); }

signals:
    void selectedTrackIDChanged();
    void selectedTrackIDsChanged();
    void preselectedTrackIDChanged();
    void selectedLoopIDChanged();
    void selectedNoteIDChanged();
    void selectedMidiTriggerIDChanged();
    void selectedOSCTriggerIDChanged();
    void selectedSectionIDChanged();
    void selectedLaneIDChanged();
    void selectedLaneIDsChanged();
    void editPanelSectionChanged();

private:
    using ItemField = std::optional<Uuid> ShowSelection::*;
    void clearItemSelections(ItemField except, bool includingLane);
    void setItemSelection(ItemField field, const std::optional<Uuid>& id, void (ShowSelection::*signal)());

    const PublishedState& state_;
    std::function<bool()> cueChangeRefused_;
    std::optional<Uuid> selectedTrackID_;
    EditPanelSection editPanelSection_ = EditPanelSection::track;
    bool laneViewActive_ = false;
    std::set<Uuid> selectedTrackIDs_;
    std::optional<Uuid> preselectedTrackID_;
    std::optional<Uuid> selectedLoopID_;
    std::optional<Uuid> selectedLaneID_;
    std::set<Uuid> selectedLaneIDs_;
    std::optional<Uuid> selectedNoteID_;
    std::optional<Uuid> selectedMidiTriggerID_;
    std::optional<Uuid> selectedOSCTriggerID_;
    std::optional<Uuid> selectedSectionID_;
};

} // namespace brevant
