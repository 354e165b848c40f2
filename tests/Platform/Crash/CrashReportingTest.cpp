// The operator's crash-report commands against fake desktop tools on PATH (they record their
// arguments) and a file manager service on a private D-Bus daemon.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QEventLoop>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <cstdlib>
#include <fstream>
#include <future>
#include <gtest/gtest.h>

#include "App/Crash/CrashReporting.h"
#include "Platform/Crash/CrashReports.h"

using namespace brevant;

namespace {

// Runs the send, reveal and launch-filing commands and judges them by what they leave behind:
// argument files written by stub scripts, URIs received over D-Bus, alerts kept by the prompter
// and files in the report folder. The fixture redirects PATH and XDG_DATA_HOME before it asks for
// the report folder, and restores both afterwards because the environment belongs to the whole
// process. A test plants reports and stub exit codes, issues its command, waits if the command
// answers through a callback, and then reads the records.
QCoreApplication& application()
{
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so both
    // need static storage like the object itself.
    static int argc = 1;
    static char name[] = "test_platform_crash";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Splits on NUL rather than newline because the mail body is one argument with line breaks inside.
// A stub that never ran has left no file, and that reads as an empty list.
std::vector<std::string> lines(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line, '\0');)
        out.push_back(line);
    return out;
}

class RecordingPrompter : public Prompter {
public:
    // Copies the alert, since the reference need not outlive the call, and answers 0 at once so
    // that no command waits for an operator.
    int alert(const Alert& alert) override
    {
        alerts.push_back(alert);
        return 0;
    }
    SecretAnswer askSecret(const SecretQuestion&) override { return {}; }
    std::optional<std::filesystem::path> chooseFileToOpen(const OpenPanel&) override { return std::nullopt; }
    std::optional<SaveChoice> chooseSaveLocation(const SavePanel&) override { return std::nullopt; }
    void beep() override {}
    std::vector<Alert> alerts;
};

// The file manager's ShowItems, recorded on its own thread so that a caller waiting for the
// reply does not stall it.
class FileManagerService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown;

public slots:
    // The two parameter types form the D-Bus signature that callers must match. Appending, not
    // assigning, makes a repeated call visible as a second entry.
    void ShowItems(const QStringList& uris, const QString&) { shown += uris; }
};

class CrashReportingCommands : public testing::Test {
protected:
    void SetUp() override
    {
        // The application object must exist before the event loops, processes and D-Bus
        // connections used below.
        application();
        // A folder name with spaces and quotes must reach the tools whole.
        root_ = std::filesystem::path(dir_.path().toStdString()) / "my \"show\" data";
        // Kept outside root_ because this path is pasted between double quotes in the stub
        // scripts, where the quotes in root_'s name would end the string.
        bin_ = std::filesystem::path(dir_.path().toStdString()) / "bin";
        std::filesystem::create_directories(root_);
        std::filesystem::create_directories(bin_);
        for (const char* tool : {"xdg-email", "xdg-open"}) {
            const auto script = bin_ / tool;
            // Each stub writes its arguments, NUL-terminated, to "<tool>.args" and exits with the
            // number in "<tool>.exit", or 0 if there is no such file. A second call overwrites the
            // first one's arguments. The temporary stream closes at the semicolon, so the script
            // is complete before anything runs it.
            std::ofstream(script) << "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" << (bin_ / tool).string()
                                  << ".args\"\nexit $(cat \"" << (bin_ / tool).string()
                                  << ".exit\" 2>/dev/null || echo 0)\n";
            std::filesystem::permissions(script, std::filesystem::perms(0755));
        }
        // Copied before setenv, which may invalidate the pointer from getenv. The old value also
        // stays behind bin_ in the new PATH: the stubs win, while cat and dbus-daemon are still
        // found.
        oldPath_ = std::getenv("PATH");
        // An empty string stands for "was not set" and makes TearDown remove the variable.
        oldData_ = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
        ::setenv("PATH", (bin_.string() + ":" + oldPath_).c_str(), 1);
        ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
        // Asked for only now, so that a folder derived from XDG_DATA_HOME lies in the temporary
        // tree.
        folder_ = CrashReporting::folder();
    }

    void TearDown() override
    {
        ::setenv("PATH", oldPath_.c_str(), 1);
        oldData_.empty() ? ::unsetenv("XDG_DATA_HOME") : ::setenv("XDG_DATA_HOME", oldData_.c_str(), 1);
    }

