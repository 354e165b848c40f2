// The real program under a private X server and a private JACK server: first launch, opening
// from the command line, a second start, quitting by key, a start after a crash, the About
// window's cap on a short screen, and the desktop files.

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>

#include <nlohmann/json.hpp>

#include "Support/EndsWithTest.h"
#include "Support/JackServer.h"
#include "Support/SessionBus.h"
#include "Views/Shell/ShellTestSupport.h"
#include "Views/XvfbServer.h"

namespace brevant::testing {
namespace {

struct Desktop {
    explicit Desktop(const char* screen = "1600x1000x24") : x(screen) {}

    QProcessEnvironment environment(const std::filesystem::path& home) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("BREVANT_SNAPSHOT_DIR"); // a real, not an automated, run
        env.remove("BREVANT_OPEN_SHOW");
        env.insert("DISPLAY", x.display());
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("JACK_DEFAULT_SERVER", QString::fromStdString(jack.name()));
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            env.insert(name, QString::fromStdString((home / name).string()));
        const auto runtime = home / "runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
        testing_support::withoutBusLaunch(env);
        return env;
    }

    // Runs a helper program to its end; its standard output.
    static QString run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env)
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        if (!process.waitForFinished(30000))
            return {};
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    QString windows(const QProcessEnvironment& env) const
    {
        return run(QStringLiteral("xwininfo"), {"-root", "-tree"}, env);
    }

    // How many of the root's children are viewable (a menu counts once it is shown, not when made).
    int viewableWindows(const QProcessEnvironment& env) const
    {
        static const QRegularExpression child(QStringLiteral("^\\s+(0x[0-9a-f]+)\\s"),
                                              QRegularExpression::MultilineOption);
        int count = 0;
        auto children = child.globalMatch(run(QStringLiteral("xwininfo"), {"-root", "-children"}, env));
        while (children.hasNext()) {
            const QString info = run(QStringLiteral("xwininfo"), {"-id", children.next().captured(1)}, env);
            count += info.contains(QStringLiteral("Map State: IsViewable")) ? 1 : 0;
        }
        return count;
    }

    XvfbServer x;
    test::JackServer jack;
};

nlohmann::json settingsOf(const std::filesystem::path& home)
{
    std::ifstream in(home / "XDG_CONFIG_HOME" / "Brevant" / "settings.json");
    auto json = nlohmann::json::parse(in, nullptr, false);
    return json.is_discarded() ? nlohmann::json::object() : json;
}

std::string firstRecent(const std::filesystem::path& home)
{
    const auto settings = settingsOf(home);
    if (!settings.contains("recentShowURLs") || settings["recentShowURLs"].empty())
        return {};
    return settings["recentShowURLs"][0].get<std::string>();
}

// The main window's line of the tree: its title names the show before " — Brevant" (once its
// content is up), and mapped windows carry the application's class; Qt's own 1x1 helper window
// has none. xwininfo may write the dash as octal escapes.
bool isMainWindowLine(const QString& line)
{
    static const QRegularExpression main(
        QStringLiteral("\"(?:[^\"\\n]*(?:\u2014|\\\\342\\\\200\\\\224) )?Brevant\": \\(\"brevant\""));
    return main.match(line).hasMatch();
}

int mainWindowCount(const QString& tree)
{
    int count = 0;
    for (const auto& line : tree.split(QLatin1Char('\n')))
        count += isMainWindowLine(line) ? 1 : 0;
    return count;
}

class ShellJackProcessTest : public KitTest {};

struct App {
    App(const QProcessEnvironment& env, const QStringList& arguments = {})
    {
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        test::endWithTest(process);
        process.start(QStringLiteral(BREVANT_APP_BINARY), arguments);
    }
    ~App()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(30000);
        }
    }
    bool finished() { return process.state() == QProcess::NotRunning; }
    QProcess process;
};

// The main window's id, from the tree: Qt's helper window shares its title but has no class.
QString mainWindowId(const QProcessEnvironment& env)
{
    const QString tree = Desktop::run(QStringLiteral("xwininfo"), {"-root", "-tree"}, env);
    for (const auto& line : tree.split(QLatin1Char('\n'))) {
        if (!isMainWindowLine(line))
            continue;
        bool ok = false;
        const qulonglong id = line.trimmed().section(QLatin1Char(' '), 0, 0).toULongLong(&ok, 16);
        if (ok)
            return QString::number(id);
    }
    return {};
}

