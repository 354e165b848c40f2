/*
 * Carries out one backup packaging at a time and words its progress and results. create() asks for
 * a place and passes it to createAt(), which settles the path, asks before replacing anything and
 * starts the work as a future. Progress comes back through report() and the end through
 * finished(); both update the stored state and emit changed(). A set phase means a run is in
 * progress, and the generation number ties each report to its run. The text functions only read
 * what they are given.
 */
#include "App/Tools/BackupPackageRun.h"

#include <QDateTime>
#include <QFile>
#include <QPointer>

#include "App/AppState/AppState.h"
#include "App/Support/Prompter.h"
#include "Kit/AppDate.h"
#include "Kit/AppNumber.h"
#include "Platform/Core/SettingsStore.h"

namespace brevant {

namespace {

bool trashWithQt(const std::filesystem::path& path, std::string& error)
{
    QFile file(QString::fromStdString(path.string()));
    if (file.moveToTrash())
        return true;
    error = file.errorString().toStdString();
    // The text is shown after "could not be replaced: ", so an empty or generic Qt message gives
    // way to a full sentence.
    if (error.empty() || error == "Unknown error")
        error = "It could not be moved to the Trash.";
    return false;
}

// Looks at the link itself rather than its target, so a dangling symbolic link still counts as
// something in the way. A path whose status can't be read counts as absent.
bool somethingAt(const std::filesystem::path& path)
{
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

std::string quoted(const std::string& name)
{
    return "“" + name + "”";
}

} // namespace

BackupPackageRun::BackupPackageRun(AppState& state, BackupPackageServices services, QObject* parent)
    : QObject(parent), state_(state), services_(std::move(services))
{
    // Only the Trash service has a fallback, so createAt() can call it unchecked; the prompter,
    // the settings and reveal are tested before use.
    if (!services_.moveToTrash)
        services_.moveToTrash = trashWithQt;
    // Connected before any future is set, so the end of even a very quick run is not missed.
    connect(&watcher_, &QFutureWatcherBase::finished, this, &BackupPackageRun::finished);
}

bool BackupPackageRun::canCreate() const
{
    return !running() && !state_.show().tracks.empty();
}

bool BackupPackageRun::zip() const
{
    return services_.settings && services_.settings->boolValue(zipKey).value_or(false);
}

void BackupPackageRun::setZip(bool on)
{
    if (services_.settings)
        services_.settings->setBool(zipKey, on);
    emit changed();
}

void BackupPackageRun::create()
{
    // Keeps the panel from opening when no run could start. createAt() checks again, because it
    // can be called directly and, from here, runs only after the panel has closed.
    if (!canCreate() || !services_.prompter)
        return;
    std::string name = state_.show().name;
    if (name.empty())
        name = "Untitled Show";
    Prompter::SavePanel panel;
    panel.title = "Create Backup Package";
    panel.message = "Creates a folder of this name with the show, its Media folder and a checksum for every file.";
    panel.confirmButton = "Create Package";
    panel.suggestedName = name + " Backup";
    panel.canCreateFolders = true;
    const auto choice = services_.prompter->chooseSaveLocation(panel);
    if (!choice || choice->location.empty())
        return;
    createAt(choice->location);
}

void BackupPackageRun::createAt(const std::filesystem::path& chosen)
{
    if (!canCreate())
        return;
    // A trailing separator leaves an empty file name, which would spoil the names built below:
    // "/Shows/Gala/" becomes "/Shows/Gala".
    std::filesystem::path target = chosen.lexically_normal();
    if (!target.has_filename())
        target = target.parent_path();
    const bool targetExists = somethingAt(target);
    if (targetExists) {
        std::vector<std::filesystem::path> sources;
        for (const Track& track : state_.show().tracks)
            for (const auto& url : track.audioURLs())
                sources.emplace_back(url.path());
        // The target is compared with the open show's file and the audio paths of all its cues. A
        // refusal ends the attempt before any question is asked or anything is moved.
        if (auto refusal = BackupPackage::replaceRefusal(target, state_.currentFileURL(), sources)) {
            fail(std::move(*refusal));
            return;
        }
    }
    // The suffix is appended to the whole name instead of replacing an extension, so "Act 1.5"
    // gives "Act 1.5.zip" and not "Act 1.zip".
    const std::filesystem::path zipPath = target.parent_path() / (target.filename().string() + ".zip");
    // Read once, so the question about the ZIP file and the run itself follow the same choice.
    const bool withZip = zip();
    // Nothing the operator chose is moved without being asked.
    if (targetExists) {
        // With nobody to ask, an existing target stays where it is and no run starts.
        if (!services_.prompter)
            return;
        const int answer = services_.prompter->alert(
            {quoted(target.filename().string()) + " already exists.",
             "Making the package moves it to the Trash and writes the new package in its place.",
             {"Replace", "Cancel"},
             Prompter::Style::warning});
        // Only "Replace" is 0; "Cancel" is 1 and a closed alert is -1, and both stop here.
        if (answer != 0)
            return;
    }
    if (withZip && somethingAt(zipPath)) {
        if (!services_.prompter)
            return;
        const int answer = services_.prompter->alert(
            {quoted(zipPath.filename().string()) + " already exists.",
             "Making the package moves it to the Trash and writes a new ZIP file in its place.",
             {"Replace", "Cancel"},
             Prompter::Style::warning});
        if (answer != 0)
            return;
    }
    // The move waits until both questions are answered, so cancelling at the ZIP question leaves
    // the old folder in place. If the move fails, no run starts.
    if (targetExists) {
        std::string error;
        if (!services_.moveToTrash(target, error)) {
            fail(quoted(target.filename().string()) + " could not be replaced: " + error);
            return;
        }
    }
    failure_.reset();
    outcome_.reset();
    // Setting the phase makes running() true and so blocks a second run. It comes before the work
    // starts, because report() drops whatever arrives while no phase is set.
    phase_ = BackupPackager::Phase::copying(0, 0);
    const int generation = ++generation_;
    // The progress callback may outlive this object, so it holds a guarded pointer and does
    // nothing once the object is gone.
    QPointer<BackupPackageRun> self(this);
    watcher_.setFuture(state_.createBackupPackage(target, withZip, [self, generation](const BackupPackager::Phase& p) {
        if (self)
            self->report(generation, p);
    }));
    emit changed();
}

// A report from run 1 that arrives during run 2 fails the number test; one that arrives after its
// own run ended still has the right number but finds no phase.
void BackupPackageRun::report(int generation, const BackupPackager::Phase& phase)
{
    // Reports are queued one by one and may arrive after the result.
    if (generation != generation_ || !phase_)
        return;
    phase_ = phase;
    emit changed();
}

void BackupPackageRun::finished()
{
    const auto future = watcher_.future();
    try {
        // Fetching the result rethrows whatever the work threw, so this is where a failed run
        // turns into a failure text.
        outcome_ = future.result();
    } catch (const std::exception& error) {
        failure_ = std::string("The package could not be made: ") + error.what();
    } catch (...) {
        failure_ = "The package could not be made: an unknown error occurred.";
    }
    phase_.reset();
    emit changed();
}

// Used only before a run starts, so there is no phase to clear. The earlier outcome is dropped so
// that an old success does not stand beside the new failure.
void BackupPackageRun::fail(std::string message)
{
    failure_ = std::move(message);
    outcome_.reset();
    emit changed();
}

void BackupPackageRun::reveal() const
{
    if (!outcome_ || !services_.reveal)
        return;
    services_.reveal(outcome_->zip ? *outcome_->zip : outcome_->folder);
}

namespace BackupPackageTexts {

std::string phase(const BackupPackager::Phase& p)
{
    switch (p.kind) {
    case BackupPackager::Phase::Kind::copying:
        return "Copying " + std::to_string(p.done) + " of " + std::to_string(p.total);
    case BackupPackager::Phase::Kind::hashing:
        return "Checksums " + std::to_string(p.done) + " of " + std::to_string(p.total);
    case BackupPackager::Phase::Kind::zipping:
        // Zipping has no counts to show, so it leaves the switch for the fixed text below.
        break;
    }
    return "Making the ZIP file";
}

std::vector<std::string> made(const BackupPackager::Outcome& outcome)
{
    std::vector<std::string> lines;
    lines.push_back("Packaged " + std::to_string(outcome.fileCount) + " files ("
                    + AppNumber::bytes(outcome.byteCount).toStdString() + ") into "
                    + quoted(outcome.folder.filename().string()) + (outcome.zip ? " and a ZIP file." : "."));
    if (!outcome.skippedCues.empty()) {
        std::string line = "Not packaged (file missing or unreadable): ";
        for (std::size_t i = 0; i < outcome.skippedCues.size(); ++i)
            line += (i ? ", " : "") + outcome.skippedCues[i];
        lines.push_back(std::move(line));
    }
    return lines;
}

std::optional<std::string> standingWithoutCheck(bool hasPackageFolder)
{
    if (!hasPackageFolder)
        return "The open show is not from a backup package. Open the show inside a package folder to check it "
               "against the main computer.";
    return "The open show's folder has no package manifest. It is checked here when you open a show from a backup "
           "package.";
}

std::string packagedLine(const BackupPackage::Report& report)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(report.createdAt.time_since_epoch().count());
    std::string line = "Packaged " + AppDate::dateTime.format(when).toStdString();
    if (!report.appVersion.empty())
        line += " by Brevant " + report.appVersion;
    return line + ".";
}

std::string allMatchLine(const BackupPackage::Report& report)
{
    return "All " + std::to_string(report.fileCount) + " files match the package.";
}

std::string IssueGroup::header() const
{
    return title + " · " + std::to_string(paths.size());
}

// Builds the groups in a fixed order and leaves out empty ones, so a report without issues gives
// an empty list. Missing and differing files warn; added files and renders do not.
std::vector<IssueGroup> issueGroups(const BackupPackage::Report& report)
{
    using BackupPackage::IssueKind;
    const auto paths = [](const std::vector<BackupPackage::Issue>& issues) {
        std::vector<std::string> result;
        for (const auto& issue : issues)
            result.push_back(issue.path);
        return result;
    };
    // Issues marked as the show's own are gathered separately and appended after the other paths
    // of the same kind.
    const auto showIssues = [&](IssueKind kind) {
        std::vector<std::string> result;
        for (const auto& issue : report.issues)
            if (issue.isShow && issue.kind == kind)
                result.push_back(issue.path);
        return result;
    };
    std::vector<IssueGroup> groups;
    IssueGroup missing{"Missing", paths(report.issuesOf(IssueKind::missing, false)), true};
    for (auto& path : showIssues(IssueKind::missing))
        missing.paths.push_back(std::move(path));
    IssueGroup differs{"Differs", paths(report.issuesOf(IssueKind::changed, false)), true};
    for (auto& path : showIssues(IssueKind::changed))
        differs.paths.push_back(std::move(path));
    IssueGroup added{"Added", paths(report.issuesOf(IssueKind::unexpected, false)), false};
    // Missing and changed renders share one group: one missing and two changed give the header
    // "Render differs · 3".
    IssueGroup renders{"Render differs", paths(report.issuesOf(IssueKind::missing, true)), false};
    for (auto& path : paths(report.issuesOf(IssueKind::changed, true)))
        renders.paths.push_back(std::move(path));
    for (auto* group : {&missing, &differs, &added, &renders})
        if (!group->paths.empty())
            groups.push_back(std::move(*group));
    return groups;
}

} // namespace BackupPackageTexts

} // namespace brevant
