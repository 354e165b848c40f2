#pragma once

#include <QFuture>
#include <QObject>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "App/BackupPackager.h"
#include "App/Binding.h"
#include "App/Prompter.h"
#include "App/TimerSource.h"
#include "Models/BackupPackage.h"
#include "Models/KeyStroke.h"
#include "Models/Lane.h"
#include "Models/MidiKey.h"
#include "Models/Modes.h"
#include "Models/Routing.h"
#include "Models/Show.h"
#include "Models/Track.h"
#include "Models/Uuid.h"

namespace brevant {

class SerialQueue;
class SettingsStore;
class WaveformStore;

// What an application state is made with; the defaults are the application's.
struct AppStateOptions {
    // Clock, timers and main-thread hops; the event loop's when not given.
    std::shared_ptr<TimerSource> timers;
    // The build channel's application-support folder when not given.
    std::optional<std::filesystem::path> supportDirectory;
    // isAutomatedRun() when not given: no recovery file, no stored PIN or save-panel choice.
    std::optional<bool> automatedRun;
};

// The one owner of the open show: its mode, selections, settings, dirty flag, undo and redo
// history, show lock, document file and recovery copy. Lives on the main thread; every published
// value has a getter and a change signal sent after each assignment that changes it. Every change
// of the show is one assignment of `setShow`, recorded for undo.
class AppState : public QObject {
    Q_OBJECT

public:
    using Path = std::filesystem::path;
    using Options = AppStateOptions;

    struct LoudnessProgress {
        std::int64_t done = 0;
        std::int64_t total = 0;
        bool operator==(const LoudnessProgress&) const = default;
    };

    // Which PIN `unlockShow` checks the answer against.
    class UnlockPin {
    public:
        static UnlockPin stored() { return UnlockPin(Kind::stored, {}); }
        static UnlockPin none() { return UnlockPin(Kind::none, {}); }
        static UnlockPin exactly(std::string pin) { return UnlockPin(Kind::given, std::move(pin)); }

    private:
        friend class AppState;
        enum class Kind { stored, none, given };
        UnlockPin(Kind kind, std::string pin) : kind_(kind), pin_(std::move(pin)) {}
        Kind kind_;
        std::string pin_;
    };
    // Given a title and a message, returns the typed answer, or none when cancelled.
    using AskForPIN = std::function<std::optional<std::string>(const std::string& title, const std::string& message)>;

    static constexpr double mergeWindowSeconds = 0.5;
    static constexpr std::size_t historyLimit = 100;
    static constexpr std::size_t recentShowLimit = 10;
    static constexpr double defaultAutosaveInterval = 30;

    AppState(SettingsStore& settings, Prompter& prompter, Options options = {}, QObject* parent = nullptr);
    ~AppState() override;
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // --- The show and its history (AppStateHistory.cpp) ---
    const Show& show() const { return show_; }
    // Stores the show; a value that differs from the current one marks the document dirty and is
    // recorded for undo, changes less than half a second apart joining one step.
    void setShow(Show show);
    void undo();
    void redo();
    void resetHistory();
    bool canUndo() const { return canUndo_; }
    bool canRedo() const { return canRedo_; }
    bool isDirty() const { return isDirty_; }
    std::size_t undoDepth() const { return undoStack_.size(); }
    std::size_t redoDepth() const { return redoStack_.size(); }

