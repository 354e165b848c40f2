#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "App/Shell/AppObjects.h"
#include "Views/Shell/SecondaryWindowLooks.h"

namespace brevant {

class SettingsStore;
class ShellCommands;

// Windows that later parts of the application build. Until one registers its opener, the menu
// items and tiles that lead to it stay disabled.
enum class LaterWindow {
    settings,
    help,
    showCheck,
    matchLevels,
    routing,
    backupPackage,
    cueSheet,
    stageDisplay,
    stageDisplaySettings,
    webRemote,
};

// The shell's secondary windows (About, What's New, Welcome) and the openers of the others.
class ShellWindows : public QObject {
    Q_OBJECT
public:
    using OpenURL = std::function<void(const std::string&)>;

    ShellWindows(AppObjects objects, ShellCommands& commands, SettingsStore& settings, OpenURL openURL,
                 QObject* parent = nullptr);
    ~ShellWindows() override;

    void openAbout();
    void openChangelog();
    void openToolbox();
    void openWelcome(int chapter);
    // The first-launch rule; true when the window opened.
    bool openWelcomeIfFirstLaunch(bool automatedRun);

    void registerOpener(LaterWindow window, std::function<void()> open);
    bool hasOpener(LaterWindow window) const { return openers_.count(window) > 0; }
    void open(LaterWindow window);
    // Stores the page first when one is given, so an open Settings window switches to it.
    void openSettings(const std::optional<std::string>& page = std::nullopt);
    // Closes the stage display when it is visible, else opens it.
    void toggleStageDisplay();
    void setStageDisplayVisible(std::function<bool()> visible, std::function<void()> close);

    WindowHolder& about() { return about_; }
    WindowHolder& changelog() { return changelog_; }
    WindowHolder& welcome() { return welcome_; }
    WindowHolder& toolbox() { return toolbox_; }

signals:
    void openersChanged();

private:
    AppObjects objects_;
    ShellCommands& commands_;
    SettingsStore& settings_;
    OpenURL openURL_;
    WindowHolder about_;
    WindowHolder changelog_;
    WindowHolder welcome_;
    WindowHolder toolbox_;
    std::map<LaterWindow, std::function<void()>> openers_;
    std::function<bool()> stageDisplayVisible_;
    std::function<void()> closeStageDisplay_;
};

} // namespace brevant
