// The main's cost on the network: four admitted backups and four idle connections, with the
// state sent at 10 Hz and a change every 50 ms. The main runs in a process of its own, so its
// CPU time is its own; the backups and idle sockets live in this process. Then one state tick
// to four backups on its own, in this process on hand-moved timers.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <csignal>
#include <ctime>
#include <fstream>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "App/AppTestSupport.h"
#include "App/Link/LinkController.h"
#include "Link/LinkBenchSupport.h"
#include "Link/LinkTestSupport.h"

namespace brevant {
namespace {

using namespace linkbench;

// Nanoseconds on a CPU so far: of every thread of the process, or of its main thread alone
// (where the link works; the engine's render thread and the thread pool are the others).
std::int64_t cpuNanoseconds(qint64 pid, bool mainThreadOnly)
{
    std::int64_t total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (mainThreadOnly && task.toLongLong() != pid)
            continue;
        std::ifstream in(tasks.filePath(task + QStringLiteral("/schedstat")).toStdString());
        std::int64_t running = 0;
        if (in >> running)
            total += running;
    }
    return total;
}

// How often the main thread went to sleep and was woken (voluntary context switches).
std::int64_t mainThreadWakeUps(qint64 pid)
{
    std::ifstream in(QStringLiteral("/proc/%1/task/%1/status").arg(pid).toStdString());
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stoll(line.substr(line.find(':') + 1));
    return 0;
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The child's CPU time and main-thread wake-ups over windows of the event loop run here.
struct Meter {
    // Runs the loop for `seconds`; returns the wall time it took.
    double measure(qint64 pid, double seconds)
    {
        const std::int64_t wakeUpsBefore = mainThreadWakeUps(pid);
        const std::int64_t before = cpuNanoseconds(pid, true);
        const std::int64_t processBefore = cpuNanoseconds(pid, false);
        QElapsedTimer clock;
        clock.start();
        spin(seconds, [] { return false; });
        const double elapsed = double(clock.nsecsElapsed()) / 1e9;
        cpu += double(cpuNanoseconds(pid, true) - before) / 1e9;
        processCpu += double(cpuNanoseconds(pid, false) - processBefore) / 1e9;
        wakeUps += mainThreadWakeUps(pid) - wakeUpsBefore;
        wall += elapsed;
        return elapsed;
    }
    double mainPercent() const { return 100 * cpu / wall; }
    double processPercent() const { return 100 * processCpu / wall; }
    double wakeUpsPerSecond() const { return double(wakeUps) / wall; }
    double microsecondsPerWakeUp() const { return wakeUps > 0 ? 1e6 * cpu / double(wakeUps) : 0; }

    double cpu = 0;
    double processCpu = 0;
    double wall = 0;
    std::int64_t wakeUps = 0;
};

struct BenchBackup {
    explicit BenchBackup(int n, std::uint16_t port)
    {
        rig.start();
        LinkController::Options options;
        options.computerName = "Booth " + std::to_string(n);
        options.appVersion = "test";
        link = std::make_unique<LinkController>(rig.settings, options);
        link->setMainAddress("127.0.0.1:" + std::to_string(port));
        link->setMainPIN("4821");
        link->setRole(LinkController::Role::backup);
        link->start(rig.engine.engine.get(), rig.state.get());
    }
    testing::AppRig rig;
    std::unique_ptr<LinkController> link;
};

void LinkMainFourBackupsFourIdle(benchmark::State& state)
{
    testing::ensureCoreApplication();
    testing::AppTempFolder folder;
    const std::uint16_t port = freeTcpPort();
    QProcess child;
    child.setProgram(BREVANT_LINK_MAIN_CHILD);
    child.setArguments({QString::fromStdString(folder.path().string()), QString::number(port), "4821", "busy"});
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
    QByteArray announced;
    while (!announced.contains('\n') && child.waitForReadyRead(30000))
        announced += child.readAllStandardOutput();
    if (!announced.startsWith("listening ")) {
        state.SkipWithError("the main did not start");
        return;
    }
    // The child's own changes with no backup yet: what the main thread spends without the link.
    Meter alone;
    alone.measure(child.processId(), 10);
    std::vector<std::unique_ptr<BenchBackup>> backups;
    for (int n = 1; n <= 4; ++n)
        backups.push_back(std::make_unique<BenchBackup>(n, port));
    const bool following = spin(30, [&] {
        for (const auto& b : backups)
            if (b->link->status().kind != LinkController::Status::Kind::following)
                return false;
        return true;
    });
    if (!following) {
        state.SkipWithError("the backups did not all follow");
        child.kill();
        child.waitForFinished();
        return;
    }
    // Connected and silent: they never say hello (the main closes them after its admission deadline).
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int n = 0; n < 4; ++n) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, port);
        idle.back()->waitForConnected(5000);
    }
    spin(1, [] { return false; });

    constexpr double window = 20; // seconds, well inside the admission deadline
    Meter loaded;
    for (auto _ : state)
        state.SetIterationTime(loaded.measure(child.processId(), window));
    int stillFollowing = 0;
    for (const auto& b : backups)
        stillFollowing += b->link->status().kind == LinkController::Status::Kind::following ? 1 : 0;
    // The main thread's whole cost, and the link's part of it: less what the same changes cost
    // the main before any backup came (its state timer then stands still). One state's cost
    // alone is LinkMainStateTick's.
    state.counters["main_thread_core_percent"] = loaded.mainPercent();
    state.counters["link_core_percent"] = loaded.mainPercent() - alone.mainPercent();
    state.counters["process_core_percent"] = loaded.processPercent();
    state.counters["main_wakeups_per_s"] = loaded.wakeUpsPerSecond();
    state.counters["link_wakeups_per_s"] = loaded.wakeUpsPerSecond() - alone.wakeUpsPerSecond();
    state.counters["main_us_per_wakeup"] = loaded.microsecondsPerWakeUp();
    state.counters["backups_following"] = stillFollowing;
    child.kill();
    child.waitForFinished();
}
BENCHMARK(LinkMainFourBackupsFourIdle)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// One state tick of a main with four admitted backups: the main's timer fires and the state is
// sampled, encoded and written to each backup's socket (on loopback the kernel delivers it to the
// receiver inside the send). Times are the main's call alone; the backups read and ping between
// ticks, outside the timing.
void LinkMainStateTick(benchmark::State& state)
{
    using namespace linktest;
    testing::ensureCoreApplication();
    Rig rig;
    for (int n = 1; n <= 4; ++n)
        rig.addBackup("Booth " + std::to_string(n), rig.main.link->pin());
    const bool following = rig.wait([&] {
        for (const auto& b : rig.backups)
            if (b->link->status().kind != LinkController::Status::Kind::following)
                return false;
        return true;
    });
    if (!following || rig.main.link->backupNames().size() != 4) {
        state.SkipWithError("the backups did not all follow");
        return;
    }
    double cpuSeconds = 0;
    std::int64_t ticks = 0;
    for (auto _ : state) {
        const std::size_t firedBefore = rig.main.timers->firings();
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = threadCpuSeconds();
        rig.main.timers->advance(LinkController::statePeriod);
        cpuSeconds += threadCpuSeconds() - cpuBefore;
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        ticks += static_cast<std::int64_t>(rig.main.timers->firings() - firedBefore);
        // The backups take their states and ping; the main reads the pings.
        for (auto& b : rig.backups)
            b->timers->advance(LinkController::statePeriod);
        settle(rig.allTimers());
    }
    int stillFollowing = 0;
    for (const auto& b : rig.backups)
        stillFollowing += b->link->status().kind == LinkController::Status::Kind::following ? 1 : 0;
    state.counters["cpu_us_per_tick"] = ticks > 0 ? 1e6 * cpuSeconds / double(ticks) : 0;
    state.counters["timer_firings_per_tick"] = double(ticks) / double(state.iterations());
    state.counters["backups_following"] = stillFollowing;
}
BENCHMARK(LinkMainStateTick)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace brevant
