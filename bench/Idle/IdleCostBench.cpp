// What the built program costs while a show is open and nothing plays, and how long it takes to
// quit: started as a user starts it (a home of its own, a show file on the command line), on the
// silent output device or a private JACK server, with its window on a private desktop or drawn
// nowhere, and measured from outside through /proc.
//
// The idle figures are CPU time (the scheduler's run time, in nanoseconds) and voluntary context
// switches (wake-ups) of every thread over 30 s after 10 s of settling, and the share of a core in
// each of six windows of 5 s with their median and spread; the machine's load average
// is printed beside them, on standard error (standard output is the benchmark's). Beside them,
// one bare JACK client on the same private server: what the server's wake-up of a client costs
// on this machine, the floor under each of the program's clients with a process callback. The
// pairs measure the program and a bare client in a process of its own on one server over the same
// window, free to run on any core and then both pinned to one. Pinned, the client the server wakes
// first in a cycle finds the core's caches cold and pays for both (two bare clients differ so by
// about 2x): the pinned pair is measured in both orders, and the geometric mean of the two ratios
// cancels the order out. The program and the bare client are sampled together at each window's
// edges, so that the ratio is taken window by window over the same time. Run it alone on the audio
// lock, on cores kept for it (the pinned pairs take the last of them):
//   flock /tmp/brevant-audio.lock taskset -c 10-12 build/release/bench/bench_idle --benchmark_filter=Pair
// BREVANT_E2E_PROGRAM names another build of the program to measure in its place.

#include <benchmark/benchmark.h>
#include <jack/jack.h>
#include <sched.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "EndToEnd/BrevantApp.h"
#include "EndToEnd/Desktop.h"
#include "Models/Show/Show.h"
#include "Platform/Core/AtomicFile.h"
#include "Support/JackServer.h"

namespace brevant {
namespace {

using namespace std::chrono_literals;

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "bench_idle";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

enum class Output { silent, jack };
enum class Screen { none, desktop };

// Eight cues of two stereo lanes, 30 s each: the first one is loaded when the show opens.
std::filesystem::path writeShow(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder / "Media");
    Show show;
    show.name = "Idle";
    show.ensureLaneCount(2);
    std::vector<Track> tracks;
    for (int c = 0; c < 8; ++c) {
        Track track;
        track.name = "Cue " + std::to_string(c + 1);
        track.duration = 30;
        track.lanes.resize(2);
        for (std::size_t l = 0; l < track.lanes.size(); ++l) {
            const std::string relative = "Media/cue" + std::to_string(c) + "-" + std::to_string(l) + ".wav";
            const auto file = folder / relative;
            QProcess sox;
            sox.start(QStringLiteral("sox"),
                      {"-D", "-R", "-n", "-r", "48000", "-c", "2", "-b", "16", QString::fromStdString(file.string()),
                       "synth", "30", "sine", QString::number(220 * (l + 1)), "gain", "-18"});
            if (!sox.waitForFinished(60000) || sox.exitCode() != 0)
                throw std::runtime_error("sox could not write " + file.string());
            Lane& lane = track.lanes[l];
            lane.url = FileUrl::fromPath(file.string());
            lane.relativePath = relative;
            lane.fileDuration = 30;
        }
        tracks.push_back(std::move(track));
    }
    show.tracks = TrackList(std::move(tracks));
    show.normalizeLanes();
    const auto file = folder / "Idle.bv";
    writeFileAtomically(file, writeShowDocument(show));
    return file;
}

// The program with the show open, on the output and screen asked for, once it has settled.
class Running {
public:
    // `beforeProgram` runs once the server is up and before the program starts.
    Running(Output output, Screen screen, const std::function<void(const std::string& server)>& beforeProgram = {})
        : home_(std::filesystem::path(folder_.path().toStdString()) / "home")
    {
        application();
        if (!desktop_.error().isEmpty())
            throw std::runtime_error("no desktop: " + desktop_.error().toStdString());
        if (output == Output::jack)
            jack_.emplace(test::JackServer::Options{48000, 256, 2, 2});
        if (beforeProgram)
            beforeProgram(jackServer());
        const auto show = writeShow(std::filesystem::path(folder_.path().toStdString()) / "Show");
        home_.writeSettings({{"welcomeShown", true}});
        // No server of this name runs: the program plays on its silent device.
        auto environment = home_.environment(desktop_, jack_ ? jack_->name() : "brevant-idle-no-server");
        if (screen == Screen::none)
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        app_ = std::make_unique<e2e::BrevantApp>(environment, QStringList{QString::fromStdString(show.string())},
                                                 std::filesystem::path(folder_.path().toStdString()) / "terminal.txt");
        // Open once it reads the show's media.
        const auto media = (show.parent_path() / "Media").string();
        if (!e2e::waitUntil([&] { return !app_->running() || readsFrom(media); }) || !app_->running())
            throw std::runtime_error("the show did not open: " + app_->terminal().toStdString());
        if (screen == Screen::desktop
            && !e2e::waitUntil([&] { return !app_->running() || !desktop_.windows().empty(); }))
            throw std::runtime_error("no window: " + app_->terminal().toStdString());
    }

