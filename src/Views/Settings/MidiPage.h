/*
 * Declares the MIDI settings page, which holds references to the input controller, output
 * controller and show history and keeps raw pointers to the widgets it must update. The
 * constructor builds the widgets, refresh() brings them up to date from the controllers, and
 * refreshDevices() has the outputs search for devices. The controllers must outlive the page.
 */
#pragma once

#include <QLabel>
#include <QPushButton>
#include <map>

#include "App/ShowControl/ShowAction.h"
#include "Views/Settings/ControlRows.h"
#include "Views/Settings/SettingsWidgets.h"

namespace brevant {

class ShowHistory;
class MidiController;
class MidiDestinationRows;
class MidiOutputController;
class SettingsView;
class SwitchRow;
class TimecodeController;

// MIDI input learned for four actions, every learned input mapping, the trigger output and the
// refresh of the three MIDI outputs' devices.
class MidiPage : public SettingsPage {
    Q_OBJECT
public:
    static inline const QString clearTitle = QStringLiteral("Remove all learned MIDI mappings?");
    // The order here is the order of the learn rows, and these actions become the keys of learn_.
    static constexpr ShowAction learnedActions[] = {ShowAction::panic, ShowAction::sectionPrevious,
                                                    ShowAction::sectionNext, ShowAction::chase};

    explicit MidiPage(SettingsView& view, QWidget* parent = nullptr);

    void refresh() override;
    void refreshDevices();

    // Uses at(), so an action that is not in learnedActions throws std::out_of_range.
    LearnControl* learnControl(ShowAction action) const { return learn_.at(action); }
    MappingRowList* mappingRows() const { return mappings_; }
    QLabel* emptyText() const { return empty_; }
    QPushButton* clearAllButton() const { return clearAll_; }
    SwitchRow* sendSwitch() const { return send_; }
    SwitchRow* virtualSwitch() const { return virtual_; }
    GovernedBlock* outputBlock() const { return block_; }
    MidiDestinationRows* destinations() const { return destinations_; }
    QPushButton* refreshButton() const { return refresh_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void confirmClearAll();

    SettingsView& view_;
    MidiController& midi_;
    MidiOutputController& output_;
    // May be null, unlike the controllers held by reference; test it before use.
    TimecodeController* timecode_;
    ShowHistory& state_;
    // Filled once in the constructor; refresh() only updates the controls in it.
    std::map<ShowAction, LearnControl*> learn_;
    QLabel* empty_;
    MappingRowList* mappings_;
    QPushButton* clearAll_;
    SwitchRow* send_;
    GovernedBlock* block_;
    SwitchRow* virtual_;
    MidiDestinationRows* destinations_;
    QPushButton* refresh_;
};

} // namespace brevant
