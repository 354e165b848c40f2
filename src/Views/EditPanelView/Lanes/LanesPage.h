#pragma once

#include <QPointer>
#include <functional>
#include <map>
#include <memory>

#include "Views/EditPanelView/EditPage.h"
#include "Views/EditPanelView/Lanes/LaneListView.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace brevant {

class ShowHistory;
class GeneratedLanesGroup;
class InspectorForm;
class InspectorGroup;
class PlaybackEngine;
class Prompter;
struct Show;
class SwitchRow;
class WaveformStore;

// Shared lane actions of the lanes page and the lane form.
struct LaneActions {
    std::function<void()> openRouting;
    std::function<bool()> routingAvailable;
    // Picks the audio file of a lane (one regular audio file), then links it by ids.
    std::function<void(const Uuid& cueID, const Uuid& laneID)> linkLane;
    // The Settings window on a named page ("Voice Settings…").
    std::function<void(const QString& page)> openSettings{};
    std::function<bool()> settingsAvailable{};
};

// Asks for one audio file and links it to a lane of a cue, found again by ids when the panel
// returns (the form that asked may be gone by then).
void linkLaneFromPanel(ShowHistory& state, Prompter& prompter, WaveformStore& store, PlaybackEngine* engine,
                       const Uuid& cueID, const Uuid& laneID);

// The lanes page of a cue: its lanes as painted rows, kept by lane id and moved, added or removed
// in place; adding lanes, the routing window and the hiding of empty lanes in show mode.
class LanesPage : public EditPage {
    Q_OBJECT
public:
    LanesPage(ShowHistory& state, PlaybackEngine& engine, WaveformStore& store, const Uuid& cueID, LaneActions actions,
              QWidget* parent = nullptr);

    InspectorForm* form() const { return form_; }
    InspectorGroup* lanesGroup() const { return group_; }
    std::vector<LaneListRow*> rows() const;
    LaneListRow* row(const Uuid& laneID) const;
    QPushButton* addLaneButton() const { return addLane_; }
    QPushButton* routingButton() const { return routing_; }
    SwitchRow* hideSwitch() const { return hide_; }
    QLabel* caption() const { return caption_; }
    QLabel* scopeCaption() const { return scope_; }
    GeneratedLanesGroup* generatedLanes() const { return generated_; }
    const std::shared_ptr<LaneDragState>& dragState() const { return drag_; }
    // Brings the rows up to the current show; cheap when nothing this page shows changed.
    void sync();

protected:
    void refreshRows(const EditPageInputs& inputs) override;

private:
    LaneRowModel modelFor(const Show& show, const Track& cue, const Lane& lane) const;

    ShowHistory& state_;
    PlaybackEngine& engine_;
    WaveformStore& store_;
    Uuid cueID_;
    LaneActions actions_;
    std::shared_ptr<LaneDragState> drag_;
    InspectorForm* form_;
    InspectorGroup* group_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
    std::map<Uuid, LaneListRow*> rows_;
    std::vector<Uuid> order_;
    QLabel* caption_;
    QPushButton* addLane_;
    QPushButton* routing_;
    SwitchRow* hide_;
    QLabel* scope_;
    GeneratedLanesGroup* generated_;
};

} // namespace brevant
