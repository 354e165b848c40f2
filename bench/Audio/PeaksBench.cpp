/*
 * Times WaveformLoader's peaks and bands on the shared five-minute file, each alone and then both
 * in one iteration. The third figure can so be compared with the sum of the first two.
 */
#include <benchmark/benchmark.h>

#include "AnalysisBenchFile.h"
#include "Audio/Analysis/WaveformLoader.h"

namespace brevant {
namespace {

// Real-time factor = 300 s of audio / seconds per iteration (reported as "x realtime").
void reportRealTime(benchmark::State& state)
{
    // The 300 must match the length of the bench file, or the factor is wrong. For example, 100
    // iterations in 10 s give 3000.
    state.counters["x_realtime"] = benchmark::Counter(300.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void PeaksOfFiveMinuteStereo(benchmark::State& state)
{
    // Fetched before the loop because the first call in the process writes the file.
    const auto& file = bench::fiveMinuteStereoFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(WaveformLoader::computePeaks(file, 1048576));
    reportRealTime(state);
}
BENCHMARK(PeaksOfFiveMinuteStereo)->Unit(benchmark::kMillisecond)->UseRealTime();

void BandsOfFiveMinuteStereo(benchmark::State& state)
{
    const auto& file = bench::fiveMinuteStereoFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(WaveformLoader::computeBands(file));
    reportRealTime(state);
}
BENCHMARK(BandsOfFiveMinuteStereo)->Unit(benchmark::kMillisecond)->UseRealTime();

void PeaksAndBandsOfFiveMinuteStereo(benchmark::State& state)
{
    const auto& file = bench::fiveMinuteStereoFile();
    for (auto _ : state) {
        // Same arguments as in the separate benchmarks, which keeps the times comparable.
        benchmark::DoNotOptimize(WaveformLoader::computePeaks(file, 1048576));
        benchmark::DoNotOptimize(WaveformLoader::computeBands(file));
    }
    reportRealTime(state);
}
BENCHMARK(PeaksAndBandsOfFiveMinuteStereo)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace brevant
