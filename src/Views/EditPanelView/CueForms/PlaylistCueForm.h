#pragma once

#include <functional>

#include "App/Support/Binding.h"
#include "Views/EditPanelView/EditPage.h"

class QPushButton;

namespace brevant {

class ShowHistory;
class DbRow;
class FormRow;
class InspectorForm;
class InspectorGroup;
class LevelSlider;
class NumberRow;
class ReadoutRow;
class SecondsField;
class SwitchRow;
class TextRow;

// A playlist cue's page: name, titles and total, where the playlist plays, crossfade between
// titles, shuffle, repeat, level with loudness matching, and the cue's own crossfade-in.
class PlaylistCueForm : public EditPage {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const Uuid&)> measure; // starts measuring the cue's titles
        std::function<void()> openRouting;
    };
    PlaylistCueForm(ShowHistory& state, const Uuid& cueID, Actions actions, QWidget* parent = nullptr);

    InspectorForm* form() const { return form_; }
    struct Rows {
        TextRow* name;
        ReadoutRow* titles;
        ReadoutRow* total;
        FormRow* output;
        QPushButton* outputButton;
        SwitchRow* crossfade;
        SecondsField* crossfadeLength;
        SwitchRow* shuffle;
        SwitchRow* repeat;
        InspectorGroup* level;
        DbRow* levelField;
        LevelSlider* slider;
        SwitchRow* loudnessMatch;
        NumberRow* target;
        ReadoutRow* measured;
        SwitchRow* cueCrossfade;
        SecondsField* cueCrossfadeLength;
    };
    const Rows& rows() const { return rows_; }

protected:
    void refreshRows(const EditPageInputs& inputs) override;

private:
    Binding<Track> cue_;
    InspectorForm* form_;
    Rows rows_{};
};

} // namespace brevant
