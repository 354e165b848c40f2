// The main's cost on the network: four admitted backups and four idle connections, with the
// state sent at 10 Hz and a change every 50 ms. The main runs in a process of its own, so its
// CPU time is its own; the backups and idle sockets live in this process.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <csignal>
#include <fstream>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "App/AppTestSupport.h"
#include "App/Link/LinkController.h"
#include "Link/LinkBenchSupport.h"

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
    double cpuSeconds = 0;
    double processSeconds = 0;
    double wallSeconds = 0;
    for (auto _ : state) {
        const std::int64_t before = cpuNanoseconds(child.processId(), true);
        const std::int64_t processBefore = cpuNanoseconds(child.processId(), false);
        QElapsedTimer clock;
        clock.start();
        spin(window, [] { return false; });
        const double wall = double(clock.nsecsElapsed()) / 1e9;
        cpuSeconds += double(cpuNanoseconds(child.processId(), true) - before) / 1e9;
        processSeconds += double(cpuNanoseconds(child.processId(), false) - processBefore) / 1e9;
        wallSeconds += wall;
        state.SetIterationTime(wall);
    }
    int stillFollowing = 0;
    for (const auto& b : backups)
        stillFollowing += b->link->status().kind == LinkController::Status::Kind::following ? 1 : 0;
    // Ten state ticks and twenty changes a second: the main's whole cost divided among them is an
    // upper bound of sampling, encoding and sending one state.
    state.counters["main_thread_core_percent"] = 100 * cpuSeconds / wallSeconds;
    state.counters["process_core_percent"] = 100 * processSeconds / wallSeconds;
    state.counters["main_us_per_send"] = 1e6 * cpuSeconds / (wallSeconds * 30);
    state.counters["backups_following"] = stillFollowing;
    child.kill();
    child.waitForFinished();
}
BENCHMARK(LinkMainFourBackupsFourIdle)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace brevant
