/*
 * Checks a backup package against its manifest and builds new packages, both on the background
 * pool. A check publishes its state through packageCheck_: none, failed, checking, then done, with
 * results handed back to the main thread before they touch the AppState. Building works on a
 * snapshot of the show and reports through a future, with progress calls posted to the main
 * thread.
 */
#include <QCoreApplication>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <system_error>

#include "App/AppState/AppState.h"
#include "App/Files/DocumentFiles.h"
#include "Audio/Analysis/BackgroundJob.h"
#include "Platform/Core/BackgroundPool.h"

namespace brevant {
namespace {

// A manifest lists paths and digests; anything far larger is not one.
constexpr std::size_t manifestLimit = std::size_t{256} << 20;

// Runs `task` on the main thread as a separate event.
template <class Task>
void postToMain(Task task)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

} // namespace

// The project folder takes precedence over the folder of the open document; with neither there is
// no package to check.
std::optional<AppState::Path> AppState::packageFolderURL() const
{
    if (projectFolderURL_)
        return projectFolderURL_;
    if (currentFileURL_)
        return currentFileURL_->parent_path();
    return std::nullopt;
}

void AppState::refreshPackageCheck()
{
    // The earlier check is cancelled before any of the returns below, so its late report cannot
    // replace the state published here.
    if (packageCheckCancelled_)
        packageCheckCancelled_->store(true);
    packageCheckCancelled_.reset();
    packageCheckTask_ = {};

    const auto folder = packageFolderURL();
    std::error_code error;
    // The error_code overload makes an unreadable location count as having no manifest instead of
    // throwing. That is published as no check at all, not as a failed one.
    if (!folder || !std::filesystem::exists(*folder / std::string(BackupManifest::fileName), error)) {
        assignPublished(*this, packageCheck_, std::optional<BackupPackage::Check>(), &AppState::packageCheckChanged);
        return;
    }
    BackupManifest manifest;
    try {
        manifest = BackupManifest::decode(
            documentfiles::readRegularFile(*folder / std::string(BackupManifest::fileName), manifestLimit));
    } catch (const std::exception& failure) {
        assignPublished(*this, packageCheck_,
                        std::optional(BackupPackage::Check::failed(
                            std::string("The package manifest could not be read: ") + failure.what())),
                        &AppState::packageCheckChanged);
        return;
    }
    // The total is one more than the listed files, so a manifest with 3 entries gives 4.
    const auto fileCount = static_cast<std::int64_t>(manifest.files.size()) + 1;
    assignPublished(*this, packageCheck_, std::optional(BackupPackage::Check::checking(fileCount)),
                    &AppState::packageCheckChanged);

    // Each check gets its own flag. Setting a shared one back to false would revive an older
    // worker that had not yet seen its cancellation.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    packageCheckCancelled_ = cancelled;
    auto promise = std::make_shared<QPromise<void>>();
    packageCheckTask_ = promise->future();
    promise->start();
    // The worker uses its own folder and manifest and does not touch the AppState; the guard is
    // only followed in the posted task, where it is null if the state has been destroyed.
    backgroundPool().start(
        [promise, cancelled, folder = *folder, manifest = std::move(manifest), guard = QPointer<AppState>(this)] {
            auto report = BackupPackager::verify(folder, manifest, [cancelled] { return cancelled->load(); });
            // Applied only by the newest check, for the folder that is still the package's.
            postToMain([guard, cancelled, folder, report = std::move(report)] {
                if (!report || !guard || cancelled->load() || guard->packageFolderURL() != folder)
                    return;
                assignPublished(*guard, guard->packageCheck_, std::optional(BackupPackage::Check::done(*report)),
                                &AppState::packageCheckChanged);
            });
            // The future finishes once the report is posted, which can be before the main thread
            // has published it.
            promise->finish();
        },
        static_cast<int>(JobPriority::utility));
}

QFuture<BackupPackager::Outcome>
AppState::createBackupPackage(const Path& folder, bool zip, std::function<void(const BackupPackager::Phase&)> progress)
{
    // Taken before the work is queued, so edits made while the package is built do not get into
    // it.
    Show snapshot = showForSaving();
    // A trailing slash leaves an empty file name, so the parent is used: "Shows/Tour/" becomes
    // "Shows/Tour" and the document is named "Tour.bv".
    Path target = folder.lexically_normal();
    if (!target.has_filename())
        target = target.parent_path();
    std::string fileName = target.filename().string() + ".bv";
    std::string version = appVersion();

    // A QPromise can be moved but not copied; the shared pointer lets the task's captures be
    // copied.
    auto promise = std::make_shared<QPromise<BackupPackager::Outcome>>();
    auto future = promise->future();
    promise->start();
    backgroundPool().start(
        [promise, snapshot = std::move(snapshot), fileName = std::move(fileName), target, version = std::move(version),
         zip, progress = std::move(progress)] {
            // Called on the worker, it posts each phase to the main thread, so the caller's
            // progress function may touch the interface.
            const auto forward = [progress](const BackupPackager::Phase& phase) {
                if (progress)
                    postToMain([progress, phase] { progress(phase); });
            };
            try {
                promise->addResult(BackupPackager::make(snapshot, fileName, target, version, zip,
                                                        std::chrono::system_clock::now(), forward));
            } catch (...) {
                // A failure travels in the future and is thrown again when the caller asks for the
                // result.
                promise->setException(std::current_exception());
            }
            promise->finish();
        },
        static_cast<int>(JobPriority::userInitiated));
    return future;
}

} // namespace brevant
