#include <benchmark/benchmark.h>

#include <sndfile.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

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

// A kilobyte figure from /proc/self/status ("VmHWM", "VmRSS").
double statusMegabytes(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::stod(line.substr(key.size() + 1)) / 1024.0;
    return 0;
}

// Two hours of mono 16-bit audio at 48 kHz (drums over pink noise, five minutes repeated),
// written in pieces and removed when the process ends.
class TwoHourFile {
public:
    TwoHourFile()
        : path_(std::filesystem::temp_directory_path() / ("brevant-tempo-bench-" + std::to_string(::getpid()) + ".wav"))
    {
        const double rate = 48000, seconds = 300;
        auto piece = testing::drumTrack(124, seconds, rate, 0.5);
        const auto noise = testing::pinkNoise(0.05, seconds, rate, 1);
        for (std::size_t i = 0; i < piece.size(); ++i)
            piece[i] += noise[i];
        SF_INFO info{};
        info.samplerate = static_cast<int>(rate);
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(path_.c_str(), SFM_WRITE, &info);
        for (int i = 0; i < 24; ++i)
            sf_writef_float(file, piece.data(), static_cast<sf_count_t>(piece.size()));
        sf_close(file);
    }
    ~TwoHourFile()
    {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Time and peak memory of one two-hour file: the audio is streamed, so the peak stays near the
// onset envelope's size (about 5 MB per hour) however long the file.
void TempoOfTwoHourMono(benchmark::State& state)
{
    static const TwoHourFile file;
    double peak = 0;
    double before = 0;
    for (auto _ : state) {
        before = statusMegabytes("VmRSS");
        std::ofstream("/proc/self/clear_refs") << "5"; // restart the peak from the present
        benchmark::DoNotOptimize(TempoAnalyzer::detectNow(file.path(), std::nullopt));
        peak = std::max(peak, statusMegabytes("VmHWM") - before);
    }
    state.counters["peak_MB_above_start"] = peak;
    state.counters["x_realtime"] = benchmark::Counter(7200.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(TempoOfTwoHourMono)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
} // namespace brevant
