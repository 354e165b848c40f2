// One fill pass of the cue scheduler: what the 10 ms timer does when a seam comes up, for cues
// of many lanes with a loop, its bridges, a beat grid and a pending section jump.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Audio/Scheduler/CueScheduler.h"
#include "Platform/Audio/AudioEngine.h"

namespace brevant {
namespace {

// Runs the benchmark thread at the fill timer's priority (real-time when the system grants it, as
// the scheduler asks for its timer thread) for one timed fill and its reference job only. The
// timer thread sleeps between fills; a loop kept at real-time priority without a pause uses up the
// system's real-time share (95 % of each second) and is stopped for the rest of that second,
// which showed up here as fills of about 50 ms.
class FillThreadPriority {
public:
    explicit FillThreadPriority(benchmark::State& state)
    {
        sched_param param{};
        param.sched_priority = std::max(sched_get_priority_min(SCHED_FIFO), 1);
        granted_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
        state.counters["realtime"] = granted_ ? 1 : 0;
    }
    ~FillThreadPriority()
    {
        if (granted_) {
            sched_param param{};
            pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
        }
    }
    FillThreadPriority(const FillThreadPriority&) = delete;
    FillThreadPriority& operator=(const FillThreadPriority&) = delete;

private:
    bool granted_ = false;
};

// A fixed piece of arithmetic timed right after each fill, on the same thread at the same
// priority: its tail is what the machine alone adds to any short job (interrupts, the host taking
// the virtual processor; a thread's CPU clock counts those too), so a fill whose worst case
// matches the reference's is held up by the machine, not by its own work.
class ReferenceJob {
public:
    ReferenceJob() : data_(16 * 1024, 1.0f) {}
    // Sized so that one run takes about `seconds`.
    void calibrate(double seconds)
    {
        const auto begin = std::chrono::steady_clock::now();
        for (int i = 0; i < 64; ++i) {
            pass();
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
        passes_ = std::max(1, static_cast<int>(seconds / (took.count() / 64)));
    }
    void run()
    {
        for (int i = 0; i < passes_; ++i) {
            pass();
        }
    }

private:
    void pass()
    {
        float sum = 0;
        for (const float x : data_) {
            sum += x * 0.5f;
        }
        benchmark::DoNotOptimize(sum);
    }
    std::vector<float> data_;
    int passes_ = 1;
};

// Times every fill on the benchmark's manual clock: the timer's budget is about the worst case,
// so the report gives the slowest pass, the 99th and 99.9th percentiles and how many passes took
// over 2 ms, with the same figures for the reference job timed after each fill.
class FillTimer {
public:
    explicit FillTimer(benchmark::State& state) : state_(state) {}
    template <typename Fill>
    void time(Fill fill)
    {
        const FillThreadPriority priority(state_);
        const auto begin = std::chrono::steady_clock::now();
        fill();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
        state_.SetIterationTime(took.count());
        fills_.push_back(took.count());
        if (fills_.size() == 64) {
            std::vector<double> first = fills_;
            std::nth_element(first.begin(), first.begin() + 32, first.end());
            reference_.calibrate(first[32]);
        }
        if (fills_.size() > 64) {
            const auto referenceBegin = std::chrono::steady_clock::now();
            reference_.run();
            references_.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - referenceBegin).count());
        }
    }
    void report()
    {
        describe(fills_, "");
        describe(references_, "reference_");
    }

private:
    void describe(std::vector<double> times, const std::string& prefix)
    {
        if (times.empty()) {
            return;
        }
        std::sort(times.begin(), times.end());
        const auto at = [&](double q) {
            return times[static_cast<std::size_t>(q * static_cast<double>(times.size() - 1))] * 1000.0;
        };
        state_.counters[prefix + "median_ms"] = at(0.5);
        state_.counters[prefix + "p99_ms"] = at(0.99);
        state_.counters[prefix + "p999_ms"] = at(0.999);
        state_.counters[prefix + "worst_ms"] = times.back() * 1000.0;
        state_.counters[prefix + "over_2ms"] =
            static_cast<double>(times.end() - std::upper_bound(times.begin(), times.end(), 0.002));
    }

