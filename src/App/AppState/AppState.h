#pragma once

#include <QColor>
#include <QFuture>
#include <QObject>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "App/Backup/BackupPackager.h"
#include "App/Support/Binding.h"
#include "App/AppState/AppStateOptions.h"
#include "App/AppState/MeasureLoudness.h"
#include "App/AppState/ShowHistory.h"
#include "App/AppState/PublishedValue.h"
#include "App/Support/Prompter.h"
#include "App/Support/TimerSource.h"
#include "Models/Backup/BackupPackage.h"
#include "Models/ShowControl/KeyStroke.h"
#include "Models/Cue/Lane.h"
#include "Models/ShowControl/MidiKey.h"
#include "Models/Show/Modes.h"
#include "Models/Show/Routing.h"
#include "Models/Show/Show.h"
#include "Models/Cue/Track.h"
#include "Models/Common/Uuid.h"

namespace brevant {

class MediaCopyJob;
class SerialQueue;
class SettingsStore;
class WaveformStore;
class PlaybackEngine;
class ShowSelection;

// The one owner of the open show: its mode, settings and document file, built on the history every
// change of the show goes through (ShowHistory.h); the selection, the lanes, the show lock, the
// recovery copy, the timeline clipboard, loudness matching, tempo detection, relinking and the
// generated lanes' renders are parts of their own, reached through it. Lives on the main thread;
// every published value (PublishedState.h) has a getter and a change signal sent after each
// assignment that changes it.
class AppState final : public ShowHistory {
    Q_OBJECT

public:
    using Options = AppStateOptions;

    static constexpr std::size_t recentShowLimit = 10;

    AppState(SettingsStore& settings, Prompter& prompter, Options options = {}, QObject* parent = nullptr);
    ~AppState() override;
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // --- Mode (AppState.cpp) ---
    void setMode(AppMode mode) override;

    // --- Show-wide mappings (AppStateMappings.cpp) ---
    std::map<Uuid, MidiKey> midiTrackMappings() const;
    std::map<Uuid, KeyStroke> keyMappings() const;
    void setMidiTrackMappings(const std::map<Uuid, MidiKey>& mappings);
    void setKeyMappings(const std::map<Uuid, KeyStroke>& mappings);
    void setOSCTriggerRoute(const std::string& host, std::int64_t port);
    // Imports the mappings older versions kept in the settings into a show that has none.
    void migrateLegacyMappings(Show& show) const;

    // --- Settings (AppState.cpp) ---
    void setAutosaveInterval(double seconds) override;
    // The period the autosave timer runs with: a usable stored value, else 30 s; at least 1 s.
    double effectiveAutosaveInterval() const;
    void setOpenLastShowOnLaunch(bool on) override;
    void setShowCheckOnShowMode(bool on) override;
    void setPreserveZoomOnTrackSwitch(bool on) override;
    void setSpectralColoringEnabled(bool on) override;
    void setWaveformVerticalScale(double scale) override;
    void cycleWaveformVerticalScale() override;
    void setHelplineEnabled(bool on) override;
    void clearRecentShows() override;
    void openLastShowIfRequested(WaveformStore& store);

    // --- Documents (AppStateDocument.cpp) ---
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
    // Opens the show the recovery copy held as a changed document of `originalFile` (untitled
    // when none).
    void adoptRecoveredShow(Show restored, const std::optional<Path>& originalFile, WaveformStore& store);

    // --- Project folders (AppStateProject.cpp) ---
    using OnCopy = BackupPackager::OnCopy;

    // --- Background media copy (AppStateMediaCopy.cpp) ---
    // Saves; in project mode the media are copied in the background first and the document is
    // written afterwards on the main thread. `completion` gets whether the document was written.
    void saveShow(std::function<void(bool)> completion = {});
    bool isCopyingMedia() const { return runningSave_ != nullptr; }
    // Waits for a running copy, applies it and writes; a save queued meanwhile runs at once.
    void finishRunningSave();
    // The current show with the file locations the copy changed carried over.
    static Show carryingCopiedMedia(const Show& original, const Show& copied, const Show& current);
    // Called on the copying thread after each file a background copy made.
    void setMediaCopyObserver(OnCopy observer) { mediaCopyObserver_ = std::move(observer); }

