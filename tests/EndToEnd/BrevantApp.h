#pragma once

// The built program as a user starts it: in a home of its own (XDG folders, settings written
// before it starts), on a private desktop and a private JACK server, its terminal output kept.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace brevant::e2e {

class Desktop;

// A user's home: settings and the program's folders below one temporary folder.
class Home {
public:
    explicit Home(std::filesystem::path root);

    const std::filesystem::path& root() const { return root_; }
    QProcessEnvironment environment(const Desktop& desktop, const std::string& jackServer) const;
    std::filesystem::path settingsFile() const;
    void writeSettings(const nlohmann::json& settings) const;
    nlohmann::json settings() const;
    // The program's OSC log as it stands (empty before the first line).
    std::string oscLog() const;
    // The received commands its OSC log says were dropped (superseded, or not carried out in time),
    // and the datagrams it left unread.
    int commandsDropped() const;

private:
    std::filesystem::path root_;
};

class BrevantApp {
public:
    // `cores`: the processors it may run on, as on a machine that has only these (all when empty).
    BrevantApp(const QProcessEnvironment& environment, const QStringList& arguments, std::filesystem::path terminalFile,
               const std::vector<int>& cores = {});
    ~BrevantApp();
    BrevantApp(const BrevantApp&) = delete;
    BrevantApp& operator=(const BrevantApp&) = delete;

    // Asks the system: QProcess learns of the end only in an event loop or a wait, and the tests
    // run none while they wait.
    bool running();
    // How it ended: its exit code, or the signal that ended it (empty while it runs).
    std::string howItEnded();
    // For a check that it still runs: how it ended, then what it printed.
    std::string endReport();
    qint64 processId() const { return process_.processId(); }
    // Waits for the program to end by itself; false when it did not.
    bool waitForExit();
    int exitCode() const { return process_.exitCode(); }
    // What it has printed on its standard error so far.
    QString terminal() const;

private:
    QProcess process_;
    std::filesystem::path terminalFile_;
};

} // namespace brevant::e2e
