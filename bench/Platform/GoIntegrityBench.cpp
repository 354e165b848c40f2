// GO integrity through JACK, as a cue's GO does it: the lanes of a loaded cue are primed while it
// stands, then started together by the cue scheduler, 1,000 times per case on a private
// dummy-driver server. Each lane plays the ramp 1, 2, 3, ... from its first sample, so the exact
// mix of a start tells whether every lane sounded from its first sample together.
//
// Every start is counted and judged twice: in what the engine rendered (a tap on its mix, whose
// index is the engine's own count of rendered frames) and in what a capture client of our own
// received. A start the engine rendered whole that the capture did not receive whole was lost by
// the measurement when the capture client missed cycles, else dropped by the server (a cycle the
// engine rendered, too late for the server, never reached the capture); each start that is not
// complete is printed with why, with the frames the engine rendered and the capture received
// against the frames the server ran, on standard error (standard output is the benchmark's).
// Every tenth start follows a fresh load of the cue (the first GO after a cue is selected).
// Reported per case: complete starts, trimmed ones (and by how much), starts with a lane missing
// or late, silent ones, ones dropped by the server and ones lost by the measurement;
// the first sample after the call (median, worst, within one period plus the shared-start
// cushion or not); how long the start call took (all starts, and the first after a load).
// Arguments: period, lanes. Run it idle and with every core busy (stress-ng --cpu 0).
// BREVANT_GO_BENCH_STARTS changes the number of starts.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sndfile.h>
#include <unistd.h>

#include "Audio/Scheduler/CueScheduler.h"
#include "Platform/Audio/AudioEngine.h"
#include "Platform/Audio/Devices/AudioDevices.h"
#include "Platform/Audio/Devices/JackOutput.h"
#include "Platform/Audio/JackCapture.h"
#include "Support/JackServer.h"