    // --- Cues: adding, duplicating, removing (AppStateCues.cpp) ---
    // Positions count places in the running order: none or past the end is the end, negative is 0.
    // One cue per readable file; the unreadable ones are listed in one alert.
    // Every way of adding cues or lanes refuses, telling the operator why, to grow the show past
    // what a document may hold (refusesToGrow); none then.
    void addTracks(const std::vector<Path>& urls, std::optional<std::int64_t> at);
    std::optional<Uuid> addEmptyCue(std::optional<std::int64_t> at, const std::string& name);
    std::vector<Uuid> addEmptyCues(std::int64_t count, std::optional<std::int64_t> at, const std::string& name);
    void duplicateTrack(const Uuid& id);
    // Removes the cues and every reference to them; stops the engine when it has one of them loaded.
    void removeTracks(const std::set<Uuid>& ids);
    // The engine whose loaded cue removal must not leave behind; none in headless use.
    void setPlaybackEngine(PlaybackEngine* engine) { engine_ = engine; }

    // --- Playlist cues (AppStatePlaylists.cpp); the cue's duration follows its playlist ---
    std::optional<Uuid> addPlaylistCue(std::optional<std::int64_t> at, const std::string& name);
    // Runs `edit` on the cue's playlist; nothing for a cue without one.
    void editPlaylist(const Uuid& trackID, const std::function<void(Playlist&)>& edit);
    void removePlaylistTitles(const Uuid& trackID, const std::set<Uuid>& ids);
    // Positions outside the list are ignored; `to` is kept within 0...count.
    void movePlaylistTitles(const Uuid& trackID, const std::set<std::int64_t>& from, std::int64_t to);
    struct TitleCues {
        std::vector<Uuid> added;
        std::vector<std::string> missing;
    };
    // Ordinary cues made from a playlist's titles; titles without their file are named in `missing`.
    TitleCues addCuesFromTitles(const std::vector<Uuid>& titleIDs, const Uuid& playlistTrackID,
                                std::optional<std::int64_t> at);
    void reportMissingTitles(const std::vector<std::string>& names);

    // --- Setlists (AppStateSetlists.cpp) ---
    // Holds the running order (only the selected cues when several are); becomes the active one.
    Uuid createSetlist(const std::optional<std::string>& name);
    // None: the whole show is the running order.
    void activateSetlist(const std::optional<Uuid>& id);
    void renameSetlist(const Uuid& id, const std::string& name);
    void duplicateSetlist(const Uuid& id);
    void deleteSetlist(const Uuid& id);
    // Removes the cues when the setlist holds all of them, else appends the missing ones.
    void toggleInSetlist(const Uuid& id, const std::vector<Uuid>& trackIDs);
    void removeFromActiveSetlist(const std::set<Uuid>& trackIDs);
    // Writes take only the order of the written cues; without an active setlist a list that is
    // not a reordering of the show's cues is refused.
    Binding<TrackList> playOrderBinding();
    void setPlayOrder(const TrackList& written);

    // --- Playlist title files (AppStateTitleFiles.cpp): read one after another off the main thread ---
    struct TitleFileInfo {
        double duration = 0; // 0: not readable as audio
        std::int64_t channelCount = 2;
        std::optional<std::string> title;
        std::optional<std::string> artist;
    };
    // Duration, channels and trimmed tags; never throws.
    static TitleFileInfo readTitleFile(const Path& url);
    // Audio files become titles at the position; unreadable ones are listed in one alert.
    QFuture<void> addPlaylistTitles(const Uuid& trackID, const std::vector<Path>& urls, std::optional<std::int64_t> at,
                                    WaveformStore* store);
    QFuture<void> rereadPlaylistTags(const Uuid& trackID);
    // Measures the titles lacking loudness, one at a time; one run per cue.
    QFuture<void> measurePlaylistTitles(const Uuid& trackID, WaveformStore& store);
    QFuture<void> measurePlaylistTitles(const Uuid& trackID, MeasureLoudness measure);
    // --- Backup packages (AppStatePackage.cpp) ---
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
    void setRoutingDeviceInUse(const std::optional<DeviceKey>& device);