// Gives the main window the keyboard, as nothing else does without a window manager; its id once
// X reports that it holds it, empty when it never did. A window not mapped yet refuses the focus,
// and a key pressed then reaches no window at all: the focus is given again until it holds. (Not
// waited for by xdotool itself: a window the program opens meanwhile takes the focus, and xdotool
// would wait for ever.)
QString focusMainWindow(const QProcessEnvironment& env)
{
    QString id;
    if (!spinUntil([&] { return !(id = mainWindowId(env)).isEmpty(); }, 60000))
        return {};
    const bool focused = spinUntil(
        [&] {
            Desktop::run("xdotool", {"windowfocus", id}, env);
            return Desktop::run("xdotool", {"getwindowfocus"}, env).trimmed() == id;
        },
        60000);
    return focused ? id : QString();
}

// Ctrl+Q, pressed once, as a user does once the window shows that it has the keyboard.
void sendCtrlQ(const QProcessEnvironment& env)
{
    ASSERT_FALSE(focusMainWindow(env).isEmpty()) << "the main window takes the keyboard";
    Desktop::run("xdotool", {"key", "--clearmodifiers", "ctrl+q"}, env);
}

TEST_F(ShellJackProcessTest, LaunchOpenForwardQuitAndRecover)
{
    Desktop desktop;
    ASSERT_FALSE(desktop.x.display().isEmpty()) << desktop.x.error().toStdString();
    AppTempFolder folder;
    ShellRig writer;
    const auto a = writer.showFile("a", {"One"});
    const auto b = writer.showFile("b", {"Two"});

    // First launch: the welcome, remembered.
    const auto firstHome = folder.path() / "first";
    const auto firstEnv = desktop.environment(firstHome);
    {
        App app(firstEnv);
        ASSERT_TRUE(spinUntil(
            [&] { return app.finished() || desktop.windows(firstEnv).contains("\"Welcome to Brevant\""); }, 60000));
        ASSERT_FALSE(app.finished()) << "the program ended before its window showed";
        ASSERT_TRUE(spinUntil([&] { return settingsOf(firstHome).value("welcomeShown", false); }));
        sendCtrlQ(firstEnv);
        ASSERT_TRUE(spinUntil([&] { return app.finished(); }, 60000));
        EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.process.exitCode(), 0);
        const QString ports = Desktop::run("jack_lsp", {}, firstEnv);
        EXPECT_FALSE(ports.contains(QStringLiteral("Brevant"))) << ports.toStdString();
    }

    // A show on the command line: no welcome, first in the recent list; a second start hands
    // its file over and ends.
    const auto home = folder.path() / "second";
    const auto env = desktop.environment(home);
    {
        App app(env, {QString::fromStdString(a.string())});
        ASSERT_TRUE(spinUntil([&] { return firstRecent(home) == a.string(); }, 60000));
        ASSERT_TRUE(spinUntil([&] { return mainWindowCount(desktop.windows(env)) == 1; }));
        EXPECT_FALSE(desktop.windows(env).contains("Welcome to Brevant"));

        App second(env, {QStringLiteral("file://") + QString::fromStdString(b.string())});
        ASSERT_TRUE(spinUntil([&] { return second.finished(); }, 60000));
        EXPECT_EQ(second.process.exitCode(), 0);
        ASSERT_TRUE(spinUntil([&] { return firstRecent(home) == b.string(); }));
        EXPECT_EQ(mainWindowCount(desktop.windows(env)), 1) << "no second main window";
        EXPECT_FALSE(app.finished());

        // After a crash the next start runs by itself instead of handing over to nobody.
        app.process.kill();
        ASSERT_TRUE(spinUntil([&] { return app.finished(); }));
        App again(env);
        ASSERT_TRUE(spinUntil([&] { return mainWindowCount(desktop.windows(env)) == 1; }, 60000));
        // This home has not seen the welcome yet and no show is open: it opens, taking the
        // focus; the quit key goes once the launch has settled.
        ASSERT_TRUE(spinUntil([&] { return desktop.windows(env).contains("\"Welcome to Brevant\""); }, 60000));
        ASSERT_TRUE(spinUntil([&] { return settingsOf(home).value("welcomeShown", false); }));
        EXPECT_FALSE(again.finished());
        sendCtrlQ(env);
        ASSERT_TRUE(spinUntil([&] { return again.finished(); }, 60000));
        EXPECT_EQ(again.process.exitCode(), 0);
    }
}

