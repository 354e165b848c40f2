#include "App/AppState/ShowRecovery.h"

#include <QDateTime>
#include <QMetaObject>
#include <future>
#include <system_error>

#include "App/AppState/AppState.h"
#include "App/Files/DocumentFiles.h"
#include "Audio/Scheduler/SerialQueue.h"
#include "Platform/Core/AtomicFile.h"
#include "Platform/Core/FileError.h"
#include "Platform/Core/Logging.h"
#include "Platform/Core/SettingsStore.h"

namespace brevant {
namespace {

constexpr const char* originalPathKey = "autosaveOriginalPath";

// Runs `work` on the queue and waits for it; the queue keeps the order of every file operation.
template <typename Work>
auto runAndWait(SerialQueue& queue, Work work) -> decltype(work())
{
    using Result = decltype(work());
    std::promise<Result> done;
    auto future = done.get_future();
    queue.post([&done, &work] {
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
                done.set_value();
            } else {
                done.set_value(work());
            }
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    return future.get();
}

} // namespace

ShowRecovery::ShowRecovery(AppState& state, SettingsStore& settings, Prompter& prompter, Path supportDirectory,
                           bool automatedRun)
    : state_(state), settings_(settings), prompter_(prompter), supportDirectory_(std::move(supportDirectory)),
      automatedRun_(automatedRun)
{}

ShowRecovery::~ShowRecovery()
{
    recoveryIO_.reset();
}

SerialQueue& ShowRecovery::recoveryIO()
{
    if (!recoveryIO_)
        recoveryIO_ = std::make_unique<SerialQueue>("dov.azezizo.recovery");
    return *recoveryIO_;
}

void ShowRecovery::waitForRecoveryQueue()
{
    if (recoveryIO_)
        runAndWait(*recoveryIO_, [] {});
}

void ShowRecovery::autosave()
{
    if (!state_.isDirty() || state_.show().tracks.empty() || automatedRun_)
        return;
    Show snapshot = state_.showForSaving();
    // Already on disk, or on its way there: a value is never queued twice. A value that could
    // not be written waits for the next change, not for the next firing.
    if ((lastAutosavedShow_ && *lastAutosavedShow_ == snapshot) || (autosaveInFlight_ && *autosaveInFlight_ == snapshot)
        || (failedAutosave_ && *failedAutosave_ == snapshot))
        return;
    handOver(std::move(snapshot));
}

void ShowRecovery::writeBeforeSessionEnd()
{
    if (state_.isDirty() && !state_.show().tracks.empty() && !automatedRun_) {
        Show snapshot = state_.showForSaving();
        if (!(lastAutosavedShow_ && *lastAutosavedShow_ == snapshot)
            && !(autosaveInFlight_ && *autosaveInFlight_ == snapshot))
            handOver(std::move(snapshot));
    }
    waitForRecoveryQueue();
    keptForNextStart_ = true;
}

void ShowRecovery::handOver(Show snapshot)
{
    autosaveInFlight_ = snapshot;
    failedAutosave_.reset();
    if (const auto& url = state_.currentFileURL())
        settings_.setString(originalPathKey, url->string());
    else
        settings_.remove(originalPathKey);

    const std::uint64_t epoch = recoveryEpoch_;
    recoveryIO().post([this, epoch, snapshot = std::move(snapshot), folder = recoveryFolder(), file = recoveryFile()] {
        std::optional<std::string> failure;
        try {
            std::error_code error;
            std::filesystem::create_directories(folder, error);
            if (error)
                throw FileError("Couldn't create the folder \"" + folder.string() + "\": " + error.message());
            writeFileAtomically(file, snapshot.toJson().dump());
        } catch (const std::exception& caught) {
            failure = caught.what();
            qCCritical(recoveryLog(), "Autosave failed: %s", caught.what());
        }
        // The recovery outlives the queue (its destructor drains it), so it is safe to post to.
        QMetaObject::invokeMethod(
            this, [this, epoch, snapshot, failure] { finishAutosaveWrite(epoch, snapshot, failure); },
            Qt::QueuedConnection);
    });
}

void ShowRecovery::finishAutosaveWrite(std::uint64_t epoch, const Show& written,
                                       const std::optional<std::string>& failure)
{
    // A report from before the file was deleted or set aside no longer describes the file.
    if (epoch != recoveryEpoch_)
        return;
    if (autosaveInFlight_ && *autosaveInFlight_ == written)
        autosaveInFlight_.reset();
    if (failure)
        failedAutosave_ = written;
    else
        lastAutosavedShow_ = written;
    if (failure != writeFailure_) {
        const bool wasFailing = writeFailure_.has_value();
        writeFailure_ = failure;
        // Told when it starts failing and when it works again, not for every failed write.
        if (wasFailing != writeFailure_.has_value())
            emit writeFailureChanged();
    }
}

void ShowRecovery::deleteAutosave()
{
    if (automatedRun_ || keptForNextStart_)
        return;
    lastAutosavedShow_.reset();
    autosaveInFlight_.reset();
    failedAutosave_.reset();
    ++recoveryEpoch_;
    runAndWait(recoveryIO(), [file = recoveryFile()] {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    });
    settings_.remove(originalPathKey);
    // Saved or discarded: no unsaved change is left unprotected.
    if (writeFailure_) {
        writeFailure_.reset();
        emit writeFailureChanged();
    }
}

void ShowRecovery::setAsideAutosave()
{
    if (automatedRun_ || keptForNextStart_)
        return;
    QString stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
    const std::string stem = "autosave-failed-" + stamp.toStdString();
    ++recoveryEpoch_;
    autosaveInFlight_.reset();
    runAndWait(recoveryIO(), [file = recoveryFile(), stem] {
        try {
            // Never over an earlier set-aside copy from the same second.
            documentfiles::moveAsideWithoutReplacing(file, stem, ".bv");
        } catch (const std::exception& failure) {
            qCCritical(recoveryLog(), "Could not set the recovery file aside: %s", failure.what());
        }
    });
    settings_.remove(originalPathKey);
}

void ShowRecovery::offerRecoveryIfAvailable(WaveformStore& store)
{
    const Path file = recoveryFile();
    if (!automatedRun_) {
        // A write killed half-way leaves its hidden temporary behind; no write of ours runs yet.
        runAndWait(recoveryIO(), [file] { documentfiles::removeInterruptedWrites(file); });
    }
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, error)))
        return;
    if (qEnvironmentVariableIsSet("BREVANT_OPEN_SHOW"))
        return;
    // Discard deletes the recovered show: only its button does, never a stray Escape (the key that
    // fades out) or the window's close button.
    const int answer = prompter_.alertWithDestructiveButton(
        {"Restore Unsaved Show?",
         "Brevant closed unexpectedly with unsaved changes. Do you want to restore the recovered show?",
         {"Restore", "Discard"}},
        1);
    if (answer != 0) {
        deleteAutosave();
        return;
    }

    Show restored;
    try {
        restored = runAndWait(recoveryIO(), [file] { return readShowDocument(documentfiles::readRegularFile(file)); });
    } catch (const std::exception& failure) {
        prompter_.alert({"Could not restore the recovered show. It was kept as \u201Cautosave-failed\u201D in "
                             + documentfiles::withHomeAbbreviated(recoveryFolder()) + ".",
                         failure.what(),
                         {"OK"},
                         Prompter::Style::warning});
        setAsideAutosave();
        return;
    }
    std::optional<Path> original;
    const auto stored = settings_.stringValue(originalPathKey);
    if (stored && !stored->empty() && std::filesystem::exists(*stored, error))
        original = Path(*stored);
    state_.adoptRecoveredShow(std::move(restored), original, store);
}

} // namespace brevant
