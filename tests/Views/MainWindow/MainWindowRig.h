#pragma once

// The main window's content on a real application state and engine (offline device, hand-stepped
// clock), the show-control controllers and timecode on in-process MIDI, wired as the shell wires
// them, in a main window. With
// `Timeline::real` the playback section hosts the real timeline views on a frame clock read from
// the engine's clock; otherwise their placeholders.

#include <QApplication>
#include <QMainWindow>
#include <deque>
#include <memory>

#include "App/AppTestSupport.h"
#include "App/Link/LinkController.h"
#include "App/Link/LinkWiring.h"
#include "App/ShowControl/KeyMapController.h"
#include "App/ShowControl/MidiController.h"
#include "App/ShowControl/MidiOutputController.h"
#include "App/ShowControl/ShowControlWiring.h"
#include "App/ShowControl/WaveformController.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Audio/Timecode/Chase/ChaseController.h"
#include "Audio/Timecode/Output/TimecodeController.h"
#include "Audio/Timecode/Output/TimecodeWiring.h"
#include "Platform/Midi/LoopbackMidi.h"
#include "Views/KitTestSupport.h"
#include "Views/MainWindow/ContentView.h"
#include "Views/Timeline/FrameClock.h"

namespace brevant::testing {

struct MainWindowRig {
    enum class Timeline { placeholders, real };
    explicit MainWindowRig(Timeline timeline) : MainWindowRig(nullptr, {}, timeline) {}
    // With `link`, the window shows its chip and wires it to show control.
    explicit MainWindowRig(LinkController* link = nullptr, MainWindowOpeners given = {},
                           Timeline timeline = Timeline::placeholders)
        : openers(std::move(given))
    {
        app.start();
        state().setPlaybackEngine(&engine());
        wiring = std::make_unique<ShowControlWiring>(
            ShowControlWiring::Parts{state(), engine(), waveform, midiIn, keys, midiOut, &chase, &app.store});
        wiring->start();
        if (link)
            wireLinkToShowControl(*link, *wiring);
        linked = link;
        connectTimecodeOutputs(engine(), timecode);
        MainWindowParts parts{state(), engine(), app.store, waveform, midiIn,    keys,
                              midiOut, *wiring,  &timecode, &chase,   app.timers};
        parts.link = link;
        if (timeline == Timeline::real) {
            frames = std::make_unique<FrameClock>([this] { return app.engine.clockSeconds; });
            parts.frames = frames.get();
        }
        content = new ContentView(std::move(parts), openers);
        window.setCentralWidget(content);
        window.resize(1280, 800);
    }
    ~MainWindowRig()
    {
        window.hide();
        // The link may outlive the rig, as the shell's does its show control.
        if (linked)
            linked->onLateTriggers = nullptr;
        state().setPlaybackEngine(nullptr);
    }

    AppState& state() { return *app.state; }
    PlaybackEngine& engine() { return *app.engine.engine; }
    EngineRig& rig() { return app.engine; }

    // Cues of 20 s of audio with those names, in show order.
    std::vector<Uuid> addCues(const std::vector<std::string>& names)
    {
        if (!audio)
            audio = media.constant("cue.wav", 20);
        Show show = state().show();
        show.ensureLaneCount(1);
        std::vector<Uuid> ids;
        for (const auto& name : names) {
            Track cue = cueWith({audio}, 20);
            cue.name = name;
            cue.duration = 20;
            ids.push_back(cue.id);
            show.tracks.push_back(cue);
        }
        show.normalizeLanes();
        state().setShow(show);
        return ids;
    }

    // Shows the window and lets it settle.
    void show()
    {
        window.show();
        QApplication::setActiveWindow(&window);
        settle();
    }
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }

    AppRig app;
    Media media;
    std::optional<FileUrl> audio;
    midi::LoopbackMidi midi;
    std::deque<std::function<void()>> posted;
    std::function<void(std::function<void()>)> post = [this](std::function<void()> t) {
        posted.push_back(std::move(t));
    };
    MidiSetupWatcher watcher{midi, [](std::function<void()> t) { t(); }};
    TimecodeController timecode{app.settings, watcher};
    MidiController midiIn{app.settings, watcher, post};
    KeyMapController keys{app.settings, KeyMapController::Options{false}};
    MidiOutputController midiOut{app.settings, watcher, app.timers};
    SettingsStore chaseSettings;
    ChaseController chase{chaseSettings};
    WaveformController waveform;
    std::unique_ptr<ShowControlWiring> wiring;
    LinkController* linked = nullptr;
    std::unique_ptr<FrameClock> frames;
    MainWindowOpeners openers;
    QMainWindow window;
    ContentView* content = nullptr;
};

} // namespace brevant::testing
