#pragma once

#include <QObject>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "App/Support/RefreshBatch.h"
#include "Models/Backup/BackupPackage.h"
#include "Models/Cue/Lane.h"
#include "Models/Show/Modes.h"
#include "Models/Show/Routing.h"
#include "Models/Show/Show.h"
#include "Models/Common/Uuid.h"

namespace brevant {

class SavingTrouble;
class ShowClipboard;
class ShowLanes;
class ShowLock;
class ShowLoudness;
class ShowRecovery;
class ShowRelinking;
class ShowRenders;
class ShowSelection;
class ShowTempo;

// What the application state publishes, as the views read it: the show, the mode, the parts, the
// settings properties, the history flags and the document's file, each with its change signal.
// Only AppState, which derives from it, assigns these values.
class PublishedState : public QObject {
    Q_OBJECT

public:
    using Path = std::filesystem::path;

    static constexpr double defaultAutosaveInterval = 30;

    ~PublishedState() override;
    PublishedState(const PublishedState&) = delete;
    PublishedState& operator=(const PublishedState&) = delete;

    const Show& show() const { return show_; }
    AppMode mode() const { return mode_; }

    // --- Parts ---
    ShowSelection& selection() { return *selection_; }
    const ShowSelection& selection() const { return *selection_; }
    ShowLock& lock() { return *lock_; }
    const ShowLock& lock() const { return *lock_; }
    ShowLanes& lanes() { return *lanes_; }
    const ShowLanes& lanes() const { return *lanes_; }
    ShowClipboard& clipboard() { return *clipboard_; }
    const ShowClipboard& clipboard() const { return *clipboard_; }
    ShowRelinking& relinking() { return *relinking_; }
    ShowLoudness& loudness() { return *loudness_; }
    const ShowLoudness& loudness() const { return *loudness_; }
    ShowRecovery& recovery() { return *recovery_; }
    const ShowRecovery& recovery() const { return *recovery_; }
    // Whether the recovery copy and the settings are being written.
    SavingTrouble& savingTrouble() { return *savingTrouble_; }
    ShowTempo& tempo() { return *tempo_; }
    const ShowTempo& tempo() const { return *tempo_; }
    ShowRenders& renders() { return *renders_; }
    const ShowRenders& renders() const { return *renders_; }
    // Views that follow commands carried out together refresh once, after the last.
    RefreshBatch& refreshBatch() { return refreshBatch_; }

    // --- History ---
    bool canUndo() const { return canUndo_; }
    bool canRedo() const { return canRedo_; }
    bool isDirty() const { return isDirty_; }

    // --- Settings ---
    double autosaveInterval() const { return autosaveInterval_; }
    bool openLastShowOnLaunch() const { return openLastShowOnLaunch_; }
    bool showCheckOnShowMode() const { return showCheckOnShowMode_; }
    bool preserveZoomOnTrackSwitch() const { return preserveZoomOnTrackSwitch_; }
    bool spectralColoringEnabled() const { return spectralColoringEnabled_; }
    double waveformVerticalScale() const { return waveformVerticalScale_; }
    bool helplineEnabled() const { return helplineEnabled_; }
    const std::vector<Path>& recentShowURLs() const { return recentShowURLs_; }

    // --- Document ---
    const std::optional<Path>& currentFileURL() const { return currentFileURL_; }
    const std::optional<Path>& projectFolderURL() const { return projectFolderURL_; }
    // The check of the package the open show lives in; none when its folder holds no manifest.
    const std::optional<BackupPackage::Check>& packageCheck() const { return packageCheck_; }

    // --- Other published values ---
    const std::set<Uuid>& playlistMeasuring() const { return playlistMeasuring_; }
    const std::optional<DeviceKey>& routingDeviceInUse() const { return routingDeviceInUse_; }

    // --- Changing the mode and the settings; the application state writes them through ---
    virtual void setMode(AppMode mode) = 0;
    virtual void setAutosaveInterval(double seconds) = 0;
    virtual void setOpenLastShowOnLaunch(bool on) = 0;
    virtual void setShowCheckOnShowMode(bool on) = 0;
    virtual void setPreserveZoomOnTrackSwitch(bool on) = 0;
    virtual void setSpectralColoringEnabled(bool on) = 0;
    virtual void setWaveformVerticalScale(double scale) = 0;
    virtual void cycleWaveformVerticalScale() = 0;
    virtual void setHelplineEnabled(bool on) = 0;
    // Empties the recent shows and removes the stored list.
    virtual void clearRecentShows() = 0;

    // The latest note or trigger at or before the time; the first in the list among equal times
    // (AppStatePointItems.cpp).
    static std::optional<Note> activeNote(const Track& track, double at);
    static std::optional<MidiTrigger> lastFiredTrigger(const Track& track, double at);
    static std::optional<OSCTrigger> lastFiredOSCTrigger(const Track& track, double at);

signals:
    void showChanged();
    void modeChanged();
    void currentFileURLChanged();
    void projectFolderURLChanged();
    void recentShowURLsChanged();
    void isDirtyChanged();
    void canUndoChanged();
    void canRedoChanged();
    void autosaveIntervalChanged();
    void openLastShowOnLaunchChanged();
    void showCheckOnShowModeChanged();
    void preserveZoomOnTrackSwitchChanged();
    void spectralColoringEnabledChanged();
    void waveformVerticalScaleChanged();
    void helplineEnabledChanged();
    void playlistMeasuringChanged();
    void routingDeviceInUseChanged();
    void packageCheckChanged();

protected:
    explicit PublishedState(QObject* parent);

    Show show_;
    AppMode mode_ = AppMode::edit;
    // Made by AppState, which they work on; gone before the show is.
    std::unique_ptr<ShowSelection> selection_;
    std::unique_ptr<ShowLock> lock_;
    std::unique_ptr<ShowLanes> lanes_;
    std::unique_ptr<ShowClipboard> clipboard_;
    std::unique_ptr<ShowRelinking> relinking_;
    std::unique_ptr<ShowLoudness> loudness_;
    std::unique_ptr<ShowRecovery> recovery_;
    std::unique_ptr<SavingTrouble> savingTrouble_;
    std::unique_ptr<ShowRenders> renders_;
    std::unique_ptr<ShowTempo> tempo_;
    std::optional<Path> currentFileURL_;
    std::optional<Path> projectFolderURL_;
    std::vector<Path> recentShowURLs_;
    bool isDirty_ = false;
    double autosaveInterval_ = defaultAutosaveInterval;
    bool openLastShowOnLaunch_ = false;
    bool showCheckOnShowMode_ = true;
    bool preserveZoomOnTrackSwitch_ = false;
    bool spectralColoringEnabled_ = false;
    double waveformVerticalScale_ = 1;
    bool helplineEnabled_ = true;
    bool canUndo_ = false;
    bool canRedo_ = false;
    std::set<Uuid> playlistMeasuring_;
    std::optional<DeviceKey> routingDeviceInUse_;
    std::optional<BackupPackage::Check> packageCheck_;

private:
    RefreshBatch refreshBatch_;

    // The note-body mark (NoteBodyChange.h): set for the next show written, and held while that
    // write is reported.
    friend bool changeIsNoteBodyOnly(const PublishedState& state);
    friend void markNextChangeNoteBodyOnly(PublishedState& state);
    friend class NoteBodyChangeReport;
    bool nextChangeIsNoteBodyOnly_ = false;
    bool reportingNoteBodyOnly_ = false;
};

} // namespace brevant
