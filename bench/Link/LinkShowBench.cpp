// A main and a backup on the real clock, both in this process over loopback: the show transfer's
// speed, memory and main-thread stalls, and how closely a backup follows steady play.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>

#include "App/AppTestSupport.h"
#include "App/Link/LinkController.h"
#include "Link/LinkBenchSupport.h"
#include "App/Playback/SelectionLoader.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {
namespace {

using namespace linkbench;

namespace fs = std::filesystem;
using Kind = LinkController::Status::Kind;
using TKind = LinkController::TransferStatus::Kind;

// A kilobyte figure of /proc/self/status ("VmRSS", "VmHWM").
std::int64_t statusKiB(const std::string& key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::stoll(line.substr(key.size() + 1));
    return 0;
}

// Lets VmHWM start again from the resident size now.
void resetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The longest the event loop went without running a 1 ms timer, less the millisecond.
class StallMeter {
public:
    StallMeter()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, clock_.nsecsElapsed());
            clock_.restart();
        });
    }
    void start()
    {
        longest_ = 0;
        clock_.start();
        timer_.start(1);
    }
    double longestMs() const { return std::max(0.0, double(longest_) / 1e6 - 1); }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

// A 16-bit stereo WAV of `bytes` sample bytes, written in blocks so that making it costs no memory.
double writeWav(const fs::path& path, std::int64_t bytes)
{
    std::ofstream out(path, std::ios::binary);
    const auto put32 = [&out](std::uint32_t v) {
        const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        out.write(b, 4);
    };
    const auto put16 = [&out](std::uint16_t v) {
        const char b[2] = {char(v), char(v >> 8)};
        out.write(b, 2);
    };
    out.write("RIFF", 4);
    put32(static_cast<std::uint32_t>(36 + bytes));
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(2);
    put32(48000);
    put32(48000 * 4);
    put16(4);
    put16(16);
    out.write("data", 4);
    put32(static_cast<std::uint32_t>(bytes));
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (std::int64_t left = bytes; left > 0; left -= static_cast<std::int64_t>(block.size()))
        out.write(block.data(), std::min<std::int64_t>(left, static_cast<std::int64_t>(block.size())));
    return double(bytes) / (48000 * 4);
}

// One computer: settings, show state, an engine on this computer's devices (the silent one where
// no server runs), the selection loader and the link, all on the monotonic clock.
struct LiveSide {
    LiveSide(const fs::path& folder, const std::string& name) : settings(folder / "settings.json")
    {
        AppState::Options options;
        options.supportDirectory = folder / "support";
        options.automatedRun = true;
        state = std::make_unique<AppState>(settings, prompter, options);
        engine = std::make_unique<PlaybackEngine>(settings);
        loader = std::make_unique<SelectionLoader>(*state, *engine);
        LinkController::Options linkOptions;
        linkOptions.computerName = name;
        linkOptions.appVersion = "test";
        linkOptions.listenAddress = "127.0.0.1";
        linkOptions.documentsFolder = (folder / "Documents").string();
        link = std::make_unique<LinkController>(settings, linkOptions);
    }
    SettingsStore settings;
    testing::ScriptedPrompter prompter;
    std::unique_ptr<AppState> state;
    std::unique_ptr<PlaybackEngine> engine;
    std::unique_ptr<SelectionLoader> loader;
    std::unique_ptr<LinkController> link;
};

// A main showing `show` and one backup following it; `ok` when the backup follows.
struct LivePair {
    explicit LivePair(const Show& show)
    {
        main.state->setShow(show);
        backup.state->setShow(show);
        main.link->setPort(freeTcpPort());
        main.link->setRole(LinkController::Role::main);
        main.link->start(main.engine.get(), main.state.get());
        // Another process may take the probed port before the main opens it.
        for (int attempt = 0; attempt < 5 && !main.link->listeningPort(); ++attempt)
            main.link->setPort(freeTcpPort());
        const auto port = main.link->listeningPort();
        if (!port)
            return;
        backup.link->setMainAddress("127.0.0.1:" + std::to_string(*port));
        backup.link->setMainPIN(main.link->pin());
        backup.link->setRole(LinkController::Role::backup);
        backup.link->start(backup.engine.get(), backup.state.get());
        ok = spin(30, [this] { return backup.link->status().kind == Kind::following; });
    }
    testing::AppTempFolder folder;
    LiveSide main{folder.path() / "main", "Stage"};
    LiveSide backup{folder.path() / "backup", "Booth"};
    bool ok = false;
};

// A pair whose backup follows; none, with the benchmark skipped, when it does not.
std::unique_ptr<LivePair> followingPair(benchmark::State& state, const Show& show)
{
    auto pair = std::make_unique<LivePair>(show);
    if (pair->ok)
        return pair;
    state.SkipWithError("the backup did not follow");
    return nullptr;
}

