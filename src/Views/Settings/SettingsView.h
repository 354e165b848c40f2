#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <map>
#include <vector>

#include "App/Settings/SettingsTab.h"
#include "App/Shell/AppObjects.h"
#include "Audio/Engine/Output/AudioDeviceCatalogue.h"
#include "Views/Settings/SettingsServices.h"

class QStackedWidget;

namespace brevant {

class EditForm;
class SettingsStore;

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

} // namespace brevant