    benchmark::State& state_;
    std::vector<double> fills_;
    std::vector<double> references_;
    ReferenceJob reference_;
};

std::filesystem::path writeLaneFile(const std::filesystem::path& folder)
{
    const auto path = folder / "lane.wav";
    if (std::filesystem::exists(path)) {
        return path;
    }
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<float> frames(48000 * 2 * 10, 0.1f);
    sf_writef_float(file, frames.data(), 48000 * 10);
    sf_close(file);
    return path;
}

void FillPass(benchmark::State& state)
{
    const auto laneCount = static_cast<std::size_t>(state.range(0));
    const auto folder = std::filesystem::temp_directory_path() / ("brevant-fill-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto path = writeLaneFile(folder);

    CueScheduler scheduler(CueScheduler::Timing::manual);
    std::vector<CueScheduler::LaneRequest> requests(laneCount, CueScheduler::LaneRequest{path});
    {
        std::lock_guard guard(scheduler.lock);
        scheduler.setBoundsLocked(10, 0, 10);
        Loop verse;
        verse.startSeconds = 1.0;
        verse.endSeconds = 3.0;
        Loop chorus;
        chorus.startSeconds = 4.0;
        chorus.endSeconds = 6.0;
        chorus.playCountEnabled = true;
        chorus.playCount = 4;
        scheduler.setLoopsLocked({verse, chorus}, true);
        BeatGrid grid;
        grid.bpm = 128;
        scheduler.setBeatGridLocked(grid, 1);
    }
    scheduler.load(requests);
    scheduler.prepareBridges();
    std::int64_t segments = 0;
    FillTimer timer(state);
    for (auto _ : state) {
        {
            std::lock_guard guard(scheduler.lock);
            for (auto* lane : scheduler.activeLanesLocked()) {
                lane->node->stop();
            }
            // Just before the verse loop's seam, with a section jump pending past it.
            scheduler.resetPlanLocked(2.9);
            scheduler.plan.cursor = 2.9;
            scheduler.running = true;
            scheduler.plan.pendingJump = CuePlan::Jump{5.0, 8.0, Uuid::random()};
        }
        scheduler.prepareBridges();
        timer.time([&] {
            std::lock_guard guard(scheduler.lock);
            scheduler.fillLocked();
        });
        segments += static_cast<std::int64_t>(scheduler.lanes[0]->segments.size());
    }
    timer.report();
    state.counters["segments/fill"] =
        benchmark::Counter(static_cast<double>(segments), benchmark::Counter::kAvgIterations);
    std::filesystem::remove_all(folder);
}

BENCHMARK(FillPass)->Arg(16)->Arg(64)->Arg(128)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A device pulled by the benchmark: 10 ms per call, discarded.
class PulledOutput : public AudioOutput {
public:
    AudioFormat format() const override { return {48000, 2}; }
    void start(RenderSource& source) override { source_ = &source; }
    void stop() override { source_ = nullptr; }
    bool isRunning() const override { return source_ != nullptr; }
    std::int64_t currentSampleTime() const override { return time_; }
    void setChannelMap(const std::vector<int>&) override {}
    void setConfigurationChangeHandler(std::function<void()>) override {}
    void pump(int frames)
    {
        std::vector<float> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
        float* planes[2] = {left.data(), right.data()};
        if (source_ != nullptr) {
            source_->render(planes, 2, frames, time_);
        }
        time_ += frames;
    }

private:
    RenderSource* source_ = nullptr;
    std::int64_t time_ = 0;
};

// The timer's steady work while a cue plays: 10 ms of audio rendered, then prune and fill.
void FillWhilePlaying(benchmark::State& state)
{
    const auto laneCount = static_cast<std::size_t>(state.range(0));
    const auto folder = std::filesystem::temp_directory_path() / ("brevant-fill-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto path = writeLaneFile(folder);
    auto output = std::make_shared<PulledOutput>();
    AudioEngine engine;
    engine.setOutput(output);
    engine.connect(engine.mainMixer(), engine.outputNode(), 0, AudioFormat{48000, 2});
    engine.start();
    CueScheduler scheduler(CueScheduler::Timing::manual);
    {
        std::lock_guard guard(scheduler.lock);
        scheduler.setBoundsLocked(10, 0, 10);
        Loop verse;
        verse.startSeconds = 1.0;
        verse.endSeconds = 1.5;
        scheduler.setLoopsLocked({verse}, false);
        BeatGrid grid;
        grid.bpm = 128;
        scheduler.setBeatGridLocked(grid, 1);
    }
    scheduler.load(std::vector<CueScheduler::LaneRequest>(laneCount, CueScheduler::LaneRequest{path}));
    int bus = 0;
    for (const auto& node : scheduler.laneNodes()) {
        engine.attach(node);
        engine.connect(*node, engine.mainMixer(), bus++, AudioFormat{48000, 2});
    }
    scheduler.prepareBridges();
    output->pump(480);
    scheduler.start(0.5);
    FillTimer timer(state);
    for (auto _ : state) {
        output->pump(480);
        timer.time([&] {
            std::lock_guard guard(scheduler.lock);
            scheduler.pruneLocked();
            scheduler.fillLocked();
        });
    }
    timer.report();
    scheduler.stop();
    engine.stop();
    std::filesystem::remove_all(folder);
}

BENCHMARK(FillWhilePlaying)->Arg(16)->Arg(64)->Arg(128)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace brevant
