// GO integrity through JACK: 128 lanes queued and started at one sample 20 ms ahead in one start
// batch (as a cue's GO does), 1,000 times per period size on a private dummy-driver server, the mix captured by a
// client of our own. Each lane plays the ramp 1, 2, 3, ... from its first sample, so the exact mix
// of a start tells whether every lane sounded from its first sample together. Reported: starts
// with a trimmed attack (any lane late) and with a lane missing (one lane never sounded within the
// start), among starts in which the server dropped no cycle, and the starts in which it did. Run
// it with every core busy (stress-ng --cpu 0). BREVANT_GO_BENCH_STARTS changes the number of
// starts.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sndfile.h>
#include <unistd.h>

#include "Platform/Audio/AudioEngine.h"
#include "Platform/Audio/AudioFileHandle.h"
#include "Platform/Audio/Devices/AudioDevices.h"
#include "Platform/Audio/Devices/JackOutput.h"
#include "Platform/Audio/JackCapture.h"
#include "Platform/Audio/PlayerNode.h"
#include "Support/JackServer.h"

namespace brevant {
namespace {

constexpr double kRate = 48000;
constexpr int kLanes = 128;
constexpr std::int64_t kFrames = 256;
constexpr float kUnit = 1.0f / (1 << 23);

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

void goIntegrity(benchmark::State& state)
{
    const int period = static_cast<int>(state.range(0));
    const char* startsText = std::getenv("BREVANT_GO_BENCH_STARTS");
    const int starts = startsText ? std::max(1, std::atoi(startsText)) : 1000;
    const auto folder = std::filesystem::temp_directory_path() / ("brevant-go-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::vector<std::shared_ptr<const AudioFileHandle>> files;
    for (int lane = 0; lane < kLanes; ++lane)
        files.push_back(AudioFileHandle::open(writeRamp(folder, lane)));

    test::JackServer server({.sampleRate = static_cast<int>(kRate), .period = period, .playbackPorts = 1, .capturePorts = 0});
    AudioDevices::Options options;
    options.jackServerName = server.name();
    AudioDevices devices(options);
    if (!test::eventually([&] { return devices.deviceIDForUID("system").has_value(); })) {
        state.SkipWithError("the JACK server lists no system device");
        return;
    }
    std::shared_ptr<AudioOutput> output = devices.openOutput(*devices.deviceIDForUID("system"), 1);
    test::JackCapture capture(server.name(), 1, 20.0 + starts * 0.2);
    capture.listenTo(dynamic_cast<devices::JackOutput&>(*output).portNames().at(0), 0);

    AudioEngine engine;
    engine.setOutput(output);
    const AudioFormat mono{kRate, 1};
    engine.connect(engine.mainMixer(), engine.outputNode(), 0, mono);
    std::vector<std::shared_ptr<PlayerNode>> players;
    for (int lane = 0; lane < kLanes; ++lane) {
        players.push_back(std::make_shared<PlayerNode>());
        engine.attach(players.back());
        engine.connect(*players.back(), engine.mainMixer(), lane, mono);
    }
    engine.start();

    int trimmed = 0;
    int missing = 0;
    int withXruns = 0;
    int judged = 0;
    double latestSeconds = 0;
    for (auto _ : state) {
        for (int start = 0; start < starts; ++start) {
            {
                const PlayerNode::WakeBatch wakeOnce;
                for (std::size_t lane = 0; lane < players.size(); ++lane) {
                    players[lane]->stop();
                    players[lane]->scheduleSegment(files[lane], 0, kFrames, std::nullopt);
                }
            }
            const std::size_t mark = capture.frames();
            const std::uint64_t xruns = output->xrunCount();
            const std::int64_t asked = output->currentSampleTime() + static_cast<std::int64_t>(kRate / 50);
            {
                const PlayerNode::StartBatch together;
                for (const auto& player : players)
                    player->play(AudioTime::atSample(asked, kRate));
            }
            // Until the start sounded (a late lane holds it for up to 0.5 s) and its mix was recorded.
            const bool sounded = test::eventually([&] {
                if (capture.frames() < mark + kRate / 50 + kFrames + 4 * static_cast<std::size_t>(period))
                    return false;
                const auto recorded = capture.recorded(0, mark);
                const auto first = std::find_if(recorded.begin(), recorded.end(), [](float v) { return v != 0.0f; });
                return first != recorded.end() && recorded.end() - first > kFrames + 4 * period;
            });
            // A cycle the server skipped (reported as an xrun or not) may leave the capture stale.
            if (output->xrunCount() != xruns || capture.lostFrames(mark, capture.frames()) != 0) {
                ++withXruns;
                continue;
            }
            ++judged;
            const auto recorded = capture.recorded(0, mark);
            const auto first = std::find_if(recorded.begin(), recorded.end(), [](float v) { return v != 0.0f; });
            if (!sounded || first == recorded.end()) {
                ++missing;
                ++trimmed;
                continue;
            }
            latestSeconds = std::max(latestSeconds, static_cast<double>(first - recorded.begin()) / kRate);
            bool exact = true;
            double total = 0;
            for (std::int64_t i = 0; i < kFrames + 4 * period && first + i < recorded.end(); ++i) {
                const float heard = first[i];
                total += heard / kUnit;
                const float expected = i < kFrames ? static_cast<float>((i + 1) * kLanes) * kUnit : 0.0f;
                exact = exact && heard == expected;
            }
            const double laneTotal = static_cast<double>(kFrames) * (kFrames + 1) / 2;
            if (!exact)
                ++trimmed;
            if (total < laneTotal * (kLanes - 1) + 0.5)
                ++missing;
        }
    }
    engine.stop();
    std::uint64_t underruns = 0;
    for (const auto& player : players)
        underruns += player->underrunCount();
    state.counters["starts_judged"] = judged;
    state.counters["trimmed_attacks"] = trimmed;
    state.counters["missing_lanes"] = missing;
    state.counters["starts_with_dropped_cycles"] = withXruns;
    state.counters["underruns"] = static_cast<double>(underruns);
    state.counters["latest_first_sound_s"] = latestSeconds;
    state.SetLabel(std::to_string(kLanes) + " lanes, " + std::to_string(period) + "-frame periods");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

BENCHMARK(goIntegrity)->ArgName("period")->Arg(64)->Arg(128)->Arg(256)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace brevant
