// Render cost of one device cycle of an output bus carrying N stereo lanes read from WAV files:
// lanes -> source mixer -> gain stage -> limiter -> main mixer (metered) -> fold mixer -> output.
// Only the real-time render is timed; the reader threads decode (and convert) between cycles.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sndfile.h>
#include <unistd.h>

#include "Platform/Audio/AudioEngine.h"
#include "Platform/Audio/AudioFileHandle.h"
#include "Platform/Audio/MixerNode.h"
#include "Platform/Audio/PlayerNode.h"
#include "Support/OutputBusChain.h"

namespace brevant {
namespace {

constexpr double kEngineRate = 48000;
constexpr int kDistinctFiles = 16;
constexpr double kFileSeconds = 4;

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

class BenchOutput : public AudioOutput {
public:
    AudioFormat format() const override { return {kEngineRate, 2}; }
    void start(RenderSource& source) override { source_ = &source; }
    void stop() override { source_ = nullptr; }
    bool isRunning() const override { return source_ != nullptr; }
    std::int64_t currentSampleTime() const override { return sampleTime_; }
    void setChannelMap(const std::vector<int>&) override {}
    void setConfigurationChangeHandler(std::function<void()>) override {}

    void cycle(float* const* planes, int frames)
    {
        source_->render(planes, 2, frames, sampleTime_);
        sampleTime_ += frames;
    }
    std::int64_t sampleTime() const { return sampleTime_; }

private:
    RenderSource* source_ = nullptr;
    std::int64_t sampleTime_ = 0;
};

// The folder of the lane files, removed when the run ends.
struct LaneFolder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("brevant-graph-bench-" + std::to_string(::getpid()));
    LaneFolder() { std::filesystem::create_directories(path); }
    ~LaneFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    LaneFolder(const LaneFolder&) = delete;
    LaneFolder& operator=(const LaneFolder&) = delete;
};

// Stereo float WAV files of noise-like audio, written once per rate.
const std::vector<std::shared_ptr<const AudioFileHandle>>& filesAt(int rate)
{
    // Declared first, so destroyed after the handles that read from it.
    static const LaneFolder laneFolder;
    static std::map<int, std::vector<std::shared_ptr<const AudioFileHandle>>> files;
    auto& list = files[rate];
    if (!list.empty())
        return list;
    const std::filesystem::path& folder = laneFolder.path;
    std::mt19937 random(rate);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    const auto frames = static_cast<sf_count_t>(kFileSeconds * rate);
    std::vector<float> interleaved(static_cast<std::size_t>(frames * 2));
    for (int f = 0; f < kDistinctFiles; ++f) {
        for (float& s : interleaved)
            s = noise(random);
        const auto path = folder / ("lane-" + std::to_string(rate) + "-" + std::to_string(f) + ".wav");
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        sf_writef_float(file, interleaved.data(), frames);
        sf_close(file);
        list.push_back(AudioFileHandle::open(path));
    }
    return list;
}

// The bus of the benchmarks, running.
struct OutputBus : bench::OutputBusChain {
    OutputBus(AudioEngine& engine, std::shared_ptr<AudioOutput> output) : OutputBusChain(engine, std::move(output))
    {
        engine.start();
    }
};

void renderLanes(benchmark::State& state)
{
    const auto lanes = static_cast<int>(state.range(0));
    const auto cycleFrames = static_cast<int>(state.range(1));
    const int fileRate = state.range(2) ? 44100 : 48000;
    // On a device, other threads run between two cycles and push the graph out of the caches:
    // `cold` writes over a buffer larger than them before each timed cycle.
    const bool cold = state.range(3) != 0;
    std::vector<char> evict(cold ? 48u << 20 : 0);
    char evictByte = 0;
    const auto& files = filesAt(fileRate);

    auto output = std::make_shared<BenchOutput>();
    AudioEngine engine;
    const OutputBus bus(engine, output);
    auto& source = *bus.source;

    // Each lane plays its file from its own offset in 0.1 s segments, kept 0.3 s ahead.
    struct Lane {
        std::shared_ptr<PlayerNode> player;
        std::shared_ptr<const AudioFileHandle> file;
        std::int64_t next = 0;
        std::int64_t queued = 0; // timeline frames queued
    };
    std::vector<Lane> list;
    const std::int64_t segment = fileRate / 10;
    for (int i = 0; i < lanes; ++i) {
        Lane lane{std::make_shared<PlayerNode>(), files[static_cast<std::size_t>(i % kDistinctFiles)],
                  (i * 997) % (files[0]->length() - segment), 0};
        engine.attach(lane.player);
        engine.connect(*lane.player, source, i, AudioFormat{static_cast<double>(fileRate), 2});
        lane.player->setVolume(0.5f);
        list.push_back(std::move(lane));
    }
    const auto topUp = [&](std::int64_t playedEngine) {
        const auto played = static_cast<std::int64_t>(static_cast<double>(playedEngine) * fileRate / kEngineRate);
        for (Lane& lane : list) {
            while (lane.queued < played + 3 * segment) {
                if (lane.next + segment > lane.file->length())
                    lane.next = 0;
                lane.player->scheduleSegment(lane.file, lane.next, segment, std::nullopt);
                lane.next += segment;
                lane.queued += segment;
            }
        }
    };
    const auto waitReady = [&](std::int64_t through) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (const Lane& lane : list)
            while (lane.player->preparedThrough() < through && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
    };
    topUp(0);
    waitReady(cycleFrames);
    for (const Lane& lane : list)
        lane.player->play();

    std::vector<float> left(static_cast<std::size_t>(cycleFrames)), right(static_cast<std::size_t>(cycleFrames));
    float* planes[2] = {left.data(), right.data()};
    std::uint64_t underruns = 0;
    double cpu = 0;
    std::vector<double> cycleMicros;
    std::vector<double> cycleCpuMicros;
    cycleMicros.reserve(1 << 20);
    cycleCpuMicros.reserve(1 << 20);
    const auto started = std::chrono::steady_clock::now();
    const double processStarted = processCpuSeconds();
    const double threadStarted = threadCpuSeconds();
    const std::int64_t sampleStarted = output->sampleTime();
    for (auto _ : state) {
        const std::int64_t played = output->sampleTime();
        topUp(played);
        waitReady(played + cycleFrames);
        if (cold) {
            std::fill(evict.begin(), evict.end(), ++evictByte);
            benchmark::DoNotOptimize(evict.data());
        }
        const double cpuBegin = threadCpuSeconds();
        const auto begin = std::chrono::steady_clock::now();
        output->cycle(planes, cycleFrames);
        const auto end = std::chrono::steady_clock::now();
        const double cycleCpu = threadCpuSeconds() - cpuBegin;
        cpu += cycleCpu;
        cycleCpuMicros.push_back(cycleCpu * 1e6);
        benchmark::DoNotOptimize(left.data());
        const double seconds = std::chrono::duration<double>(end - begin).count();
        cycleMicros.push_back(seconds * 1e6);
        state.SetIterationTime(seconds);
    }
    // How much faster than real time the reader threads prepared the audio (the loop waits for
    // them before every cycle): below 1 a live stream would run dry.
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    state.counters["reader_x_realtime"] = static_cast<double>(output->sampleTime()) / kEngineRate / wall;
    // Processor time of everything but this thread (the reader threads, the tap) per second of
    // audio: the share of one core the lanes need, whatever else loads the machine. Free cores
    // divided by it is how much faster than real time the readers can go.
    const double others = (processCpuSeconds() - processStarted) - (threadCpuSeconds() - threadStarted);
    state.counters["reader_cores"] = others / (static_cast<double>(output->sampleTime() - sampleStarted) / kEngineRate);
    for (const Lane& lane : list)
        underruns += lane.player->underrunCount();
    const double budget = cycleFrames / kEngineRate;
    // The render's own processor time per cycle: what it costs without other processes' load.
    state.counters["cpu_us"] = cpu / static_cast<double>(state.iterations()) * 1e6;
    state.counters["budget_us"] = budget * 1e6;
    // The spread of single cycles: a device misses its period on the slowest, not the mean. The
    // shares are of the cycle's own time. Wall time counts what other processes took from this
    // thread on a loaded machine; the thread's processor time per cycle is the render's own.
    if (!cycleMicros.empty()) {
        std::sort(cycleMicros.begin(), cycleMicros.end());
        std::sort(cycleCpuMicros.begin(), cycleCpuMicros.end());
        const auto at = [](const std::vector<double>& sorted, double share) {
            return sorted[std::min(sorted.size() - 1,
                                   static_cast<std::size_t>(share * static_cast<double>(sorted.size())))];
        };
        const double budgetMicros = budget * 1e6;
        state.counters["median_us"] = at(cycleMicros, 0.5);
        state.counters["p99_us"] = at(cycleMicros, 0.99);
        state.counters["max_us"] = cycleMicros.back();
        state.counters["p99_share"] = at(cycleMicros, 0.99) / budgetMicros;
        state.counters["max_share"] = cycleMicros.back() / budgetMicros;
        state.counters["cpu_p99_share"] = at(cycleCpuMicros, 0.99) / budgetMicros;
        state.counters["cpu_max_share"] = cycleCpuMicros.back() / budgetMicros;
    }
    state.counters["underruns"] = static_cast<double>(underruns);
    state.SetLabel(std::to_string(lanes) + " lanes, " + std::to_string(cycleFrames) + " frames, "
                   + (fileRate == 48000 ? "48 kHz files" : "44.1 kHz files converted") + (cold ? ", cold caches" : ""));
    engine.stop();
}

BENCHMARK(renderLanes)
    ->ArgNames({"lanes", "frames", "convert", "cold"})
    ->ArgsProduct({{16, 64, 128}, {64, 128, 256}, {0, 1}, {0}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.5);

BENCHMARK(renderLanes)
    ->ArgNames({"lanes", "frames", "convert", "cold"})
    ->Args({128, 128, 0, 1})
    ->Args({128, 64, 0, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1500);

// A show open and nothing playing: the bus with its lanes attached, stopped, and silent. What a
// cycle costs then, against the same bus without lanes (the engine owes nothing per idle lane).
void renderIdle(benchmark::State& state)
{
    const auto lanes = static_cast<int>(state.range(0));
    const auto cycleFrames = static_cast<int>(state.range(1));
    auto output = std::make_shared<BenchOutput>();
    AudioEngine engine;
    const OutputBus bus(engine, output);
    std::vector<std::shared_ptr<PlayerNode>> players;
    for (int i = 0; i < lanes; ++i) {
        players.push_back(std::make_shared<PlayerNode>());
        engine.attach(players.back());
        engine.connect(*players.back(), *bus.source, i, AudioFormat{kEngineRate, 2});
    }
    std::vector<float> left(static_cast<std::size_t>(cycleFrames)), right(static_cast<std::size_t>(cycleFrames));
    float* planes[2] = {left.data(), right.data()};
    // Settles every ramp first: the cost measured is the steady one of a quiet show.
    for (int i = 0; i < 1000; ++i)
        output->cycle(planes, cycleFrames);
    double cpu = 0;
    for (auto _ : state) {
        const double cpuBegin = threadCpuSeconds();
        const auto begin = std::chrono::steady_clock::now();
        output->cycle(planes, cycleFrames);
        const auto end = std::chrono::steady_clock::now();
        cpu += threadCpuSeconds() - cpuBegin;
        benchmark::DoNotOptimize(left.data());
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    }
    state.counters["cpu_us"] = cpu / static_cast<double>(state.iterations()) * 1e6;
    state.counters["budget_us"] = cycleFrames / kEngineRate * 1e6;
    state.SetLabel(std::to_string(lanes) + " stopped lanes, " + std::to_string(cycleFrames) + " frames");
    engine.stop();
}

BENCHMARK(renderIdle)
    ->ArgNames({"lanes", "frames"})
    ->ArgsProduct({{0, 128}, {64, 256}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.5);

// How long after a cue's lanes are queued together every lane has its first 20 ms ready: the
// window a common start ahead of now leaves the reader threads (none may start with a gap).
void firstAudioOfAllLanes(benchmark::State& state)
{
    const auto lanes = static_cast<int>(state.range(0));
    const int fileRate = state.range(1) ? 44100 : 48000;
    const auto& files = filesAt(fileRate);
    auto output = std::make_shared<BenchOutput>();
    AudioEngine engine;
    engine.setOutput(output);
    engine.connect(engine.mainMixer(), engine.outputNode(), 0, AudioFormat{kEngineRate, 2});
    engine.start();
    std::vector<std::shared_ptr<PlayerNode>> players;
    for (int i = 0; i < lanes; ++i) {
        players.push_back(std::make_shared<PlayerNode>());
        engine.attach(players.back());
        engine.connect(*players.back(), engine.mainMixer(), i, AudioFormat{static_cast<double>(fileRate), 2});
    }
    const auto firstCycles = static_cast<std::int64_t>(0.02 * kEngineRate);
    std::vector<float> left(256), right(256);
    float* planes[2] = {left.data(), right.data()};
    double slowest = 0;
    for (auto _ : state) {
        for (const auto& player : players)
            player->stop();
        output->cycle(planes, 256); // the players take the stop
        const auto begin = std::chrono::steady_clock::now();
        for (int i = 0; i < lanes; ++i)
            players[static_cast<std::size_t>(i)]->scheduleSegment(files[static_cast<std::size_t>(i % kDistinctFiles)],
                                                                  0, fileRate / 2, std::nullopt);
        const auto deadline = begin + std::chrono::seconds(5);
        for (const auto& player : players)
            while (player->preparedThrough() < firstCycles && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(20));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        slowest = std::max(slowest, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["slowest_ms"] = slowest * 1e3;
    state.SetLabel(std::to_string(lanes) + " lanes, "
                   + (fileRate == 48000 ? "48 kHz files" : "44.1 kHz files converted"));
    engine.stop();
}

BENCHMARK(firstAudioOfAllLanes)
    ->ArgNames({"lanes", "convert"})
    ->ArgsProduct({{128}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

} // namespace
} // namespace brevant
