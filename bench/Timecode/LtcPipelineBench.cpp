// LTC channel search, capture-to-handler latency on a JACK dummy server, and LTC output render.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "Audio/Timecode/Ltc/JackLtcPeer.h"
#include "Audio/Timecode/Ltc/LtcAppTap.h"
#include "Audio/Timecode/Ltc/LtcChannelBank.h"
#include "Audio/Timecode/Ltc/LtcEncoder.h"
#include "Audio/Timecode/Ltc/LtcOutputEngine.h"
#include "Platform/Audio/Devices/StreamParts.h"
#include "Support/JackServer.h"

namespace brevant {
namespace {

constexpr double rate = 48000;
double monotonic()
{
    return devices::monotonicSeconds();
}

// Automatic search over 32 channels: one 256-frame block written and drained per iteration
// (the 5 ms drain sees about one such block). core_percent is the share of one core the
// search needs in real time.
void BM_LtcAutoSearch32Channels(benchmark::State& state)
{
    constexpr int channels = 32;
    constexpr int block = 256;
    LtcEncoder encoder(rate, TimecodeRate::fps25);
    encoder.locate(3600);
    std::vector<float> ltc(static_cast<std::size_t>(rate) * 4);
    encoder.fill(ltc.data(), static_cast<std::int64_t>(ltc.size()), 0.125f);
    std::vector<float> quiet(ltc.size(), 0.0f);
    for (std::size_t i = 0; i < quiet.size(); ++i)
        quiet[i] = 0.001f * static_cast<float>((i * 7919) % 200) / 200.0f; // faint hum
    LtcChannelBank bank(
        {channels, -1, rate, std::nullopt, 32}, [](std::function<void()>) {}, nullptr, &monotonic);
    std::vector<const float*> planes(channels);
    std::size_t at = 0;
    for (auto _ : state) {
        for (int c = 0; c < channels; ++c)
            planes[static_cast<std::size_t>(c)] = (c == 17 ? ltc.data() : quiet.data()) + at;
        bank.capture(planes.data(), channels, block, monotonic());
        bank.drain();
        at = (at + block) % (ltc.size() - block);
    }
    state.counters["core_percent"] = benchmark::Counter(double(state.iterations()) * block / rate / 100,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LtcAutoSearch32Channels)->Unit(benchmark::kMicrosecond);

// Another client plays LTC; the tap captures it; the handler notes how long after its capture
// each reading arrived (JACK dummy server at 48 kHz, 256 frames).
void BM_LtcCaptureToHandleOnJack(benchmark::State& state)
{
    test::JackServer server({48000, 256, 2, 2});
    JackApplications apps(server.name(), [] {});
    test::JackLtcPeer player(server.name(), "player");
    std::vector<AudioProcess> listed;
    for (int i = 0; i < 500 && listed.empty(); ++i) {
        listed = apps.list();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (listed.empty()) {
        state.SkipWithError("no player");
        return;
    }
    std::mutex mutex;
    std::vector<double> latencies;
    latencies.reserve(4096);
    // The handler runs as the main thread would, right when the drain hands readings over.
    LtcAppTapInput tap(
        apps, [](std::function<void()> task) { task(); }, &monotonic);
    tap.onReading = [&](const TimecodeReading&, double arrived) {
        std::lock_guard lock(mutex);
        latencies.push_back((monotonic() - arrived) * 1000);
    };
    if (tap.start({listed[0].objectID}, 0, false, std::nullopt)) {
        state.SkipWithError("tap refused");
        return;
    }
    player.play(3600);
    for (auto _ : state)
        std::this_thread::sleep_for(std::chrono::seconds(state.range(0)));
    tap.stop();
    std::sort(latencies.begin(), latencies.end());
    if (latencies.empty()) {
        state.SkipWithError("nothing decoded");
        return;
    }
    state.counters["readings"] = double(latencies.size());
    state.counters["p50_ms"] = latencies[latencies.size() / 2];
    state.counters["p99_ms"] = latencies[latencies.size() * 99 / 100];
    state.counters["max_ms"] = latencies.back();
}
BENCHMARK(BM_LtcCaptureToHandleOnJack)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);

// One 64-frame render call of the LTC output while sending; cycle_percent is its share of the
// 1.33 ms cycle.
void BM_LtcOutputRender64(benchmark::State& state)
{
    constexpr int frames = 64;
    LtcRenderSource source(rate, &monotonic);
    LtcTransport transport;
    transport.enabled = true;
    transport.running = true;
    transport.baseTime = 3600;
    transport.baseClock = monotonic();
    transport.locates = 1;
    source.publish(transport);
    std::vector<float> plane(frames);
    float* planes[] = {plane.data()};
    for (auto _ : state) {
        source.render(planes, 1, frames, 0);
        benchmark::DoNotOptimize(plane.data());
    }
    state.counters["cycle_percent"] = benchmark::Counter(double(state.iterations()) * frames / rate / 100,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LtcOutputRender64);

} // namespace
} // namespace brevant
