#pragma once

#include <QObject>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Models/Show/Show.h"

namespace brevant {

class AppState;
class Prompter;
class SerialQueue;
class SettingsStore;
class WaveformStore;

// The recovery copy of the open show: written in the background while the show has unsaved
// changes, deleted once it is saved or discarded, and offered back after a crash. Owned by the
// application state, whose show it copies; lives on the main thread, and its file work runs in
// order on a queue of its own.
class ShowRecovery : public QObject {
    Q_OBJECT
public:
    using Path = std::filesystem::path;

    // `automatedRun`: no recovery file is written, deleted or set aside.
    ShowRecovery(AppState& state, SettingsStore& settings, Prompter& prompter, Path supportDirectory,
                 bool automatedRun);
    // Finishes the writes already handed over.
    ~ShowRecovery() override;
    ShowRecovery(const ShowRecovery&) = delete;
    ShowRecovery& operator=(const ShowRecovery&) = delete;

    void autosave();
    void deleteAutosave();
    void offerRecoveryIfAvailable(WaveformStore& store);
    Path recoveryFolder() const { return supportDirectory_ / "Recovery"; }
    Path recoveryFile() const { return recoveryFolder() / "autosave.bv"; }
    // Waits until every recovery write handed over so far has finished; its result reaches the
    // main thread as a posted event.
    void waitForRecoveryQueue();
    // The session ends: the unsaved changes are written now, once more even when that very
    // state failed to be written before, and the call returns when the write has ended. From
    // then on the file is kept for the next start: nothing deletes or sets it aside.
    void writeBeforeSessionEnd();

    // Why the last recovery write failed: crash protection is off until a write succeeds.
    // None while writes succeed (and before the first).
    const std::optional<std::string>& writeFailure() const { return writeFailure_; }

signals:
    // writeFailure() changed: a write failed after one that succeeded, or succeeded again.
    void writeFailureChanged();

private:
    SerialQueue& recoveryIO();
    void setAsideAutosave();
    void handOver(Show snapshot);
    void finishAutosaveWrite(std::uint64_t epoch, const Show& written, const std::optional<std::string>& failure);

    AppState& state_;
    SettingsStore& settings_;
    Prompter& prompter_;
    Path supportDirectory_;
    bool automatedRun_;
    bool keptForNextStart_ = false;
    // The value the file is known to hold, the one being written, and an epoch that voids
    // reports of writes handed over before the file was deleted or set aside.
    std::optional<Show> lastAutosavedShow_;
    std::optional<Show> autosaveInFlight_;
    // The value whose write failed: tried again only once the show changes.
    std::optional<Show> failedAutosave_;
    std::optional<std::string> writeFailure_;
    std::uint64_t recoveryEpoch_ = 0;
    std::unique_ptr<SerialQueue> recoveryIO_;
};

} // namespace brevant