    // --- Selections (AppStateSelection.cpp) ---
    AppMode mode() const { return mode_; }
    void setMode(AppMode mode);
    const std::optional<Uuid>& selectedTrackID() const { return selectedTrackID_; }
    void setSelectedTrackID(const std::optional<Uuid>& id);
    const std::set<Uuid>& selectedTrackIDs() const { return selectedTrackIDs_; }
    void setSelectedTrackIDs(std::set<Uuid> ids);
    const std::optional<Uuid>& preselectedTrackID() const { return preselectedTrackID_; }
    void setPreselectedTrackID(const std::optional<Uuid>& id);
    const std::optional<Uuid>& selectedLoopID() const { return selectedLoopID_; }
    void setSelectedLoopID(const std::optional<Uuid>& id);
    const std::optional<Uuid>& selectedNoteID() const { return selectedNoteID_; }
    void setSelectedNoteID(const std::optional<Uuid>& id);
    const std::optional<Uuid>& selectedMidiTriggerID() const { return selectedMidiTriggerID_; }
    void setSelectedMidiTriggerID(const std::optional<Uuid>& id);
    const std::optional<Uuid>& selectedOSCTriggerID() const { return selectedOSCTriggerID_; }
    void setSelectedOSCTriggerID(const std::optional<Uuid>& id);
    const std::optional<Uuid>& selectedSectionID() const { return selectedSectionID_; }
    void setSelectedSectionID(const std::optional<Uuid>& id);
    const std::optional<Uuid>& selectedLaneID() const { return selectedLaneID_; }
    void setSelectedLaneID(const std::optional<Uuid>& id);
    const std::set<Uuid>& selectedLaneIDs() const { return selectedLaneIDs_; }
    void setSelectedLaneIDs(std::set<Uuid> ids);
    EditPanelSection editPanelSection() const { return editPanelSection_; }
    void setEditPanelSection(EditPanelSection section);
    bool laneViewActive() const { return laneViewActive_; }
    // Set by the playback section when it shows or hides its lane view.
    void setLaneViewActive(bool active);
    // The selected cue as it is in the show now; none when nothing is selected or it is gone.
    const Track* selectedTrack() const;
    // Reads the cue (a default cue when it is gone); writes replace it with one recorded change.
    Binding<Track> trackBinding(const Uuid& id);
    void clearTimelineSelection();
    void resetEditPanelSection();
    void showTrackEditor();

    // --- Show-wide mappings (AppStateMappings.cpp) ---
    std::map<Uuid, MidiKey> midiTrackMappings() const;
    std::map<Uuid, KeyStroke> keyMappings() const;
    void setMidiTrackMappings(const std::map<Uuid, MidiKey>& mappings);
    void setKeyMappings(const std::map<Uuid, KeyStroke>& mappings);
    void setOSCTriggerRoute(const std::string& host, std::int64_t port);
    // Imports the mappings older versions kept in the settings into a show that has none.
    void migrateLegacyMappings(Show& show) const;

    // --- Settings (AppState.cpp) ---
    double autosaveInterval() const { return autosaveInterval_; }
    void setAutosaveInterval(double seconds);
    // The period the autosave timer runs with: a usable stored value, else 30 s; at least 1 s.
    double effectiveAutosaveInterval() const;
    bool openLastShowOnLaunch() const { return openLastShowOnLaunch_; }
    void setOpenLastShowOnLaunch(bool on);
    bool showCheckOnShowMode() const { return showCheckOnShowMode_; }
    void setShowCheckOnShowMode(bool on);
    bool preserveZoomOnTrackSwitch() const { return preserveZoomOnTrackSwitch_; }
    void setPreserveZoomOnTrackSwitch(bool on);
    bool spectralColoringEnabled() const { return spectralColoringEnabled_; }
    void setSpectralColoringEnabled(bool on);
    double waveformVerticalScale() const { return waveformVerticalScale_; }
    void setWaveformVerticalScale(double scale);
    void cycleWaveformVerticalScale();
    bool helplineEnabled() const { return helplineEnabled_; }
    void setHelplineEnabled(bool on);
    const std::vector<Path>& recentShowURLs() const { return recentShowURLs_; }
    // Empties the recent shows and removes the stored list.
    void clearRecentShows();
    void openLastShowIfRequested(WaveformStore& store);

