#pragma once

#include <QObject>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "App/Shell/AppDelegate.h"
#include "App/Shell/Controllers.h"
#include "App/Shell/SingleInstance.h"

class QApplication;
class QSessionManager;

namespace brevant {

class MainWindow;
class StageDisplaySettings;
class SettingsStore;
class PrompterUpdatePrompts;
class UpdaterController;
class WebRemoteController;
class LinkController;
class MainWindowState;
class Prompter;
class QtPrompter;
class ShellCommands;
class ShellMenus;
class ShellWindows;
class TrackingPrompter;

struct ShellOptions {
    ControllerOptions controllers;
    bool automatedRun = false;
    // Files handed over at start, the one to open last.
    std::vector<std::filesystem::path> handedOver;
    // The operator's questions; Qt dialogs when not given.
    Prompter* prompter = nullptr;
    // Opens a web address in the browser; the desktop's when not given.
    std::function<void(const std::string&)> openURL;
    // The audio files to add; a file dialog when not given.
    std::function<std::vector<std::filesystem::path>()> chooseAudioFiles;
    // Shows a file in the file manager; the desktop's when not given.
    std::function<void(const std::filesystem::path&)> reveal;
    // "Send Crash Report…"; empty: the newest report through the mail composer.
    std::function<void()> sendCrashReport;
};

// The process-wide launch settings: the theme (Fusion, dark palette), the icon from the resource
// "AppIcon.png" when there is one, and crash capture unless the run is automated.
void applyLaunchSettings(QApplication& application, bool automatedRun);

// The running application: the controllers in their order, the main window with its menus, the
// secondary windows, the launch sequence once the main window shows, files handed over, and the
// quit flow, after which everything goes in reverse order with the audio stopped first.
class ShellApplication : public QObject {
    Q_OBJECT
public:
    explicit ShellApplication(ShellOptions options, QObject* parent = nullptr);
    ~ShellApplication() override;

    // Shows the main window; the launch sequence follows on the next turn of the event loop.
    void show();

    const AppObjects& objects() const { return controllers_->objects(); }
    Controllers& controllers() { return *controllers_; }
    MainWindow* mainWindow() const;
    MainWindowState& mainWindowState() { return *mainWindowState_; }
    ShellMenus& menus() { return *menus_; }
    ShellWindows& windows() { return *windows_; }
    ShellCommands& commands() { return *commands_; }
    AppDelegate& delegate() { return *delegate_; }
    // The launch steps run so far, by name, in order.
    const std::vector<std::string>& launchLog() const { return launchLog_; }
    bool hasLaunched() const { return launched_; }
    bool isShutDown() const { return shutDown_; }
    // An installed update asked to start the new version once this one has quit.
    bool relaunchRequested() const { return relaunch_; }
    UpdaterController* updater() const { return updater_.get(); }

    // A second process handed these files over.
    SingleInstance::Reply handOver(const std::vector<std::filesystem::path>& files);

    // The quit flow; when it allows quitting, everything is taken down and the event loop ends
    // with 0. False when the operator kept the application running.
    bool requestQuit();
    // Takes everything down in reverse order, audio first. Idempotent.
    void shutDown();
    // The session ends (SIGTERM, SIGHUP): the unsaved changes go to the recovery copy, which
    // stays for the next start, and the application quits without asking; an open question is
    // closed as cancelled first. The event loop ends with 0.
    void endSession();

signals:
    void launchFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The settings the shell was given, else the user's.
    SettingsStore& settings() const;
    void appear();
    void runLaunchSequence();
    void installCloseInterceptor();
    void commitData(QSessionManager& manager);
    void finishSessionEnd();
    bool modalOpen() const;
    void raiseMainWindow();
    void registerToolWindowOpeners(SettingsStore& settings);

    ShellOptions options_;
    std::unique_ptr<QtPrompter> qtPrompter_;
    std::unique_ptr<TrackingPrompter> prompter_;
    std::unique_ptr<Controllers> controllers_;
    std::unique_ptr<MainWindowState> mainWindowState_;
    std::unique_ptr<AppDelegate> delegate_;
    std::unique_ptr<ShellCommands> commands_;
    std::unique_ptr<ShellWindows> windows_;
    std::unique_ptr<StageDisplaySettings> stageSettings_;
    std::unique_ptr<WebRemoteController> webRemote_;
    std::unique_ptr<LinkController> link_;
    std::unique_ptr<PrompterUpdatePrompts> updatePrompts_;
    std::unique_ptr<UpdaterController> updater_;
    bool relaunch_ = false;
    std::unique_ptr<MainWindow> mainWindow_;
    ShellMenus* menus_ = nullptr; // owned by the main window
    QPointer<QWidget> intercepted_;
    std::vector<std::string> launchLog_;
    bool appeared_ = false;
    bool launched_ = false;
    bool quitting_ = false;
    bool sessionEnding_ = false;
    bool shutDown_ = false;
};

} // namespace brevant
