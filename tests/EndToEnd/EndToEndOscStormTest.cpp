// The built program on a private desktop with no audio server (it plays on its silent device),
// driven over OSC by a sender that floods it with valid commands. Judged by the status it sends
// to liblo's oscdump and by its OSC diagnostics log.

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <optional>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "EndToEnd/BrevantApp.h"
#include "EndToEnd/Desktop.h"
#include "EndToEnd/HeardSignal.h"
#include "EndToEnd/OscFeedback.h"
#include "EndToEnd/OscSender.h"
#include "Support/ThreadStates.h"

namespace brevant::e2e {
namespace {

namespace fs = std::filesystem;

class EndToEndOscStormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(desktop.error().isEmpty()) << desktop.error().toStdString();
        home.writeSettings(oscSettings(oscPort, feedback));
    }

    fs::path path(const std::string& name) const { return fs::path(folder.path().toStdString()) / name; }

    // A show of cues "Cue 1" ... of `seconds` each, opened as the program starts.
    std::unique_ptr<BrevantApp> startWithCues(int count, double seconds)
    {
        nlohmann::json tracks = nlohmann::json::array();
        for (int i = 1; i <= count; ++i) {
            const Signal signal = makeSignal(path("cue" + std::to_string(i) + ".wav"), seconds);
            tracks.push_back({{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()},
                              {"name", "Cue " + std::to_string(i)},
                              {"url", "file://" + signal.file.string()}});
        }
        const fs::path show = path("storm.bv");
        std::ofstream(show) << nlohmann::json{{"name", "Storm"}, {"tracks", tracks}}.dump();
        const std::string server = "brevant-e2e-none-" + std::to_string(::getpid());
        return std::make_unique<BrevantApp>(home.environment(desktop, server),
                                            QStringList{QString::fromStdString(show.string())}, path("terminal.txt"));
    }

    QString status(const char* name)
    {
        const auto message = feedback.latest(QStringLiteral("/brevant/status/") + QLatin1String(name));
        return message ? message->arguments.join(QLatin1Char(' ')) : QString();
    }

    std::string received()
    {
        std::string all;
        for (const auto& message : feedback.received())
            all += message.address.toStdString() + " " + message.arguments.join(QLatin1Char(' ')).toStdString() + "\n";
        return all.size() > 4000 ? all.substr(all.size() - 4000) : all;
    }

    std::string diagnostics() const { return home.oscLog(); }

    QTemporaryDir folder;
    Desktop desktop;
    Home home{path("home")};
    OscFeedback feedback;
    int oscPort = freeUdpPort();
};

// Selects sent without a pause, with a mode switch among them: the switch shows in the status
// while the flood still comes, rather than once it has ended, and the selects that the next one
// replaced were dropped and written to the log.
TEST_F(EndToEndOscStormTest, ACommandAmongAFloodOfCommandsShowsWhileTheFloodGoesOn)
{
    const auto app = startWithCues(3, 1.0);
    ASSERT_TRUE(waitUntil([&] { return status("trackCount") == QStringLiteral("3"); })) << received();
    ASSERT_TRUE(waitUntil([&] { return status("mode") == QStringLiteral("\"edit\""); })) << received();

    std::atomic<bool> seen{false};
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        const OscSender sender(oscPort);
        const auto first = oscDatagram("/brevant/track/select", {oscInt(1)});
        const auto second = oscDatagram("/brevant/track/select", {oscInt(2)});
        const auto probe = oscDatagram("/brevant/mode", {oscString("show")});
        // The bound ends a flood the program never answers; long enough for any machine.
        constexpr int most = 3000000;
        // At about 40,000 a second, far beyond what a desk sends: a sender that took a whole core
        // of a two-core machine would starve the program, which then rightly lets every command
        // go as late.
        for (int i = 0; i < most && !seen; ++i) {
            sender.send(i >= 20000 && i % 1000 == 0 ? probe : (i % 2 ? second : first));
            if (i % 40 == 39)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        flooding = false;
    });
    bool shownDuringTheFlood = false;
    waitUntil([&] {
        if (status("mode") != QStringLiteral("\"show\""))
            return !flooding;
        shownDuringTheFlood = flooding;
        seen = true;
        return true;
    });
    seen = true;
    flood.join();
    EXPECT_TRUE(shownDuringTheFlood) << "the mode switch waited for the flood to end\n" << received();
    EXPECT_EQ(status("mode"), QStringLiteral("\"show\"")) << received();

    // Once the flood is over, a select acts. One that arrives behind the flood's queue may wait
    // too long and be dropped: it is sent again until one acts.
    const OscSender sender(oscPort);
    const auto third = oscDatagram("/brevant/track/select", {oscInt(3)});
    EXPECT_TRUE(waitUntil([&] {
        sender.send(third);
        return status("track") == QStringLiteral("3 \"Cue 3\"");
    })) << received();
    EXPECT_TRUE(app->running()) << app->endReport();
}

