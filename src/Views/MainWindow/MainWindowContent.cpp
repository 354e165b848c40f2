#include "Views/MainWindow/MainWindowContent.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QMetaObject>

#include "App/AppState/AppState.h"
#include "App/Link/LinkController.h"
#include "App/Shell/Controllers.h"
#include "App/ShowControl/KeyMapController.h"
#include "App/ShowControl/MidiController.h"
#include "App/ShowControl/MidiOutputController.h"
#include "App/ShowControl/OscController.h"
#include "App/ShowControl/OscDiagnostics.h"
#include "App/TimerSource.h"
#include "App/WebRemote/WebRemoteController.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Platform/Audio/Devices/JackApplications.h"
#include "Platform/Midi/LoopbackMidi.h"
#include "Platform/Midi/MidiDestinations.h"
#include "Views/MainWindow/ContentView.h"
#include "Views/Shell/ShellWindows.h"
#include "Views/ShowCheck/ShowCheckWindow.h"
#include "Views/Timeline/FrameClock.h"
#include "Views/Timeline/QtPointerMonitors.h"

namespace brevant {

class LoopbackMidiHolder {
public:
    LoopbackMidiHolder() : watcher(midi, [](std::function<void()> task) { task(); }) {}
    midi::LoopbackMidi midi;
    MidiSetupWatcher watcher;
};

namespace {

void postToMain(std::function<void()> task)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

} // namespace

ShowControlServices::ShowControlServices(SettingsStore& settings, MidiSetupWatcher* midiWatcher,
                                         const std::filesystem::path& supportDirectory, QObject* parent)
    : QObject(parent)
{
    if (!midiWatcher)
        loopback_ = std::make_unique<LoopbackMidiHolder>();
    MidiSetupWatcher& watcher = loopback_ ? loopback_->watcher : *midiWatcher;
    midi_ = std::make_unique<MidiController>(settings, watcher, postToMain);
    keys_ = std::make_unique<KeyMapController>(settings);
    midiOutput_ = std::make_unique<MidiOutputController>(settings, watcher, makeEventLoopTimers());
    oscLog_ = std::make_unique<OSCDiagnostics>(supportDirectory);
    osc_ = std::make_unique<OSCController>(settings, makeEventLoopTimers(), *oscLog_);
}

ShowControlServices::~ShowControlServices() = default;

namespace {

// The Show Check window's opener for the menu, the Toolbox and the check on entering show mode.
void installShowCheck(ContentView& content, const AppObjects& objects, ShellWindows& windows)
{
    ShowCheck::GatherSources sources;
    sources.midi = objects.midiWatcher ? &objects.midiWatcher->system() : nullptr;
    if (JackApplications* apps = objects.jackApps)
        sources.audioProcesses = [apps] { return apps->list(); };
    sources.webRemote = []() -> std::optional<ShowCheck::WebRemoteReading> {
        const WebRemoteController* remote = WebRemoteController::current();
        if (remote == nullptr)
            return std::nullopt;
        return ShowCheck::WebRemoteReading{remote->enabled(), remote->isListening(), remote->problem()};
    };
    ShellWindows* shell = &windows;
    windows.registerOpener(LaterWindow::showCheck, [objects, sources, shell] {
        ShowCheckWindowServices check;
        check.sources = sources;
        check.watchWebRemote = [](QObject* context, std::function<void()> changed) {
            if (WebRemoteController* remote = WebRemoteController::current())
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

ContentView* installMainWindowContent(QMainWindow& window, Controllers& controllers, SettingsStore& settings,
                                      ShellWindows& windows)
{
    const AppObjects& objects = controllers.objects();
    auto* services = new ShowControlServices(settings, objects.midiWatcher, objects.appState->supportDirectory());
    // Every opener made before now reads them from the shell's objects when it runs.
    controllers.attachShowControl(&services->midi(), &services->keys(), &services->midiOutput(), &services->osc());
    QObject::connect(services, &QObject::destroyed, [&controllers] {
        controllers.attachShowControl(nullptr, nullptr, nullptr, nullptr);
    });
    MainWindowParts parts{*objects.appState,   *objects.engine, *objects.waveformStore,
                          *objects.waveform,   services->midi(), services->keys(),
                          services->midiOutput(), objects.timecode, objects.chase,
                          makeEventLoopTimers()};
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
    parts.osc = &services->osc();
    parts.helpline = objects.helpline;
    LinkController* link = LinkController::current();
    parts.link = link;
    // Marquees and bar drags end on any release of the left button; one clock paces the views.
    objects.waveform->setPointerMonitors(std::make_shared<QtPointerMonitors>());
    PlaybackEngine* clockEngine = objects.engine;
    parts.frames = new FrameClock([clockEngine] { return clockEngine->clockNow(); }, 0, services);
    auto* content = new ContentView(std::move(parts), std::move(openers));
    // Listens (when switched on in the settings) once its handlers are installed.
    PlaybackEngine* engine = objects.engine;
    services->osc().engineClock = [engine] { return engine->clockNow(); };
    services->osc().start(*objects.engine, *objects.appState, objects.chase, link);
    installShowCheck(*content, objects, windows);
    // Its children go after the view itself, so the view can take its closures back first.
    services->setParent(content);
    window.setCentralWidget(content);
    return content;
}

} // namespace brevant
