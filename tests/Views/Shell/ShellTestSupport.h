#pragma once

// The whole shell in this process: real controllers on an offline device, no MIDI, scripted
// answers and temporary XDG folders.

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include "App/AppTestSupport.h"
#include "Platform/Midi/LoopbackMidi.h"
#include "Platform/Midi/MidiDestinations.h"
#include "Views/KitTestSupport.h"
#include "Views/MainWindow.h"
#include "Views/Shell/ShellApplication.h"
#include "Views/Shell/ShellMenus.h"
#include "Views/Shell/ShellWindows.h"

namespace brevant::testing {

// Runs the event loop until `done` holds; false when it did not within a generous limit.
template <class Done>
bool spinUntil(Done done, int limitMs = 20000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // As a running event loop would: deleteLater() is not served by processEvents() alone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Scripted answers, with something to do while the next alert is up (as a modal dialog's own
// event loop would run it).
class HookPrompter final : public Prompter {
public:
    explicit HookPrompter(ScriptedPrompter& inner) : inner_(inner) {}
    int alert(const Alert& alert) override
    {
        if (auto hook = std::exchange(duringAlert, nullptr))
            hook();
        return inner_.alert(alert);
    }
    SecretAnswer askSecret(const SecretQuestion& question) override { return inner_.askSecret(question); }
    std::optional<std::filesystem::path> chooseFileToOpen(const OpenPanel& panel) override
    {
        return inner_.chooseFileToOpen(panel);
    }
    std::optional<SaveChoice> chooseSaveLocation(const SavePanel& panel) override
    {
        return inner_.chooseSaveLocation(panel);
    }
    void beep() override { inner_.beep(); }

    std::function<void()> duringAlert;

private:
    ScriptedPrompter& inner_;
};

struct ShellRig {
    // `adjust` changes the options last (an engine on a hand-stepped clock, ...).
    explicit ShellRig(bool automated = true, std::vector<std::filesystem::path> files = {},
                      const std::function<void(ShellOptions&)>& adjust = nullptr)
    {
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
            saved.emplace_back(name, qgetenv(name));
            qputenv(name, QByteArray::fromStdString((folder.path() / name).string()));
        }
        ShellOptions options;
        options.automatedRun = automated;
        options.handedOver = std::move(files);
        options.controllers.settings = &settings;
        options.controllers.appState.supportDirectory = folder.path() / "support";
        options.controllers.engine.devices = devices;
        options.controllers.analysisFolder = folder.path() / "cache" / "Analysis";
        options.controllers.midi = false;
        options.controllers.midiWatcher = &midiWatcher;
        options.controllers.ltc = false;
        options.prompter = &hooks;
        options.openURL = [this](const std::string& url) { openedURLs.push_back(url); };
        options.chooseAudioFiles = [this] {
            ++audioPanels;
            return audioChoice;
        };
        options.reveal = [this](const std::filesystem::path& file) { revealed.push_back(file); };
        options.sendCrashReport = [this] { ++crashReportsSent; };
        if (adjust)
            adjust(options);
        shell = std::make_unique<ShellApplication>(std::move(options));
    }
    ~ShellRig()
    {
        shell.reset();
        for (const auto& [name, value] : saved)
            qputenv(name, value);
    }

    void launch()
    {
        shell->show();
        ASSERT_TRUE(spinUntil([this] { return shell->hasLaunched(); }));
    }
    // Makes the main window the active one, as chords need.
    void activate()
    {
        shell->mainWindow()->activateWindow();
        QApplication::setActiveWindow(shell->mainWindow());
        ASSERT_TRUE(QTest::qWaitForWindowActive(shell->mainWindow()));
    }

    AppState& state() { return *shell->objects().appState; }
    QAction* action(const char* title) { return shell->menus().action(QString::fromUtf8(title)); }

    // A show file on disk with cues of these names.
    std::filesystem::path showFile(const std::string& name, const std::vector<std::string>& cues)
    {
        AppRig writer;
        writer.start().setShow(showWithCues(cues));
        const auto file = folder.path() / (name + ".bv");
        EXPECT_TRUE(writer.state->write(file));
        return file;
    }

    std::vector<std::pair<const char*, QByteArray>> saved;
    midi::LoopbackMidi loopbackMidi{[] { return std::int64_t{0}; }};
    MidiSetupWatcher midiWatcher{loopbackMidi, [](std::function<void()> task) { task(); }};
    AppTempFolder folder;
    SettingsStore settings;
    ScriptedPrompter prompter;
    HookPrompter hooks{prompter};
    std::vector<std::string> openedURLs;
    std::vector<std::filesystem::path> revealed;
    int audioPanels = 0;
    // What the audio file panel answers.
    std::vector<std::filesystem::path> audioChoice;
    std::shared_ptr<OfflineDevices> devices = std::make_shared<OfflineDevices>();
    int crashReportsSent = 0;
    std::unique_ptr<ShellApplication> shell;
};

} // namespace brevant::testing
