// The Settings window's control pages: the Keys page on a long show, the MIDI page with many cue
// mappings, and the Remote page when its addresses have not changed.
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

#include "App/AppState/AppState.h"
#include "App/ShowControl/KeyMapController.h"
#include "App/ShowControl/MidiController.h"
#include "App/ShowControl/MidiOutputController.h"
#include "App/Support/TimerSource.h"
#include "App/WebRemote/WebRemoteController.h"
#include "Audio/Engine/Output/AudioDeviceTestSupport.h"
#include "Platform/Core/SettingsStore.h"
#include "Platform/Midi/LoopbackMidi.h"
#include "Support/BenchApplication.h"
#include "Views/Settings/KeysPage.h"
#include "Views/Settings/MidiPage.h"
#include "Views/Settings/RemotePage.h"
#include "Views/Settings/SettingsWindow.h"

using namespace brevant;

namespace {

// 45 tokens, far fewer than the keys handed out in fillShow(), so the same key lands on many cues
// and sections. "f9" is left out and stays free for the action bound there.
const char* const keyTokens[] = {"1", "2", "3", "4", "5", "6", "7",  "8",  "9",  "0",  "a",  "b",  "c",  "d",  "e",
                                 "f", "g", "h", "i", "j", "k", "l",  "m",  "n",  "o",  "p",  "q",  "r",  "s",  "t",
                                 "u", "v", "w", "x", "y", "z", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "num1"};

// Builds the controllers behind the Settings window on a fake device list and loopback MIDI, so
// the pages run without hardware. A benchmark calls fillShow() if it needs a long show, then
// open() to get the view.
struct ControlBenchRig {
    ControlBenchRig()
    {
        ensureApplication();
        state = std::make_unique<AppState>(settings, prompter);
        keys = std::make_unique<KeyMapController>(settings, KeyMapController::Options{true});
        // Runs each task at once on the calling thread instead of queuing it, so no work is left
        // waiting for an event loop.
        midi = std::make_unique<MidiController>(settings, watcher, [](std::function<void()> task) { task(); });
        output = std::make_unique<MidiOutputController>(settings, watcher, makeEventLoopTimers());
        catalogue->add({1, "desk", "Desk", 2, 0, 48000, {48000}});
    }
    // The window was given pointers to the members, so it has to go before they do; a destructor
    // body runs ahead of member destruction.
    ~ControlBenchRig() { delete SettingsWindowController::window(); }

    // 2,000 cues, two sections with keys on each of the first 500, keys on 500 cues and MIDI
    // notes on every cue.
    void fillShow()
    {
        Show show;
        std::vector<Track> tracks;
        std::map<Uuid, KeyStroke> cueKeys;
        std::map<Uuid, MidiKey> cueNotes;
        for (int i = 0; i < 2000; ++i) {
            Track cue;
            cue.name = "Cue " + std::to_string(i + 1);
            if (i < 500) {
                for (int s = 0; s < 2; ++s) {
                    Section section;
                    section.name = "Part " + std::to_string(s + 1);
                    // Cue 0 gets "1" and "2" on its sections and "1" on itself, cue 44 gets "num1"
                    // and "1", and cue 45 starts over. That makes 1,000 section keys and 500 cue
                    // keys, with plenty of clashes.
                    section.hotkey = keyTokens[(i + s) % std::size(keyTokens)];
                    cue.sections.push_back(section);
                }
                cueKeys.emplace(cue.id, KeyStroke(keyTokens[i % std::size(keyTokens)]));
            }
            // 16 divides 128, so the pair repeats every 128 cues: cues 0 and 128 share one key,
            // and 2,000 cues use 128 different ones.
            cueNotes.emplace(cue.id, MidiKey{MidiKey::Kind::note, i % 16, i % 128});
            // The move comes last because the maps above still need cue.id.
            tracks.push_back(std::move(cue));
        }
        show.tracks = TrackList(std::move(tracks));
        state->setShow(show);
        keys->setCueMappings(cueKeys);
        keys->bind(KeyStroke("f9"), KeyMapTarget::forAction(ShowAction::go));
        midi->setTrackMappings(cueNotes);
    }

