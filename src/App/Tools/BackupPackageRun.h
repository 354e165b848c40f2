#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "App/Backup/BackupPackager.h"
#include "Models/Backup/BackupPackage.h"

namespace brevant {

class AppState;
class Prompter;
class SettingsStore;

struct BackupPackageServices {
    Prompter* prompter = nullptr;
    SettingsStore* settings = nullptr;
    // Moves to the Trash; false with the reason when it could not. Never deletes instead.
    std::function<bool(const std::filesystem::path&, std::string& error)> moveToTrash;
    // Shows a file or folder selected in the file manager.
    std::function<void(const std::filesystem::path&)> reveal;
};

// The one packaging run of the application: its phase, its result or its failure, whichever
// window shows it. A window opened during a run shows that run; there is never a second.
class BackupPackageRun : public QObject {
    Q_OBJECT
public:
    static constexpr const char* zipKey = "backupPackageZip";

    BackupPackageRun(AppState& state, BackupPackageServices services, QObject* parent = nullptr);

    const std::optional<BackupPackager::Phase>& phase() const { return phase_; }
    const std::optional<BackupPackager::Outcome>& outcome() const { return outcome_; }
    const std::optional<std::string>& failure() const { return failure_; }
    bool running() const { return phase_.has_value(); }
    bool canCreate() const;

    bool zip() const;
    void setZip(bool on);

    // Asks for the folder, then makes the package there.
    void create();
    // The steps after the save panel.
    void createAt(const std::filesystem::path& target);
    // Shows the ZIP file of the outcome, else its folder.
    void reveal() const;

    // A progress report of run `generation`; reports of ended runs are dropped.
    void report(int generation, const BackupPackager::Phase& phase);
    int generation() const { return generation_; }

signals:
    void changed();

private:
    void finished();
    void fail(std::string message);

    AppState& state_;
    BackupPackageServices services_;
    std::optional<BackupPackager::Phase> phase_;
    std::optional<BackupPackager::Outcome> outcome_;
    std::optional<std::string> failure_;
    QFutureWatcher<BackupPackager::Outcome> watcher_;
    int generation_ = 0;
};

// The texts of the window.
namespace BackupPackageTexts {
std::string phase(const BackupPackager::Phase& phase);
// The completion line, then the skipped cues' line when there are any.
std::vector<std::string> made(const BackupPackager::Outcome& outcome);
// The standing of the open show when it has no check: none while a check exists.
std::optional<std::string> standingWithoutCheck(bool hasPackageFolder);
std::string packagedLine(const BackupPackage::Report& report);
std::string allMatchLine(const BackupPackage::Report& report);

struct IssueGroup {
    std::string title;
    std::vector<std::string> paths;
    bool warns = false;
    // "Missing · 2", shown in upper case.
    std::string header() const;
    bool operator==(const IssueGroup&) const = default;
};
std::vector<IssueGroup> issueGroups(const BackupPackage::Report& report);
} // namespace BackupPackageTexts

} // namespace brevant
