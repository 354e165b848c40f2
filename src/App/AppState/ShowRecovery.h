#pragma once

#include <QObject>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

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

private:
    SerialQueue& recoveryIO();
    void setAsideAutosave();
    void finishAutosaveWrite(std::uint64_t epoch, const Show& written, bool succeeded);

    AppState& state_;
    SettingsStore& settings_;
    Prompter& prompter_;
    Path supportDirectory_;
    bool automatedRun_;
    // The value the file is known to hold, the one being written, and an epoch that voids
    // reports of writes handed over before the file was deleted or set aside.
    std::optional<Show> lastAutosavedShow_;
    std::optional<Show> autosaveInFlight_;
    std::uint64_t recoveryEpoch_ = 0;
    std::unique_ptr<SerialQueue> recoveryIO_;
};

} // namespace brevant