// A server that answers nothing (frozen here; one still reaping a killed client answers only
// after seconds) holds up no window: the program looks for it in the background, moves its output
// there once it answers, and leaves no port behind when it quits.
TEST_F(ShellJackProcessTest, TheWindowDoesNotWaitForAServerThatDoesNotAnswer)
{
    Desktop desktop;
    ASSERT_FALSE(desktop.x.display().isEmpty()) << desktop.x.error().toStdString();
    AppTempFolder folder;
    const auto env = desktop.environment(folder.path());
    const auto ourPorts = [&] {
        return Desktop::run("jack_lsp", {}, env).count(QStringLiteral("brevant"), Qt::CaseInsensitive);
    };
    desktop.jack.freeze();
    App app(env);
    const bool shown =
        spinUntil([&] { return app.finished() || desktop.windows(env).contains("\"Welcome to Brevant\""); }, 60000);
    desktop.jack.thaw();
    ASSERT_TRUE(shown) << "the window waited for the frozen server";
    ASSERT_FALSE(app.finished()) << "the program ended before its window showed";
    ASSERT_TRUE(spinUntil([&] { return ourPorts() > 0; }, 60000)) << "the output never reached the server";
    sendCtrlQ(env);
    ASSERT_TRUE(spinUntil([&] { return app.finished(); }, 60000));
    EXPECT_EQ(app.process.exitCode(), 0);
    EXPECT_EQ(ourPorts(), 0);
}

TEST_F(ShellJackProcessTest, ACrashIsReportedAtTheNextLaunch)
{
#ifdef BREVANT_SANITIZED
    GTEST_SKIP() << "runs only in the optimised build: the sanitizer owns SIGSEGV in this one";
#endif
    Desktop desktop;
    ASSERT_FALSE(desktop.x.display().isEmpty()) << desktop.x.error().toStdString();
    AppTempFolder folder;
    const auto env = desktop.environment(folder.path());
    const auto reports = folder.path() / "XDG_DATA_HOME" / "Brevant" / "CrashReports";
    const auto anyFile = [&] {
        std::error_code error;
        return std::filesystem::exists(reports, error) && !std::filesystem::is_empty(reports, error);
    };
    {
        // An automated run captures nothing.
        auto automated = env;
        automated.insert("BREVANT_SNAPSHOT_DIR", QString::fromStdString((folder.path() / "snapshots").string()));
        App app(automated);
        ASSERT_TRUE(spinUntil([&] { return mainWindowCount(desktop.windows(env)) == 1; }, 60000));
        ::kill(static_cast<pid_t>(app.process.processId()), SIGSEGV);
        ASSERT_TRUE(spinUntil([&] { return app.finished(); }, 60000));
        EXPECT_FALSE(anyFile());
    }
    {
        App app(env);
        ASSERT_TRUE(spinUntil([&] { return mainWindowCount(desktop.windows(env)) == 1; }, 60000));
        ::kill(static_cast<pid_t>(app.process.processId()), SIGSEGV);
        ASSERT_TRUE(spinUntil([&] { return app.finished(); }, 60000));
        EXPECT_EQ(app.process.exitStatus(), QProcess::CrashExit) << "it still dies by its signal";
    }
    const auto report = [&]() -> std::filesystem::path {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(reports, error)) {
            const auto name = entry.path().filename().string();
            if (name.starts_with("Crash ") && name.ends_with(".txt"))
                return entry.path();
        }
        return {};
    };
    EXPECT_TRUE(report().empty()) << "filed at the next launch, not by the crashing process";

    App again(env);
    ASSERT_TRUE(spinUntil([&] { return !report().empty(); }, 60000));
    QFile file(QString::fromStdString(report().string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("SIGSEGV"));
    sendCtrlQ(env);
    ASSERT_TRUE(spinUntil([&] { return again.finished(); }, 60000))
        << "Ctrl+Q did not end it; X gives the keyboard to "
        << Desktop::run("xdotool", {"getwindowfocus"}, env).toStdString() << ", the windows:\n"
        << desktop.windows(env).toStdString();
    EXPECT_EQ(again.process.exitCode(), 0);
}

