#pragma once

#include "App/Settings/AudioPageModel.h"
#include "Views/Settings/SettingsWidgets.h"

class QPushButton;

namespace brevant {

class IconButton;
class SettingsView;
class SwitchRow;

// The output device, its backup, the interface rate, the routing window and the limiter. The
// derived values are read from the devices each time the page refreshes.
class AudioPage : public SettingsPage {
    Q_OBJECT
public:
    explicit AudioPage(SettingsView& view, QWidget* parent = nullptr);

    void refresh() override;
    AudioPageModel model() const;

    PickerRow* devicePicker() const { return device_; }
    IconButton* refreshButton() const { return refreshDevices_; }
    PickerRow* backupPicker() const { return backup_; }
    SettingsCaption* backupCaption() const { return backupCaption_; }
    PickerRow* ratePicker() const { return rate_; }
    SettingsCaption* rateCaption() const { return rateCaption_; }
    QPushButton* routingButton() const { return routing_; }
    SwitchRow* limiterSwitch() const { return limiter_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    SettingsView& view_;
    PickerRow* device_;
    IconButton* refreshDevices_;
    PickerRow* backup_;
    SettingsCaption* backupCaption_;
    PickerRow* rate_;
    SettingsCaption* rateCaption_;
    QPushButton* routing_;
    SwitchRow* limiter_;
};

} // namespace brevant
