/*
 * Checks on a private X server that the stage display opens on the screen the main window is not
 * on. The parent test starts the server, then runs its own executable again as a child with a
 * filter that picks one disabled test. The child puts the main window on the second screen, opens
 * the display and compares the position xwininfo reports with the centre of the first screen. An
 * environment variable ties the two together: without it the child test skips itself. The parent
 * judges the child by its exit code and its printed output.
 */
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "StageViewRig.h"
#include "Views/Screenshots.h"
#include "Views/MainWindow.h"
#include "Views/StageDisplay/StageDisplayWindow.h"

namespace brevant {
namespace {

const char* const childVariable = "BREVANT_STAGE_SCREENS_CHILD";

// A private X server with two screens (1600 × 1000, then 1280 × 800); stopped with the object.
// Qt's X platform lists the screens of one X display one by one, and shows a Xinerama pair as one.
class TwoScreenXvfb {
public:
    // Blocks until the server has written its display number or its end of the pipe closes. On
    // failure the display string stays empty, which the caller has to check.
    TwoScreenXvfb()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 3);
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, STDOUT_FILENO);
                dup2(null, STDERR_FILENO);
            }
            // With -displayfd the server picks a free display number itself and writes it, ended
            // by a newline, to descriptor 3 once it is ready.
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24", "-screen", "1", "1280x800x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            // Reached only when exec fails. _exit skips the exit handlers and buffers copied from
            // the test process; the parent then reads end of file and no number.
            _exit(127);
        }
        // The parent must drop its own write end, or read would never report end of file after a
        // server that died early.
        close(fds[1]);
        std::string number;
        char c = 0;
        ssize_t n = 0;
        // One byte at a time up to the newline: "9", "9", newline gives ":99". An interrupted read
        // is retried, and a failed fork (-1) skips the loop.
        while (pid_ > 0 && ((n = read(fds[0], &c, 1)) == 1 || (n < 0 && errno == EINTR))) {
            if (n == 1 && c == '\n')
                break;
            if (n == 1)
                number.push_back(c);
        }
        close(fds[0]);
        if (!number.empty())
            display_ = QStringLiteral(":") + QString::fromStdString(number);
    }
    ~TwoScreenXvfb()
    {
        // Without a child there is nothing to stop, and kill with -1 would signal every process
        // the user may signal.
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        int status = 0;
        // Reaps the server so that no zombie is left; a signal during the wait only repeats it.
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    }
    const QString& display() const { return display_; }

private:
    int pid_ = -1;
    QString display_;
};

// The window's upper-left corner on the X server, as xwininfo reports it.
std::optional<QPoint> xwininfoOrigin(const QString& title)
{
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-name"), title});
    // No value when the tool fails to start, hangs for 30 s or exits with an error, as it does
    // while no window has that title.
    if (!info.waitForFinished(30000) || info.exitCode() != 0)
        return std::nullopt;
    const QString out = QString::fromLocal8Bit(info.readAllStandardOutput());
    const auto x = QRegularExpression(QStringLiteral("Absolute upper-left X:\\s+(-?\\d+)")).match(out);
    const auto y = QRegularExpression(QStringLiteral("Absolute upper-left Y:\\s+(-?\\d+)")).match(out);
    if (!x.hasMatch() || !y.hasMatch())
        return std::nullopt;
    return QPoint(x.captured(1).toInt(), y.captured(1).toInt());
}

// Runs on the two-screen server: the main window on the second screen, the display opened.
TEST(StageDisplayScreensChild, DISABLED_OpenBesideTheMainWindow)
{
    if (qEnvironmentVariableIsEmpty(childVariable))
        GTEST_SKIP() << "runs only inside StageDisplayScreens.OpensOnTheOtherScreen";
    // QApplication keeps references to argc and argv, so both must live as long as app does.
    int argc = 1;
    char name[] = "test_views";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    const auto screens = QGuiApplication::screens();
    // A skipped test still exits with 0, so the parent searches the output for this message and
    // fails on it.
    if (screens.size() < 2)
        GTEST_SKIP() << "one screen only";
    MainWindow main;
    main.resize(400, 300);
    main.setScreen(screens[1]);
    main.move(screens[1]->availableGeometry().topLeft() + QPoint(50, 50));
    main.show();
    // The screen change may need several rounds of X events; 20 rounds bound the wait.
    for (int i = 0; i < 20 && main.screen() != screens[1]; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(main.screen(), screens[1]);
    {
        // The inner scope ends the rig before the main window and the application go.
        testing::StageViewRig rig;
        QWidget* window =
            StageDisplayWindowController::open(rig.state(), rig.engine(), rig.timecode, rig.stage, rig.clock());
        QCoreApplication::processEvents();
        const QRect area = screens[0]->availableGeometry();
        // The display opens 900 × 560. On an available area of 1600 × 1000 at the origin that
        // gives (350, 220).
        const QPoint expected(area.x() + (area.width() - 900) / 2, area.y() + (area.height() - 560) / 2);
        std::optional<QPoint> origin;
        // Window moves reach the server asynchronously, so the position is asked for again until
        // it fits. An empty origin also counts as unequal.
        for (int i = 0; i < 20 && origin != expected; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            origin = xwininfoOrigin(QStringLiteral("Stage Display"));
        }
        ASSERT_TRUE(origin);
        EXPECT_EQ(*origin, expected);
        // The window goes before the rig, because its clock reads the rig.
        delete window;
    }
}

class StageDisplayScreens : public KitTest {};

TEST_F(StageDisplayScreens, OpensOnTheOtherScreen)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty())
        GTEST_SKIP() << "Xvfb or xwininfo is not installed (scripts/install-deps)";
    // Declared before the child process, so it is destroyed after it and the child never loses its
    // server midway.
    const TwoScreenXvfb server;
    ASSERT_FALSE(server.display().isEmpty());
    QProcess child;
    QProcessEnvironment environment = screenshots::childEnvironment(server.display());
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    // The X platform's D-Bus client keeps a buffer it never frees; nothing of ours is behind it.
    QTemporaryDir scratch;
    const QString suppressions = scratch.filePath(QStringLiteral("lsan.supp"));
    QFile file(suppressions);
    if (file.open(QIODevice::WriteOnly))
        file.write("leak:libdbus-1.so\n");
    // Closing flushes the line to disk before the child's leak checker reads the file.
    file.close();
    const QString lsan = environment.value(QStringLiteral("LSAN_OPTIONS"));
    // Options are separated by colons; those already set are kept in front of the added one.
    environment.insert(QStringLiteral("LSAN_OPTIONS"),
                       (lsan.isEmpty() ? QString() : lsan + u':') + QStringLiteral("suppressions=") + suppressions);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The DISABLED_ prefix keeps the child test out of normal runs, so the second flag is needed
    // besides the filter.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=StageDisplayScreensChild.DISABLED_OpenBesideTheMainWindow"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForFinished(120000)); // only a guard against a hung child
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_FALSE(output.contains(QStringLiteral("one screen only"))) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Exit code 0 alone would also fit a filter that matched nothing; this line requires one test
    // that really ran and passed.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

} // namespace
} // namespace brevant
