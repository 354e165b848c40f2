/*
 * Runs Python clients and a real Chromium against a live Rig and compares what each script prints
 * with an expected transcript. Each test goes through runPeers, which keeps the server working
 * while the script runs and hands the script's questions to the test's callback; the callback
 * changes or waits on server state and replies. Handlers records the controller's signals in
 * order, and expectedRows turns the server's state into the text the page must show. The Rig has
 * to exist before the script starts, because its port or sign-in address is passed as an argument.
 * Tests skip when the interpreter, a module or the browser is missing.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "WebRemote/WebRemoteTestSupport.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {
namespace {

using namespace webremotetest;

// One fixed path serves both the module probe and the script runs, so a probe that passes speaks
// for the same interpreter that later runs the script.
const QString python = QStringLiteral("/usr/bin/python3");

// Whether the system interpreter can import every module the script needs.
bool hasModules(const QStringList& modules)
{
    // Without the file the answer is a plain no, which the callers turn into a skip instead of a
    // failure.
    if (!QFile::exists(python))
        return false;
    QProcess probe;
    // The names are joined into one statement, so {"a", "b"} gives "import a, b" and a single
    // missing module makes the whole probe exit with an error.
    probe.start(python, {"-c", "import " + modules.join(", ")});
    // All three checks are needed: the wait fails on a timeout, exitStatus rules out an
    // interpreter that crashed, and only then does exit code 0 mean that the imports worked.
    return probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// What one script run leaves behind. Tests print errors next to a failed comparison, since a
// Python traceback lands there and not in output.
struct ScriptRun {
    std::string output; // the lines that are not questions
    std::string errors;
    // -1 also stands for a script that crashed or was killed, so a test expecting 0 fails in those
    // cases too.
    int exitCode = -1;
};

// Runs a peer script while the rig keeps serving. A line "? question" is answered with one line
// from `answer`; every other line is collected. "? freeze" stops serving (nothing is read or
// answered on any socket) until the script prints "thaw".
ScriptRun runPeers(Rig& rig, const QString& script, const QStringList& arguments,
                   const std::function<std::string(const std::string&)>& answer = {})
{
    ScriptRun run;
    QProcess process;
    process.setWorkingDirectory(QStringLiteral(BREVANT_WEBREMOTE_PEERS));
    // Nothing is written into the source tree.
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PYTHONDONTWRITEBYTECODE", "1");
    process.setProcessEnvironment(environment);
    process.start(python, QStringList{QStringLiteral(BREVANT_WEBREMOTE_PEERS "/") + script} + arguments);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns a
    // ScriptRun. If the start fails the loop below finds the process not running and is passed
    // over.
    EXPECT_TRUE(process.waitForStarted(60000));
    // Only ends a run that is failing anyway; the browser is slow under the sanitizers.
    const QDeadlineTimer deadline(600000);
    // The script waits for the server and the server is served from this loop, so blocking on the
    // process here would leave both waiting for each other. Each turn gives the sockets up to 20
    // ms of events and then reads whatever whole lines the script has printed.
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents alone does not deliver deferred deletions posted outside a running event
        // loop, so objects released with deleteLater would pile up for the whole run without this
        // call.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        rig.timers->runPosted();
        while (process.canReadLine()) {
            const std::string line = process.readLine().toStdString();
            // Compared with its newline and before the general question case, so the callback is
            // never asked about a freeze.
            if (line == "? freeze\n") {
                process.write("frozen\n");
                // No events are processed in this loop; waitForReadyRead attends to the process
                // alone, and also pushes out the "frozen" reply written just before. It waits in
                // slices of one second so that the deadline and a script that has ended are
                // noticed.
                for (;;) {
                    while (!process.canReadLine() && !deadline.hasExpired() && process.state() != QProcess::NotRunning)
                        process.waitForReadyRead(1000);
                    const std::string said = process.readLine().toStdString();
                    // An empty read means that the script ended or the deadline passed without a
                    // "thaw"; leaving here lets the outer loop finish the run.
                    if (said.empty() || said == "thaw\n")
                        break;
                    // Questions are not answered during a freeze: a "? " line printed now is
                    // collected like any other.
                    run.output += said;
                }
            } else if (line.rfind("? ", 0) == 0 && answer) {
                // Two characters go at the front and the newline at the end: "? calls 2\n" has 10
                // characters, so substr(2, 7) gives "calls 2". The reply must itself be a single
                // line, as the newline added here ends it. With no callback the question falls
                // through to the output instead.
                const std::string reply = answer(line.substr(2, line.size() - 3)) + "\n";
                process.write(reply.data(), static_cast<qint64>(reply.size()));
            } else {
                run.output += line;
            }
        }
    }
    // Only a run past the deadline is still alive here. Waiting after the kill settles the exit
    // status, which then reads as a crash and gives -1.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    // Picks up what arrived after the last pass of the loop, including a final line without a
    // newline, which canReadLine would never report.
    run.output += process.readAllStandardOutput().toStdString();
    run.errors = process.readAllStandardError().toStdString();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

// Collects four signals of the controller in one list, so a test sees the order between different
// kinds of command as well. The connections capture this object's address, so it has to stay where
// it was built: a copy would not receive later calls.
struct Handlers {
    explicit Handlers(WebRemoteController& remote)
    {
        QObject::connect(&remote, &WebRemoteController::actionFired,
                         [this](ShowAction a) { calls.push_back(std::string(enumName(a))); });
        // Index commands carry their number in the text, so a request for index 2 is recorded as
        // "cue 2" and can't be confused with "select 2" or "section 2".
        QObject::connect(&remote, &WebRemoteController::goIndexRequested,
                         [this](std::int64_t i) { calls.push_back("cue " + std::to_string(i)); });
        QObject::connect(&remote, &WebRemoteController::selectIndexRequested,
                         [this](std::int64_t i) { calls.push_back("select " + std::to_string(i)); });
        QObject::connect(&remote, &WebRemoteController::sectionJumpRequested,
                         [this](std::int64_t i) { calls.push_back("section " + std::to_string(i)); });
    }
    // Gives the calls on one line, as a reply to a script must be: {"go", "next"} becomes
    // "go,next", and no calls give an empty string.
    std::string joined() const
    {
        std::string out;
        for (const auto& c : calls)
            out += (out.empty() ? "" : ",") + c;
        return out;
    }
    std::vector<std::string> calls;
};

// Independent clients written in Python: raw sockets from the protocol text, and python3-websockets.
class WebRemotePython : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running, so the tests of this fixture need
    // no check of their own.
    void SetUp() override
    {
        if (!hasModules({"websockets"}))
            GTEST_SKIP()
                << "needs /usr/bin/python3 with python3-websockets (Debian packages python3, python3-websockets)";
    }
};

TEST_F(WebRemotePython, SignInTableThroughWebsockets)
{
    Rig rig;
    const auto run = runPeers(rig, "signin.py", {QString::number(rig.port()), "0427"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    // Five answers of "Wrong PIN." come before the first lockout text, which matches the limit of
    // five wrong PINs for one address. The last line shows that a connection already signed in
    // still gets its pings answered during the lock.
    EXPECT_EQ(run.output, "right ok\n"
                          "proto 1\n"
                          "then state pos\n"
                          "wrong Wrong PIN.\n"
                          "number Wrong PIN.\n"
                          "wrong3 Wrong PIN.\n"
                          "wrong4 Wrong PIN.\n"
                          "wrong5 Wrong PIN.\n"
                          "locked Too many wrong PINs — wait a minute.\n"
                          "fresh Too many wrong PINs — wait a minute.\n"
                          "signed-in ping answered\n")
        << run.errors;
}

TEST_F(WebRemotePython, FramingOnRawSockets)
{
    Rig rig;
    Handlers handlers(*rig.remote);
    const auto run = runPeers(rig, "frames.py", {QString::number(rig.port()), "0427"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    // The close codes are those of the WebSocket protocol: 1009 for a message too big, 1002 for a
    // protocol error, 1007 for text that is not valid UTF-8. The size limit is tested on both
    // sides, with 4 KiB kept and one byte more closed. A ping of 126 fails because control frames
    // may carry at most 125 bytes.
    EXPECT_EQ(run.output, "HTTP/1.1 101 Switching Protocols\n"
                          "auth in upgrade packet True\n"
                          "pongs before sign-in 0\n"
                          "pongs after sign-in 0\n"
                          "pong ['late']\n"
                          "close answer (8, b'')\n"
                          "closed after close True\n"
                          "4 KiB kept \n"
                          "4 KiB + 1 closed 1009 and ended\n"
                          "head of 1 MiB closed 1009 and ended\n"
                          "opcode 3 closed 1002 and ended\n"
                          "unmasked closed 1002 and ended\n"
                          "reserved bit closed 1002 and ended\n"
                          "ping of 126 closed 1002 and ended\n"
                          "fragmented ping closed 1002 and ended\n"
                          "bad UTF-8 closed 1007 and ended\n")
        << run.errors;
    // The command before the sign-in never reached the show; the fragmented one did, whole.
    EXPECT_EQ(handlers.calls, (std::vector<std::string>{"cue 2", "cue 3"}));
}

TEST_F(WebRemotePython, SlowHeadsAndNonReaders)
{
    Rig rig;
    const auto run = runPeers(rig, "limits.py", {QString::number(rig.port()), "0427"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "browser after 16 slow heads True\n"
                          "oldest slow head closed True\n"
                          "newest slow head HTTP/1.1 200 OK\n"
                          "non-reader dropped\n")
        << run.errors;
    // The script may end before the server has handled the last disconnects, so the count is
    // awaited and not read once.
    EXPECT_TRUE(rig.wait([&] { return rig.remote->clientCount() == 0; }));
}

TEST(WebRemoteChromium, PhoneSignsInFromTheQrAddressAndRunsTheShow)
{
    if (!hasModules({"selenium"}) || !QFile::exists("/usr/bin/chromium") || !QFile::exists("/usr/bin/chromedriver"))
        GTEST_SKIP() << "needs /usr/bin/python3 with python3-selenium, chromium and chromium-driver";
    Rig rig;
    // The first name holds markup on purpose: the transcript must show it letter for letter and
    // count 0 markup elements, which proves that the page inserts names as text.
    rig.state->setShow(testing::showWithCues({"<b id=\"inj\">Bold</b> & co", "Plain"}));
    Handlers handlers(*rig.remote);
    // Anything the page loads from elsewhere would land here.
    QTcpServer trap;
    // Port 0 lets the system pick a free one; the script is told which through serverPort below.
    ASSERT_TRUE(trap.listen(QHostAddress::LocalHost, 0));
    int outside = 0;
    // Connections are counted as events are processed, so the count grows while runPeers is
    // looping. Each one is closed at once, as the attempt alone is what matters.
    QObject::connect(&trap, &QTcpServer::newConnection, [&] {
        while (trap.hasPendingConnections()) {
            ++outside;
            trap.nextPendingConnection()->close();
        }
    });

    RemoteAddress loopback;
    loopback.host = "127.0.0.1";
    const std::string signIn = rig.remote->signInText(loopback);
    // The PIN stands after the "#", a part of the address that browsers do not send to the server.
    // The transcript later expects the address without it and the PIN stored by the page.
    ASSERT_EQ(signIn, "http://127.0.0.1:" + std::to_string(rig.port()) + "/#pin=0427");
    // A question is a verb with an optional number: "calls 2" gives verb "calls" and count 2,
    // while "stop" has no space and gives count 0.
    const auto answer = [&](const std::string& question) -> std::string {
        const auto space = question.find(' ');
        const std::string verb = question.substr(0, space);
        const auto count = space == std::string::npos ? 0 : std::stoul(question.substr(space + 1));
        if (verb == "calls") {
            // The result of the wait is ignored: on a timeout the list goes back as it is, and the
            // difference shows up in the transcript.
            rig.wait([&] { return handlers.calls.size() >= count; });
            return handlers.joined();
        }
        if (verb == "clients") {
            // Waits for exactly this number, unlike "calls", because clients can also leave and
            // the count can fall.
            rig.wait([&] { return static_cast<std::size_t>(rig.remote->clientCount()) == count; });
            return std::to_string(rig.remote->clientCount());
        }
        if (verb == "stop")
            rig.remote->setEnabled(false);
        else if (verb == "start")
            rig.remote->setEnabled(true);
        else if (verb == "trap")
            return std::to_string(outside);
        // The verb goes back as a receipt, sent after setEnabled has returned, so the script does
        // not go on before the switch was made.
        return verb;
    };
    const auto run =
        runPeers(rig, "browser.py", {QString::fromStdString(signIn), QString::number(trap.serverPort())}, answer);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "signed in on\n"
                          "address http://127.0.0.1:"
                              + std::to_string(rig.port())
                              + "/\n"
                                "stored 0427\n"
                                "viewport 390x844\n"
                                "first cue <b id=\"inj\">Bold</b> & co\n"
                                "markup elements 0\n"
                                "row tints false: true:#00FF00\n"
                                "section tints default #0000FF\n"
                                "handlers go\n"
                                "armed Tap again to stop everything\n"
                                "handlers go,next\n"
                                "handlers go,next,panic\n"
                                "handlers go,next,panic,next\n"
                                "dot after stop grey\n"
                                "signed in again 1 block\n"
                                "outside requests 0\n")
        << run.errors;
}

// The rows a page should show for the server's state, as rows.py reads them: number, name,
// length, marks and tint, lines joined by a written "\n".
std::string expectedRows(Rig& rig)
{
    // Reads the state the server hands out and not the Show, so the comparison is between the page
    // and what it was given.
    const JsonValue state = JsonValue::parse(rig.remote->stateData()->toStdString());
    std::string out;
    for (const auto& cue : state["cues"]) {
        const auto n = cue["n"].get<std::int64_t>();
        std::vector<std::string> marks;
        // A cue that is both current and preselected is marked only "current". The skip and tint
        // marks are added on top, so a preselected cue that is skipped reads "pre+skip".
        if (n == state["current"])
            marks.push_back("current");
        else if (n == state["preselected"])
            marks.push_back("pre");
        if (cue["skip"] == true)
            marks.push_back("skip");
        if (cue.contains("color"))
            marks.push_back("tinted");
        std::string joined;
        for (const auto& m : marks)
            joined += (joined.empty() ? "" : "+") + m;
        // Rows are joined by a backslash and an n instead of a real line break, since runPeers
        // sends the whole text as one reply line. A cue without a colour leaves its last field
        // empty.
        out += (out.empty() ? "" : "\\n") + std::to_string(n) + "|" + cue["name"].get<std::string>() + "|"
               + cue["len"].get<std::string>() + "|" + joined + "|" + cue.value("color", "");
    }
    return out;
}

TEST(WebRemoteChromium, CueListFollowsChangesInPlace)
{
    if (!hasModules({"selenium"}) || !QFile::exists("/usr/bin/chromium") || !QFile::exists("/usr/bin/chromedriver"))
        GTEST_SKIP() << "needs /usr/bin/python3 with python3-selenium, chromium and chromium-driver";
    Rig rig;
    rig.state->setShow(testing::showWithCues({"One", "Two", "Three", "Four", "Five"}));
    rig.state->selection().setSelectedTrackID(rig.state->show().tracks[0].id);
    // Changes a copy and sets it as a whole new show, so the page has to find for itself which
    // rows stayed the same.
    const auto edit = [&](const std::function<void(Show&)>& change) {
        Show show = rig.state->show();
        change(show);
        rig.state->setShow(std::move(show));
    };
    // The change names are given to the script as arguments and come back here as questions. Their
    // order matters because the positions count from 0 in the list as it stands: "colour" skips
    // "Four" at 3 before "remove" takes out position 1 and moves the later cues up.
    const auto answer = [&](const std::string& change) -> std::string {
        if (change == "rename")
            edit([](Show& s) { s.tracks.update(1, [](Track& t) { t.name = "Second"; }); });
        else if (change == "select")
            rig.state->selection().setSelectedTrackID(rig.state->show().tracks[2].id);
        else if (change == "colour")
            edit([](Show& s) {
                s.tracks.update(0, [](Track& t) { t.colorHex = "#FF8800"; });
                s.tracks.update(3, [](Track& t) { t.skip = true; });
            });
        else if (change == "remove")
            edit([](Show& s) { s.tracks.erase(1); });
        else if (change == "add")
            edit([](Show& s) { s.tracks.push_back(testing::namedCue("Six")); });
        // Moves the rig's clock just past the debounce time, so that the change is due to go out
        // before the expected rows are returned.
        rig.timers->advance(WebRemoteController::debounceSeconds + 0.01);
        return expectedRows(rig);
    };
    RemoteAddress loopback;
    loopback.host = "127.0.0.1";
    const auto run = runPeers(
        rig, "rows.py",
        {QString::fromStdString(rig.remote->signInText(loopback)), "rename", "select", "colour", "remove", "add"},
        answer);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    // Every row that stays is the same element, only rewritten.
    EXPECT_EQ(run.output, "signed in True\n"
                          "current in view True\n"
                          "rename True kept 5\n"
                          "select True kept 5\n"
                          "colour True kept 5\n"
                          "remove True kept 4\n"
                          "add True kept 4\n")
        << run.errors;
}

// A long show's list is drawn a slice at a time: a change made while it is still being drawn
// (a far cue renamed and selected as soon as the page signs in) is shown with the rest, and the
// list scrolls to the selected cue once its row exists. Rows take their real heights only near the
// screen, so a row on the way may grow while the list glides to the next cue: the selected cue
// still ends whole on the screen.
TEST(WebRemoteChromium, LongListTakesAChangeWhileItIsDrawn)
{
    if (!hasModules({"selenium"}) || !QFile::exists("/usr/bin/chromium") || !QFile::exists("/usr/bin/chromedriver"))
        GTEST_SKIP() << "needs /usr/bin/python3 with python3-selenium, chromium and chromium-driver";
    Rig rig;
    std::vector<std::string> names;
    // Some names take two lines on the phone's narrow screen.
    for (int i = 1; i <= 3000; ++i)
        names.push_back("Cue " + std::to_string(i) + (i % 10 == 0 ? " of the second act, where the storm breaks" : ""));
    rig.state->setShow(testing::showWithCues(names));
    // Selection starts at the top of the list, so the jump to a cue near the end covers nearly its
    // whole length.
    rig.state->selection().setSelectedTrackID(rig.state->show().tracks[0].id);
    const auto answer = [&](const std::string& change) -> std::string {
        // Position 2919 is "Cue 2920", 20 rows below the cue selected in the other branch. As 2920
        // is a multiple of 10 it has a long name, and so does "Cue 2910" on the way.
        if (change == "jostled select") {
            rig.state->selection().setSelectedTrackID(rig.state->show().tracks[2919].id);
            rig.timers->advance(WebRemoteController::debounceSeconds + 0.01);
            return expectedRows(rig);
        }
        Show show = rig.state->show();
        // Any other question lands here. Position 2899 is the 2900th cue, whose long name gives
        // way to a short one.
        show.tracks.update(2899, [](Track& t) {
            t.name = "Finale";
            t.colorHex = "#3355FF";
        });
        // The id is taken before the show is moved away, and used only after setShow so that the
        // selection points into the new show.
        const Uuid far = show.tracks[2899].id;
        rig.state->setShow(std::move(show));
        rig.state->selection().setSelectedTrackID(far);
        // The clock moves only after both the edit and the selection, so they share one debounce
        // wait.
        rig.timers->advance(WebRemoteController::debounceSeconds + 0.01);
        return expectedRows(rig);
    };
    RemoteAddress loopback;
    loopback.host = "127.0.0.1";
    const auto run =
        runPeers(rig, "rows.py", {QString::fromStdString(rig.remote->signInText(loopback)), "jostled select"}, answer);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    // All 3000 rows are kept by the second selection: moving the selection must not rebuild the
    // list.
    EXPECT_EQ(run.output, "signed in True\ncurrent in view True\njostled select True kept 3000\ncurrent in view True\n")
        << run.errors;
}

TEST(WebRemoteChromium, PageNoticesAnOutageAndTellsARefusedName)
{
    if (!hasModules({"selenium"}) || !QFile::exists("/usr/bin/chromium") || !QFile::exists("/usr/bin/chromedriver"))
        GTEST_SKIP() << "needs /usr/bin/python3 with python3-selenium, chromium and chromium-driver";
    // The interface list and the name lookup are replaced by fixed answers, with done called at
    // once, so the name "stage-pc.lan" does not depend on the network of the machine running the
    // test.
    Rig rig(true, true, [](WebRemoteController::Options& o) {
        o.interfaces = [] { return std::vector<InterfaceAddress>{{"eth0", "192.168.1.20", true, true, false}}; };
        o.reverseLookup = [](const std::string&, std::function<void(std::vector<std::string>)> done) {
            done({"stage-pc.lan"});
        };
    });
    Handlers handlers(*rig.remote);
    // Only "calls 1" waits, until the first command has reached the controller; other questions
    // are echoed so that the script gets its reply line.
    const auto answer = [&](const std::string& question) -> std::string {
        if (question == "calls 1") {
            rig.wait([&] { return !handlers.calls.empty(); });
            return handlers.joined();
        }
        return question;
    };
    const auto run = runPeers(rig, "outage.py", {QString::number(rig.port())}, answer);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "signed in at its network name\n"
                          "lost 0.35 none\n"
                          "back 1\n"
                          "handlers go\n"
                          "refused This address can’t be used for the remote. Open one of the addresses shown in "
                          "Brevant’s Web Remote window.\n"
                          "pin field disabled True\n")
        << run.errors;
}

} // namespace
} // namespace brevant
