#include <benchmark/benchmark.h>

#include "AnalysisBenchFile.h"
#include "Audio/Analysis/TempoAnalyzer.h"

namespace brevant {
namespace {

void TempoOfFiveMinuteStereo(benchmark::State& state)
{
    const auto& file = bench::fiveMinuteStereoFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(TempoAnalyzer::detectNow(file, std::nullopt));
    state.counters["x_realtime"] = benchmark::Counter(300.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(TempoOfFiveMinuteStereo)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace brevant