    // --- Documents (AppStateDocument.cpp) ---
    const std::optional<Path>& currentFileURL() const { return currentFileURL_; }
    const std::optional<Path>& projectFolderURL() const { return projectFolderURL_; }
    // False when the operator cancelled.
    bool newShow();
    void openShow(WaveformStore& store);
    // Failures are shown to the operator; nothing changes then.
    void loadShow(const Path& url, WaveformStore& store);
    bool saveShowNow();
    bool saveShowAs(bool asProject);
    // Writes the show to `url` and does the housekeeping of a save.
    bool write(const Path& url);
    // The show as it is written: the current mode as its last mode, project-relative paths
    // cleared outside project mode.
    Show showForSaving() const;
    void prerenderShow(WaveformStore& store);
    bool collectMediaOnSave() const;
    // A copy of an older document (without a lane layout) beside it; none when not made.
    static std::optional<Path> backUpPreLanesShow(const Path& url);

    // --- Show lock (AppStateLock.cpp) ---
    bool isShowLocked() const { return isShowLocked_; }
    void lockShow();
    bool unlockShow(const UnlockPin& pin = UnlockPin::stored(), const AskForPIN& ask = {});
    // Whether a PIN is set; the PIN itself is never handed out.
    bool hasLockPIN() const;
    // Stores a record of a four-character PIN, or removes it for none. Returns the reason when
    // the PIN is refused. Stores nothing in an automated run.
    std::optional<std::string> setLockPIN(const std::optional<std::string>& pin);
    // The modal PIN question: the typed answer, or none when cancelled.
    std::optional<std::string> askForPIN(const std::string& title, const std::string& message);

    // --- Autosave and recovery (AppStateRecovery.cpp) ---
    void autosave();
    void deleteAutosave();
    void offerRecoveryIfAvailable(WaveformStore& store);
    Path recoveryFolder() const { return supportDirectory_ / "Recovery"; }
    Path recoveryFile() const { return recoveryFolder() / "autosave.bv"; }
    // Waits until every recovery write handed over so far has finished; its result reaches the
    // main thread as a posted event.
    void waitForRecoveryQueue();

    // --- Lane rules (AppStateLanes.cpp) ---
    static void clampLaneTrims(Lane& lane);
    static void deriveLaneState(Track& track);
    static bool hasSoloedLane(const Track& track);
    static void clearLaneAudio(Lane& lane);
    void clearAllLaneSolo();
    static std::vector<std::string> nameWords(const Path& url);
    void reportUnreadable(const std::vector<std::string>& names);

    // --- Backup packages (AppStatePackage.cpp) ---
    // The check of the package the open show lives in; none when its folder holds no manifest.
    const std::optional<BackupPackage::Check>& packageCheck() const { return packageCheck_; }
    // The project folder, else the folder of the show file; none for an untitled show.
    std::optional<Path> packageFolderURL() const;
    // Starts a new check of the package folder, cancelling a running one. Returns at once.
    void refreshPackageCheck();
    // The running or last check, finished once its result has been handed to the main thread.
    const QFuture<void>& packageCheckTask() const { return packageCheckTask_; }
    // Makes a package of the open show in `folder` off the main thread; `progress` runs on the
    // main thread. The future holds the outcome or the packager's error. Nothing of the open
    // show changes.
    QFuture<BackupPackager::Outcome> createBackupPackage(const Path& folder, bool zip,
                                                         std::function<void(const BackupPackager::Phase&)> progress);

    // --- Other published state ---
    const std::optional<Lane>& copiedLaneAudio() const { return copiedLaneAudio_; }
    void setCopiedLaneAudio(std::optional<Lane> lane);
    const std::optional<LoudnessProgress>& loudnessProgress() const { return loudnessProgress_; }
    const std::set<Uuid>& playlistMeasuring() const { return playlistMeasuring_; }
    const std::optional<Uuid>& analyzingTempoTrackID() const { return analyzingTempoTrackID_; }
    const std::optional<DeviceKey>& routingDeviceInUse() const { return routingDeviceInUse_; }
    void setRoutingDeviceInUse(const std::optional<DeviceKey>& device);

