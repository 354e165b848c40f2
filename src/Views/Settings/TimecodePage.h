#pragma once

#include <QCheckBox>
#include <QTimer>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "App/Settings/MidiDestinationList.h"
#include "Platform/Audio/Devices/AudioDevices.h"
#include "Platform/Audio/Devices/JackApplications.h"
#include "Views/Settings/SettingsWidgets.h"

class QLabel;
class QVBoxLayout;

namespace brevant {

class ChaseController;
class IconButton;
class MidiClockController;
class SettingsView;
class SwitchRow;
class TimecodeController;

// The check list of MIDI destinations an output sends to. Names identify a choice: a selected
// name nobody offers stays listed, marked "not connected", until it is unchecked.
class MidiDestinationRows : public QWidget {
    Q_OBJECT
public:
    using Toggle = std::function<void(const std::string&)>;

    explicit MidiDestinationRows(Toggle toggle, QWidget* parent = nullptr);
    void setContent(const std::vector<MidiDestination>& destinations, const std::set<std::string>& selected);

    const std::vector<MidiDestinationList::Line>& lines() const { return lines_; }
    std::vector<QCheckBox*> checkBoxes() const { return boxes_; }
    // The "No MIDI devices found." line, shown instead of the list when there is nothing.
    QLabel* emptyLabel() const { return empty_; }

private:
    Toggle toggle_;
    QVBoxLayout* column_;
    QLabel* empty_;
    QWidget* list_;
    std::vector<MidiDestinationList::Line> lines_;
    std::vector<QCheckBox*> boxes_;
};

// The chase status line: status, last reading and (for LTC) the input level, redrawn every
// 0.2 s while it is on screen, from the controller's plain state.
class ChaseStatusLine : public QWidget {
    Q_OBJECT
public:
    static constexpr int intervalMilliseconds = 200;

    ChaseStatusLine(ChaseController& chase, std::function<double()> clock, std::function<float()> level,
                    std::function<std::optional<std::string>()> lockedChannel, QWidget* parent = nullptr);
    // One redraw; the timer calls it.
    void tick();
    bool isPolling() const { return timer_.isActive(); }
    QString statusText() const;
    QString timecodeText() const;
    QString levelText() const;
    QLabel* levelLabel() const { return level_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ChaseController& chase_;
    std::function<double()> clock_;
    std::function<float()> levelOf_;
    std::function<std::optional<std::string>()> lockedChannel_;
    QTimer timer_;
    QLabel* status_;
    QLabel* timecode_;
    QLabel* level_;
};

// Follows incoming timecode: source, MIDI source, LTC input (a device or another application),
// pinned rate and the live status line.
class ChaseSettingsGroup : public QWidget {
    Q_OBJECT
public:
    ChaseSettingsGroup(ChaseController& chase, SettingsView& view, QWidget* parent = nullptr);

    void refresh();

    SwitchRow* followSwitch() const { return follow_; }
    PickerRow* sourcePicker() const { return source_; }
    PickerRow* midiSourcePicker() const { return midiSource_; }
    PickerRow* fromPicker() const { return from_; }
    PickerRow* inputDevicePicker() const { return inputDevice_; }
    PickerRow* deviceChannelPicker() const { return deviceChannel_; }
    PickerRow* appPicker() const { return app_; }
    PickerRow* appChannelPicker() const { return appChannel_; }
    SwitchRow* muteAppSwitch() const { return muteApp_; }
    PickerRow* ratePicker() const { return rate_; }
    QWidget* statusRow() const { return statusRow_; }
    ChaseStatusLine* statusLine() const { return statusLine_; }
    IconButton* midiRefreshButton() const { return midiRefresh_; }
    IconButton* deviceRefreshButton() const { return deviceRefresh_; }
    IconButton* appRefreshButton() const { return appRefresh_; }
    const std::vector<std::string>& midiSources() const { return midiSources_; }
    const std::vector<AudioProcess>& apps() const { return apps_; }

private:
    void listApps();

    ChaseController& chase_;
    SettingsView& view_;
    std::vector<std::string> midiSources_;
    std::vector<AudioDevice> inputDevices_;
    std::vector<AudioProcess> apps_;
    SwitchRow* follow_;
    PickerRow* source_;
    PickerRow* midiSource_;
    IconButton* midiRefresh_;
    PickerRow* from_;
    QWidget* deviceRows_;
    PickerRow* inputDevice_;
    IconButton* deviceRefresh_;
    PickerRow* deviceChannel_;
    QWidget* appRows_;
    PickerRow* app_;
    IconButton* appRefresh_;
    PickerRow* appChannel_;
    SwitchRow* muteApp_;
    QWidget* rateRows_;
    PickerRow* rate_;
    QWidget* statusRow_;
    ChaseStatusLine* statusLine_;
};

// The outgoing timecode: frame rate, MIDI timecode, MIDI clock and LTC, with the chase group
// first while a chase controller runs.
class TimecodePage : public SettingsPage {
    Q_OBJECT
public:
    explicit TimecodePage(SettingsView& view, QWidget* parent = nullptr);

    void refresh() override;

    ChaseSettingsGroup* chaseGroup() const { return chase_; }
    PickerRow* frameRatePicker() const { return rate_; }
    SwitchRow* mtcSwitch() const { return mtc_; }
    GovernedBlock* mtcBlock() const { return mtcBlock_; }
    SwitchRow* mtcVirtualSwitch() const { return mtcVirtual_; }
    MidiDestinationRows* mtcDestinations() const { return mtcDestinations_; }
    SwitchRow* clockSwitch() const { return clock_; }
    GovernedBlock* clockBlock() const { return clockBlock_; }
    MidiDestinationRows* clockDestinations() const { return clockDestinations_; }
    SwitchRow* ltcSwitch() const { return ltc_; }
    GovernedBlock* ltcBlock() const { return ltcBlock_; }
    PickerRow* ltcDevicePicker() const { return ltcDevice_; }
    PickerRow* ltcChannelPicker() const { return ltcChannel_; }
    FormField* ltcLevelField() const { return ltcLevel_; }

private:
    SettingsView& view_;
    ChaseSettingsGroup* chase_ = nullptr;
    PickerRow* rate_ = nullptr;
    SwitchRow* mtc_ = nullptr;
    GovernedBlock* mtcBlock_ = nullptr;
    SwitchRow* mtcVirtual_ = nullptr;
    MidiDestinationRows* mtcDestinations_ = nullptr;
    SwitchRow* clock_ = nullptr;
    GovernedBlock* clockBlock_ = nullptr;
    SwitchRow* clockVirtual_ = nullptr;
    MidiDestinationRows* clockDestinations_ = nullptr;
    SwitchRow* ltc_ = nullptr;
    GovernedBlock* ltcBlock_ = nullptr;
    PickerRow* ltcDevice_ = nullptr;
    PickerRow* ltcChannel_ = nullptr;
    FormField* ltcLevel_ = nullptr;
};

} // namespace brevant