namespace brevant {
namespace {

constexpr double kRate = 48000;
constexpr std::int64_t kFrames = 512;
constexpr float kUnit = 1.0f / (1 << 23);
constexpr std::int64_t kCushion = 960; // the shared start's 20 ms
constexpr std::int64_t kMaxHold = 24000;
constexpr int kReloadEvery = 10;

std::filesystem::path writeRamp(const std::filesystem::path& folder, int lane)
{
    const auto path = folder / ("lane-" + std::to_string(lane) + ".wav");
    SF_INFO info{};
    info.samplerate = static_cast<int>(kRate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<float> ramp(kFrames);
    for (std::int64_t i = 0; i < kFrames; ++i)
        ramp[static_cast<std::size_t>(i)] = static_cast<float>(i + 1) * kUnit;
    sf_writef_float(file, ramp.data(), kFrames);
    sf_close(file);
    return path;
}

// What the engine rendered, indexed by its own sample count (installed before it starts).
class Recorder {
public:
    explicit Recorder(std::size_t capacity) : samples_(capacity, 0.0f) {}
    void append(const PcmBuffer& buffer)
    {
        const std::size_t at = count_.load(std::memory_order_relaxed);
        const std::size_t n =
            std::min<std::size_t>(static_cast<std::size_t>(buffer.frameLength()), samples_.size() - at);
        std::copy_n(buffer.channel(0), n, samples_.begin() + static_cast<std::ptrdiff_t>(at));
        count_.store(at + n, std::memory_order_release);
    }
    std::size_t frames() const { return count_.load(std::memory_order_acquire); }
    const float* data() const { return samples_.data(); }

private:
    std::vector<float> samples_;
    std::atomic<std::size_t> count_{0};
};

struct Verdict {
    enum Kind { complete, trimmed, partial, silent, unrecorded } kind = unrecorded;
    std::int64_t first = -1; // index of the first sound
    std::int64_t lost = 0; // samples every lane lost (trimmed)
    double lanesHeard = 0; // lane ramps' worth of sound heard
    std::string why;
};

// Judges the start in `data` from `from` on; `settled` when everything the start can make has
// been recorded (its longest hold is over).
Verdict judge(const float* data, std::size_t size, std::size_t from, int lanes, int period, bool settled)
{
    Verdict verdict;
    const auto* begin = data + from;
    const auto* end = data + size;
    const auto* first = std::find_if(begin, end, [](float v) { return v != 0.0f; });
    if (first == end) {
        verdict.kind = settled ? Verdict::silent : Verdict::unrecorded;
        verdict.why = settled ? "nothing sounded" : "not recorded yet";
        return verdict;
    }
    verdict.first = first - data;
    const std::int64_t span = kFrames + 2 * period;
    if (end - first < span) {
        verdict.kind = Verdict::unrecorded;
        verdict.why = "the recording ends within the start";
        return verdict;
    }
    double total = 0;
    for (std::int64_t i = 0; i < span; ++i)
        total += first[i] / kUnit;
    const double laneTotal = static_cast<double>(kFrames) * (kFrames + 1) / 2;
    verdict.lanesHeard = total / laneTotal;
    const auto units = [&](std::int64_t i) { return static_cast<std::int64_t>(std::llround(first[i] / kUnit)); };
    // All lanes together from sample k + 1 of their ramps: k = 0 is a whole start.
    const std::int64_t k = units(0) % lanes == 0 ? units(0) / lanes - 1 : -1;
    bool aligned = k >= 0 && k < kFrames;
    for (std::int64_t i = 0; aligned && i < span; ++i) {
        const std::int64_t expected = i + k < kFrames ? (i + k + 1) * lanes : 0;
        aligned = units(i) == expected;
    }
    if (aligned && k == 0) {
        verdict.kind = Verdict::complete;
    } else if (aligned) {
        verdict.kind = Verdict::trimmed;
        verdict.lost = k;
        verdict.why = "every lane lost its first " + std::to_string(k) + " samples";
    } else {
        verdict.kind = Verdict::partial;
        char text[160];
        std::snprintf(text, sizeof text,
                      "lanes late or missing: %.2f of %d lanes' audio heard, first sample %lld units",
                      verdict.lanesHeard, lanes, static_cast<long long>(units(0)));
        verdict.why = text;
    }
    return verdict;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(
        std::min<double>(values.size() - 1, std::floor(p * static_cast<double>(values.size()))));
    return values[at];
}

void goIntegrity(benchmark::State& state)
{
    const int period = static_cast<int>(state.range(0));
    const int lanes = static_cast<int>(state.range(1));
    const char* startsText = std::getenv("BREVANT_GO_BENCH_STARTS");
    const int starts = startsText ? std::max(1, std::atoi(startsText)) : 1000;
    const auto folder = std::filesystem::temp_directory_path() / ("brevant-go-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::vector<CueScheduler::LaneRequest> requests;
    for (int lane = 0; lane < lanes; ++lane)
        requests.push_back({writeRamp(folder, lane)});

    test::JackServer server(
        {.sampleRate = static_cast<int>(kRate), .period = period, .playbackPorts = 1, .capturePorts = 0});
    AudioDevices::Options options;
    options.jackServerName = server.name();
    AudioDevices devices(options);
    if (!test::eventually([&] { return devices.deviceIDForUID("system").has_value(); })) {
        state.SkipWithError("the JACK server lists no system device");
        return;
    }
    std::shared_ptr<AudioOutput> output = devices.openOutput(*devices.deviceIDForUID("system"), 1);
    const double recordSeconds = 30.0 + starts * 0.4;
    test::JackCapture capture(server.name(), 1, recordSeconds);
    capture.listenTo(dynamic_cast<devices::JackOutput&>(*output).portNames().at(0), 0);

    AudioEngine engine;
    engine.setOutput(output);
    const AudioFormat mono{kRate, 1};
    engine.connect(engine.mainMixer(), engine.outputNode(), 0, mono);
    Recorder rendered(static_cast<std::size_t>(recordSeconds * kRate));
    const auto tap = engine.installTap(
        engine.mainMixer(), 256, [&](const PcmBuffer& buffer) { rendered.append(buffer); }, mono);
    CueScheduler scheduler;
    const double cueSeconds = static_cast<double>(kFrames) / kRate;
    const auto load = [&] {
        scheduler.load(requests);
        std::lock_guard guard(scheduler.lock);
        scheduler.setBoundsLocked(cueSeconds, 0, cueSeconds);
        scheduler.setBeatGridLocked(BeatGrid{}, 1);
    };
    load();
    int bus = 0;
    for (const auto& node : scheduler.laneNodes()) {
        engine.attach(node);
        engine.connect(*node, engine.mainMixer(), bus++, mono);
    }
    engine.start();
    test::eventually([&] { return output->currentSampleTime() > 4 * period; });

    std::map<std::string, int> counts;
    std::map<std::int64_t, int> trims;
    std::vector<double> callMs, callAfterLoadMs, readyMs, engineLatency, captureLatency;
    int withinAim = 0;
    std::uint64_t xrunsDuring = 0;
    const auto lateFrames = [&] {
        std::uint64_t late = 0;
        for (const auto& node : scheduler.activeLaneNodes())
            late += node->lateFrameCount();
        return late;
    };
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };

    for (auto _ : state) {
        for (int start = 0; start < starts; ++start) {
            // The cue stands loaded (and reloaded every tenth start): it is primed, as the engine
            // primes it on load and on stop, and its first audio read by the time GO is pressed.
            const bool reloaded = start % kReloadEvery == 0;
            const auto selected = Clock::now();
            if (reloaded)
                load();
            scheduler.prime(0);
            const auto nodes = scheduler.activeLaneNodes();
            test::eventually([&] {
                return std::all_of(nodes.begin(), nodes.end(),
                                   [](const auto& node) { return node->preparedThrough() >= kFrames; });
            });
            readyMs.push_back(ms(Clock::now() - selected));

            const std::size_t captureMark = capture.frames();
            const std::int64_t engineMark = output->currentSampleTime();
            const std::int64_t serverMark = capture.serverTime();
            const std::uint64_t xruns = output->xrunCount();
            const std::uint64_t lateBefore = lateFrames();
            const std::uint64_t tapDropped = tap->droppedFrames();
            // Frames the tap dropped are missing from its recording: engine sample s is there at
            // s - dropped (a start during which it drops is unjudgeable).
            const auto tapMark = static_cast<std::size_t>(engineMark - static_cast<std::int64_t>(tapDropped));
            const auto called = Clock::now();
            const bool started = scheduler.start(0);
            const double took = ms(Clock::now() - called);
            callMs.push_back(took);
            if (reloaded)
                callAfterLoadMs.push_back(took);

            // Until both recordings hold the start in full, or run past its longest hold.
            const std::size_t settling = kCushion + period + kMaxHold + kFrames + 4 * period;
            const std::size_t settledAt = tapMark + settling;
            const auto whole = [&](const float* data, std::size_t size, std::size_t from) {
                const Verdict v = judge(data, size, from, lanes, period, false);
                return v.kind != Verdict::unrecorded;
            };
            test::eventually(
                [&] {
                    const bool engineDone =
                        rendered.frames() >= settledAt || whole(rendered.data(), rendered.frames(), tapMark);
                    const auto recorded = capture.recorded(0, captureMark);
                    const bool captureDone =
                        capture.frames() >= captureMark + settling || whole(recorded.data(), recorded.size(), 0);
                    return engineDone && captureDone;
                },
                std::chrono::milliseconds(10000));
            scheduler.stop();

            const bool engineSettled = rendered.frames() >= settledAt;
            Verdict mine = judge(rendered.data(), rendered.frames(), tapMark, lanes, period, engineSettled);
            const auto recorded = capture.recorded(0, captureMark);
            const bool captureSettled = recorded.size() >= settling;
            const Verdict heard = judge(recorded.data(), recorded.size(), 0, lanes, period, captureSettled);
            const bool tapFellBehind = tap->droppedFrames() != tapDropped;
            xrunsDuring += output->xrunCount() - xruns;

            std::string outcome;
            std::string why;
            if (!started) {
                outcome = "not started";
                why = "the scheduler refused the start";
            } else if (heard.kind == Verdict::complete) {
                outcome = "complete";
            } else if (tapFellBehind || mine.kind == Verdict::unrecorded) {
                outcome = "unjudgeable";
                why = tapFellBehind ? "the tap on the engine's mix dropped frames"
                                    : "the engine's recording: " + mine.why;
            } else if (mine.kind == Verdict::complete && capture.lostFrames(captureMark, capture.frames()) != 0) {
                outcome = "lost by the measurement";
                why = "the engine rendered it whole, the capture client missed cycles; the capture: " + heard.why;
            } else if (mine.kind == Verdict::complete) {
                outcome = "dropped by the server";
                why = "the engine rendered it whole, the server ran the capture without a cycle of it; the capture: "
                      + heard.why;
            } else {
                outcome = mine.kind == Verdict::trimmed  ? "trimmed"
                          : mine.kind == Verdict::silent ? "silent"
                                                         : "lane missing or late";
                why = mine.why;
                if (mine.kind == Verdict::trimmed)
                    ++trims[mine.lost];
            }
            ++counts[outcome];
            if (mine.first >= 0) {
                const std::int64_t latency = mine.first - static_cast<std::int64_t>(tapMark);
                engineLatency.push_back(static_cast<double>(latency) / kRate * 1000);
                withinAim += latency <= kCushion + period ? 1 : 0;
            }
            if (heard.first >= 0)
                captureLatency.push_back(static_cast<double>(heard.first) / kRate * 1000);
            const std::int64_t afterCall = mine.first - static_cast<std::int64_t>(tapMark);
            const bool late = mine.first >= 0 && afterCall > kCushion + period;
            if (outcome != "complete" || late) {
                if (late)
                    outcome += ", first sound " + std::to_string(afterCall) + " frames after the call";
                const std::size_t captureEnd = capture.frames();
                const std::int64_t serverRan = capture.serverTime() - serverMark;
                std::fprintf(
                    stderr,
                    "start %d: %s (%s); engine rendered %lld frames, capture received %zu of the %lld the server ran "
                    "(%lld lost to the capture), %llu xruns, %llu late player frames, start call %.2f ms\n",
                    start, outcome.c_str(), why.c_str(),
                    static_cast<long long>(output->currentSampleTime() - engineMark), captureEnd - captureMark,
                    static_cast<long long>(serverRan),
                    static_cast<long long>(capture.lostFrames(captureMark, captureEnd)),
                    static_cast<unsigned long long>(output->xrunCount() - xruns),
                    static_cast<unsigned long long>(lateFrames() - lateBefore), took);
            }
        }
    }
    engine.stop();
    state.counters["starts"] = starts;
    for (const char* outcome : {"complete", "trimmed", "lane missing or late", "silent", "dropped by the server",
                                "lost by the measurement", "unjudgeable", "not started"})
        state.counters[outcome] = counts[outcome];
    state.counters["first_sound_within_aim"] = withinAim;
    state.counters["engine_first_ms_median"] = percentile(engineLatency, 0.5);
    state.counters["engine_first_ms_worst"] = percentile(engineLatency, 1.0);
    state.counters["captured_first_ms_median"] = percentile(captureLatency, 0.5);
    state.counters["captured_first_ms_worst"] = percentile(captureLatency, 1.0);
    state.counters["start_call_ms_median"] = percentile(callMs, 0.5);
    state.counters["start_call_ms_worst"] = percentile(callMs, 1.0);
    state.counters["after_load_call_ms_median"] = percentile(callAfterLoadMs, 0.5);
    state.counters["after_load_call_ms_worst"] = percentile(callAfterLoadMs, 1.0);
    state.counters["load_to_ready_ms_median"] = percentile(readyMs, 0.5);
    state.counters["load_to_ready_ms_worst"] = percentile(readyMs, 1.0);
    state.counters["xruns"] = static_cast<double>(xrunsDuring);
    std::string trimText;
    for (const auto& [lost, n] : trims)
        trimText += " " + std::to_string(n) + "x" + std::to_string(lost);
    state.SetLabel(std::to_string(lanes) + " lanes, " + std::to_string(period) + "-frame periods"
                   + (trimText.empty() ? "" : "; trimmed by (starts x samples):" + trimText));
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

BENCHMARK(goIntegrity)
    ->ArgNames({"period", "lanes"})
    ->ArgsProduct({{64, 128, 256}, {1, 16, 128}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
} // namespace brevant