    qint64 pid() const { return app_->processId(); }
    // The private server's name; empty on the silent device.
    std::string jackServer() const { return jack_ ? jack_->name() : std::string(); }
    e2e::BrevantApp& app() { return *app_; }
    const e2e::Desktop& desktop() const { return desktop_; }

private:
    bool readsFrom(const std::string& folder) const
    {
        std::error_code error;
        const auto fds = std::filesystem::path("/proc") / std::to_string(app_->processId()) / "fd";
        for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
            const auto target = std::filesystem::read_symlink(entry.path(), error);
            if (!error && target.string().starts_with(folder))
                return true;
        }
        return false;
    }

    QTemporaryDir folder_;
    e2e::Desktop desktop_;
    std::optional<test::JackServer> jack_;
    e2e::Home home_;
    std::unique_ptr<e2e::BrevantApp> app_;
};

struct ThreadCost {
    std::string name;
    std::int64_t runNanoseconds = 0;
    std::int64_t wakeups = 0; // voluntary context switches: the thread slept and was woken
    bool realTime = false; // scheduled first-in first-out or round robin: a server's process thread
};

std::string firstLine(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

std::map<int, ThreadCost> threadCosts(qint64 pid)
{
    std::map<int, ThreadCost> costs;
    std::error_code error;
    const auto tasks = std::filesystem::path("/proc") / std::to_string(pid) / "task";
    for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
        ThreadCost cost;
        cost.name = firstLine(entry.path() / "comm");
        std::istringstream(firstLine(entry.path() / "schedstat")) >> cost.runNanoseconds;
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("voluntary_ctxt_switches:"))
                cost.wakeups = std::stoll(line.substr(line.find(':') + 1));
        // The policy is the 41st field of stat, the 39th after the name's closing parenthesis.
        const std::string stat = firstLine(entry.path() / "stat");
        std::istringstream fields(stat.substr(std::min(stat.rfind(')') + 1, stat.size())));
        std::string field;
        for (int f = 0; f < 39 && fields >> field; ++f) {}
        cost.realTime = field == "1" || field == "2";
        costs[std::stoi(entry.path().filename().string())] = cost;
    }
    return costs;
}

std::string loadAverage()
{
    return firstLine("/proc/loadavg");
}

// Every thread's share of a core and wake-ups a second over the window; threads of one name are
// summed. The totals go to the counters.
double reportIdle(benchmark::State& state, const std::string& label, qint64 pid,
                  const std::map<int, ThreadCost>& before, const std::map<int, ThreadCost>& after, double seconds,
                  const std::string& counterPrefix = {})
{
    struct Row {
        int threads = 0;
        double cpu = 0;
        double wakeups = 0;
    };
    std::map<std::string, Row> rows;
    Row total;
    const auto main = after.find(static_cast<int>(pid));
    const std::string program = main != after.end() ? main->second.name : std::string("brevant");
    for (const auto& [tid, now] : after) {
        const auto was = before.find(tid);
        const std::int64_t ran = now.runNanoseconds - (was != before.end() ? was->second.runNanoseconds : 0);
        const std::int64_t woke = now.wakeups - (was != before.end() ? was->second.wakeups : 0);
        // Threads left unnamed carry the program's name: told apart by their id.
        const std::string key = (tid == pid            ? std::string("main")
                                 : now.name == program ? "unnamed " + std::to_string(tid)
                                                       : now.name)
                                + (now.realTime ? " (real-time)" : "");
        Row& row = rows[key];
        ++row.threads;
        row.cpu += 100.0 * static_cast<double>(ran) * 1e-9 / seconds;
        row.wakeups += static_cast<double>(woke) / seconds;
        total.cpu += 100.0 * static_cast<double>(ran) * 1e-9 / seconds;
        total.wakeups += static_cast<double>(woke) / seconds;
    }
    std::fprintf(stderr, "\n%s (load average after: %s)\n", label.c_str(), loadAverage().c_str());
    std::fprintf(stderr, "  %-36s %7s %10s %12s\n", "thread", "count", "CPU %", "wake-ups/s");
    for (const auto& [name, row] : rows)
        if (row.cpu >= 0.005 || row.wakeups >= 0.05)
            std::fprintf(stderr, "  %-36s %7d %10.3f %12.1f\n", name.c_str(), row.threads, row.cpu, row.wakeups);
    std::fprintf(stderr, "  %-36s %7zu %10.3f %12.1f\n", "all", after.size(), total.cpu, total.wakeups);
    state.counters[counterPrefix + "cpu_percent"] = total.cpu;
    state.counters[counterPrefix + "wakeups_per_s"] = total.wakeups;
    state.counters[counterPrefix + "threads"] = static_cast<double>(after.size());
    return total.cpu;
}

