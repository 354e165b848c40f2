// A 64-lane cue with a loop of 8 passes and two jumps, played in real time on a private JACK
// server (dummy driver), against the same cue rendered offline: counts underruns, device xruns
// and output samples that differ from the offline render (seam errors).
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <jack/jack.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Audio/Scheduler/CueScheduler.h"
#include "Platform/Audio/AudioEngine.h"
#include "Platform/Audio/Devices/JackOutput.h"

extern char** environ;

namespace brevant {
namespace {

// Also written as text in the arguments for jackd, so a change here must be made there too.
constexpr double rate = 48000;
constexpr int laneCount = 64;
constexpr double cueSeconds = 3.0;

// An output with no clock or thread of its own: time moves on only when pump() is called. It
// borrows the render source between start() and stop() and does not own it.
class PulledOutput : public AudioOutput {
public:
    AudioFormat format() const override { return {rate, 2}; }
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
        // Without a source the buffers stay at zero, but time still advances and the silence is
        // captured.
        if (source_ != nullptr) {
            source_->render(planes, 2, frames, time_);
        }
        time_ += frames;
        // Only the left channel is kept, to match the tap in JackRun(), which records channel 0.
        captured.insert(captured.end(), left.begin(), left.end());
    }
    std::vector<float> captured;

private:
    RenderSource* source_ = nullptr;
    std::int64_t time_ = 0;
};

// Owns the server process. The constructor returns once a client can connect, or after 100 tries
// with 50 ms pauses, about 5 s; the destructor ends the process and waits for it.
struct Jackd {
    explicit Jackd(std::string serverName) : name(std::move(serverName))
    {
        const std::vector<std::string> args{"jackd", "-n", name, "-d", "dummy", "-r", "48000", "-p", "256"};
        // These pointers borrow the strings in args, which must stay alive and unchanged until the
        // spawn call returns. The list has to end with a null pointer.
        std::vector<char*> argv;
        for (const auto& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        if (posix_spawnp(&pid, "jackd", nullptr, nullptr, argv.data(), environ) != 0) {
            // Keeps the destructor from signalling: kill() with -1 would reach every process this
            // user may signal.
            pid = -1;
            return;
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            jack_status_t status{};
            // JackNoStartServer stops the probe from launching a server itself, so success means
            // that the spawned one is up.
            jack_client_t* probe = jack_client_open(
                "probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status, name.c_str());
            if (probe != nullptr) {
                jack_client_close(probe);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~Jackd()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            // Reaps the child, so it does not remain as a zombie.
            waitpid(pid, nullptr, 0);
        }
    }
    std::string name;
    pid_t pid = -1;
};

// The input common to the offline and the live run: noise files for the lanes, the requests to
// load them and the loop. The files last as long as this object.
struct Cue {
    std::filesystem::path folder;
    std::vector<CueScheduler::LaneRequest> requests;
    Loop loop;

    Cue()
    {
        folder = std::filesystem::temp_directory_path() / ("brevant-jack-run-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::mt19937 random(7);
        std::uniform_int_distribution<int> level(-64, 64);
        for (int lane = 0; lane < laneCount; ++lane) {
            const auto path = folder / ("lane" + std::to_string(lane) + ".wav");
            SF_INFO info{};
            info.samplerate = static_cast<int>(rate);
            info.channels = 2;
            info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
            SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
            std::vector<float> frames(static_cast<std::size_t>(cueSeconds * rate * 2));
            for (auto& sample : frames) {
                // Levels are whole multiples of 1/8192, so 64 lanes added at unity gain give an
                // exact float sum in whatever order they are mixed. The largest possible sum is 64
                // * 64 / 8192 = 0.5. This is what lets JackRun() compare samples for equality.
                sample = static_cast<float>(level(random)) / 8192.0f;
            }
            sf_writef_float(file, frames.data(), static_cast<sf_count_t>(cueSeconds * rate));
            sf_close(file);
            requests.push_back({path});
        }
        loop.startSeconds = 0.5;
        loop.endSeconds = 0.75;
        loop.playCountEnabled = true;
        // Eight passes of 0.25 s keep the loop going for 2 s.
        loop.playCount = 8;
    }
    ~Cue() { std::filesystem::remove_all(folder); }

    void configure(CueScheduler& scheduler) const
    {
        std::lock_guard guard(scheduler.lock);
        scheduler.setBoundsLocked(cueSeconds, 0, cueSeconds);
        scheduler.setLoopsLocked({loop}, false);
        BeatGrid grid;
        grid.bpm = 120;
        scheduler.setBeatGridLocked(grid, 1);
    }

    // Two jumps at fixed points, each posted once playback is past what it would cut short: 1.0 ->
    // 2.0 once the loop's passes are done, then 2.5 -> 1.25 once the first was taken. Returns the
    // number of jumps posted so far.
    static int postJumps(CueScheduler& scheduler, int posted)
    {
        // Held throughout, so that the position, the segment and the posted jump belong to the
        // same state of the plan.
        std::lock_guard guard(scheduler.lock);
        const double position = scheduler.positionLocked();
        auto* reference = scheduler.referenceLaneLocked();
        const auto segment = reference ? reference->activeSegment(reference->renderSample()) : std::nullopt;
        // The position alone can't tell whether looping is over; a segment that carries a loop ID
        // still belongs to a pass.
        const bool inLoop = segment && segment->loopID;
        // The window opens just after the loop's end at 0.75 and closes 0.2 s before the jump
        // point at 1.0. Its 40 ms span several calls, as both callers poll about every 5 ms.
        if (posted == 0 && !inLoop && position > 0.76 && position < 0.8) {
            scheduler.postJumpLocked(1.0, 2.0);
            return 1;
        }
        // Positions just past 2.0 show that the first jump has landed, with at least 0.3 s left
        // before 2.5.
        if (posted == 1 && position > 2.05 && position < 2.2) {
            scheduler.postJumpLocked(2.5, 1.25);
            return 2;
        }
        return posted;
    }
};

// Gives each lane its own mixer input, numbered in node order. Both callers load the scheduler
// first, so that the lane nodes are there to connect.
void attach(AudioEngine& engine, CueScheduler& scheduler)
{
    int bus = 0;
    for (const auto& node : scheduler.laneNodes()) {
        engine.attach(node);
        engine.connect(*node, engine.mainMixer(), bus++, AudioFormat{rate, 2});
    }
}

// Index of the first nonzero sample, or -1 if there is none. It lines up two recordings whose
// leading silence differs in length.
std::int64_t firstSound(const std::vector<float>& samples)
{
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] != 0.0f) {
            return static_cast<std::int64_t>(i);
        }
    }
    return -1;
}

// Cue audio heard: 0 -> 0.75 with 7 more passes of the loop, 0.75 -> 1.0, 2.0 -> 2.5, 1.25 -> 3.0.
constexpr double playedSeconds = 0.75 + 7 * 0.25 + 0.25 + 0.5 + 1.75;

// Renders the cue without a device by driving a manual scheduler from this thread. Each 256-frame
// cycle posts jumps, fills the plan, waits for the readers and only then renders, so slow file
// reading does not leave gaps in the reference.
std::vector<float> offlineRender(const Cue& cue)
{
    auto output = std::make_shared<PulledOutput>();
    AudioEngine engine;
    engine.setOutput(output);
    engine.connect(engine.mainMixer(), engine.outputNode(), 0, AudioFormat{rate, 2});
    engine.start();
    CueScheduler scheduler(CueScheduler::Timing::manual);
    cue.configure(scheduler);
    scheduler.load(cue.requests);
    attach(engine, scheduler);
    output->pump(512);
    scheduler.start(0);
    // Half a second more than the cue needs: 5.5 s, or 264000 frames, which leaves room for the
    // silence before the first sound.
    const auto total = static_cast<std::int64_t>((playedSeconds + 0.5) * rate);
    int posted = 0;
    for (std::int64_t done = 0; done < total; done += 256) {
        posted = Cue::postJumps(scheduler, posted);
        scheduler.fireTimer();
        // Let each player's reader prepare what the next cycles play.
        std::vector<std::pair<std::shared_ptr<PlayerNode>, std::int64_t>> wanted;
        {
            // The targets are copied under the lock and waited for after its release, so the
            // scheduler is not blocked meanwhile.
            std::lock_guard guard(scheduler.lock);
            for (auto* lane : scheduler.activeLanesLocked()) {
                // Asks for 4800 samples (100 ms) past the playhead, but not beyond what is queued.
                // With the playhead at 10000 and 12000 queued, the target is 12000; with 50000
                // queued it is 14800.
                wanted.emplace_back(lane->node,
                                    std::min(lane->queuedThroughSample, lane->renderSample().value_or(0) + 4800));
            }
        }
        for (const auto& [node, through] : wanted) {
            // Bounds the wait for each node, so a stalled reader can't hang the benchmark.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (node->isPlaying() && node->preparedThrough() < through
                   && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
        output->pump(256);
    }
    scheduler.stop();
    engine.stop();
    return output->captured;
}

void JackRun(benchmark::State& state)
{
    const Cue cue;
    // Rendered before the server starts, so this work does not compete with the live run.
    const auto reference = offlineRender(cue);
    Jackd server("brevant-bench-" + std::to_string(::getpid()));
    for (auto _ : state) {
        AudioEngine engine;
        engine.setOutput(std::make_shared<devices::JackOutput>(server.name, "system", 2));
        engine.connect(engine.mainMixer(), engine.outputNode(), 0, AudioFormat{rate, 2});
        std::mutex tapMutex;
        std::vector<float> heard;
        // The callback and this function share the vector, hence the mutex around both uses.
        auto tap = engine.installTap(engine.mainMixer(), 256, [&](const PcmBuffer& buffer) {
            std::lock_guard guard(tapMutex);
            heard.insert(heard.end(), buffer.channel(0), buffer.channel(0) + buffer.frameLength());
        });
        engine.start();
        // Without Timing::manual the scheduler fills from its own timer, so the loop below only
        // has to post jumps.
        CueScheduler scheduler;
        cue.configure(scheduler);
        scheduler.load(cue.requests);
        attach(engine, scheduler);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        scheduler.start(0);
        int posted = 0;
        while (!scheduler.isDrained()) {
            posted = Cue::postJumps(scheduler, posted);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Gives the last audio time to reach the tap before the results are read.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::uint64_t underruns = 0;
        const int jumps = posted;
        for (const auto& node : scheduler.activeLaneNodes()) {
            underruns += node->underrunCount();
        }
        const auto xruns = engine.output()->xrunCount();
        scheduler.stop();
        engine.stop();
        std::lock_guard guard(tapMutex);
        const auto live = firstSound(heard);
        const auto offline = firstSound(reference);
        std::int64_t differing = 0;
        // 5.0 s of cue audio, or 240000 frames.
        const auto frames = static_cast<std::int64_t>(playedSeconds * rate);
        for (std::int64_t i = 0; i < frames; ++i) {
            // Both indices count from the first sound: with live = 700 and offline = 512,
            // heard[700] is compared with reference[512].
            const auto a = static_cast<std::size_t>(live + i), b = static_cast<std::size_t>(offline + i);
            // The checks for silence and length come before the indexing, so a missing sample
            // counts as differing instead of being read out of range. A silent run reports all
            // 240000.
            if (live < 0 || a >= heard.size() || b >= reference.size() || heard[a] != reference[b]) {
                ++differing;
            }
        }
        state.counters["underruns"] = static_cast<double>(underruns);
        state.counters["xruns"] = static_cast<double>(xruns);
        state.counters["differing"] = static_cast<double>(differing);
        state.counters["frames"] = static_cast<double>(frames);
        state.counters["jumps"] = jumps;
        // Read this together with the differing count: frames lost by the tap shift what follows
        // in the recording, even if the device output was right.
        state.counters["tapDropped"] = static_cast<double>(tap->droppedFrames());
    }
}

// One iteration is enough, as its length is set by the cue playing in real time.
BENCHMARK(JackRun)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace brevant
