#pragma once

#include "Views/EditPanelView/EditPage.h"

namespace brevant {

class ShowHistory;
class DeleteButton;
class InspectorForm;
class MenuRow;
class MessagePreview;
class ReadoutRow;
class TextRow;

// A timed OSC trigger of the cue: name, time (read only), address, argument kind and text, and
// the outgoing message as text. Address and text are stored exactly as typed.
class OscTriggerForm : public EditPage {
    Q_OBJECT
public:
    OscTriggerForm(ShowHistory& state, const Uuid& cueID, const Uuid& triggerID, QWidget* parent = nullptr);

    struct Rows {
        TextRow* name;
        ReadoutRow* time;
        DeleteButton* remove;
        TextRow* address;
        MenuRow* kind;
        TextRow* value;
        MessagePreview* preview;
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
