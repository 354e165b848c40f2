// Show control on a private JACK server (48 kHz, 256 frames): a pad press to its action on the
// main thread, and a trigger send to the frame it lands on.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <jack/jack.h>

#include "App/ShowControl/MidiController.h"
#include "App/ShowControl/MidiOutputController.h"
#include "App/Support/TimerSource.h"
#include "Platform/Core/SettingsStore.h"
#include "Platform/Midi/JackMidi.h"
#include "Platform/Midi/MidiDestinations.h"
#include "Support/JackMidiPeer.h"
#include "Support/JackServer.h"

namespace brevant {
namespace {

void ensureApplication()
{
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "bench_app";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
}

double period()
{
    return 256.0 / 48000.0 * 1e3;
}

void percentiles(benchmark::State& state, std::vector<double> ms, const char* prefix)
{
    if (ms.empty()) {
        state.SkipWithError("nothing arrived");
        return;
    }
    std::sort(ms.begin(), ms.end());
    const std::string p(prefix);
    state.counters[p + "_p50_ms"] = ms[ms.size() / 2];
    state.counters[p + "_p99_ms"] = ms[ms.size() * 99 / 100];
    state.counters[p + "_max_ms"] = ms.back();
    state.counters[p + "_min_ms"] = ms.front();
    state.counters["period_ms"] = period();
    state.counters["samples"] = double(ms.size());
}

// From the moment a pad's note is handed to its JACK client to the moment the learned action
// runs on the main thread: waits for the pad's next cycle, our reader, the main-thread hop. The
// main thread sleeps in its event loop between presses, as the application's does (a spinning
// one keeps a core busy that the reader may then queue behind); a tap port read just before
// "Brevant In" splits the time at the reader.
void BM_PadPressToAction(benchmark::State& state)
{
    ensureApplication();
    test::JackServer server({48000, 256, 2, 2});
    midi::JackMidi midi("Brevant MIDI", server.name());
    std::atomic<std::int64_t> read{0};
    const midi::PortRef tap = midi.createInputPort("tap", [&](const midi::EventList&) {
        std::int64_t none = 0;
        read.compare_exchange_strong(none, midi::monotonicNanoseconds());
    });
    MidiSetupWatcher watcher(midi, midi::postToMainThread);
    SettingsStore settings;
    settings.setString(MidiController::settingsKey, R"({"go":{"kind":"note","channel":0,"number":60}})");
    MidiController input(settings, watcher, midi::postToMainThread);
    QEventLoop waiting;
    std::int64_t dispatched = 0;
    QObject::connect(&input, &MidiController::actionFired, [&](ShowAction) {
        dispatched = midi::monotonicNanoseconds();
        waiting.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    limit.setInterval(1000);
    QObject::connect(&limit, &QTimer::timeout, &waiting, &QEventLoop::quit);
    test::JackMidiPeer pads(server.name(), "pads");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (midi.sources().empty() || input.connectedSources().empty()) {
        waiting.processEvents(QEventLoop::AllEvents, 10);
        if (std::chrono::steady_clock::now() > until) {
            state.SkipWithError("the pads were never connected");
            return;
        }
    }
    midi.setSources(tap, input.connectedSources());
    for (auto _ : state) {
        std::vector<double> latency;
        std::vector<double> toReader;
        for (int i = 0; i < state.range(0); ++i) {
            dispatched = 0;
            read.store(0);
            const std::int64_t pressed = midi::monotonicNanoseconds();
            pads.play({0x90, 60, static_cast<std::uint8_t>(1 + i % 127)});
            limit.start();
            waiting.exec();
            limit.stop();
            if (dispatched != 0) {
                latency.push_back(double(dispatched - pressed) / 1e6);
                if (read.load() != 0)
                    toReader.push_back(double(read.load() - pressed) / 1e6);
            }
            // Presses at random phases of the period.
            std::this_thread::sleep_for(std::chrono::microseconds(7000 + (i * 1931) % 5000));
        }
        percentiles(state, toReader, "press_to_reader");
        percentiles(state, latency, "press_to_action");
        state.counters["lost"] = double(state.range(0) - static_cast<std::int64_t>(latency.size()));
    }
}
BENCHMARK(BM_PadPressToAction)->Arg(300)->Iterations(1)->Unit(benchmark::kSecond);

// From `send` to the frame the message lands on at a listening client: constant latency of one
// period, and its spread.
void BM_TriggerSendToLanding(benchmark::State& state)
{
    ensureApplication();
    test::JackServer server({48000, 256, 2, 2});
    midi::JackMidi midi("Brevant MIDI", server.name());
    MidiSetupWatcher watcher(midi, midi::postToMainThread);
    SettingsStore settings;
    test::JackMidiPeer meter(server.name(), "meter");
    settings.setStringList("midiTriggersKnownDestinations", {"meter:in"});
    settings.setStringList("midiTriggersDestinations", {});
    MidiOutputController output(settings, watcher, makeEventLoopTimers());
    jack_connect(meter.client(), "Brevant MIDI:Brevant Triggers", meter.inName().c_str());
    MidiTrigger trigger;
    trigger.channel = 1;
    trigger.number = 7;
    for (auto _ : state) {
        std::vector<std::int64_t> sent;
        for (int i = 0; i < state.range(0); ++i) {
            trigger.value = i % 128;
            sent.push_back(midi::monotonicNanoseconds());
            output.send(trigger);
            std::this_thread::sleep_for(std::chrono::microseconds(7000 + (i * 1931) % 5000));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto landed = meter.received();
        std::vector<double> latency;
        for (std::size_t i = 0; i < std::min(landed.size(), sent.size()); ++i)
            latency.push_back(double(landed[i].timeNs - sent[i]) / 1e6);
        percentiles(state, latency, "send_to_landing");
        if (!latency.empty()) {
            std::sort(latency.begin(), latency.end());
            state.counters["spread_ms"] = latency.back() - latency.front();
            state.counters["spread_p1_p99_ms"] = latency[latency.size() * 99 / 100] - latency[latency.size() / 100];
        }
        state.counters["lost"] = double(sent.size() - std::min(landed.size(), sent.size()));
    }
}
BENCHMARK(BM_TriggerSendToLanding)->Arg(300)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace brevant