// The pinned pair's ratios: the program woken first, then the bare client woken first (0: not run).
std::array<double, 2>& pinnedRatios()
{
    static std::array<double, 2> ratios{};
    return ratios;
}

struct Measured {
    std::string label;
    qint64 pid = 0;
    std::string counterPrefix;
};

// The CPU time the threads of `after` ran since `before`, in nanoseconds.
std::int64_t ranBetween(const std::map<int, ThreadCost>& before, const std::map<int, ThreadCost>& after)
{
    std::int64_t ran = 0;
    for (const auto& [tid, now] : after) {
        const auto was = before.find(tid);
        ran += now.runNanoseconds - (was != before.end() ? was->second.runNanoseconds : 0);
    }
    return ran;
}

struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
};

Spread spreadOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

// What the processes measured together cost, window by window.
struct IdleShares {
    std::vector<double> whole; // each process's share of a core over all the windows
    std::vector<std::vector<double>> byWindow; // [process][window]
};

constexpr int idleWindows = 6;
constexpr auto idleWindow = 5s;

// Settles for 10 s, then samples the processes together at the edges of six windows of 5 s: the
// same windows for each, so that what the machine does meanwhile falls on all alike. Their
// shares of a core, or none when one ended meanwhile.
std::optional<IdleShares> measureIdleTogether(benchmark::State& state, const std::vector<Measured>& processes,
                                              const std::function<bool()>& alive)
{
    std::this_thread::sleep_for(10s);
    const std::string loadBefore = loadAverage();
    std::vector<std::vector<std::map<int, ThreadCost>>> samples(processes.size());
    std::vector<std::chrono::steady_clock::time_point> times;
    const auto sample = [&] {
        times.push_back(std::chrono::steady_clock::now());
        for (std::size_t i = 0; i < processes.size(); ++i)
            samples[i].push_back(threadCosts(processes[i].pid));
    };
    sample();
    for (int w = 0; w < idleWindows; ++w) {
        std::this_thread::sleep_until(times.front() + (w + 1) * idleWindow);
        sample();
    }
    if (!alive())
        return std::nullopt;
    const double seconds = std::chrono::duration<double>(times.back() - times.front()).count();
    state.SetIterationTime(seconds);
    std::fprintf(stderr, "\nload average before: %s", loadBefore.c_str());
    IdleShares shares;
    for (std::size_t i = 0; i < processes.size(); ++i) {
        shares.whole.push_back(reportIdle(state, processes[i].label, processes[i].pid, samples[i].front(),
                                          samples[i].back(), seconds, processes[i].counterPrefix));
        std::vector<double> windows;
        for (int w = 0; w < idleWindows; ++w) {
            const double span = std::chrono::duration<double>(times[w + 1] - times[w]).count();
            windows.push_back(100.0 * static_cast<double>(ranBetween(samples[i][w], samples[i][w + 1])) * 1e-9 / span);
        }
        shares.byWindow.push_back(std::move(windows));
    }
    std::fprintf(stderr, "\n  %% of a core in each %lld s window:\n",
                 static_cast<long long>(std::chrono::seconds(idleWindow).count()));
    for (std::size_t i = 0; i < processes.size(); ++i) {
        std::fprintf(stderr, "  %-10s", processes[i].counterPrefix.c_str());
        for (const double share : shares.byWindow[i])
            std::fprintf(stderr, " %6.3f", share);
        const Spread spread = spreadOf(shares.byWindow[i]);
        std::fprintf(stderr, "   median %.3f (%.3f-%.3f)\n", spread.median, spread.low, spread.high);
        state.counters[processes[i].counterPrefix + "median_percent"] = spread.median;
    }
    return shares;
}

// Window by window, the first process's share over the second's.
Spread ratioByWindow(const IdleShares& shares)
{
    std::vector<double> ratios;
    for (std::size_t w = 0; w < shares.byWindow[0].size(); ++w)
        if (shares.byWindow[1][w] > 0)
            ratios.push_back(shares.byWindow[0][w] / shares.byWindow[1][w]);
    return spreadOf(ratios);
}