    // Opens the window on the given tab with pointers to the rig's own objects. Don't keep the
    // returned reference beyond the rig, whose destructor deletes the window.
    SettingsView& open(const QString& tab)
    {
        AppObjects objects;
        objects.appState = state.get();
        objects.keys = keys.get();
        objects.midi = midi.get();
        objects.midiOutput = output.get();
        SettingsServices services;
        services.settings = &settings;
        services.prompter = &prompter;
        services.catalogue = catalogue;
        services.supportDirectory = std::filesystem::path(folder.path().toStdString());
        services.crashReportsFolder = std::filesystem::path(folder.path().toStdString()) / "crash";
        // An empty list keeps the programs running on the machine out of the result.
        services.listApps = [] { return std::vector<AudioProcess>{}; };
        SettingsWindowController::open(tab, objects, services);
        return *SettingsWindowController::view();
    }

    QTemporaryDir folder;
    SettingsStore settings;
    QuietPrompter prompter;
    std::shared_ptr<test::FakeAudioDevices> catalogue = std::make_shared<test::FakeAudioDevices>();
    midi::LoopbackMidi loopback{[] { return std::int64_t{0}; }};
    // Declared after loopback, which it uses, and before the MIDI controllers that are built on
    // it, so destruction runs in the safe reverse order.
    MidiSetupWatcher watcher{loopback, [](std::function<void()> task) { task(); }};
    std::unique_ptr<AppState> state;
    std::unique_ptr<KeyMapController> keys;
    std::unique_ptr<MidiController> midi;
    std::unique_ptr<MidiOutputController> output;
};

// Target: under 10 ms (lists, clashes and 1,500 rows refreshed in place).
void BM_KeysPageRefresh(benchmark::State& bench)
{
    ControlBenchRig rig;
    rig.fillShow();
    // The window and page are built once, ahead of the loop, so the figure covers refreshing and
    // not construction.
    auto* page = dynamic_cast<KeysPage*>(rig.open(QStringLiteral("Keys")).page(SettingsTab::keys));
    for (auto _ : bench)
        page->refresh();
}
BENCHMARK(BM_KeysPageRefresh)->Unit(benchmark::kMillisecond);

// Target: under 5 ms with 2,000 cue mappings.
void BM_MidiPageRefresh(benchmark::State& bench)
{
    ControlBenchRig rig;
    rig.fillShow();
    auto* page = dynamic_cast<MidiPage*>(rig.open(QStringLiteral("MIDI")).page(SettingsTab::midi));
    for (auto _ : bench)
        page->refresh();
}
BENCHMARK(BM_MidiPageRefresh)->Unit(benchmark::kMillisecond);

// Target: under 1 ms, making no QR code.
void BM_RemotePageRefreshUnchanged(benchmark::State& bench)
{
    ControlBenchRig rig;
    // Set before the remote controller is built from these settings, so it finds the remote
    // already enabled.
    rig.settings.setBool("remoteEnabled", true);
    WebRemoteController::Options options;
    // Returns the same two interfaces on each call, which keeps the addresses unchanged between
    // refreshes and independent of the machine's network.
    options.interfaces = [] {
        return std::vector<InterfaceAddress>{{"wlan0", "192.168.1.20", true, true, false},
                                             {"eth0", "10.0.0.20", true, true, false}};
    };
    options.netRoot = rig.folder.path().toStdString();
    WebRemoteController remote(rig.settings, options);
    // Made directly on the stack rather than taken from the window, and destroyed before the
    // remote and the rig it refers to.
    RemotePage page(rig.open(QStringLiteral("Keys")), remote);
    // Read after construction, so codes made while building the page don't count against the
    // refreshes.
    const int made = page.codesMade();
    for (auto _ : bench)
        page.refresh();
    // Checked after the loop to stay out of the timing; a higher count fails the run, since its
    // time would no longer be that of an unchanged page.
    if (page.codesMade() != made)
        bench.SkipWithError("a refresh made a code");
}
BENCHMARK(BM_RemotePageRefreshUnchanged)->Unit(benchmark::kMicrosecond);

} // namespace
