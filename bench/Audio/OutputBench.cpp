// The render cost of the output side: a 128-lane cue spread over 4 buses on a 16-channel
// device, per 256-frame device cycle (the budget is 256 / 48000 s = 5.33 ms).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <memory>

#include "Audio/Engine/PlaybackEngine.h"
#include "Platform/Audio/Devices/OfflineOutput.h"
#include "Platform/Audio/GraphTestSupport.h"
#include "Platform/Core/SettingsStore.h"

namespace brevant {
namespace {

constexpr int deviceChannels = 16;
constexpr int cycleFrames = 256;
constexpr double rate = 48000;

class SixteenChannelDevices final : public OutputDevices {
public:
    std::vector<AudioDevice> outputDevices() const override
    {
        return {AudioDevice{1, "bench", "Bench", deviceChannels}};
    }
    std::optional<AudioDeviceID> deviceIDForUID(const std::string&) const override { return 1; }
    std::optional<AudioDeviceID> defaultOutputDevice() const override { return 1; }
    int channelCount(AudioDeviceID) const override { return deviceChannels; }
    std::shared_ptr<AudioOutput> makeOutput(int sourceChannels) override
    {
        auto output = std::make_shared<OfflineOutput>(AudioFormat{rate, deviceChannels}, sourceChannels, cycleFrames);
        outputs.push_back(output);
        return output;
    }
    void bind(AudioOutput&, AudioDeviceID) override {}
    std::vector<std::shared_ptr<OfflineOutput>> outputs;
};

void RenderCycle128LanesOnFourBuses(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "bench_audio";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    testing::TempFolder folder;
    const auto path = folder.path() / "lane.wav";
    testing::writeWav(path, 48000, 2, 48000 * 10, [](std::int64_t frame, int) { return (frame % 97) * 0.001f; });

    Track track;
    track.name = "Bench";
    track.duration = 10;
    track.loopCue = true;
    RoutingTable table;
    table.showRouting.mainRoute = {0, true};
    table.showRouting.mainRouted = true;
    for (int i = 0; i < 128; ++i) {
        Lane lane;
        lane.url = FileUrl::fromPath(path.string());
        lane.fileDuration = 10;
        track.lanes.push_back(lane);
        // A quarter on the main bus, the rest on three stereo pairs further up the device.
        const int bus = i % 4;
        table.showRouting.lanes.push_back(bus == 0 ? LaneRouting::mainMix() : LaneRouting::channels({bus * 4, true}));
    }

    SettingsStore settings;
    double clock = 0;
    auto devices = std::make_shared<SixteenChannelDevices>();
    PlaybackEngineOptions options;
    options.schedulerTiming = CueScheduler::Timing::manual;
    options.clock = [&clock] { return clock; };
    options.devices = devices;
    PlaybackEngine engine(settings, options);
    engine.setRouting(table);
    engine.load(track);
    engine.play();

    int cycle = 0;
    for (auto _ : state) {
        // The scheduler's fill runs on its own thread in the product, not in the device cycle.
        if (cycle++ % 8 == 0) {
            state.PauseTiming();
            engine.scheduler().fireTimer();
            clock += 8.0 * cycleFrames / rate;
            state.ResumeTiming();
        }
        for (auto& output : devices->outputs) {
            output->renderFrames(cycleFrames);
        }
    }
    // Proof that the lanes played: the loudest sample of the last cycle on any device channel.
    float heard = 0;
    for (auto& output : devices->outputs) {
        for (int channel = 0; channel < deviceChannels; ++channel) {
            const auto samples = output->captured(channel);
            for (std::size_t i = samples.size() > cycleFrames ? samples.size() - cycleFrames : 0; i < samples.size();
                 ++i) {
                heard = std::max(heard, std::abs(samples[i]));
            }
        }
    }
    state.counters["lastCyclePeak"] = heard;
    state.counters["buses"] = static_cast<double>(1 + engine.extraBuses().size());
    state.counters["budgetShare"] = benchmark::Counter(static_cast<double>(state.iterations()) * cycleFrames / rate,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    engine.stop();
}
BENCHMARK(RenderCycle128LanesOnFourBuses)->Unit(benchmark::kMicrosecond)->Iterations(2000);

} // namespace
} // namespace brevant
