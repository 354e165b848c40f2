#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/Settings/SettingsTab.h"
#include "App/Shell/AppObjects.h"
#include "Audio/Engine/AudioDeviceCatalogue.h"
#include "Platform/Audio/Devices/JackApplications.h"

class QStackedWidget;

namespace brevant {

class Prompter;
class SettingsStore;
class UpdaterController;
class EditForm;

// What the Settings window uses beyond the long-lived controllers; every member has the
// application's default when not given.
struct SettingsServices {
    // The standard settings.
    SettingsStore* settings = nullptr;
    // Confirmations; without one nothing that asks first is done.
    Prompter* prompter = nullptr;
    // "Check for Updates…" stays disabled without one.
    UpdaterController* updater = nullptr;
    // The devices the Audio and Timecode pages list: the system's.
    std::shared_ptr<AudioDeviceCatalogue> catalogue;
    // The build channel's application-support folder (rendered audio in "Generated").
    std::optional<std::filesystem::path> supportDirectory;
    // The crash reports folder of the build channel.
    std::optional<std::filesystem::path> crashReportsFolder;
    std::function<void()> sendCrashReport;
    std::function<void()> revealCrashReports;
    // "Configure…" of the stage display; the button is disabled without it.
    std::function<void()> openStageDisplaySettings;
    // "Routing…": disabled until the routing window registers.
    std::function<void()> openRouting;
    std::function<bool()> routingAvailable;
    // Builds the guide voice group of the Show page; the system's voices when unset.
    std::function<QWidget*()> makeGuideVoiceGroup;
    // The chase's clock (the chase controller's readings are dated on it).
    std::function<double()> clock;
    // MIDI sources the chase can follow; the shell's MIDI setup's when not given.
    std::function<std::vector<std::string>()> midiSources;
    // Applications whose audio can carry LTC; the JACK clients of the default server.
    std::function<std::vector<AudioProcess>()> listApps;
    // The LTC input meter and the tapped application's channel names.
    std::function<float()> ltcInputLevel;
    std::function<std::optional<std::string>()> ltcLockedChannelName;
    std::function<std::vector<std::string>()> appChannelNames;
};

class SettingsPage;

// One page's row in the sidebar: symbol and title; the whole row takes the click.
class SettingsSidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    SettingsSidebarRow(SettingsTab tab, QWidget* parent = nullptr);
    SettingsTab tab() const { return tab_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override { return {152, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SettingsTab tab_;
    bool selected_ = false;
};

// The Settings window's content: the sidebar of nine pages and the page area. A page is built
// the first time it is shown and kept; the selection is the stored "settingsTab".
class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(const AppObjects& objects, SettingsServices services, QWidget* parent = nullptr);
    ~SettingsView() override;

    const AppObjects& objects() const { return objects_; }
    const SettingsServices& services() const { return services_; }
    SettingsStore& settings() const { return *services_.settings; }
    AudioDeviceCatalogue& catalogue() const { return *services_.catalogue; }

    SettingsTab selectedTab() const { return selected_; }
    // Shows the page the stored selection names (General for an unknown title).
    void followStoredTab();
    // A sidebar click: stores the title and shows the page.
    void select(SettingsTab tab);

    // The page when it has been built.
    QWidget* page(SettingsTab tab) const;
    SettingsSidebarRow* sidebarRow(SettingsTab tab) const;
    QStackedWidget* pageStack() const { return stack_; }

    // The output devices as read when the window was built or last refreshed.
    const std::vector<AudioDevice>& audioDevices() const { return audioDevices_; }
    void refreshAudioDevices();

signals:
    void audioDevicesChanged();

private:
    QWidget* buildPage(SettingsTab tab);

    AppObjects objects_;
    SettingsServices services_;
    std::vector<AudioDevice> audioDevices_;
    SettingsTab selected_ = SettingsTab::general;
    std::vector<SettingsSidebarRow*> rows_;
    EditForm* form_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    std::map<SettingsTab::Page, QWidget*> pages_;
};

// The one Settings window: every way in goes through open().
namespace SettingsWindowController {

inline constexpr QSize contentSize{680, 560};

// Stores `tab` (as given) when there is one, then fronts the visible window turned to the
// stored page, or builds a new one.
QWidget* open(std::optional<QString> tab, const AppObjects& objects, const SettingsServices& services = {});
// The window while it exists.
QWidget* window();
SettingsView* view();

} // namespace SettingsWindowController
} // namespace brevant
