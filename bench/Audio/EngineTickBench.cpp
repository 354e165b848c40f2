// The cost of one playback tick with a 128-lane cue playing and 500 triggers on its timeline.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <memory>

#include "Audio/Engine/PlaybackEngine.h"
#include "Platform/Audio/Devices/OfflineOutput.h"
#include "Platform/Audio/GraphTestSupport.h"
#include "Platform/Core/SettingsStore.h"

namespace brevant {
namespace {

class BenchDevices final : public OutputDevices {
public:
    std::vector<AudioDevice> outputDevices() const override { return {AudioDevice{1, "bench", "Bench", 2}}; }
    std::optional<AudioDeviceID> deviceIDForUID(const std::string&) const override { return 1; }
    std::optional<AudioDeviceID> defaultOutputDevice() const override { return 1; }
    int channelCount(AudioDeviceID) const override { return 2; }
    std::shared_ptr<AudioOutput> makeOutput(int sourceChannels) override
    {
        auto output = std::make_shared<OfflineOutput>(AudioFormat{48000, 2}, sourceChannels, 256);
        outputs.push_back(output);
        return output;
    }
    void bind(AudioOutput&, AudioDeviceID) override {}
    std::vector<std::shared_ptr<OfflineOutput>> outputs;
};

void TickWith128LanesAnd500Triggers(benchmark::State& state)
{
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does.
    // All are static because a process may hold only one application object, even if this function
    // runs again.
    static int argc = 1;
    static char name[] = "bench_audio";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    testing::TempFolder folder;
    const auto path = folder.path() / "lane.wav";
    testing::writeWav(path, 48000, 2, 48000 * 10, [](std::int64_t, int) { return 0.1f; });

    Track track;
    track.name = "Bench";
    track.duration = 10;
    track.loopCue = true;
    for (int i = 0; i < 128; ++i) {
        Lane lane;
        lane.url = FileUrl::fromPath(path.string());
        lane.fileDuration = 10;
        lane.fade.fadeInSeconds = 0.5;
        track.lanes.push_back(lane);
    }
    for (int i = 0; i < 500; ++i) {
        MidiTrigger trigger;
        // Triggers sit 20 ms apart, from 0 to 9.98 s, so they cover the whole 10 s cue.
        trigger.timeSeconds = i * 0.02;
        track.midiTriggers.push_back(trigger);
    }
    track.volumeAutomationEnabled = true;
    track.volumeAutomation = {AutomationPoint{Uuid::random(), 0, -3}, AutomationPoint{Uuid::random(), 10, 0}};

    SettingsStore settings;
    double clock = 0;
    auto devices = std::make_shared<BenchDevices>();
    PlaybackEngineOptions options;
    options.schedulerTiming = CueScheduler::Timing::manual;
    // The engine reads the local variable through this reference, so clock is declared before the
    // engine and outlives it.
    options.clock = [&clock] { return clock; };
    options.devices = devices;
    PlaybackEngine engine(settings, options);
    std::int64_t fired = 0;
    QObject::connect(&engine, &PlaybackEngine::midiTriggerFired, [&](const MidiTrigger&) { ++fired; });
    engine.load(track);
    engine.play();

    for (auto _ : state) {
        // Filling and rendering happen while the timer is paused, which leaves only tick() in the
        // measured time.
        state.PauseTiming();
        engine.scheduler().fireTimer();
        for (auto& output : devices->outputs) {
            // 1600 frames are 33.3 ms of audio at 48 kHz.
            output->renderFrames(1600);
        }
        clock += PlaybackEngine::tickInterval;
        state.ResumeTiming();
        engine.tick();
    }
    state.counters["triggersFired"] = static_cast<double>(fired);
    engine.stop();
}
// 600 iterations render 600 * 1600 / 48000 = 20 s, two passes of the looping cue.
BENCHMARK(TickWith128LanesAnd500Triggers)->Unit(benchmark::kMicrosecond)->Iterations(600);

} // namespace
} // namespace brevant
