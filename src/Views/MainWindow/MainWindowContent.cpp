#include "Views/MainWindow/MainWindowContent.h"

#include <QMainWindow>
#include <QPointer>

#include "App/Shell/Controllers.h"
#include "App/Support/TimerSource.h"
#include "App/WebRemote/WebRemoteController.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Platform/Audio/Devices/JackApplications.h"
#include "Platform/Midi/MidiDestinations.h"
#include "Views/MainWindow/ContentView.h"
#include "Views/Shell/ShellWindows.h"
#include "Views/ShowCheck/ShowCheckWindow.h"
#include "Views/Timeline/FrameClock.h"
#include "Views/Timeline/QtPointerMonitors.h"

namespace brevant {

namespace {

// The Show Check window's opener for the menu, the Toolbox and the check on entering show mode.
void installShowCheck(ContentView& content, const AppObjects& objects, ShellWindows& windows)
{
    ShowCheck::GatherSources sources;
    sources.midi = objects.midiWatcher ? &objects.midiWatcher->system() : nullptr;
    if (JackApplications* apps = objects.jackApps)
        sources.audioProcesses = [apps] { return apps->list(); };
    // Held weakly: the openers outlive the web remote when the shell goes.
    const QPointer<WebRemoteController> webRemote(objects.webRemote);
    sources.webRemote = [webRemote]() -> std::optional<ShowCheck::WebRemoteReading> {
        const WebRemoteController* remote = webRemote.data();
        if (remote == nullptr)
            return std::nullopt;
        return ShowCheck::WebRemoteReading{remote->enabled(), remote->isListening(), remote->problem()};
    };
    ShellWindows* shell = &windows;
    windows.registerOpener(LaterWindow::showCheck, [objects, sources, shell, webRemote] {
        ShowCheckWindowServices check;
        check.sources = sources;
        check.watchWebRemote = [webRemote](QObject* context, std::function<void()> changed) {
            if (WebRemoteController* remote = webRemote.data())
                QObject::connect(remote, &WebRemoteController::changed, context, std::move(changed));
        };
        // Looked up when pressed: a window may register its opener while this one is open.
        check.openSettings = [shell](const std::string& tab) { shell->openSettings(tab); };
        check.openBackupPackage = [shell] { shell->open(LaterWindow::backupPackage); };
        check.settingsAvailable = [shell] { return shell->hasOpener(LaterWindow::settings); };
        check.backupPackageAvailable = [shell] { return shell->hasOpener(LaterWindow::backupPackage); };
        check.watchOpeners = [shell](QObject* context, std::function<void()> changed) {
            QObject::connect(shell, &ShellWindows::openersChanged, context, std::move(changed));
        };
        ShowCheckWindowController::open(objects, std::move(check));
    });
    content.evaluateShowCheck = [objects, sources] {
        std::vector<ShowCheckSeverity> severities;
        for (const auto severity : evaluateShowCheckSeverities(objects, sources))
            severities.push_back(static_cast<ShowCheckSeverity>(severity));
        return severities;
    };
    content.openShowCheckWindow = [shell] { shell->open(LaterWindow::showCheck); };
}

} // namespace

ContentView* installMainWindowContent(QMainWindow& window, Controllers& controllers, ShellWindows& windows)
{
    const AppObjects& objects = controllers.objects();
    MainWindowParts parts{*objects.appState, *objects.engine, *objects.waveformStore, *objects.waveform,
                          *objects.midi,     *objects.keys,   *objects.midiOutput,    controllers.wiring(),
                          objects.timecode,  objects.chase,   makeEventLoopTimers()};
    MainWindowOpeners openers;
    ShellWindows* shell = &windows;
    openers.toolbox = [shell] { shell->openToolbox(); };
    openers.settings = [shell](const std::string& page) { shell->openSettings(page); };
    openers.settingsAvailable = [shell] { return shell->hasOpener(LaterWindow::settings); };
    openers.welcome = [shell] { shell->openWelcome(0); };
    openers.routing = [shell] { shell->open(LaterWindow::routing); };
    openers.routingAvailable = [shell] { return shell->hasOpener(LaterWindow::routing); };
    openers.watchOpeners = [shell](QObject* context, std::function<void()> changed) {
        QObject::connect(shell, &ShellWindows::openersChanged, context, std::move(changed));
    };
    parts.osc = objects.osc;
    parts.helpline = objects.helpline;
    parts.link = objects.link;
    // Marquees and bar drags end on any release of the left button; one clock paces the views.
    objects.waveform->setPointerMonitors(std::make_shared<QtPointerMonitors>());
    PlaybackEngine* clockEngine = objects.engine;
    auto* frames = new FrameClock([clockEngine] { return clockEngine->clockNow(); }, 0);
    parts.frames = frames;
    auto* content = new ContentView(std::move(parts), std::move(openers));
    // The clock goes after the views it paces.
    frames->setParent(content);
    installShowCheck(*content, objects, windows);
    window.setCentralWidget(content);
    return content;
}

} // namespace brevant