    // Returns once the command has called back, whether that happens inside sendNewest or later
    // from the event loop.
    void send(RecordingPrompter& prompter)
    {
        QEventLoop loop;
        bool done = false;
        CrashReporting::sendNewest(prompter, "support@brevant.example", [&] {
            done = true;
            loop.quit();
        });
        // quit() has no effect on a loop that is not running yet, so after an immediate callback
        // exec() would wait forever.
        if (!done)
            loop.exec();
    }

    void addReport(const std::string& name)
    {
        std::filesystem::create_directories(folder_);
        std::ofstream(folder_ / name) << "report";
    }

    QTemporaryDir dir_;
    std::filesystem::path root_, bin_, folder_;
    std::string oldPath_, oldData_;
};

} // namespace

TEST_F(CrashReportingCommands, SendWithoutReportsSaysSo)
{
    RecordingPrompter prompter;
    send(prompter);
    ASSERT_EQ(prompter.alerts.size(), 1u);
    EXPECT_EQ(prompter.alerts[0].title, "No Crash Reports");
    EXPECT_EQ(prompter.alerts[0].message,
              "Brevant has no crash reports on this computer. A report is written at the launch after a crash.");
    // No argument file means that the composer was never started.
    EXPECT_FALSE(std::filesystem::exists(bin_ / "xdg-email.args"));
}

TEST_F(CrashReportingCommands, SendNewestAttachesItWhole)
{
    // The names differ in their time stamps, and the later one has to be picked.
    addReport("Crash 2024-01-01 00-00-00Z 00000000.txt");
    addReport("Crash 2024-05-06 07-08-09Z 0a1b2c3d.txt");
    RecordingPrompter prompter;
    send(prompter);
    EXPECT_TRUE(prompter.alerts.empty());
    // The folder's spaces and quotes and the body's line breaks must each survive inside a single
    // argument. The subject is the file name without "Crash " and ".txt".
    const std::vector<std::string> expected = {
        "--subject",
        "Brevant crash report 2024-05-06 07-08-09Z 0a1b2c3d",
        "--body",
        "Hi,\n\nBrevant quit unexpectedly. The crash report is attached.\n\nWhat I was doing at the time:\n",
        "--attach",
        (folder_ / "Crash 2024-05-06 07-08-09Z 0a1b2c3d.txt").string(),
        "support@brevant.example"};
    EXPECT_EQ(lines(bin_ / "xdg-email.args"), expected);
    // A composer that succeeds must not trigger the "mailto:" fallback as well.
    EXPECT_FALSE(std::filesystem::exists(bin_ / "xdg-open.args"));
}

TEST_F(CrashReportingCommands, FailedComposerRevealsOverDBusAndOpensMailto)
{
    // A private session bus with a file manager on it.
    QProcess daemon;
    // With --nofork the daemon stays this QProcess's own child, so the kill at the end reaches it.
    // Its first output line is the address that clients need.
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
    ASSERT_TRUE(daemon.waitForReadyRead(-1));
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    const QByteArray oldBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());

    QThread serviceThread;
    FileManagerService service;
    // D-Bus calls to the object now run in serviceThread's event loop. The move requires an object
    // without a parent.
    service.moveToThread(&serviceThread);
    serviceThread.start();
    QDBusConnection bus = QDBusConnection::connectToBus(address, "file-manager");
    ASSERT_TRUE(bus.registerService("org.freedesktop.FileManager1"));
    ASSERT_TRUE(bus.registerObject("/org/freedesktop/FileManager1", &service, QDBusConnection::ExportAllSlots));

    addReport("Crash 2024-05-06 07-08-09Z 0a1b2c3d.txt");
    // Any nonzero status counts as a composer failure here and starts the fallback.
    std::ofstream(bin_ / "xdg-email.exit") << "3";
    RecordingPrompter prompter;
    send(prompter);

    // Full encoding turns the spaces and quotes of the path into %20 and %22, the form expected on
    // the bus.
    const QString reportUri =
        QUrl::fromLocalFile(QString::fromStdString((folder_ / "Crash 2024-05-06 07-08-09Z 0a1b2c3d.txt").string()))
            .toString(QUrl::FullyEncoded);
    QStringList shown;
    // Reads the list on the thread that writes it, which avoids a data race. A blocking queued
    // call would deadlock if the service lived on the calling thread.
    QMetaObject::invokeMethod(
        &service, [&] { shown = service.shown; }, Qt::BlockingQueuedConnection);
    EXPECT_EQ(shown, QStringList{reportUri});
    const auto opened = lines(bin_ / "xdg-open.args");
    ASSERT_EQ(opened.size(), 1u);
    const QUrl mail(QString::fromStdString(opened[0]));
    EXPECT_EQ(mail.scheme(), "mailto");
    EXPECT_EQ(mail.path(), "support@brevant.example");
    const QUrlQuery query(mail);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded),
              "Brevant crash report 2024-05-06 07-08-09Z 0a1b2c3d");
    // A "mailto:" link has no standard way to carry a file, so the body must ask for the
    // attachment by name.
    EXPECT_TRUE(
        query.queryItemValue("body", QUrl::FullyDecoded)
            .endsWith(
                "(Please attach the report shown in the file manager: Crash 2024-05-06 07-08-09Z 0a1b2c3d.txt)\n"));

    // The object leaves the bus before it is destroyed, and the thread is stopped and joined
    // because destroying a running QThread aborts the program.
    bus.unregisterObject("/org/freedesktop/FileManager1");
    QDBusConnection::disconnectFromBus("file-manager");
    serviceThread.quit();
    serviceThread.wait();
    daemon.kill();
    daemon.waitForFinished(-1);
    qputenv("DBUS_SESSION_BUS_ADDRESS", oldBus);
}