    // --- Wiring set by other components; each setter replaces the earlier closure ---
    void setOnShowReplaced(std::function<void(const Show&)> callback) { onShowReplaced_ = std::move(callback); }
    void setCueChangeRefused(std::function<bool()> callback) { cueChangeRefused_ = std::move(callback); }
    void setRegenerateRenders(std::function<void()> callback) { regenerateRenders_ = std::move(callback); }
    void setBackupDeviceKey(std::function<std::optional<DeviceKey>()> callback)
    {
        backupDeviceKey_ = std::move(callback);
    }
    // The output device in use, handed over by the main window each time the show is replaced.
    void setLegacyOutputDeviceUID(std::optional<std::string> uid) { legacyOutputDeviceUID_ = std::move(uid); }
    bool isDraggingLane() const { return isDraggingLane_; }
    void setDraggingLane(bool dragging) { isDraggingLane_ = dragging; }
    bool automatedRun() const { return automatedRun_; }
    const Path& supportDirectory() const { return supportDirectory_; }

signals:
    void showChanged();
    void modeChanged();
    void selectedTrackIDChanged();
    void selectedTrackIDsChanged();
    void preselectedTrackIDChanged();
    void selectedLoopIDChanged();
    void selectedNoteIDChanged();
    void selectedMidiTriggerIDChanged();
    void selectedOSCTriggerIDChanged();
    void selectedSectionIDChanged();
    void selectedLaneIDChanged();
    void selectedLaneIDsChanged();
    void editPanelSectionChanged();
    void copiedLaneAudioChanged();
    void currentFileURLChanged();
    void projectFolderURLChanged();
    void recentShowURLsChanged();
    void isDirtyChanged();
    void canUndoChanged();
    void canRedoChanged();
    void isShowLockedChanged();
    void autosaveIntervalChanged();
    void openLastShowOnLaunchChanged();
    void showCheckOnShowModeChanged();
    void preserveZoomOnTrackSwitchChanged();
    void spectralColoringEnabledChanged();
    void waveformVerticalScaleChanged();
    void helplineEnabledChanged();
    void loudnessProgressChanged();
    void playlistMeasuringChanged();
    void analyzingTempoTrackIDChanged();
    void routingDeviceInUseChanged();
    void packageCheckChanged();

private:
    // Assigns a published value and signals when it changed.
    template <typename T, typename Signal>
    bool assign(T& field, T value, Signal signal)
    {
        if (field == value)
            return false;
        field = std::move(value);
        emit(this->*signal)();
        return true;
    }

    void readSettings();
    void scheduleAutosaveTimer();

    // History
    void recordChange(const Show& previous);
    void endCoalescing();
    void restore(Show snapshot);
    void setDirty(bool dirty) { assign(isDirty_, dirty, &AppState::isDirtyChanged); }
    void updateUndoFlags();

    // Selections
    void runModeReaction();
    void clearItemSelections(std::optional<Uuid> AppState::*except, bool includingLane);
    void setItemSelection(std::optional<Uuid> AppState::*field, const std::optional<Uuid>& id,
                          void (AppState::*signal)());
    void repairSelections();

    // Documents
    bool confirmDiscardingChanges(const std::string& message);
    bool confirmProjectReplace(const Path& folder);
    void addRecent(const Path& url);
    // Encodes and writes `document`; false after telling the operator why it failed.
    bool writeDocument(const Path& url, const Show& document);
    // The housekeeping of a successful write.
    void finishWrite(const Path& url);
    Show documentForSaving(bool projectMode) const;
    void setCurrentFileURL(std::optional<Path> url);
    void setProjectFolderURL(std::optional<Path> url);
    void showFailure(const std::string& title, const std::string& reason);

    // Lock
    std::optional<std::string> storedPINText() const;
    void upgradeLegacyPIN();
    void restrictSettingsFile() const;
    void noteWrongAnswer();

    // Recovery
    SerialQueue& recoveryIO();
    void setAsideAutosave();
    void finishAutosaveWrite(std::uint64_t epoch, const Show& written, bool succeeded);

