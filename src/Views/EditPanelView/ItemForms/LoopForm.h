/*
 * Declares the loop's form and gives access to its rows by name. The constructor creates the rows
 * once, and refreshRows updates those same widgets later.
 */
#pragma once

#include "Views/EditPanelView/EditPage.h"

class QLabel;

namespace brevant {

class ShowHistory;
class DeleteButton;
class FormField;
class FormRow;
class InspectorForm;
class InspectorGroup;
class IntRow;
class MenuRow;
class ReadoutRow;
class SecondsField;
class SwitchRow;
class TextRow;
class TimeRow;

// A loop of the cue: name, on/off, range inside its free gap, passes, exit and ducking.
class LoopForm : public EditPage {
    Q_OBJECT
public:
    LoopForm(ShowHistory& state, const Uuid& cueID, const Uuid& loopID, QWidget* parent = nullptr);

    // Plain pointers for reaching single rows. The widgets sit in the form's groups, so nobody
    // deletes them through this struct.
    struct Rows {
        TextRow* name;
        SwitchRow* enabled;
        TimeRow* start;
        TimeRow* end;
        ReadoutRow* length;
        SwitchRow* playCount;
        IntRow* passes;
        FormRow* endlessPasses;
        MenuRow* exit;
        InspectorGroup* ducking;
        SwitchRow* reduceVolume;
        FormRow* attenuation;
        FormField* attenuationField;
        SecondsField* fadeIn;
        SecondsField* fadeOut;
        DeleteButton* remove;
    };
    const Rows& rows() const { return rows_; }
    InspectorForm* form() const { return form_; }

protected:
    void refreshRows(const EditPageInputs& inputs) override;

private:
    // Kept to find the loop again in the cue at each refresh.
    Uuid loopID_;
    InspectorForm* form_;
    // All null until the constructor's body has filled it.
    Rows rows_{};
};

} // namespace brevant