TEST_F(CrashReportingCommands, WithNoMailProgramAtAllTheOperatorIsToldWhereTheReportIsAndWhomToWrite)
{
    // No file manager answers, and neither the composer nor a "mailto:" handler is set up.
    const QByteArray oldBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // Nothing listens at this path, so the reveal step cannot reach the file manager of the
    // session running the tests.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    addReport("Crash 2024-05-06 07-08-09Z 0a1b2c3d.txt");
    std::ofstream(bin_ / "xdg-email.exit") << "3";
    std::ofstream(bin_ / "xdg-open.exit") << "3";
    RecordingPrompter prompter;
    // Waits by hand, as send() does, because send() always passes the address without its scheme.
    QEventLoop loop;
    bool done = false;
    // The address as the build names it.
    CrashReporting::sendNewest(prompter, "mailto:support@brevant.example", [&] {
        done = true;
        loop.quit();
    });
    if (!done)
        loop.exec();
    qputenv("DBUS_SESSION_BUS_ADDRESS", oldBus);

    const auto opened = lines(bin_ / "xdg-open.args");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(QUrl(QString::fromStdString(opened[0])).path(), "support@brevant.example");
    ASSERT_EQ(prompter.alerts.size(), 1u);
    EXPECT_EQ(prompter.alerts[0].title, "The crash report could not be mailed.");
    EXPECT_EQ(prompter.alerts[0].message,
              "No mail program is set up on this computer. Write to support@brevant.example from the mail you use "
              "and attach the report \u201CCrash 2024-05-06 07-08-09Z 0a1b2c3d.txt\u201D from the folder "
                  + folder_.string() + ".");
}

// The arguments are read straight after the call, so reveal() has to let the tool finish before it
// returns.
TEST_F(CrashReportingCommands, RevealWithoutReportsCreatesAndOpensTheFolder)
{
    CrashReporting::reveal();
    EXPECT_TRUE(std::filesystem::is_directory(folder_));
    EXPECT_EQ(
        lines(bin_ / "xdg-open.args"),
        std::vector<std::string>{
            QUrl::fromLocalFile(QString::fromStdString(folder_.string())).toString(QUrl::FullyEncoded).toStdString()});
}

TEST_F(CrashReportingCommands, LaunchFilingRunsOnTheCrashReportsQueue)
{
    std::filesystem::create_directories(folder_);
    // A record with neither frames nor maps is enough for a report. Its time of 1700000000 seconds
    // gives the 2023-11-14 22-13-20Z expected in the name.
    std::ofstream(folder_ / ".pending-4242.rec")
        << "brevant crash record 1\napp: Brevant\nversion: 1.0\nbuild: 1\npid: 4242\n"
           "crash\nsignal: 11\ncode: 1\naddress: 0x0\ntime: 1700000000\n";
    // The promise carries the callback's thread id across threads, and get() blocks until it is
    // set. A callback queued to this thread would therefore hang the test.
    std::promise<std::thread::id> filed;
    CrashReporting::fileAtLaunch([&] { filed.set_value(std::this_thread::get_id()); });
    EXPECT_NE(filed.get_future().get(), std::this_thread::get_id());
    const auto reports = CrashReports::reportURLs(folder_);
    ASSERT_EQ(reports.size(), 1u);
    // The first 26 characters run through the "Z"; the part after them, which differs between
    // diagnostics, is left out.
    EXPECT_EQ(reports[0].filename().string().substr(0, 26), "Crash 2023-11-14 22-13-20Z");
    // A record left in place would be found again at the next launch.
    EXPECT_FALSE(std::filesystem::exists(folder_ / ".pending-4242.rec"));
}

#include "CrashReportingTest.moc"