// Selects that reached a frozen program (as a stalled machine holds them) are read together once
// it runs again: each was replaced by the next or waited too long, so none acts but perhaps the
// last before the stop; the drops are counted in the log. The stop acts.
TEST_F(EndToEndOscStormTest, CommandsHeldUpTogetherAreDroppedAndToldButAStopAlwaysActs)
{
    const auto app = startWithCues(3, 30.0);
    ASSERT_TRUE(waitUntil([&] { return status("trackCount") == QStringLiteral("3"); })) << received();
    const OscSender sender(oscPort);
    // A GO whose turn a starved machine gives it only after 100 ms is let go as late: sent again
    // until one acts.
    ASSERT_TRUE(waitUntil([&] {
        if (status("playing") == QStringLiteral("1"))
            return true;
        sender.send(oscDatagram("/brevant/track/go", {oscInt(3)}));
        return false;
    })) << received();

    constexpr int selects = 60;
    const auto pid = static_cast<pid_t>(app->processId());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    // A thread stops when it is next scheduled: on a busy machine the reading thread could still
    // take the first select on its own.
    ASSERT_TRUE(waitUntil([&] { return test::everyThreadStopped(pid); }));
    for (int i = 0; i < selects; ++i)
        sender.send(oscDatagram("/brevant/track/select", {oscInt(i % 2 + 1)}));
    sender.send(oscDatagram("/brevant/stop", {oscInt(1)}));
    ASSERT_EQ(::kill(pid, SIGCONT), 0);

    EXPECT_TRUE(waitUntil([&] { return status("playing") == QStringLiteral("0"); })) << "the stop acted\n"
                                                                                     << received();
    EXPECT_TRUE(waitUntil([&] { return home.commandsDropped() >= selects - 1; })) << diagnostics();
    EXPECT_TRUE(app->running()) << app->endReport();
}

// A cue of three seconds played to its end: the time message goes out about four times a
// second of the cue's own time, counted over the elapsed times it carried.
TEST_F(EndToEndOscStormTest, TheTimeGoesOutAboutFourTimesASecondWhilePlaying)
{
    const auto app = startWithCues(1, 3.0);
    ASSERT_TRUE(waitUntil([&] { return status("trackCount") == QStringLiteral("1"); })) << received();
    const std::size_t before = feedback.received().size();
    // A GO whose turn a starved machine gives it only after 100 ms is dropped and told in the log:
    // sent again then, never while one may still act, as a second GO would start the cue afresh.
    const OscSender sender(oscPort);
    const auto go = oscDatagram("/brevant/track/go", {oscInt(1)});
    int told = home.commandsDropped();
    sender.send(go);
    ASSERT_TRUE(waitUntil([&] {
        if (status("playing") == QStringLiteral("1"))
            return true;
        if (const int now = home.commandsDropped(); now > told) {
            told = now;
            sender.send(go);
        }
        return false;
    })) << received();
    ASSERT_TRUE(waitUntil([&] { return status("playing") == QStringLiteral("0"); })) << received();

    int times = 0;
    bool playing = false;
    double firstElapsed = -1;
    double mostElapsed = 0;
    const auto& all = feedback.received();
    for (std::size_t i = before; i < all.size(); ++i) {
        const auto& message = all[i];
        if (message.address == QStringLiteral("/brevant/status/playing"))
            playing = message.arguments.value(0) == QStringLiteral("1");
        if (!playing || message.address != QStringLiteral("/brevant/status/time"))
            continue;
        ++times;
        if (firstElapsed < 0)
            firstElapsed = message.number(0);
        mostElapsed = std::max(mostElapsed, message.number(0));
    }
    // The stop sends the cleared time too.
    const double span = mostElapsed - firstElapsed;
    EXPECT_GE(span, 2.0) << "the time followed the cue\n" << received();
    // One at the start, then one per quarter second, and one for a tick cut short; a tick the
    // busy machine ran late brings the next one closer, so allow a fifth more (a rate of ten a
    // second gives more than twice this).
    EXPECT_LE(times, static_cast<int>(span * 5) + 3) << received();
    EXPECT_GE(times, static_cast<int>(span * 2)) << received();
    EXPECT_TRUE(app->running()) << app->endReport();
}

} // namespace
} // namespace brevant::e2e
