#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "App/ShowCheck/ShowCheck.h"

namespace brevant {
namespace {

// 200 cues of 16 lanes whose 3,200 files exist, each cue with sections and triggers; or
// `cues` cues of one lane for the quadratic timecode overlaps.
struct BenchShow {
    explicit BenchShow(int cues, int lanes, bool files)
    {
        std::random_device device;
        folder = std::filesystem::temp_directory_path() / ("brevant-check-bench-" + std::to_string(device()));
        std::filesystem::create_directories(folder);
        show.name = "Benchmark";
        show.ensureLaneCount(lanes);
        for (int c = 0; c < cues; ++c) {
            Track track;
            track.name = "Cue " + std::to_string(c);
            track.duration = 240;
            track.timecodeStartSeconds = 3600 + c * 200.0;
            track.lanes.resize(static_cast<std::size_t>(lanes));
            for (int l = 0; l < lanes; ++l) {
                const auto path = folder / ("cue" + std::to_string(c) + "-" + std::to_string(l) + ".wav");
                if (files)
                    std::ofstream(path) << "x";
                Lane& lane = track.lanes[static_cast<std::size_t>(l)];
                lane.url = FileUrl::fromPath(path.string());
                lane.fileDuration = 240;
                lane.volume = 0.8;
            }
            for (int s = 0; s < 20; ++s) {
                Section section;
                section.name = "Section " + std::to_string(s);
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
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
    Show show;
};

void BM_EvaluateLargeShow(benchmark::State& state)
{
    const BenchShow bench(200, 16, true);
    ShowCheck::Environment env;
    env.outputDevices = {{"desk", "Desk", 16}};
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
    const BenchShow bench(2000, 1, true);
    ShowCheck::Environment env;
    env.chaseSource = "ltc";
    for (auto _ : state)
        benchmark::DoNotOptimize(ShowCheck::evaluate(bench.show, env));
}
BENCHMARK(BM_EvaluateChasing2000Cues)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace brevant
