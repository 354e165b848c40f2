#pragma once

#include "App/AppState/ShowHistory.h"
#include "App/AppState/ShowRenders.h"
#include "Views/Settings/SettingsWidgets.h"

class QPushButton;

namespace brevant {

class SettingsView;
class SwitchRow;

// Autosave, last show and recent shows, the shared rendered audio, spectral colouring, crash
// reports and the update check. The counts are taken each time the page is shown.
class GeneralPage : public SettingsPage {
    Q_OBJECT
public:
    explicit GeneralPage(SettingsView& view, QWidget* parent = nullptr);

    void refresh() override;
    // Counts the rendered audio and the crash reports again.
    void recount();
    // The confirmed removal of renders no show uses.
    void removeUnusedRenders();

    PickerRow* autosavePicker() const { return autosave_; }
    SwitchRow* openLastShowSwitch() const { return openLast_; }
    QPushButton* clearRecentButton() const { return clearRecent_; }
    QLabel* usageLabel() const { return usage_; }
    QPushButton* removeRendersButton() const { return removeRenders_; }
    SwitchRow* spectralSwitch() const { return spectral_; }
    QLabel* reportsLabel() const { return reports_; }
    QPushButton* sendReportButton() const { return sendReport_; }
    QPushButton* revealReportsButton() const { return revealReports_; }
    SettingsCaption* crashCaption() const { return crashCaption_; }
    QPushButton* checkUpdatesButton() const { return checkUpdates_; }
    const ShowRenders::RenderedAudioUsage& renderUsage() const { return renderUsage_; }
    std::int64_t crashReportCount() const { return crashReportCount_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    SettingsView& view_;
    PickerRow* autosave_;
    SwitchRow* openLast_;
    QPushButton* clearRecent_;
    QLabel* usage_;
    QPushButton* removeRenders_;
    SwitchRow* spectral_;
    QLabel* reports_;
    QPushButton* sendReport_;
    QPushButton* revealReports_;
    SettingsCaption* crashCaption_;
    QPushButton* checkUpdates_;
    ShowRenders::RenderedAudioUsage renderUsage_;
    std::int64_t crashReportCount_ = 0;
};

} // namespace brevant
