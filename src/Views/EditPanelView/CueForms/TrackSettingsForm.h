/*
 * Declares the page that edits one track cue, with its rows exposed read-only through rows(). The
 * constructor fills the row pointers, and refreshRows updates the same rows from new inputs
 * instead of building them again.
 */
#pragma once

#include "App/Support/Binding.h"
#include "Views/EditPanelView/EditPage.h"

namespace brevant {

class ShowHistory;
class DbRow;
class InspectorForm;
class InspectorGroup;
class IntRow;
class LevelSlider;
class MenuRow;
class NumberRow;
class ReadoutRow;
class SecondsField;
class SwitchRow;
class TextRow;
class TimeRow;
class TimecodeRow;

// The cue's own page: name, level, fades, in and out points, crossfade, and the timecode,
// pre-roll and pre-roll trigger groups. Every write is one clamped assignment of the cue.
class TrackSettingsForm : public EditPage {
    Q_OBJECT
public:
    // state is kept by pointer inside the rows' bindings and must outlive the form.
    TrackSettingsForm(ShowHistory& state, const Uuid& cueID, QWidget* parent = nullptr);

    InspectorForm* form() const { return form_; }
    // Plain pointers that do not own the widgets. They are null until the constructor body assigns
    // them.
    struct Rows {
        TextRow* name;
        ReadoutRow* duration;
        InspectorGroup* level;
        DbRow* levelField;
        LevelSlider* slider;
        SecondsField* fadeIn;
        SecondsField* fadeOut;
        InspectorGroup* points;
        TimeRow* start;
        TimeRow* end;
        ReadoutRow* length;
        SwitchRow* crossfade;
        SecondsField* crossfadeLength;
        InspectorGroup* timecode;
        TimecodeRow* timecodeStart;
        SwitchRow* preRoll;
        MenuRow* preRollLength;
        ReadoutRow* preRollReadout;
        NumberRow* preRollSeconds;
        SwitchRow* countIn;
        InspectorGroup* midi;
        SwitchRow* midiEnabled;
        SwitchRow* midiPreRoll;
        MenuRow* midiType;
        IntRow* midiChannel;
        IntRow* midiNumber;
        IntRow* midiValue;
        NumberRow* midiDuration;
        InspectorGroup* osc;
        SwitchRow* oscEnabled;
        SwitchRow* oscPreRoll;
        TextRow* oscAddress;
        MenuRow* oscKind;
        TextRow* oscValue;
    };
    const Rows& rows() const { return rows_; }

protected:
    void refreshRows(const EditPageInputs& inputs) override;

private:
    // The rate from the latest refreshRows. The timecode start row reads it through a callback
    // that captures this form, so it is meaningful only after the first refresh.
    TimecodeRate rate_;
    InspectorForm* form_;
    Rows rows_{};
};

} // namespace brevant
