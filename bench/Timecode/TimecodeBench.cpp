// LTC coding speed, and how evenly MTC and MIDI clock land on a JACK server.
#include <algorithm>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "Audio/Timecode/Ltc/LtcDecoder.h"
#include "Audio/Timecode/Ltc/LtcEncoder.h"
#include "Audio/Timecode/Ltc/LtcSignal.h"
#include "Audio/Timecode/MidiClock/MidiClockSender.h"
#include "Audio/Timecode/Mtc/MtcSender.h"
#include "Platform/Audio/RenderStamp.h"
#include "Platform/Midi/JackMidi.h"
#include "Support/JackMidiPeer.h"
#include "Support/JackServer.h"

namespace brevant {
namespace {

constexpr double rate = 48000;

std::vector<float> oneSecondOfLtc()
{
    LtcEncoder encoder(rate, TimecodeRate::fps25);
    encoder.locate(3600);
    std::vector<float> samples(static_cast<std::size_t>(rate));
    encoder.fill(samples.data(), static_cast<std::int64_t>(samples.size()), 0.125f);
    return samples;
}

// Feeds one second of one channel again and again: seconds of audio per second of work, the
// real-time factor.
void decodeRepeatedly(benchmark::State& state, const std::vector<float>& samples)
{
    LtcDecoder decoder(rate);
    std::vector<LtcDecoder::Decoded> out;
    out.reserve(64);
    for (auto _ : state) {
        out.clear();
        decoder.feed(samples, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["realtime_x"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_LtcDecode(benchmark::State& state)
{
    decodeRepeatedly(state, oneSecondOfLtc());
}
BENCHMARK(BM_LtcDecode)->Unit(benchmark::kMillisecond);

// Noise: a level change every few samples.
void BM_LtcDecodeNoise(benchmark::State& state)
{
    decodeRepeatedly(state, test::Noise(test::Noise::Kind::white, rate).take(static_cast<std::size_t>(rate)));
}
BENCHMARK(BM_LtcDecodeNoise)->Unit(benchmark::kMillisecond);

// Readings out of an hour (the argument, in minutes) of each kind of noise: all must be 0.
void BM_LtcNoiseReadings(benchmark::State& state)
{
    for (auto _ : state)
        for (const auto kind : test::Noise::allKinds) {
            test::Noise noise(kind, rate);
            LtcDecoder decoder(rate);
            std::vector<float> block(static_cast<std::size_t>(rate));
            std::vector<LtcDecoder::Decoded> out;
            for (std::int64_t s = 0; s < state.range(0) * 60; ++s) {
                noise.fill(block);
                decoder.feed(block, out);
            }
            state.counters[std::string("readings ") + test::Noise::name(kind)] = double(out.size());
        }
}
BENCHMARK(BM_LtcNoiseReadings)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);

void BM_LtcEncode(benchmark::State& state)
{
    LtcEncoder encoder(rate, TimecodeRate::fps25);
    std::vector<float> block(256);
    const int blocks = static_cast<int>(rate / 256);
    for (auto _ : state) {
        for (int b = 0; b < blocks; ++b)
            encoder.fill(block.data(), 256, 0.125f);
        benchmark::DoNotOptimize(block.data());
    }
    state.counters["realtime_x"] =
        benchmark::Counter(double(state.iterations()) * blocks * 256 / rate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LtcEncode)->Unit(benchmark::kMillisecond);

// Landing times of a stream against its grid of ideal times (first landing + k intervals):
// latency from send to landing, how far each message sits off the grid, and how far each
// interval is off the nominal one. Messages that never came are counted.
void report(benchmark::State& state, const std::vector<test::JackMidiPeer::Event>& events, std::int64_t firstIdealNs,
            double intervalNs, std::size_t skip)
{
    if (events.size() < skip + 2) {
        state.SkipWithError("nothing arrived");
        return;
    }
    std::vector<double> offGrid;
    std::vector<double> deviation;
    const double first = double(events[skip].timeNs);
    double lastK = -1;
    std::int64_t missing = 0;
    for (std::size_t i = skip; i < events.size(); ++i) {
        const double k = std::round((double(events[i].timeNs) - first) / intervalNs);
        missing += static_cast<std::int64_t>(std::max(0.0, k - lastK - 1));
        lastK = k;
        offGrid.push_back(std::fabs(double(events[i].timeNs) - (first + k * intervalNs)) / 1e6);
        if (i > skip)
            deviation.push_back(std::fabs(double(events[i].timeNs - events[i - 1].timeNs) - intervalNs) / 1e6);
    }
    std::sort(offGrid.begin(), offGrid.end());
    std::sort(deviation.begin(), deviation.end());
    state.counters["messages"] = double(events.size());
    state.counters["missing"] = double(missing);
    state.counters["latency_ms"] = (first - double(firstIdealNs)) / 1e6;
    state.counters["offgrid_p99_ms"] = offGrid[offGrid.size() * 99 / 100];
    state.counters["offgrid_max_ms"] = offGrid.back();
    state.counters["interval_dev_p99_ms"] = deviation[deviation.size() * 99 / 100];
    state.counters["interval_dev_max_ms"] = deviation.back();
}

void BM_MtcOnJack(benchmark::State& state)
{
    test::JackServer server({48000, 256, 2, 2});
    midi::JackMidi midi("Brevant MIDI", server.name());
    MtcSender sender(midi);
    test::JackMidiPeer peer(server.name(), "meter");
    jack_connect(peer.client(), "Brevant MIDI:Brevant MTC", peer.inName().c_str());
    for (auto _ : state) {
        const std::int64_t located = midi::monotonicNanoseconds();
        sender.locate(0);
        std::this_thread::sleep_for(std::chrono::seconds(state.range(0)));
        sender.stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The full frame goes out at the locate, quarter frames every 10 ms after it.
        report(state, peer.received(), located + 10'000'000, 10'000'000, 1);
    }
}
BENCHMARK(BM_MtcOnJack)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ClockOnJack(benchmark::State& state)
{
    test::JackServer server({48000, 256, 2, 2});
    midi::JackMidi midi("Brevant MIDI", server.name());
    MidiClockSender clock(midi);
    clock.applySwitch(true);
    test::JackMidiPeer peer(server.name(), "meter");
    jack_connect(peer.client(), "Brevant MIDI:Brevant Clock", peer.inName().c_str());
    for (auto _ : state) {
        const std::int64_t located = midi::monotonicNanoseconds();
        clock.locate(0, std::nullopt, BeatGrid{120, 0, 1, 4});
        std::this_thread::sleep_for(std::chrono::seconds(state.range(0)));
        clock.clearRunning();
        clock.halt();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto events = peer.received();
        if (!events.empty())
            events.pop_back(); // the closing Stop
        // Start and the first pulse go out at the locate, a pulse every 1/48 s after it.
        report(state, events, located, 1e9 / 48, 1);
    }
}
BENCHMARK(BM_ClockOnJack)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);

// A JACK client standing for the audio engine: from its start frame on, its transport plays from
// 0, a cycle's worth of samples each time it runs (a cycle it misses, it plays later, as the
// engine's output does), and each cycle it publishes the position at the cycle's start with the
// moment it ran and its render stamp. It keeps where each of its cycles began, to judge by.
class TransportClient {
public:
    struct Cycle {
        std::int64_t frame = 0;
        std::int64_t sample = 0;
        std::uint32_t frames = 0;
    };

    explicit TransportClient(const std::string& server) : client_(devices::openJackClient("transport", server))
    {
        cycles_.resize(1 << 20);
        jack_set_process_callback(
            client_,
            [](jack_nframes_t frames, void* self) { return static_cast<TransportClient*>(self)->process(frames); },
            this);
        jack_activate(client_);
    }
    ~TransportClient() { devices::closeJackClient(client_, true); }
    // The transport starts at the next cycle; returns its first frame once known.
    void start() { startRequested_.store(true); }
    std::int64_t startFrame() const { return startFrame_.load(); }
    std::shared_ptr<const RenderStampCell> stamps() const { return stamps_; }
    // The server frame at which the transport played sample `sample`; none where it has not.
    std::optional<std::int64_t> frameOf(std::int64_t sample) const
    {
        const std::size_t n = cycleCount_.load(std::memory_order_acquire);
        const auto end = cycles_.begin() + static_cast<std::ptrdiff_t>(n);
        auto it =
            std::upper_bound(cycles_.begin(), end, sample, [](std::int64_t s, const Cycle& c) { return s < c.sample; });
        if (it == cycles_.begin())
            return std::nullopt;
        --it;
        if (sample >= it->sample + it->frames)
            return std::nullopt;
        return it->frame + (sample - it->sample);
    }
    // Frames of the server's cycles between frames `from` and `to` in which this client did not run.
    std::int64_t missedBetween(std::int64_t from, std::int64_t to) const
    {
        const std::size_t n = cycleCount_.load(std::memory_order_acquire);
        std::int64_t missed = 0;
        for (std::size_t k = 1; k < n; ++k) {
            const Cycle& before = cycles_[k - 1];
            const Cycle& cycle = cycles_[k];
            if (cycle.frame > from && before.frame < to)
                missed += cycle.frame - before.frame - before.frames;
        }
        return missed;
    }
    // The latest reading: position, monotonic seconds and the cycle's first frame; false before
    // the start.
    bool reading(double& position, double& host, std::uint32_t& frame, std::int64_t& sample) const
    {
        for (;;) {
            const std::uint32_t s = sequence_.load(std::memory_order_acquire);
            if (s & 1u)
                continue;
            position = position_.load(std::memory_order_relaxed);
            host = host_.load(std::memory_order_relaxed);
            frame = frame_.load(std::memory_order_relaxed);
            sample = sample_store_.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (sequence_.load(std::memory_order_relaxed) == s)
                return s != 0;
        }
    }

private:
    int process(jack_nframes_t frames)
    {
        const std::int64_t frame = jack_last_frame_time(client_);
        if (startRequested_.load() && startFrame_.load() < 0)
            startFrame_.store(frame);
        if (startFrame_.load() < 0)
            return 0;
        const double host = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        stamps_->write({host, sample_, frames, static_cast<std::uint32_t>(frame), true});
        if (const std::size_t n = cycleCount_.load(std::memory_order_relaxed); n < cycles_.size()) {
            cycles_[n] = {frame, sample_, frames};
            cycleCount_.store(n + 1, std::memory_order_release);
        }
        const std::uint32_t s = sequence_.load(std::memory_order_relaxed);
        sequence_.store(s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        position_.store(double(sample_) / rate, std::memory_order_relaxed);
        host_.store(host, std::memory_order_relaxed);
        frame_.store(static_cast<std::uint32_t>(frame), std::memory_order_relaxed);
        sample_store_.store(sample_, std::memory_order_relaxed);
        sequence_.store(s + 2, std::memory_order_release);
        sample_ += frames;
        return 0;
    }

    jack_client_t* client_;
    std::atomic<bool> startRequested_{false};
    std::atomic<std::int64_t> startFrame_{-1};
    std::atomic<std::uint32_t> sequence_{0};
    std::atomic<double> position_{0};
    std::atomic<double> host_{0};
    std::atomic<std::uint32_t> frame_{0};
    std::atomic<std::int64_t> sample_store_{0};
    std::int64_t sample_ = 0; // the process thread's
    std::shared_ptr<RenderStampCell> stamps_ = std::make_shared<RenderStampCell>();
    std::vector<Cycle> cycles_;
    std::atomic<std::size_t> cycleCount_{0};
};

// Messages made on the MIDI client's real-time cycle, judged in frames: message k must land on
// the frame where the transport played its sample k × `spacing`. Every message after the first
// 0.1 s (placed by the locate's guess) counts, late or missing ones included.
void reportFrames(benchmark::State& state, const std::vector<test::JackMidiPeer::Event>& events,
                  const TransportClient& transport, std::int64_t spacing, const char* what)
{
    std::vector<double> error;
    struct Worst {
        double error;
        std::int64_t frame;
        std::int64_t expected;
    };
    std::vector<Worst> worst;
    const std::int64_t skip = 4800 / spacing;
    std::int64_t lastK = skip;
    std::int64_t missing = 0;
    std::int64_t k = 0;
    const auto distance = [&](std::int64_t at, std::int64_t frame) {
        const auto expected = transport.frameOf(at * spacing);
        return expected ? std::optional<double>(std::fabs(double(frame - *expected))) : std::nullopt;
    };
    for (const auto& e : events) {
        // The message whose frame is nearest, in order.
        for (;;) {
            const auto here = distance(k, e.frame);
            const auto next = distance(k + 1, e.frame);
            if (!here || (next && *next <= *here))
                ++k;
            else
                break;
            if (!next)
                break;
        }
        const auto off = distance(k, e.frame);
        if (!off || k <= skip)
            continue;
        missing += std::max<std::int64_t>(0, k - lastK - 1);
        lastK = k;
        error.push_back(*off);
        worst.push_back({*off, e.frame, *transport.frameOf(k * spacing)});
    }
    // The worst few with the cycles the transport (the audio) missed around them: a message late
    // where the audio ran on is the MIDI client's own.
    std::sort(worst.begin(), worst.end(), [](const Worst& a, const Worst& b) { return a.error > b.error; });
    for (std::size_t i = 0; i < worst.size() && i < 3; ++i)
        std::fprintf(stderr,
                     "%s: message at frame %lld, its sample played at %lld (%.0f off); the audio missed %lld frames in "
                     "the 0.1 s before\n",
                     what, static_cast<long long>(worst[i].frame), static_cast<long long>(worst[i].expected),
                     worst[i].error,
                     static_cast<long long>(transport.missedBetween(std::min(worst[i].frame, worst[i].expected) - 4800,
                                                                    std::max(worst[i].frame, worst[i].expected))));
    if (error.empty()) {
        state.SkipWithError("nothing arrived");
        return;
    }
    std::sort(error.begin(), error.end());
    state.counters["messages"] = double(error.size());
    state.counters["missing"] = double(missing);
    state.counters["error_p50_frames"] = error[error.size() / 2];
    state.counters["error_p99_frames"] = error[error.size() * 99 / 100];
    state.counters["error_max_frames"] = error.back();
    state.counters["error_p99_ms"] = error[error.size() * 99 / 100] / 48;
    state.counters["error_max_ms"] = error.back() / 48;
}

// Runs `seconds` of transport from 0, handing its latest reading to `update` at the main
// thread's 30 Hz tick: with its render stamp when `framed` (as the engine's render on JACK does),
// else with the moment only.
template <class Update>
void runTransport(TransportClient& transport, std::int64_t seconds, bool framed, Update update)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
        double position = 0;
        double host = 0;
        std::uint32_t frame = 0;
        std::int64_t sample = 0;
        if (transport.reading(position, host, frame, sample))
            update(position, host,
                   framed ? std::optional<RenderStamp>(RenderStamp{host, sample, 0, frame, true}) : std::nullopt);
    }
}

// The third argument: 0 readings with their moment only, 1 with their render's server frame, 2
// also following the transport's renders cycle by cycle.

// MTC at 25 fps: quarter frame k at k / 100 s.
void BM_MtcFramesOnJack(benchmark::State& state)
{
    test::JackServer server({48000, static_cast<int>(state.range(1)), 2, 2});
    midi::JackMidi midi("Brevant MIDI", server.name());
    MtcSender sender(midi);
    if (!sender.isFrameExact()) {
        state.SkipWithError("the MIDI client runs no real-time cycle");
        return;
    }
    TransportClient transport(server.name());
    if (state.range(2) == 2)
        sender.followRenders(transport.stamps());
    test::JackMidiPeer peer(server.name(), "meter");
    jack_connect(peer.client(), "Brevant MIDI:Brevant MTC", peer.inName().c_str());
    for (auto _ : state) {
        transport.start();
        while (transport.startFrame() < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sender.locate(0);
        runTransport(transport, state.range(0), state.range(2) != 0,
                     [&](double position, double host, std::optional<RenderStamp> stamp) {
                         if (stamp && state.range(2) == 2)
                             sender.updateRendered(position, std::numeric_limits<double>::max(), *stamp);
                         else if (stamp)
                             sender.update(position, std::numeric_limits<double>::max(), host, stamp->serverFrame);
                         else
                             sender.update(position, std::numeric_limits<double>::max(), host);
                     });
        sender.stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<test::JackMidiPeer::Event> quarters;
        for (const auto& e : peer.received())
            if (e.bytes.size() == 2)
                quarters.push_back(e);
        reportFrames(state, quarters, transport, 480, "MTC");
        state.counters["xruns"] = double(peer.xruns());
    }
}
BENCHMARK(BM_MtcFramesOnJack)->ArgsProduct({{30}, {256, 64}, {0, 1, 2}})->Iterations(1)->Unit(benchmark::kSecond);

// MIDI clock at 120 bpm from a bar line at 0: pulse k at k / 48 s.
void BM_ClockFramesOnJack(benchmark::State& state)
{
    test::JackServer server({48000, static_cast<int>(state.range(1)), 2, 2});
    midi::JackMidi midi("Brevant MIDI", server.name());
    MidiClockSender clock(midi);
    if (!clock.isFrameExact()) {
        state.SkipWithError("the MIDI client runs no real-time cycle");
        return;
    }
    clock.applySwitch(true);
    TransportClient transport(server.name());
    if (state.range(2) == 2)
        clock.followRenders(transport.stamps());
    test::JackMidiPeer peer(server.name(), "meter");
    jack_connect(peer.client(), "Brevant MIDI:Brevant Clock", peer.inName().c_str());
    const BeatGrid grid{120, 0, 1, 4};
    for (auto _ : state) {
        transport.start();
        while (transport.startFrame() < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        clock.locate(0, std::nullopt, grid);
        runTransport(transport, state.range(0), state.range(2) != 0,
                     [&](double position, double host, std::optional<RenderStamp> stamp) {
                         if (stamp && state.range(2) == 2)
                             clock.updateRendered(position, std::nullopt, grid, *stamp);
                         else if (stamp)
                             clock.update(position, std::nullopt, grid, host, stamp->serverFrame);
                         else
                             clock.update(position, std::nullopt, grid, host, std::nullopt);
                     });
        clock.clearRunning();
        clock.halt();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<test::JackMidiPeer::Event> pulses;
        for (const auto& e : peer.received())
            if (e.bytes.size() == 1 && e.bytes[0] == 0xF8)
                pulses.push_back(e);
        reportFrames(state, pulses, transport, 1000, "clock");
        state.counters["xruns"] = double(peer.xruns());
    }
}
BENCHMARK(BM_ClockFramesOnJack)->ArgsProduct({{30}, {256, 64}, {0, 1, 2}})->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace brevant

namespace brevant {
namespace {

// How late the urgent queue wakes against its absolute deadlines (10 ms apart): separates the
// queue's own lateness from the server's in the JACK figures.
void BM_DeadlineQueueWake(benchmark::State& state)
{
    for (auto _ : state) {
        DeadlineQueue queue("bench-wake", true);
        std::mutex mutex;
        std::vector<double> late;
        std::atomic<int> left{static_cast<int>(state.range(0)) * 100};
        std::function<void(double)> handler = [&](double deadline) {
            {
                std::lock_guard lock(mutex);
                late.push_back((queue.now() - deadline) * 1e3);
            }
            if (--left > 0)
                queue.armAt(deadline + 0.01, handler);
        };
        queue.armAt(queue.now() + 0.01, handler);
        while (left.load() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::lock_guard lock(mutex);
        std::sort(late.begin(), late.end());
        state.counters["late_p50_ms"] = late[late.size() / 2];
        state.counters["late_p99_ms"] = late[late.size() * 99 / 100];
        state.counters["late_max_ms"] = late.back();
    }
}
BENCHMARK(BM_DeadlineQueueWake)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace brevant
