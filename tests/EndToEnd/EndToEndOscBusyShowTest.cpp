// The built program on two processor cores, as on a small machine, with no audio server (it plays
// on its silent device), right after it opened a show whose waveforms take it seconds to work out.
// Judged by the program's command trace (BREVANT_OSC_TRACE) and by what the kernel counted for its
// window thread (/proc/<pid>/task/<pid>/schedstat).

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EndToEnd/BrevantApp.h"
#include "EndToEnd/Desktop.h"
#include "EndToEnd/OscFeedback.h"
#include "EndToEnd/OscSender.h"

namespace brevant::e2e {
namespace {

namespace fs = std::filesystem;

// The program's deadline for a command, from its arrival.
constexpr std::int64_t deadlineNs = 100'000'000;

// What the kernel counted for a thread: time on a processor, and time runnable but waiting for one.
struct ThreadTimes {
    std::int64_t ranNs = 0;
    std::int64_t waitedNs = 0;
};

ThreadTimes threadTimes(qint64 pid)
{
    const std::string id = std::to_string(pid);
    std::ifstream in("/proc/" + id + "/task/" + id + "/schedstat");
    ThreadTimes times;
    in >> times.ranNs >> times.waitedNs;
    return times;
}

// What became of one command, as the trace tells it, and how long after its arrival.
struct Fate {
    std::string what; // "acted", "late" or "superseded"
    std::int64_t sinceArrivalNs = 0;
};

// The first two processors this test may run on (one on a machine with one).
std::vector<int> twoCores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    std::vector<int> cores;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return cores;
    for (int core = 0; core < CPU_SETSIZE && cores.size() < 2; ++core)
        if (CPU_ISSET(core, &allowed))
            cores.push_back(core);
    return cores;
}

class EndToEndOscBusyShowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(desktop.error().isEmpty()) << desktop.error().toStdString();
        home.writeSettings(oscSettings(oscPort, feedback));
    }

    fs::path path(const std::string& name) const { return fs::path(folder.path().toStdString()) / name; }

    // Cues of `lanes` lanes, each lane a file of its own: copies of one minute of compressed
    // noise, which takes long to decode and little to make.
    void writeShow(int cues, int lanes)
    {
        const fs::path noise = path("noise.ogg");
        QProcess sox;
        sox.start(QStringLiteral("sox"),
                  {"-D", "-R", "-n", "-r", "48000", "-c", "2", QString::fromStdString(noise.string()), "synth", "60",
                   "whitenoise", "sine", "440", "gain", "-12"});
        ASSERT_TRUE(sox.waitForFinished(120000) && sox.exitCode() == 0) << "sox is needed (scripts/install-deps)";
        nlohmann::json tracks = nlohmann::json::array();
        for (int cue = 1; cue <= cues; ++cue) {
            nlohmann::json laneList = nlohmann::json::array();
            for (int lane = 1; lane <= lanes; ++lane) {
                const fs::path file = path("cue" + std::to_string(cue) + "-" + std::to_string(lane) + ".ogg");
                fs::copy_file(noise, file);
                laneList.push_back(
                    {{"url", QUrl::fromLocalFile(QString::fromStdString(file.string())).toString().toStdString()},
                     {"fileDuration", 60.0},
                     {"channelCount", 2}});
            }
            tracks.push_back({{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()},
                              {"name", "Cue " + std::to_string(cue)},
                              {"duration", 60.0},
                              {"lanes", laneList}});
        }
        std::ofstream(path("busy.bv")) << nlohmann::json{{"name", "Busy"}, {"tracks", tracks}}.dump();
    }

    std::unique_ptr<BrevantApp> start()
    {
        QProcessEnvironment environment = home.environment(desktop, "brevant-e2e-none-" + std::to_string(::getpid()));
        environment.insert(QStringLiteral("BREVANT_OSC_TRACE"), QString::fromStdString(path("trace.txt").string()));
        return std::make_unique<BrevantApp>(environment, QStringList{QString::fromStdString(path("busy.bv").string())},
                                            path("terminal.txt"), twoCores());
    }

    QString status(const char* name)
    {
        const auto message = feedback.latest(QStringLiteral("/brevant/status/") + QLatin1String(name));
        return message ? message->arguments.join(QLatin1Char(' ')) : QString();
    }

    // The fates of the commands to `address` so far, in order.
    std::vector<Fate> fates(const std::string& address) const
    {
        std::vector<Fate> found;
        std::ifstream in(path("trace.txt"));
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            Fate fate;
            std::int64_t when = 0, toTurn = 0;
            std::string to;
            if (fields >> fate.what >> when >> fate.sinceArrivalNs >> toTurn >> to && to == address)
                found.push_back(fate);
        }
        return found;
    }

    // Waveforms worked out and written to the analysis cache; they are written after all of the
    // show's waveforms were worked out, as work of a lower priority.
    int waveformsCached() const
    {
        int count = 0;
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(home.root() / "cache", error))
            count += entry.path().extension() == ".peaks";
        return count;
    }

    QTemporaryDir folder;
    Desktop desktop;
    Home home{path("home")};
    OscFeedback feedback;
    int oscPort = freeUdpPort();
};

