#pragma once

// The main window as the shell builds it, offscreen, on the 200-cue show of the show benchmarks
// whose first cue plays a real file: what the window benchmarks measure on.

#include <QApplication>
#include <QMainWindow>
#include <QTemporaryDir>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "App/AppState/AppState.h"
#include "App/ShowControl/KeyMapController.h"
#include "App/ShowControl/MidiController.h"
#include "App/ShowControl/MidiOutputController.h"
#include "App/ShowControl/ShowControlWiring.h"
#include "App/ShowControl/WaveformController.h"
#include "App/Support/TimerSource.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Audio/Timecode/Chase/ChaseController.h"
#include "Audio/Timecode/Output/TimecodeController.h"
#include "Audio/Timecode/Output/TimecodeWiring.h"
#include "Platform/Audio/Devices/OfflineOutput.h"
#include "Platform/Core/SettingsStore.h"
#include "Platform/Midi/LoopbackMidi.h"
#include "Views/MainWindow/ContentView.h"
#include "Views/Timeline/FrameClock.h"
#include "Support/BenchApplication.h"
#include "Support/BenchDevices.h"
#include "Support/LargeShow.h"

namespace brevant {

// A 16-bit stereo WAV of a 440 Hz tone at half scale.
inline void writeTone(const std::filesystem::path& path, int seconds)
{
    const std::uint32_t rate = 48000, frames = rate * std::uint32_t(seconds), bytes = frames * 4;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const auto s = std::int16_t(16000 * std::sin(2 * M_PI * 440 * i / rate));
        u16(std::uint16_t(s));
        u16(std::uint16_t(s));
    }
}

// The 200 cues of 16 lanes of the show benchmarks; the first plays a real file.
inline Show mainWindowShow(const FileUrl& tone)
{
    return brevant::largeShow({}, [&tone](int c, Track& track) {
        track.timecodeStartSeconds = 3600;
        if (c == 0)
            track.lanes[0].url = tone;
    });
}

// The window with everything it is wired to, as the shell wires it.
struct MainWindowBench {
    QTemporaryDir folder;
    SettingsStore settings;
    QuietPrompter prompter;
    double clock = 1000;
    std::shared_ptr<BenchDevices> devices = std::make_shared<BenchDevices>();
    std::unique_ptr<PlaybackEngine> engine;
    std::unique_ptr<AppState> state;
    midi::LoopbackMidi midi{[] { return std::int64_t{0}; }};
    MidiSetupWatcher watcher{midi, [](std::function<void()> task) { task(); }};
    std::unique_ptr<TimecodeController> timecode;
    std::unique_ptr<MidiController> midiIn;
    std::unique_ptr<KeyMapController> keys;
    std::unique_ptr<MidiOutputController> midiOut;
    std::unique_ptr<ChaseController> chase;
    std::unique_ptr<WaveformStore> store;
    WaveformController waveform;
    std::unique_ptr<ShowControlWiring> wiring;
    std::unique_ptr<FrameClock> frames;
    std::unique_ptr<QMainWindow> window;
    ContentView* content = nullptr;

    // With `timeline` the playback section hosts the real timeline views on a frame clock.
    explicit MainWindowBench(bool timeline = false)
    {
        ensureApplication();
        PlaybackEngineOptions options;
        options.schedulerTiming = CueScheduler::Timing::manual;
        options.clock = [this] { return clock; };
        options.devices = devices;
        engine = std::make_unique<PlaybackEngine>(settings, options);
        AppState::Options stateOptions;
        stateOptions.automatedRun = true;
        stateOptions.supportDirectory = folder.filePath(QStringLiteral("support")).toStdString();
        state = std::make_unique<AppState>(settings, prompter, stateOptions);
        state->setPlaybackEngine(engine.get());
        timecode = std::make_unique<TimecodeController>(settings, watcher);
        midiIn = std::make_unique<MidiController>(settings, watcher, [](std::function<void()> t) { t(); });
        keys = std::make_unique<KeyMapController>(settings, KeyMapController::Options{true});
        midiOut = std::make_unique<MidiOutputController>(settings, watcher, makeEventLoopTimers());
        chase = std::make_unique<ChaseController>(settings);
        store = std::make_unique<WaveformStore>(folder.filePath(QStringLiteral("cache")).toStdString());
        const auto tone = std::filesystem::path(folder.filePath(QStringLiteral("tone.wav")).toStdString());
        writeTone(tone, 30);
        state->setShow(mainWindowShow(FileUrl::fromPath(tone.string())));
        window = std::make_unique<QMainWindow>();
        // Wired as the shell wires it, so that a tick runs what it runs in the application.
        wiring = std::make_unique<ShowControlWiring>(
            ShowControlWiring::Parts{*state, *engine, waveform, *midiIn, *keys, *midiOut, chase.get(), store.get()});
        wiring->start();
        connectTimecodeOutputs(*engine, *timecode);
        MainWindowParts parts{*state,
                              *engine,
                              *store,
                              waveform,
                              *midiIn,
                              *keys,
                              *midiOut,
                              *wiring,
                              timecode.get(),
                              chase.get(),
                              makeEventLoopTimers()};
        if (timeline) {
            frames = std::make_unique<FrameClock>([this] { return clock; }, 1.0 / 60);
            parts.frames = frames.get();
        }
        content = new ContentView(std::move(parts), {});
        window->setCentralWidget(content);
        window->resize(1280, 800);
        timecode->setShowLargeTimecode(true);
        window->show();
        for (int i = 0; i < 10; ++i)
            QApplication::processEvents();
    }
    // The engine's side of a 30 Hz tick: the clock moves on and the devices render it.
    void renderTick()
    {
        clock += 1.0 / 30;
        engine->scheduler().fireTimer();
        for (auto& output : devices->outputs)
            output->renderFrames(1600);
    }
    ~MainWindowBench()
    {
        engine->stop();
        window.reset();
        wiring.reset();
        state->setPlaybackEngine(nullptr);
    }
};

} // namespace brevant
