/*
 * Times the show check in its two halves: evaluating a show against an environment filled in by
 * hand, and gathering that environment from live controllers on a private JACK server. Each
 * benchmark builds its BenchShow before the timing loop, so creating files and cues is not
 * measured. The evaluating benchmarks start no server. The gathering one also opens a second JACK
 * client, points the chase at it by name, and checks after the loop that the gather found it, so a
 * run that missed it is reported as an error and not as a time.
 */
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <jack/jack.h>

#include "App/AppTestSupport.h"
#include "App/ShowCheck/ShowCheck.h"
#include "App/ShowCheck/ShowCheckGather.h"
#include "App/ShowControl/MidiOutputController.h"
#include "App/ShowControl/OscTestSupport.h"
#include "Audio/Engine/Output/AudioDeviceCatalogue.h"
#include "Audio/Timecode/Chase/ChaseController.h"
#include "Audio/Timecode/Output/TimecodeController.h"
#include "Platform/Audio/Devices/AudioDevices.h"
#include "Platform/Midi/JackMidi.h"
#include "Platform/Midi/MidiDestinations.h"
#include "Support/JackServer.h"

namespace brevant {
namespace {

// 200 cues of 16 lanes whose 3,200 files exist, each cue with sections and triggers; or
// `cues` cues of one lane for the quadratic timecode overlaps.
struct BenchShow {
    explicit BenchShow(int cues, int lanes, bool files)
    {
        std::random_device device;
        // The random suffix keeps two runs from sharing a folder, which the destructor deletes
        // with everything in it.
        folder = std::filesystem::temp_directory_path() / ("brevant-check-bench-" + std::to_string(device()));
        std::filesystem::create_directories(folder);
        show.name = "Benchmark";
        show.ensureLaneCount(lanes);
        for (int c = 0; c < cues; ++c) {
            Track track;
            track.name = "Cue " + std::to_string(c);
            track.duration = 240;
            // Starts lie 200 s apart but a cue lasts 240 s, so each overlaps the next by 40 s: cue
            // 0 covers 3600 to 3840 and cue 1 starts at 3800.
            track.timecodeStartSeconds = 3600 + c * 200.0;
            track.lanes.resize(static_cast<std::size_t>(lanes));
            for (int l = 0; l < lanes; ++l) {
                const auto path = folder / ("cue" + std::to_string(c) + "-" + std::to_string(l) + ".wav");
                if (files)
                    std::ofstream(path) << "x";
                Lane& lane = track.lanes[static_cast<std::size_t>(l)];
                lane.url = FileUrl::fromPath(path.string());
                // Set by hand, because the one-byte file holds no audio to take a length from.
                lane.fileDuration = 240;
                lane.volume = 0.8;
            }
            for (int s = 0; s < 20; ++s) {
                Section section;
                section.name = "Section " + std::to_string(s);
                // The last of the 20 sections starts at 19 * 12 = 228 s, still inside the 240 s
                // cue.
                section.timeSeconds = s * 12.0;
                track.sections.push_back(section);
            }
            track.midiTriggers.resize(10);
            track.oscTriggers.resize(10);
            show.tracks.push_back(std::move(track));
        }
        show.normalizeLanes();
    }
    ~BenchShow()
    {
        // The overload with an error code reports file-system errors there; an exception leaving a
        // destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // Lane URLs in `show` point into this folder, so their files exist only as long as this object
    // does.
    std::filesystem::path folder;
    Show show;
};

void BM_EvaluateLargeShow(benchmark::State& state)
{
    const BenchShow bench(200, 16, true);
    ShowCheck::Environment env;
    env.outputDevices = {{"desk", "Desk", 16}};
    // Has to equal the UID of the listed device, so that the chosen output counts as present.
    env.outputDeviceUID = "desk";
    env.midiTriggersEnabled = true;
    env.oscTriggerOutputEnabled = true;
    env.oscTriggerHost = "10.0.0.2";
    env.oscTriggerReady = true;
    env.timecodeEnabled = true;
    for (auto _ : state)
        benchmark::DoNotOptimize(ShowCheck::evaluate(bench.show, env));
}
BENCHMARK(BM_EvaluateLargeShow)->Unit(benchmark::kMillisecond);

void BM_EvaluateChasing2000Cues(benchmark::State& state)
{
    // 2,000 cues form 2,000 * 1,999 / 2 = 1,999,000 pairs, while a single lane keeps the files
    // down to 2,000.
    const BenchShow bench(2000, 1, true);
    ShowCheck::Environment env;
    env.chaseSource = "ltc";
    for (auto _ : state)
        benchmark::DoNotOptimize(ShowCheck::evaluate(bench.show, env));
}
BENCHMARK(BM_EvaluateChasing2000Cues)->Unit(benchmark::kMillisecond);

// One gather on the main thread beside the 30 Hz tick: the devices, MIDI ports and other
// applications of a private JACK server (dummy driver), the controllers as a show uses them, the
// system's voices, over the 200-cue show.
void BM_GatherOnJack(benchmark::State& state)
{
    // Declared first and so destroyed last, after everything below that connects to it.
    test::JackServer server({48000, 256, 2, 2});
    AudioDevices::Options deviceOptions;
    deviceOptions.jackServerName = server.name();
    AudioDevices devices(deviceOptions);
    SystemAudioDeviceCatalogue catalogue(devices);
    JackApplications apps(server.name(), nullptr);
    // Another application the chase takes its LTC from.
    jack_status_t status{};
    // JackServerName makes the call read the server's name from the last argument, and
    // JackNoStartServer makes it fail rather than launch a server.
    jack_client_t* deck = jack_client_open("tapedeck", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                           &status, server.name().c_str());
    if (deck == nullptr) {
        state.SkipWithError("no JACK client");
        return;
    }
    jack_port_register(deck, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_activate(deck);
    {
        // The block ends the controllers and their MIDI client before the deck's client is closed
        // below.
        const BenchShow bench(200, 16, true);
        testing::AppRig app;
        app.start().setShow(bench.show);
        midi::JackMidi midi("Brevant MIDI", server.name());
        MidiSetupWatcher watcher(midi, midi::postToMainThread);
        TimecodeController timecode(app.settings, watcher);
        timecode.setEnabled(true);
        timecode.setLtcEnabled(true);
        MidiOutputController midiOutput(app.settings, watcher, app.timers);
        midiOutput.setEnabled(true);
        testing::OscRig osc(app.timers);
        osc.listen();
        SettingsStore chaseSettings;
        ChaseController chase(chaseSettings);
        chase.setEnabled(true);
        chase.setSource(ChaseController::Source::ltc);
        chase.setLtcInputKind(ChaseController::LtcInputKind::app);
        // Matches the client name the deck was opened with; a different key would leave the chase
        // without its input.
        chase.setLtcAppKey("tapedeck");

        ShowCheck::GatherSources sources;
        sources.catalogue = &catalogue;
        sources.midi = &midi;
        sources.audioProcesses = [&apps] { return apps.list(); };
        sources.chase = &chase;
        bool available = false;
        for (auto _ : state) {
            // Reads the controllers without running the event loop between passes, so whatever
            // they post to the main thread is not part of the time.
            const auto env = ShowCheck::gather(*app.state, *app.engine.engine, timecode, midiOutput, *osc.osc, sources);
            // Overwritten on each pass, so the check after the loop judges the last gather.
            available = env.chaseInputAvailable;
            benchmark::DoNotOptimize(env);
        }
        if (!available)
            state.SkipWithError("the LTC application was not found");
    }
    jack_client_close(deck);
}
BENCHMARK(BM_GatherOnJack)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace brevant
