// The Settings window: the Audio page's refresh over a private JACK server (devices, rates and
// the default-rate label are read on the main thread), one tick of the chase status line, and
// opening the window until its first page is painted.
#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

#include "App/AppState/AppState.h"
#include "App/Support/Prompter.h"
#include "App/Support/TimerSource.h"
#include "Audio/Engine/Output/OutputDevices.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Audio/Timecode/Chase/ChaseController.h"
#include "Audio/Timecode/Chase/ChasePlayback.h"
#include "Audio/Timecode/Output/TimecodeController.h"
#include "Platform/Core/SettingsStore.h"
#include "Platform/Midi/LoopbackMidi.h"
#include "Support/JackServer.h"
#include "Views/Settings/AudioPage.h"
#include "Views/Settings/SettingsWindow.h"
#include "Views/Settings/TimecodePage.h"
#include "Views/Theme/ThemeStyle.h"
#include "Support/BenchApplication.h"

using namespace brevant;

namespace {

// Three benchmarks share one rig, built before the timing loop starts, that puts the audio,
// timecode and chase controllers on a private JACK server. The rig's open() hands the window raw
// pointers to those controllers and lambdas that read the rig's own clock, so the window has to be
// gone before the rig's members are. Time is a plain number that stays at 1000 unless a benchmark
// moves it. The empty track selection lets the chase start without a show behind it.
class NoSelection final : public ChaseSelection {
public:
    const TrackList& tracks() const override { return tracks_; }
    std::optional<Uuid> selectedTrackID() const override { return std::nullopt; }
    void selectTrack(const Uuid&) override {}
    bool isShowLocked() const override { return false; }

private:
    TrackList tracks_;
};

// The controllers on a private JACK server's devices.
struct SettingsBenchRig {
    // The devices are built from the server's name, so server must stay declared before devices:
    // members initialise in declaration order, not in the order of this list.
    SettingsBenchRig() : devices(deviceOptions(server))
    {
        ensureApplication();
        catalogue = std::make_shared<SystemAudioDeviceCatalogue>(devices);
        state = std::make_unique<AppState>(settings, prompter);
        PlaybackEngine::Options options;
        // The engine's outputs and the catalogue wrap the same devices object, and the window
        // later gets this same catalogue, so engine and Audio page look at one set of devices.
        options.devices = std::make_shared<SystemOutputDevices>(devices);
        options.catalogue = catalogue;
        engine = std::make_unique<PlaybackEngine>(settings, options);
        timecode = std::make_unique<TimecodeController>(settings, watcher);
        chase = std::make_unique<ChaseController>(settings);
        playback = std::make_unique<EngineChasePlayback>(*engine, [this] { return clock; });
        chase->start(*playback, selection, {}, false);
        chase->setEnabled(true);
        chase->setSource(ChaseController::Source::ltc);
        // One timecode is delivered, stamped with the clock at 1000, after the chase has been
        // started, enabled and set to LTC. No later delivery follows, so its age depends just on
        // how far a benchmark moves the clock.
        chase->deliver({3600, TimecodeRate::fps25, false}, clock);
    }
    // A destructor's body runs before the members are destroyed, so the window goes while the
    // controllers it points to still exist. If window() returns null, the delete does nothing.
    ~SettingsBenchRig() { delete SettingsWindowController::window(); }

    static AudioDevices::Options deviceOptions(const test::JackServer& server)
    {
        AudioDevices::Options options;
        options.jackServerName = server.name();
        return options;
    }
    QWidget* open(const QString& tab)
    {
        AppObjects objects;
        objects.appState = state.get();
        objects.engine = engine.get();
        objects.timecode = timecode.get();
        objects.chase = chase.get();
        objects.midiWatcher = &watcher;
        SettingsServices services;
        services.settings = &settings;
        services.prompter = &prompter;
        services.catalogue = catalogue;
        // Both paths lie inside the temporary folder, which is removed together with the rig.
        services.supportDirectory = std::filesystem::path(folder.path().toStdString());
        services.crashReportsFolder = std::filesystem::path(folder.path().toStdString()) / "crash";
        services.clock = [this] { return clock; };
        services.listApps = [] { return std::vector<AudioProcess>{}; };
        // The input level and the locked channel name are constants, so the Timecode page has
        // values to show without any LTC input running.
        services.ltcInputLevel = [] { return 0.07f; };
        services.ltcLockedChannelName = [] { return std::optional<std::string>("ch 2"); };
        return SettingsWindowController::open(tab, objects, services);
    }

    test::JackServer server;
    AudioDevices devices;
    QTemporaryDir folder;
    SettingsStore settings;
    QuietPrompter prompter;
    double clock = 1000;
    std::shared_ptr<SystemAudioDeviceCatalogue> catalogue;
    std::unique_ptr<AppState> state;
    std::unique_ptr<PlaybackEngine> engine;
    midi::LoopbackMidi midi{[] { return std::int64_t{0}; }};
    // The watcher is built on midi and must follow it. Its tasks run at once on the calling thread
    // instead of being queued.
    MidiSetupWatcher watcher{midi, [](std::function<void()> task) { task(); }};
    std::unique_ptr<TimecodeController> timecode;
    std::unique_ptr<ChaseController> chase;
    std::unique_ptr<EngineChasePlayback> playback;
    NoSelection selection;
};

// Target: under 5 ms of main thread.
void BM_AudioPageRefreshOnJack(benchmark::State& bench)
{
    SettingsBenchRig rig;
    rig.open(QStringLiteral("Audio"));
    auto* page = dynamic_cast<AudioPage*>(SettingsWindowController::view()->page(SettingsTab::audio));
    for (auto _ : bench) {
        // Both calls are inside the timed loop, so one iteration covers the view's device refresh
        // and the page's own refresh.
        SettingsWindowController::view()->refreshAudioDevices();
        page->refresh();
    }
}
BENCHMARK(BM_AudioPageRefreshOnJack)->Unit(benchmark::kMillisecond);

// Target: under 50 µs.
void BM_ChaseStatusTick(benchmark::State& bench)
{
    SettingsBenchRig rig;
    rig.open(QStringLiteral("Timecode"));
    auto* page = dynamic_cast<TimecodePage*>(SettingsWindowController::view()->page(SettingsTab::timecode));
    ChaseStatusLine* line = page->chaseGroup()->statusLine();
    for (auto _ : bench) {
        // The clock rises in steps of 0.2 and returns to 1000 once it passes 1000.8. The line
        // therefore sees the timecode delivered at 1000 as at most 0.8 s old, however many
        // iterations run.
        rig.clock += 0.2;
        if (rig.clock > 1000.8)
            rig.clock = 1000;
        line->tick();
    }
}
BENCHMARK(BM_ChaseStatusTick)->Unit(benchmark::kMicrosecond);

// Target: under 150 ms from the call to the first page painted.
void BM_OpenToFirstPagePainted(benchmark::State& bench)
{
    SettingsBenchRig rig;
    for (auto _ : bench) {
        QWidget* window = rig.open(QStringLiteral("Audio"));
        // grab() renders the window into a pixmap before it returns, so the first paint falls
        // inside the timing without an event loop.
        window->grab();
        bench.PauseTiming();
        // Deleting the window here, untimed, makes the next iteration pay for a complete opening
        // again.
        delete window;
        bench.ResumeTiming();
    }
}
BENCHMARK(BM_OpenToFirstPagePainted)->Unit(benchmark::kMillisecond);

} // namespace