    // --- Wiring set by other components; each setter replaces the earlier closure ---
    // The output device in use, handed over by the main window each time the show is replaced.
    void setLegacyOutputDeviceUID(std::optional<std::string> uid) { legacyOutputDeviceUID_ = std::move(uid); }
    bool automatedRun() const { return automatedRun_; }
    const Path& supportDirectory() const { return supportDirectory_; }

private:
    void readSettings();
    void scheduleAutosaveTimer();

    void showAssigned() override;

    // Mode
    void runModeReaction();

    // Documents
    bool confirmDiscardingChanges(const std::string& message);
    bool confirmProjectReplace(const Path& folder);
    void addRecent(const Path& url);
    // Encodes and writes `document`; false after telling the operator why it failed.
    bool writeDocument(const Path& url, const Show& document);
    // Where Save As opens: the show's own folder, the Documents folder for a new show.
    Path saveAsFolder() const;
    // The housekeeping of a successful write.
    void finishWrite(const Path& url);
    Show documentForSaving(bool projectMode) const;
    void setCurrentFileURL(std::optional<Path> url);
    void setProjectFolderURL(std::optional<Path> url);
    void showFailure(const std::string& title, const std::string& reason);

    // Cues: a cue as every editing operation starts it (one empty lane per slot), and its placing
    // at a running-order position (with an active setlist: at the end of the cues, and there).
    static Track newCue(const Show& show, std::string name, double duration);
    static void ensureAtLeastOneLaneSlot(Show& show);
    static void insertNewCues(Show& show, std::vector<Track> cues, std::optional<std::int64_t> at);

    // Title files
    void readTitleFiles(std::vector<Path> urls, std::function<void(std::vector<TitleFileInfo>)> done);

    // Project
    void consolidateMedia(const Path& folder);
    bool saveProject(const Path& folder);
    void resolveProjectPaths(const Path& showFileURL);
    // `reasons`: why each of `names` was not copied.
    void reportUncopiedMedia(const std::vector<std::string>& names, const std::vector<std::string>& reasons);

    // Background copy
    std::shared_ptr<MediaCopyJob> startMediaCopy();
    void copyFinished(const std::shared_ptr<MediaCopyJob>& job);
    void completeSave(const std::shared_ptr<MediaCopyJob>& job);
    bool applyMediaCopy(MediaCopyJob& job);

    SettingsStore& settings_;
    Prompter& prompter_;
    Path supportDirectory_;
    bool automatedRun_;

    std::unique_ptr<Timer> autosaveTimer_;
    std::optional<std::string> legacyOutputDeviceUID_;

    // Cues with their project-relative paths cleared, by the cue they were made from, so that an
    // unchanged show is prepared for saving without copying its cues.
    mutable std::vector<std::pair<std::shared_ptr<const Track>, std::shared_ptr<const Track>>> clearedTracks_;

    // Background copy: the job whose save is still to be completed, and the completions of one
    // more save requested while it runs (present, possibly empty, when one is queued).
    std::shared_ptr<MediaCopyJob> runningSave_;
    std::optional<std::vector<std::function<void(bool)>>> saveAfterCopy_;
    OnCopy mediaCopyObserver_;
    // Cues
    PlaybackEngine* engine_ = nullptr;

    // Backup packages: the published check, its task and the flag that cancels it.
    QFuture<void> packageCheckTask_;
    std::shared_ptr<std::atomic<bool>> packageCheckCancelled_;

public:
    // --- Audio file panels (AppStateCues.cpp) ---
    // The multi-file open panel of audio files; the chosen ones become cues at the end.
    void addTracksPanel();
};

} // namespace brevant
