/*
 * Starts the program under test in a private home folder and reports on its run. Home creates the
 * folders, points the environment at them and reads back the settings and OSC log the program
 * leaves there. BrevantApp starts the process with that environment, sends its standard error to a
 * file and ends it on destruction. Settings are read from and written to the same path the
 * environment leads the program to.
 */
#include "EndToEnd/BrevantApp.h"

#include <QFile>

#include <sched.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "EndToEnd/Desktop.h"
#include "Support/EndsWithTest.h"

namespace brevant::e2e {

Home::Home(std::filesystem::path root) : root_(std::move(root))
{
    for (const char* folder : {"config", "data", "cache", "runtime"})
        std::filesystem::create_directories(root_ / folder);
    // The XDG rules require the runtime folder to be accessible to its owner alone.
    std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all);
}

QProcessEnvironment Home::environment(const Desktop& desktop, const std::string& jackServer) const
{
    // Starts from the desktop's variables; the inserts below replace any of the same name.
    QProcessEnvironment env = desktop.environment();
    // A person's run, not an automated one.
    env.remove(QStringLiteral("BREVANT_SNAPSHOT_DIR"));
    env.remove(QStringLiteral("BREVANT_OPEN_SHOW"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("JACK_DEFAULT_SERVER"), QString::fromStdString(jackServer));
    env.insert(QStringLiteral("HOME"), QString::fromStdString(root_.string()));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((root_ / "config").string()));
    env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString((root_ / "data").string()));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), QString::fromStdString((root_ / "cache").string()));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString((root_ / "runtime").string()));
    return env;
}

std::filesystem::path Home::settingsFile() const
{
    return root_ / "config" / "Brevant" / "settings.json";
}

void Home::writeSettings(const nlohmann::json& settings) const
{
    std::filesystem::create_directories(settingsFile().parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    std::ofstream(settingsFile()) << settings.dump(2);
}

nlohmann::json Home::settings() const
{
    std::ifstream in(settingsFile());
    // With exceptions off, a missing or malformed file gives a discarded value, which is not an
    // object and so becomes an empty one.
    auto json = nlohmann::json::parse(in, nullptr, false);
    return json.is_object() ? json : nlohmann::json::object();
}

std::string Home::oscLog() const
{
    std::ifstream in(root_ / "data" / "Brevant" / "Logs" / "osc.log");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int Home::commandsDropped() const
{
    int dropped = 0;
    std::istringstream lines(oscLog());
    for (std::string line; std::getline(lines, line);) {
        int superseded = 0;
        int late = 0;
        const auto at = line.find("dropped ");
        // Both numbers must be read for the line to count: "dropped 3 superseded by the next, 2
        // not carried out" adds 5.
        if (at != std::string::npos
            && std::sscanf(line.c_str() + at, "dropped %d superseded by the next, %d not carried out", &superseded,
                           &late)
                   == 2)
            dropped += superseded + late;
        // Datagrams the reading thread left unread, read too long after they arrived.
        const auto unread = line.find(" datagrams left unread");
        // Searches back from the phrase to the separator before its number: in ", 4 datagrams left
        // unread" the scan starts two characters on, at the 4. Without a separator nothing is
        // added.
        const auto count = unread == std::string::npos ? unread : line.rfind(", ", unread);
        int left = 0;
        if (count != std::string::npos && std::sscanf(line.c_str() + count + 2, "%d", &left) == 1)
            dropped += left;
    }
    return dropped;
}

BrevantApp::BrevantApp(const QProcessEnvironment& environment, const QStringList& arguments,
                       std::filesystem::path terminalFile, const std::vector<int>& cores)
    : terminalFile_(std::move(terminalFile))
{
    process_.setProcessEnvironment(environment);
    process_.setStandardErrorFile(QString::fromStdString(terminalFile_.string()));
    process_.setStandardOutputFile(QProcess::nullDevice());
    std::function<void()> pin;
    if (!cores.empty()) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (const int core : cores)
            CPU_SET(core, &set);
        // The set is copied into the lambda because it goes out of scope here. Process id 0 means
        // the caller, so this has to run in the child for the limit to apply to the program.
        pin = [set] { ::sched_setaffinity(0, sizeof set, &set); };
    }
    // Comes before start(), as do the environment and output files, which take effect when the
    // process is launched.
    test::endWithTest(process_, std::move(pin));
    // Another build of the program may stand in, to compare its behaviour with this one's.
    const QString other = qEnvironmentVariable("BREVANT_E2E_PROGRAM");
    process_.start(other.isEmpty() ? QStringLiteral(BREVANT_APP_BINARY) : other, arguments);
    process_.waitForStarted(60000);
}

BrevantApp::~BrevantApp()
{
    if (running()) {
        process_.kill();
        process_.waitForFinished(60000);
    }
}

bool BrevantApp::running()
{
    // The state is checked first because waitForFinished also returns false for a process that has
    // already ended, which would read as still running.
    return process_.state() != QProcess::NotRunning && !process_.waitForFinished(0);
}

std::string BrevantApp::howItEnded()
{
    if (running())
        return {};
    // Valid only after running() has noticed the end. After a crash, QProcess on Unix gives the
    // signal number as the exit code.
    const std::string code = std::to_string(process_.exitCode());
    return process_.exitStatus() == QProcess::CrashExit ? "the program ended by signal " + code
                                                        : "the program exited with code " + code;
}

std::string BrevantApp::endReport()
{
    return howItEnded() + "\n" + terminal().toStdString();
}

bool BrevantApp::waitForExit()
{
    // Waits in slices of 100 ms; the second test covers a process whose end was already noticed,
    // for which the wait returns false.
    return waitUntil([this] { return process_.waitForFinished(100) || !running(); });
}

QString BrevantApp::terminal() const
{
    QFile file(QString::fromStdString(terminalFile_.string()));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

} // namespace brevant::e2e