// GOs sent while the waveforms are worked out act. The window thread carries the commands out: a
// GO it was kept from in time because the machine gave it no processor, or because it was busy
// itself, is excused and sent again; one it slept through, waiting on the background work, is the
// fault. A GO goes as soon as the one before was carried out, behind a stop when that one played,
// so that each finds the window at work on what the last one set off.
TEST_F(EndToEndOscBusyShowTest, GosSentWhileAnOpenedShowsWaveformsAreWorkedOutAct)
{
    constexpr int cues = 8;
    constexpr int lanes = 4;
    constexpr int judged = 4;
    writeShow(cues, lanes);
    if (HasFatalFailure())
        return;
    const auto app = start();
    ASSERT_TRUE(waitUntil([&] { return status("trackCount") == QString::number(cues); })) << app->endReport();
    ASSERT_EQ(waveformsCached(), 0) << "the show's waveforms were worked out before the first GO";

    const OscSender sender(oscPort);
    const auto go = oscDatagram("/brevant/go", {oscInt(1)});
    const auto stop = oscDatagram("/brevant/stop", {oscInt(1)});
    int acted = 0;
    bool playing = false;
    // Until a few acted while the waveforms were worked out, and at least one in any case; the
    // bound ends a run in which the machine never gives the program its turn.
    for (int tries = 0; tries < 100 && acted < judged && (acted == 0 || waveformsCached() < cues * lanes); ++tries) {
        const std::size_t sent = fates("/brevant/go").size();
        const ThreadTimes before = threadTimes(app->processId());
        if (playing)
            sender.send(stop);
        sender.send(go);
        ASSERT_TRUE(waitUntil([&] { return fates("/brevant/go").size() > sent; })) << app->endReport();
        const ThreadTimes after = threadTimes(app->processId());
        const Fate fate = fates("/brevant/go").back();
        playing = fate.what == "acted";
        if (playing) {
            ++acted;
            continue;
        }
        // Counted over more than the GO's wait, so this is at most what it slept through.
        const std::int64_t asleepNs =
            fate.sinceArrivalNs - (after.ranNs - before.ranNs) - (after.waitedNs - before.waitedNs);
        ASSERT_LE(asleepNs, deadlineNs) << "a GO was " << fate.what << " after " << fate.sinceArrivalNs / 1000000
                                        << " ms, of which the window thread slept " << asleepNs / 1000000
                                        << " ms; GOs that acted before it: " << acted;
    }
    ASSERT_GT(acted, 0) << "no GO acted";
    if (playing)
        EXPECT_TRUE(waitUntil([&] { return status("playing") == QStringLiteral("1"); })) << app->endReport();
    EXPECT_TRUE(app->running()) << app->endReport();
}

} // namespace
} // namespace brevant::e2e
