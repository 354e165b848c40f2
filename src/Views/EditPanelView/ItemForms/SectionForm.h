#pragma once

#include <vector>

#include "Views/EditPanelView/EditPage.h"
#include "Views/FormControls/Rows.h"

class QLabel;

namespace brevant {

class ShowHistory;
class DeleteButton;
class InspectorForm;
class KeyMapController;
class SectionKeyRow;
class TimeRow;

// A section of the cue: name and preset, range inside its free gap, colour, jump key, count-in,
// and the cue's own jump quantize.
class SectionForm : public EditPage {
    Q_OBJECT
public:
    SectionForm(ShowHistory& state, KeyMapController* keys, const Uuid& cueID, const Uuid& sectionID,
                QWidget* parent = nullptr);

    struct Rows {
        TextRow* name;
        MenuRow* preset;
        TimeRow* start;
        TimeRow* end;
        ReadoutRow* length;
        MenuRow* color;
        SectionKeyRow* key;
        DeleteButton* remove;
        MenuRow* countIn;
        QLabel* countInNote;
        MenuRow* jumpOn;
        ReadoutRow* beatGrid;
    };
    const Rows& rows() const { return rows_; }
    InspectorForm* form() const { return form_; }

protected:
    void refreshRows(const EditPageInputs& inputs) override;

private:
    Uuid sectionID_;
    InspectorForm* form_;
    Rows rows_{};
    // The range as of the last refresh: a start edit keeps this end, an end edit this start.
    double start_ = 0;
    double end_ = 0;
    std::vector<MenuItem> presetItems_;
    std::vector<MenuItem> countInItems_;
};

} // namespace brevant