// Settles for 10 s, then measures the process over 30 s; false when it ended meanwhile.
bool measureIdle(benchmark::State& state, const char* label, qint64 pid, const std::function<bool()>& alive)
{
    return measureIdleTogether(state, {{label, pid, {}}}, alive).has_value();
}

// Every thread of the process on one core; threads it starts later inherit it from theirs.
bool pinToCore(qint64 pid, int core)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    std::error_code error;
    bool pinned = false;
    const auto tasks = std::filesystem::path("/proc") / std::to_string(pid) / "task";
    for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
        const pid_t tid = std::stoi(entry.path().filename().string());
        // A thread that ended meanwhile needs no core.
        if (sched_setaffinity(tid, sizeof set, &set) != 0 && errno != ESRCH)
            return false;
        pinned = true;
    }
    return pinned && !error;
}

// The last core this process may run on.
std::optional<int> lastAllowedCore()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return std::nullopt;
    for (int core = CPU_SETSIZE - 1; core >= 0; --core)
        if (CPU_ISSET(core, &set))
            return core;
    return std::nullopt;
}

// The bare client as a process of its own on a server, once it is active.
class BareClientProcess {
public:
    explicit BareClientProcess(const std::string& server)
    {
        process_.start(QStringLiteral(BREVANT_BARE_JACK_CLIENT), {QString::fromStdString(server)});
        ready_ = process_.waitForStarted(30000) && process_.waitForReadyRead(30000)
                 && process_.readLine().trimmed() == "ready";
    }
    ~BareClientProcess()
    {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    BareClientProcess(const BareClientProcess&) = delete;
    BareClientProcess& operator=(const BareClientProcess&) = delete;

    bool ready() const { return ready_; }
    bool running() const { return process_.state() == QProcess::Running; }
    qint64 pid() const { return process_.processId(); }

private:
    QProcess process_;
    bool ready_ = false;
};

void BM_Idle(benchmark::State& state, const char* label, Output output, Screen screen)
{
    for (auto _ : state) {
        Running running(output, screen);
        if (!measureIdle(state, label, running.pid(), [&] { return running.app().running(); })) {
            state.SkipWithError("the program ended while idle");
            return;
        }
    }
}

// This process with one client open whose process callback returns at once.
void BM_BareClient(benchmark::State& state)
{
    for (auto _ : state) {
        const test::JackServer server(test::JackServer::Options{48000, 256, 2, 2});
        jack_client_t* client = jack_client_open(
            "bare", static_cast<jack_options_t>(JackNoStartServer | JackServerName), nullptr, server.name().c_str());
        if (client == nullptr) {
            state.SkipWithError("no client on the private server");
            return;
        }
        jack_set_process_callback(
            client, [](jack_nframes_t, void*) { return 0; }, nullptr);
        std::atomic<bool> alive = true;
        jack_on_shutdown(
            client, [](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(false); }, &alive);
        alive.store(jack_activate(client) == 0);
        const bool measured =
            alive.load()
            && measureIdle(state, "one bare client, JACK dummy 256 frames", getpid(), [&] { return alive.load(); });
        jack_client_close(client);
        if (!measured) {
            state.SkipWithError("the client did not run throughout");
            return;
        }
    }
}

// The program (JACK dummy 256 frames, no window) and a bare client in a process of its own on the
// same server, measured over the same window: free to run anywhere, or both pinned to one core.
// The server wakes its clients in the order they were opened: `bareFirst` opens the bare client
// before the program.
void BM_IdlePair(benchmark::State& state, bool pinned, bool bareFirst)
{
    for (auto _ : state) {
        std::optional<BareClientProcess> bare;
        Running running(Output::jack, Screen::none, [&](const std::string& server) {
            if (bareFirst)
                bare.emplace(server);
        });
        if (!bare)
            bare.emplace(running.jackServer());
        if (!bare->ready()) {
            state.SkipWithError("the bare client did not start");
            return;
        }
        std::string where = "unpinned";
        if (pinned) {
            const auto core = lastAllowedCore();
            if (!core || !pinToCore(running.pid(), *core) || !pinToCore(bare->pid(), *core)) {
                state.SkipWithError("the pair could not be pinned");
                return;
            }
            where = "both pinned to core " + std::to_string(*core);
        }
        where += bareFirst ? ", bare client woken first" : ", Brevant woken first";
        const auto shares =
            measureIdleTogether(state,
                                {{"Brevant, JACK dummy 256 frames, no window, " + where, running.pid(), "brevant_"},
                                 {"bare client beside it, " + where, bare->pid(), "bare_"}},
                                [&] { return running.app().running() && bare->running(); });
        if (!shares) {
            state.SkipWithError("the program or the bare client ended while idle");
            return;
        }
        const Spread ratio = ratioByWindow(*shares);
        const Spread program = spreadOf(shares->byWindow[0]);
        const Spread client = spreadOf(shares->byWindow[1]);
        std::fprintf(stderr,
                     "\n%s: Brevant %.3f %% of a core (%.3f-%.3f), bare client %.3f %% (%.3f-%.3f), "
                     "%.2fx (%.2f-%.2f) window by window; over all the windows %.3f %% and %.3f %%\n",
                     where.c_str(), program.median, program.low, program.high, client.median, client.low, client.high,
                     ratio.median, ratio.low, ratio.high, shares->whole[0], shares->whole[1]);
        state.counters["ratio"] = ratio.median;
        if (pinned)
            pinnedRatios()[bareFirst ? 1 : 0] = ratio.median;
        if (pinnedRatios()[0] > 0 && pinnedRatios()[1] > 0)
            std::fprintf(stderr, "pinned, either order: %.2fx (geometric mean of %.2fx and %.2fx)\n",
                         std::sqrt(pinnedRatios()[0] * pinnedRatios()[1]), pinnedRatios()[0], pinnedRatios()[1]);
    }
}

// The order alone: two bare clients in processes of their own, pinned to one core.
void BM_BarePairPinned(benchmark::State& state)
{
    for (auto _ : state) {
        const test::JackServer server(test::JackServer::Options{48000, 256, 2, 2});
        const BareClientProcess first(server.name());
        const BareClientProcess second(server.name());
        const auto core = lastAllowedCore();
        if (!first.ready() || !second.ready() || !core || !pinToCore(first.pid(), *core)
            || !pinToCore(second.pid(), *core)) {
            state.SkipWithError("the bare clients did not start pinned");
            return;
        }
        const auto shares = measureIdleTogether(state,
                                                {{"bare client opened first, pinned", first.pid(), "first_"},
                                                 {"bare client opened second, pinned", second.pid(), "second_"}},
                                                [&] { return first.running() && second.running(); });
        if (!shares) {
            state.SkipWithError("a bare client ended while idle");
            return;
        }
        const Spread ratio = ratioByWindow(*shares);
        std::fprintf(stderr,
                     "\ntwo bare clients pinned to core %d: first %.3f %% of a core, second %.3f %%, %.2fx "
                     "(%.2f-%.2f) window by window\n",
                     *core, spreadOf(shares->byWindow[0]).median, spreadOf(shares->byWindow[1]).median, ratio.median,
                     ratio.low, ratio.high);
        state.counters["ratio"] = ratio.median;
    }
}

// Ctrl+Q on the main window with nothing to save, until the process has ended.
void BM_Quit(benchmark::State& state, const char* label, Output output)
{
    std::vector<double> seconds;
    for (auto _ : state) {
        Running running(output, Screen::desktop);
        const auto windows = running.desktop().windows();
        if (windows.empty() || !running.desktop().activate(windows.front())) {
            state.SkipWithError("the main window did not take the keyboard");
            return;
        }
        // Settled as a user's program is when they quit it.
        std::this_thread::sleep_for(3s);
        const auto start = std::chrono::steady_clock::now();
        running.desktop().key(QStringLiteral("ctrl+q"));
        if (!running.app().waitForExit()) {
            state.SkipWithError("the program did not quit");
            return;
        }
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(took);
        seconds.push_back(took);
    }
    std::fprintf(stderr, "\n%s: every quit (s):", label);
    for (const double s : seconds)
        std::fprintf(stderr, " %.3f", s);
    std::fprintf(stderr, "  (load average %s)\n", loadAverage().c_str());
}

BENCHMARK_CAPTURE(BM_Idle, SilentNoWindow, "silent device, no window", Output::silent, Screen::none)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Idle, JackNoWindow, "JACK dummy 256 frames, no window", Output::jack, Screen::none)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Idle, SilentWindow, "silent device, window", Output::silent, Screen::desktop)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Idle, JackWindow, "JACK dummy 256 frames, window", Output::jack, Screen::desktop)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_BareClient)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdlePair, Unpinned, false, false)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdlePair, Pinned, true, false)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdlePair, PinnedBareFirst, true, true)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_BarePairPinned)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Quit, Silent, "quit, silent device", Output::silent)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Quit, Jack, "quit, JACK dummy 256 frames", Output::jack)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace brevant