    // Filled by later work on project folders, media copies, packages and renders.
    void finishRunningSave();
    void consolidateMedia(const Path& folder);
    bool saveProject(const Path& folder);
    void resolveProjectPaths(const Path& showFileURL);
    void sweepGeneratedFolder(const Path& projectFolder);

    SettingsStore& settings_;
    Prompter& prompter_;
    std::shared_ptr<TimerSource> timers_;
    Path supportDirectory_;
    bool automatedRun_;

    Show show_;
    std::function<void(const Show&)> onShowReplaced_;
    std::function<bool()> cueChangeRefused_;
    bool revertingSelection_ = false;
    AppMode mode_ = AppMode::edit;
    std::optional<Uuid> selectedTrackID_;
    EditPanelSection editPanelSection_ = EditPanelSection::track;
    bool laneViewActive_ = false;
    std::set<Uuid> selectedTrackIDs_;
    std::optional<Uuid> preselectedTrackID_;
    std::optional<Uuid> selectedLoopID_;
    std::optional<Uuid> selectedLaneID_;
    std::set<Uuid> selectedLaneIDs_;
    std::optional<Uuid> selectedNoteID_;
    std::optional<Uuid> selectedMidiTriggerID_;
    std::optional<Uuid> selectedOSCTriggerID_;
    std::optional<Uuid> selectedSectionID_;
    std::optional<Lane> copiedLaneAudio_;
    std::optional<Path> currentFileURL_;
    std::optional<Path> projectFolderURL_;
    std::vector<Path> recentShowURLs_;
    bool isDirty_ = false;
    std::unique_ptr<Timer> autosaveTimer_;
    double autosaveInterval_ = defaultAutosaveInterval;
    bool openLastShowOnLaunch_ = false;
    bool showCheckOnShowMode_ = true;
    bool preserveZoomOnTrackSwitch_ = false;
    bool spectralColoringEnabled_ = false;
    double waveformVerticalScale_ = 1;
    bool helplineEnabled_ = true;
    bool canUndo_ = false;
    bool canRedo_ = false;
    std::deque<Show> undoStack_;
    std::deque<Show> redoStack_;
    bool isRestoring_ = false;
    bool coalescing_ = false;
    std::unique_ptr<Timer> coalesceTimer_;
    std::uint64_t changeGeneration_ = 0;
    bool isShowLocked_ = false;
    std::optional<LoudnessProgress> loudnessProgress_;
    std::set<Uuid> playlistMeasuring_;
    std::optional<Uuid> analyzingTempoTrackID_;
    bool isDraggingLane_ = false;
    std::function<void()> regenerateRenders_;
    std::optional<std::string> legacyOutputDeviceUID_;
    std::function<std::optional<DeviceKey>()> backupDeviceKey_ = [] { return std::optional<DeviceKey>(); };
    std::optional<DeviceKey> routingDeviceInUse_;
    std::optional<OutputRouting> cachedRoutingInUse_;

    // Recovery: the value the file is known to hold, the one being written, and an epoch that
    // voids reports of writes handed over before the file was deleted or set aside.
    std::optional<Show> lastAutosavedShow_;
    std::optional<Show> autosaveInFlight_;
    std::uint64_t recoveryEpoch_ = 0;
    std::unique_ptr<SerialQueue> recoveryIO_;
    // Cues with their project-relative paths cleared, by the cue they were made from, so that an
    // unchanged show is prepared for saving without copying its cues.
    mutable std::vector<std::pair<std::shared_ptr<const Track>, std::shared_ptr<const Track>>> clearedTracks_;

    // Backup packages: the published check, its task and the flag that cancels it.
    std::optional<BackupPackage::Check> packageCheck_;
    QFuture<void> packageCheckTask_;
    std::shared_ptr<std::atomic<bool>> packageCheckCancelled_;

    // Lock: consecutive wrong answers and the end of the current back-off.
    int wrongPINAnswers_ = 0;
    double pinBackoffUntil_ = 0;
};

} // namespace brevant