TEST_F(ShellJackProcessTest, CommandLineOptions)
{
    QProcess help;
    help.start(QStringLiteral(BREVANT_APP_BINARY), {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(30000));
    EXPECT_EQ(help.exitCode(), 0);
    EXPECT_TRUE(help.readAllStandardOutput().contains("Usage: brevant"));

    QProcess version;
    version.start(QStringLiteral(BREVANT_APP_BINARY), {QStringLiteral("--version")});
    ASSERT_TRUE(version.waitForFinished(30000));
    EXPECT_EQ(version.exitCode(), 0);
    EXPECT_TRUE(version.readAllStandardOutput().startsWith("Brevant"));

    QProcess bad;
    bad.start(QStringLiteral(BREVANT_APP_BINARY), {QStringLiteral("--frobnicate")});
    ASSERT_TRUE(bad.waitForFinished(30000));
    EXPECT_EQ(bad.exitCode(), 2);
    EXPECT_TRUE(bad.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(bad.readAllStandardError().contains("Usage: brevant"));
}

TEST_F(ShellJackProcessTest, AboutFitsAShortScreen)
{
    Desktop desktop("1280x700x24");
    ASSERT_FALSE(desktop.x.display().isEmpty()) << desktop.x.error().toStdString();
    AppTempFolder folder;
    auto env = desktop.environment(folder.path());
    env.insert("BREVANT_SNAPSHOT_DIR", QString::fromStdString((folder.path() / "snapshots").string()));
    App app(env);
    ASSERT_TRUE(spinUntil([&] { return mainWindowCount(desktop.windows(env)) == 1; }, 60000));
    ASSERT_FALSE(focusMainWindow(env).isEmpty()) << "the window takes the keyboard";
    // Help is the last menu and About its last item. A menu's window exists before it shows and
    // grabs the keyboard, so keys go to it only once it is viewable.
    const auto before = desktop.viewableWindows(env);
    // The first press can come before the window has taken the focus: press again until the
    // menu shows. Each press waits long, as a second press while a slow menu is still opening
    // closes it again.
    bool menuOpen = false;
    for (int attempt = 0; attempt < 6 && !menuOpen; ++attempt) {
        Desktop::run("xdotool", {"key", "--clearmodifiers", "alt+h"}, env);
        menuOpen = spinUntil([&] { return desktop.viewableWindows(env) > before; }, 15000);
    }
    ASSERT_TRUE(menuOpen) << "the Help menu opens";
    Desktop::run("xdotool", {"key", "Up"}, env);
    Desktop::run("xdotool", {"key", "Return"}, env);
    QString line;
    ASSERT_TRUE(spinUntil(
        [&] {
            for (const auto& l : desktop.windows(env).split('\n')) {
                if (l.contains("\"About Brevant\"")) {
                    line = l;
                    return true;
                }
            }
            return false;
        },
        60000));
    // "  0x...  "About Brevant": ("brevant" "Brevant")  440x620+..."
    const QRegularExpression geometry(QStringLiteral("\\s(\\d+)x(\\d+)[+-]"));
    const auto match = geometry.match(line);
    ASSERT_TRUE(match.hasMatch()) << line.toStdString();
    EXPECT_LE(match.captured(2).toInt(), 700 - 80) << line.toStdString();
    EXPECT_EQ(match.captured(1).toInt(), 440) << line.toStdString();
}

TEST_F(ShellJackProcessTest, DesktopEntryAndShowFileType)
{
    const QString data = QStringLiteral(BREVANT_SOURCE_DIR "/data/");
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {data + QStringLiteral("brevant.desktop")});
    ASSERT_TRUE(validate.waitForFinished(30000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    QFile entry(data + QStringLiteral("brevant.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entry.readAll().contains("Exec=brevant %U"));

    AppTempFolder folder;
    const auto packages = folder.path() / "mime" / "packages";
    std::filesystem::create_directories(packages);
    std::filesystem::copy_file((data + QStringLiteral("brevant-show.xml")).toStdString(),
                               packages / "brevant-show.xml");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", QString::fromStdString(folder.path().string()));
    env.remove("XDG_CURRENT_DESKTOP");
    QProcess update;
    update.start(QStringLiteral("update-mime-database"), {QString::fromStdString((folder.path() / "mime").string())});
    ASSERT_TRUE(update.waitForFinished(30000));
    ASSERT_EQ(update.exitCode(), 0);
    std::ofstream(folder.path() / "Tour.bv") << "{}";
    const QString type =
        Desktop::run(QStringLiteral("xdg-mime"),
                     {"query", "filetype", QString::fromStdString((folder.path() / "Tour.bv").string())}, env)
            .trimmed();
    EXPECT_EQ(type, QStringLiteral("application/x-brevant-show"));
}

} // namespace
} // namespace brevant::testing
