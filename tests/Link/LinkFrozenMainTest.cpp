// A main in a process of its own, frozen with SIGSTOP and thawed with SIGCONT, followed by a
// backup whose time moves only when the test advances it.
#include <gtest/gtest.h>

#include <QProcess>
#include <csignal>

#include "Link/LinkTestSupport.h"

namespace brevant {
namespace {

using namespace linktest;
using Kind = LinkController::Status::Kind;

// Runs the main as a child process. Members are destroyed in reverse order, so `process` goes
// before `folder` and the child has ended by the time its folder is removed.
struct ChildMain {
    explicit ChildMain(const std::string& pin)
    {
        process.setProgram(BREVANT_LINK_MAIN_CHILD);
        process.setArguments(
            {QString::fromStdString(folder.path().string()), QString::number(port), QString::fromStdString(pin)});
        // The child's stderr goes straight to the test's own, which leaves only its stdout to be
        // parsed by listening().
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
    }
    ~ChildMain()
    {
        // processId() is 0 once the child has ended, and kill(0, …) would signal the test's own
        // process group, hence the check. A test that stops early can leave the child frozen, so
        // it is thawed before it is killed.
        if (process.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(process.processId()), SIGCONT);
            process.kill();
            process.waitForFinished(10000);
        }
    }
    // Reads the child's announcement; false when it ended without listening.
    bool listening()
    {
        // The line may arrive in pieces, so reading goes on until a newline. The 30 s limit holds
        // for each wait, not for the whole loop.
        QByteArray out;
        while (!out.contains('\n')) {
            if (!process.waitForReadyRead(30000))
                return false;
            out += process.readAllStandardOutput();
        }
        return out.startsWith("listening ");
    }
    // Call it only while the child runs, since it takes the process id without checking the state.
    void signal(int number) { ::kill(static_cast<pid_t>(process.processId()), number); }

    testing::AppTempFolder folder;
    std::uint16_t port = freePort();
    QProcess process;
};

TEST(LinkFrozenMain, ABackupPlaysOnWhenTheMainFreezesAndStandsReadyWhenItThaws)
{
    ChildMain main("4821");
    ASSERT_TRUE(main.listening());

    auto network = std::make_shared<FakeDiscoveryNetwork>();
    Side backup(network, "Booth");
    testing::Media media;
    Show show;
    show.tracks.push_back(testing::cueWith({media.constant("bed.wav", 30)}, 30));
    backup.state->setShow(show);
    backup.engine.engine->load(backup.state->show().tracks.front());
    backup.engine.play();
    ASSERT_TRUE(backup.engine.engine->isPlaying());

    std::vector<LinkTriggerHold::Trigger> late;
    // Each call replaces `late`, so the size checked further down is that of the last call. The
    // handler returns the full count of what it was handed.
    backup.link->onLateTriggers = [&](const std::vector<LinkTriggerHold::Trigger>& triggers) {
        late = triggers;
        return static_cast<int>(triggers.size());
    };
    // The fake network exists only in this process, so the backup is given the child's address
    // directly.
    backup.link->setMainAddress("127.0.0.1:" + std::to_string(main.port));
    backup.link->setMainPIN("4821");
    backup.link->setRole(LinkController::Role::backup);
    backup.link->start(backup.engine.engine.get(), backup.state.get());
    const std::vector<testing::ManualTimers*> timers{backup.timers.get()};
    ASSERT_TRUE(pump([&] { return backup.link->status().kind == Kind::following; }, timers))
        << backup.link->status().label();
    ASSERT_TRUE(pump([&] { return backup.link->mainReportsTriggers(); }, timers));

    // A trigger the main had not reported when it froze.
    MidiTrigger trigger;
    // False means that the backup holds the trigger back. The same id has to come out through
    // onLateTriggers once the main is lost.
    EXPECT_FALSE(backup.link->passes(LinkTriggerHold::Trigger{trigger}));
    // A stopped process keeps its sockets open, so the backup sees silence and not a closed
    // connection.
    main.signal(SIGSTOP);
    settle(timers);

    // The two steps stand on either side of the limit: 1.15 s is still short of 1.2 s, and 0.35 s
    // more makes 1.5 s.
    backup.timers->advance(1.15);
    settle(timers);
    EXPECT_EQ(backup.link->status().kind, Kind::following) << "lost before 1.2 s of silence";
    backup.timers->advance(0.35);
    ASSERT_TRUE(pump([&] { return backup.link->status().kind == Kind::mainLost; }, timers));
    EXPECT_EQ(backup.link->status().label(), "Stage lost — playing on its own");
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].id(), trigger.id);
    EXPECT_FALSE(backup.engine.engine->isFollowingLink());
    EXPECT_TRUE(backup.engine.engine->isPlaying());

    // Thawed: the backup, still playing on its own, reconnects and waits for its operator.
    main.signal(SIGCONT);
    backup.timers->advance(LinkController::reconnectDelay + 0.05);
    ASSERT_TRUE(pump([&] { return backup.link->status().kind == Kind::ready; }, timers))
        << backup.link->status().label();
    EXPECT_EQ(backup.link->status().label(), "Stage is back — not following");
    EXPECT_FALSE(backup.engine.engine->isFollowingLink());
    // Reaching `ready` does not make the engine follow. This call does, and at once: no pump is
    // needed before the checks.
    backup.link->followMainAgain();
    EXPECT_EQ(backup.link->status().label(), "Following Stage");
    EXPECT_TRUE(backup.engine.engine->isFollowingLink());
}

} // namespace
} // namespace brevant
