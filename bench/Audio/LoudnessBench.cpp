/*
 * Times two loudness meters on the same audio: LoudnessAnalyzer on planar channels and libebur128
 * on an interleaved copy. Both benchmarks call planes() before their timed loop, so decoding the
 * file is not measured. Each reports how many seconds of audio it handles per second of wall time.
 */
#include <benchmark/benchmark.h>

#include <ebur128.h>

#include "AnalysisBenchFile.h"
#include "Audio/Analysis/LoudnessAnalyzer.h"
#include "Audio/Analysis/WaveformLoader.h"

namespace brevant {
namespace {

// The decoded five-minute file, planar, so both meters measure the same samples in memory.
const std::vector<std::vector<float>>& planes()
{
    static const std::vector<std::vector<float>> channels = [] {
        const auto buffer = WaveformLoader::readBuffer(bench::fiveMinuteStereoFile());
        std::vector<std::vector<float>> out;
        for (int c = 0; c < buffer->channelCount(); ++c)
            out.emplace_back(buffer->channel(c), buffer->channel(c) + buffer->frameLength());
        return out;
    }();
    return channels;
}

void LoudnessOurs(benchmark::State& state)
{
    const auto& channels = planes();
    for (auto _ : state)
        benchmark::DoNotOptimize(LoudnessAnalyzer::analyze(channels, 48000));
    // Each iteration covers 300 s of audio and kIsRate divides by the elapsed time: 10 iterations
    // in 2 s give 1500.
    state.counters["x_realtime"] = benchmark::Counter(300.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(LoudnessOurs)->Unit(benchmark::kMillisecond)->UseRealTime();

// libebur128 with the same modes (integrated, sample peak, true peak), fed interleaved frames.
void LoudnessLibebur128(benchmark::State& state)
{
    const auto& channels = planes();
    // Built outside the timed loop, so the cost of interleaving is not charged to the library.
    std::vector<float> interleaved(channels[0].size() * 2);
    for (std::size_t i = 0; i < channels[0].size(); ++i) {
        interleaved[2 * i] = channels[0][i];
        interleaved[2 * i + 1] = channels[1][i];
    }
    for (auto _ : state) {
        // A meter accumulates all it is fed, so each iteration needs a new one.
        ebur128_state* meter =
            ebur128_init(2, 48000, EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK);
        // The count is in frames, half the number of floats in the vector.
        ebur128_add_frames_float(meter, interleaved.data(), channels[0].size());
        double lufs = 0, tp = 0;
        ebur128_loudness_global(meter, &lufs);
        ebur128_true_peak(meter, 0, &tp);
        // Using both results keeps the compiler from dropping them.
        benchmark::DoNotOptimize(lufs + tp);
        ebur128_destroy(&meter);
    }
    state.counters["x_realtime"] = benchmark::Counter(300.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(LoudnessLibebur128)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace brevant
