#pragma once

#include "Views/Settings/SettingsWidgets.h"

class QLineEdit;
class QPushButton;

namespace brevant {

class ShowHistory;
class InspectorGroup;
class SettingsView;
class Stepper;
class SwitchRow;

// The show-lock PIN. The field starts empty (a stored PIN is kept only as a salted record and
// is never shown or read back); while the show is locked it cannot be changed.
class ShowLockSettingsGroup : public QWidget {
    Q_OBJECT
public:
    static inline const QString setPlaceholder = QStringLiteral("••••");
    static inline const QString emptyPlaceholder = QStringLiteral("None");

    explicit ShowLockSettingsGroup(ShowHistory& state, QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }
    void refresh();

private:
    void edited(const QString& typed);

    ShowHistory& state_;
    QLineEdit* field_;
};

// Stop fade, zoom keeping, lane hiding scope, guide voice, show lock, show check and the stage
// display's settings window.
class ShowPage : public SettingsPage {
    Q_OBJECT
public:
    explicit ShowPage(SettingsView& view, QWidget* parent = nullptr);

    void refresh() override;

    FormField* stopFadeField() const { return stopFade_; }
    Stepper* stopFadeStepper() const { return stepper_; }
    SwitchRow* keepZoomSwitch() const { return keepZoom_; }
    PickerRow* scopePicker() const { return scope_; }
    QWidget* guideVoiceSlot() const { return guideVoice_; }
    ShowLockSettingsGroup* showLock() const { return lock_; }
    SwitchRow* showCheckSwitch() const { return showCheck_; }
    QPushButton* configureButton() const { return configure_; }

private:
    SettingsView& view_;
    FormField* stopFade_;
    Stepper* stepper_;
    SwitchRow* keepZoom_;
    PickerRow* scope_;
    QWidget* guideVoice_;
    ShowLockSettingsGroup* lock_;
    SwitchRow* showCheck_;
    QPushButton* configure_;
};

} // namespace brevant
