#pragma once

#include "App/Support/Binding.h"
#include "Views/EditPanelView/EditPage.h"
#include "Views/EditPanelView/Lanes/LanesPage.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace brevant {

class ShowHistory;
class DbRow;
class DeleteButton;
class FormRow;
class InspectorForm;
class InspectorGroup;
class LevelSlider;
class ReadoutRow;
class SecondsField;
class SwitchRow;
class TimeRow;

// One lane of a cue: the show-wide slot (name, output, hiding in show mode, deletion) and this
// cue's lane (file, start, trims, level, mute, solo, exclusion, fades, automation bypass).
class LaneForm : public EditPage {
    Q_OBJECT
public:
    LaneForm(ShowHistory& state, const Uuid& cueID, const Uuid& laneID, LaneActions actions, QWidget* parent = nullptr);

    struct Rows {
        InspectorGroup* lane;
        FormRow* name;
        QLineEdit* nameField;
        FormRow* link;
        ReadoutRow* file;
        ReadoutRow* length;
        ReadoutRow* format;
        FormRow* output;
        QPushButton* outputButton;
        SwitchRow* hideInShowMode;
        InspectorGroup* position;
        TimeRow* start;
        ReadoutRow* end;
        ReadoutRow* plays;
        InspectorGroup* trim;
        SecondsField* head;
        SecondsField* tail;
        InspectorGroup* level;
        DbRow* levelField;
        LevelSlider* slider;
        SwitchRow* mute;
        QLabel* firstCaption;
        QLabel* secondCaption;
        SwitchRow* solo;
        SwitchRow* exclude;
        InspectorGroup* fades;
        SecondsField* fadeIn;
        SecondsField* fadeOut;
        InspectorGroup* automation;
        SwitchRow* bypass;
        QPushButton* reset;
        DeleteButton* remove;
    };
    const Rows& rows() const { return rows_; }
    InspectorForm* form() const { return form_; }
    // Shows the show again (slot name, routing); cheap when nothing changed.
    void sync();

protected:
    void refreshRows(const EditPageInputs& inputs) override;

private:
    Lane currentLane() const;
    void commitName();

    ShowHistory& state_;
    Uuid cueID_;
    Uuid laneID_;
    LaneActions actions_;
    Binding<Lane> lane_;
    InspectorForm* form_;
    Rows rows_{};
};

} // namespace brevant