// A 1 GiB show pulled over loopback: the whole pull and the sending alone, the growth of the
// resident size (both sides together) and the longest stall of the shared main thread.
void LinkPullOneGiB(benchmark::State& state)
{
    testing::ensureCoreApplication();
    testing::AppTempFolder media;
    Show show;
    show.name = "Tour";
    Track cue;
    cue.name = "Long";
    constexpr std::int64_t fileBytes = 256LL << 20;
    for (int n = 0; n < 4; ++n) {
        Lane lane;
        const fs::path path = media.path() / ("stem" + std::to_string(n) + ".wav");
        lane.fileDuration = writeWav(path, fileBytes);
        lane.url = FileUrl::fromPath(path.string());
        cue.lanes.push_back(lane);
    }
    cue.duration = cue.lanes.front().fileDuration;
    show.tracks.push_back(cue);

    for (auto _ : state) {
        const auto pair = followingPair(state, show);
        if (!pair)
            return;
        LinkController& main = *pair->main.link;
        LinkController& backup = *pair->backup.link;
        QElapsedTimer clock;
        qint64 sendingAt = -1;
        std::int64_t bytes = 0;
        QObject::connect(&main, &LinkController::transferChanged, [&] {
            if (main.transfer() && main.transfer()->kind == TKind::sending) {
                bytes = std::max(bytes, main.transfer()->total);
                if (sendingAt < 0)
                    sendingAt = clock.nsecsElapsed();
            }
        });
        const std::int64_t residentBefore = statusKiB("VmRSS");
        resetPeakResident();
        StallMeter stalls;

        clock.start();
        stalls.start();
        backup.pullShow();
        const bool finished = spin(300, [&] {
            return backup.transfer()
                   && (backup.transfer()->kind == TKind::received || backup.transfer()->kind == TKind::failed);
        });
        const double whole = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(whole);
        if (!finished || backup.transfer()->kind != TKind::received) {
            // The benchmark library may keep the pointer: the text must outlive this run.
            static std::string failure;
            failure = finished ? backup.transfer()->text : std::string("the pull did not finish");
            state.SkipWithError(failure.c_str());
            return;
        }
        const double sending = whole - double(sendingAt) / 1e9;
        state.counters["pull_MB_per_s"] = double(bytes) / 1e6 / whole;
        state.counters["send_MB_per_s"] = double(bytes) / 1e6 / sending;
        state.counters["resident_growth_MiB"] = double(statusKiB("VmHWM") - residentBefore) / 1024;
        state.counters["longest_stall_ms"] = stalls.longestMs();
        state.counters["bytes_sent"] = double(bytes);
        // The main removes its staging folder once the backup has everything.
        spin(10, [&] { return !main.transfer(); });
    }
}
BENCHMARK(LinkPullOneGiB)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// A backup following 60 s of steady play: seeks after its start and the spread of the position
// difference, both engines read at the same instants every 10 ms.
void LinkFollowSixtySeconds(benchmark::State& state)
{
    testing::ensureCoreApplication();
    testing::Media media;
    Show show;
    show.name = "Tour";
    show.tracks.push_back(testing::cueWith({media.constant("song.wav", 75)}, 75));
    const Uuid cue = show.tracks[0].id;

    for (auto _ : state) {
        const auto pair = followingPair(state, show);
        if (!pair)
            return;
        PlaybackEngine& main = *pair->main.engine;
        PlaybackEngine& backup = *pair->backup.engine;
        pair->main.state->selection().setSelectedTrackID(cue);
        if (!spin(10, [&] { return main.hasFile() && main.currentCueID() == cue; })) {
            state.SkipWithError("the main did not load its cue");
            return;
        }
        main.play();
        if (!spin(10, [&] { return main.isPlaying() && backup.isPlaying(); })) {
            state.SkipWithError("the backup did not start");
            return;
        }
        int seeks = 0;
        QObject::connect(&backup, &PlaybackEngine::positionEpochChanged, [&seeks] { ++seeks; });

        std::vector<double> differences;
        // Play time each engine lost against the monotonic clock (late cycles of its device),
        // the backup's counted between its seeks only: what the backup had to make up.
        double mainSlip = 0;
        double backupSlip = 0;
        struct Reading {
            double t, main, backup;
            int seeks;
        };
        std::optional<Reading> last;
        QElapsedTimer clock;
        clock.start();
        qint64 nextSample = 0;
        spin(60, [&] {
            if (clock.nsecsElapsed() >= nextSample) {
                nextSample += 10'000'000;
                const double t = main.clockNow();
                const Reading now{t, main.displayTime(t), backup.displayTime(t), seeks};
                differences.push_back(now.main - now.backup);
                if (last) {
                    mainSlip += (now.main - last->main) - (t - last->t);
                    if (now.seeks == last->seeks)
                        backupSlip += (now.backup - last->backup) - (t - last->t);
                }
                last = now;
            }
            return !main.isPlaying() || !backup.isPlaying();
        });
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (!main.isPlaying() || !backup.isPlaying() || differences.empty()) {
            state.SkipWithError("playback stopped within the minute");
            return;
        }
        std::vector<double> spread(differences.size());
        std::transform(differences.begin(), differences.end(), spread.begin(), [](double d) { return std::fabs(d); });
        std::sort(spread.begin(), spread.end());
        double mean = 0;
        for (const double d : differences)
            mean += d / double(differences.size());
        state.counters["seeks_after_start"] = seeks;
        state.counters["p99_difference_ms"] = 1000 * spread[spread.size() * 99 / 100];
        state.counters["max_difference_ms"] = 1000 * spread.back();
        state.counters["mean_difference_ms"] = 1000 * mean;
        state.counters["samples"] = double(differences.size());
        state.counters["main_slip_ms"] = 1000 * mainSlip;
        state.counters["backup_slip_ms"] = 1000 * backupSlip;
    }
}
BENCHMARK(LinkFollowSixtySeconds)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace brevant
