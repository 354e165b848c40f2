#pragma once

#include "Views/EditPanelView/EditPage.h"

namespace brevant {

class ShowHistory;
class DeleteButton;
class InspectorForm;
class IntRow;
class MenuRow;
class NumberRow;
class ReadoutRow;
class TextRow;

// A timed MIDI trigger of the cue: name, time (read only), type, channel, number, value and,
// for a note, its duration.
class MidiTriggerForm : public EditPage {
    Q_OBJECT
public:
    MidiTriggerForm(ShowHistory& state, const Uuid& cueID, const Uuid& triggerID, QWidget* parent = nullptr);

    struct Rows {
        TextRow* name;
        ReadoutRow* time;
        MenuRow* type;
        DeleteButton* remove;
        IntRow* channel;
        IntRow* number;
        IntRow* value;
        NumberRow* duration;
    };
    const Rows& rows() const { return rows_; }
    InspectorForm* form() const { return form_; }

protected:
    void refreshRows(const EditPageInputs& inputs) override;

private:
    Uuid triggerID_;
    InspectorForm* form_;
    Rows rows_{};
};

} // namespace brevant
