#pragma once

#include <QColor>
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

#include "App/Backup/BackupPackager.h"
#include "App/Support/Binding.h"
#include "App/AppState/AppStateOptions.h"
#include "App/AppState/MeasureLoudness.h"
#include "App/AppState/MergeHold.h"
#include "App/AppState/PublishedState.h"
#include "App/AppState/PublishedValue.h"
#include "App/Support/Prompter.h"
#include "App/Support/TimerSource.h"
#include "Audio/Analysis/TempoAnalyzer.h"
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

// The one owner of the open show: its mode, settings, dirty flag, undo and redo history and
// document file; the selection, the show lock, the recovery copy, the timeline clipboard,
// loudness matching, relinking and the generated lanes' renders are parts of their own, reached through it.
// Lives on the main thread; every published value (PublishedState.h) has a getter and a change
// signal sent after each assignment that changes it. Every change of the show is one assignment of `setShow`,
// recorded for undo.
class AppState : public PublishedState {
    Q_OBJECT

public:
    using Options = AppStateOptions;

    static constexpr double mergeWindowSeconds = 0.5;
    static constexpr std::size_t historyLimit = 100;
    static constexpr std::size_t recentShowLimit = 10;

    AppState(SettingsStore& settings, Prompter& prompter, Options options = {}, QObject* parent = nullptr);
    ~AppState() override;
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // --- The show and its history (AppStateHistory.cpp) ---
    // Stores the show; a value that differs from the current one marks the document dirty and is
    // recorded for undo, changes less than half a second apart joining one step.
    void setShow(Show show);
    // Keeps the current undo step open while it lives (MergeHold.h).
    using MergeHold = brevant::MergeHold;
    void undo();
    void redo();
    void resetHistory();
    std::size_t undoDepth() const { return undoStack_.size(); }
    std::size_t redoDepth() const { return redoStack_.size(); }

    // --- Mode (AppState.cpp) ---
    void setMode(AppMode mode);
    // Reads the cue (a default cue when it is gone); writes replace it with one recorded change.
    Binding<Track> trackBinding(const Uuid& id);

    // --- Show-wide mappings (AppStateMappings.cpp) ---
    std::map<Uuid, MidiKey> midiTrackMappings() const;
    std::map<Uuid, KeyStroke> keyMappings() const;
    void setMidiTrackMappings(const std::map<Uuid, MidiKey>& mappings);
    void setKeyMappings(const std::map<Uuid, KeyStroke>& mappings);
    void setOSCTriggerRoute(const std::string& host, std::int64_t port);
    // Imports the mappings older versions kept in the settings into a show that has none.
    void migrateLegacyMappings(Show& show) const;

    // --- Settings (AppState.cpp) ---
    void setAutosaveInterval(double seconds);
    // The period the autosave timer runs with: a usable stored value, else 30 s; at least 1 s.
    double effectiveAutosaveInterval() const;
    void setOpenLastShowOnLaunch(bool on);
    void setShowCheckOnShowMode(bool on);
    void setPreserveZoomOnTrackSwitch(bool on);
    void setSpectralColoringEnabled(bool on);
    void setWaveformVerticalScale(double scale);
    void cycleWaveformVerticalScale();
    void setHelplineEnabled(bool on);
    // Empties the recent shows and removes the stored list.
    void clearRecentShows();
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
    // Seconds; 0 when the file cannot be read as audio.
    static double duration(const Path& file);
    // The file's channel count (at least 1); 2 when it cannot be read.
    static std::int64_t channelCount(const Path& file);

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

    // --- Lane rules (AppStateLanes.cpp) ---
    static void clampLaneTrims(Lane& lane);
    static void deriveLaneState(Track& track);
    static bool hasSoloedLane(const Track& track);
    static void clearLaneAudio(Lane& lane);
    void clearAllLaneSolo();
    static std::vector<std::string> nameWords(const Path& url);
    void reportUnreadable(const std::vector<std::string>& names);

    // --- Lane layout (AppStateLaneLayout.cpp) ---
    // The colour of lanes whose slot has none (the theme's lane colour).
    static QColor defaultLaneColor();
    // None when the layout is full.
    std::optional<Uuid> addLaneSlot(const std::string& name);
    void setLaneName(std::int64_t index, const std::string& text);
    Binding<std::string> laneNameBinding(std::int64_t index);
    std::string laneDisplayName(const Track& track, std::int64_t index) const;
    QColor laneColor(std::int64_t index) const;
    std::optional<std::string> laneColorHex(std::int64_t index) const;
    void setLaneColor(std::int64_t index, const std::optional<std::string>& hex);
    void setLaneColor(const std::set<Uuid>& laneIDs, const std::optional<std::string>& hex);
    void moveLane(const Uuid& laneID, const Uuid& toIndexOf);
    void setLaneHiddenInShowMode(const std::set<Uuid>& laneIDs, bool hidden);
    bool hidesEmptyLanesInShowMode(const Uuid& trackID) const;
    void setHideEmptyLanesInShowMode(bool hide, const Uuid& trackID);
    void setEmptyLaneHidingScope(EmptyLaneHidingScope scope);
    std::size_t cueCountUsingLane(std::int64_t index) const;
    // Removes a slot and its lane in every cue without asking; the last slot stays.
    void deleteLaneSlot(std::int64_t index);
    void confirmDeleteLaneSlot(std::int64_t index);
    void confirmDeleteLaneSlots(const std::set<Uuid>& laneIDs);

    // --- Lane placement, level, flags and selection (AppStateLaneEdit.cpp) ---
    // Brings the cue's length, end and start in line with its lanes; nothing during a lane drag.
    void refreshLaneDerivedState(Track& track) const;
    std::optional<std::size_t> laneIndex(const Uuid& laneID) const;
    void setLaneOffset(const Uuid& trackID, const Uuid& laneID, double offset);
    void setLaneTrim(const Uuid& trackID, const Uuid& laneID, std::optional<double> trimStart,
                     std::optional<double> trimEnd);
    // Ends a lane drag and settles the cue's derived values, joining the drag's undo step.
    void endLaneEdit(const Uuid& trackID);
    // Reads the lane (a default lane when it is gone); writes replace it, keeping its identifier.
    Binding<Lane> laneBinding(const Uuid& trackID, const Uuid& laneID);
    void resetLanes(const Uuid& trackID, const std::set<Uuid>& laneIDs);
    void setLaneFlag(const Uuid& trackID, const std::set<Uuid>& laneIDs, bool Lane::*flag, bool value);
    void clearLaneSolo(const Uuid& trackID);
    // A click on a lane header: `add` for Ctrl-click, `extend` for Shift-click.
    void selectLane(const Uuid& laneID, bool add, bool extend);
    std::set<Uuid> laneActionTargets(const Uuid& clicked) const;
    const OutputRouting& routingInUse() const;
    std::string laneRouteLabel(std::int64_t index) const;
    std::string lanePlayedRouteLabel(std::int64_t index) const;
    void setPlaylistRouting(const LaneRouting& routing, const std::optional<DeviceKey>& device, bool isMainDevice);
    void adoptPendingBackupRouting();
    void removeDeviceRouting(const DeviceKey& device);
    // --- Cues: adding, duplicating, removing (AppStateCues.cpp) ---
    // Positions count places in the running order: none or past the end is the end, negative is 0.
    // One cue per readable file; the unreadable ones are listed in one alert.
    // Every way of adding cues or lanes refuses, telling the operator why, to grow the show past
    // what a document may hold (refusesToGrow); none then.
    void addTracks(const std::vector<Path>& urls, std::optional<std::int64_t> at);
    std::optional<Uuid> addEmptyCue(std::optional<std::int64_t> at, const std::string& name);
    std::vector<Uuid> addEmptyCues(std::int64_t count, std::optional<std::int64_t> at, const std::string& name);
    void duplicateTrack(const Uuid& id);
    // True, after an alert that says why, when `cues` cues of `rows` lanes each are more than a
    // show document may hold.
    bool refusesToGrow(std::size_t cues, std::size_t rows);
    // Removes the cues and every reference to them; stops the engine when it has one of them loaded.
    void removeTracks(const std::set<Uuid>& ids);
    // The engine whose loaded cue removal must not leave behind; none in headless use.
    void setPlaybackEngine(PlaybackEngine* engine) { engine_ = engine; }

    // --- Loops (AppStateLoops.cpp): times are clamped into the cue; loops never overlap ---
    // A time brought into the cue: max(0, min(t, duration)).
    static double clampIntoCue(const Track& track, double time);
    // The new loop's identifier; none when the cue is missing, the loop too short or overlapping.
    std::optional<Uuid> addLoop(const Uuid& trackID, double start, double end);
    void deleteLoop(const Uuid& trackID, const Uuid& loopID);
    // Writes the range as given; callers pass values inside the loop's free gap.
    void setLoopRange(const Uuid& trackID, const Uuid& loopID, double start, double end);
    void setLoopStart(const Uuid& trackID, const Uuid& loopID, double value);
    void setLoopEnd(const Uuid& trackID, const Uuid& loopID, double value);
    // A missing loop reads as a default loop with a fresh identifier and ignores writes.
    Binding<Loop> loopBinding(const Uuid& trackID, const Uuid& loopID);
    Binding<double> loopStartBinding(const Uuid& trackID, const Uuid& loopID);
    Binding<double> loopEndBinding(const Uuid& trackID, const Uuid& loopID);

    // --- Sections (AppStateSections.cpp): sorted by start, at least 0.05 s long ---
    // Adds a section outside every other one; none when refused.
    std::optional<Uuid> addSection(const Uuid& trackID, double at, std::optional<double> end,
                                   const std::optional<std::string>& name);
    // Moves or resizes the section within its free gap.
    void setSectionRange(const Uuid& trackID, const Uuid& sectionID, double start, double end);
    void setSectionColor(const Uuid& trackID, const Uuid& sectionID, const std::optional<std::string>& hex);
    void deleteSection(const Uuid& trackID, const Uuid& sectionID);
    // Writes normalize the jump key and take it from the cue's other sections.
    Binding<Section> sectionBinding(const Uuid& trackID, const Uuid& sectionID);
    static std::string suggestedSectionName(const std::optional<Section>& after);

    // --- Notes, MIDI and OSC triggers (AppStatePointItems.cpp): each list sorted on adding ---
    std::optional<Uuid> addNote(const Uuid& trackID, double at);
    std::optional<Uuid> addMidiTrigger(const Uuid& trackID, double at);
    std::optional<Uuid> addOSCTrigger(const Uuid& trackID, double at);
    void setNoteTime(const Uuid& trackID, const Uuid& noteID, double time);
    void setMidiTriggerTime(const Uuid& trackID, const Uuid& triggerID, double time);
    void setOSCTriggerTime(const Uuid& trackID, const Uuid& triggerID, double time);
    void deleteNote(const Uuid& trackID, const Uuid& noteID);
    void deleteMidiTrigger(const Uuid& trackID, const Uuid& triggerID);
    void deleteOSCTrigger(const Uuid& trackID, const Uuid& triggerID);
    // A missing item reads as a default item with a fresh identifier and ignores writes.
    Binding<Note> noteBinding(const Uuid& trackID, const Uuid& noteID);
    Binding<MidiTrigger> midiTriggerBinding(const Uuid& trackID, const Uuid& triggerID);
    Binding<OSCTrigger> oscTriggerBinding(const Uuid& trackID, const Uuid& triggerID);
    // The shift that lands pasted triggers' earliest at `at`, the block kept inside the cue.
    static double oscPasteOffset(const std::vector<OSCTrigger>& triggers, double duration, double at);

    // --- Automation points and range deletes (AppStateRangeDeletes.cpp); bounds inclusive, either order ---
    // Without a level the point takes the curve's level there, so the curve does not change.
    std::optional<Uuid> addAutomationPoint(const Uuid& trackID, double at, std::optional<double> db);
    void deleteLoopsInRange(const Uuid& trackID, double start, double end);
    void deleteSectionsInRange(const Uuid& trackID, double start, double end);
    void deleteNotesInRange(const Uuid& trackID, double start, double end);
    void deleteTriggersInRange(const Uuid& trackID, double start, double end);
    void deleteOSCTriggersInRange(const Uuid& trackID, double start, double end);
    void deleteAutomationInRange(const Uuid& trackID, double start, double end);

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

    // --- Tempo detection (AppStateTempo.cpp) ---
    // How audio is analysed: one file in file time, or lanes mixed on the cue timeline.
    struct TempoDetector {
        std::function<QFuture<std::optional<TempoEstimate>>(const std::filesystem::path&,
                                                            std::optional<TempoAnalyzer::Range>)>
            file;
        std::function<QFuture<std::optional<TempoEstimate>>(const std::vector<TempoAnalyzer::LaneSource>&,
                                                            std::optional<TempoAnalyzer::Range>)>
            lanes;
        static TempoDetector analyzer();
    };
    // The visible lanes with an existing file: the marked ones, else all but the special ones.
    static std::vector<Lane> tempoLanes(const Track& track, const std::optional<std::set<Uuid>>& marked,
                                        const std::set<Uuid>& special);
    // Writes the cue's beat grid from its audio; a message for the operator, or none.
    QFuture<std::optional<std::string>> detectTempo(const Uuid& trackID, std::optional<TempoAnalyzer::Range> range,
                                                    const std::optional<std::set<Uuid>>& laneIDs,
                                                    const TempoDetector& detector = TempoDetector::analyzer());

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
    void setCopiedLaneAudio(std::optional<Lane> lane);
    void setRoutingDeviceInUse(const std::optional<DeviceKey>& device);

    // --- Wiring set by other components; each setter replaces the earlier closure ---
    void setOnShowReplaced(std::function<void(const Show&)> callback) { onShowReplaced_ = std::move(callback); }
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

private:
    void readSettings();
    void scheduleAutosaveTimer();

    // History
    void recordChange(const Show& previous);
    void endCoalescing();
    void restore(Show snapshot);
    void setDirty(bool dirty) { assignPublished(*this, isDirty_, dirty, &AppState::isDirtyChanged); }
    void updateUndoFlags();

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

    // Loops
    const Loop* loop(const Uuid& trackID, const Uuid& loopID) const;

    // Sections
    const Section* section(const Uuid& trackID, const Uuid& sectionID) const;

    // Point items
    template <typename Item>
    std::optional<Uuid> addPointItem(const Uuid& trackID, double at);
    template <typename Item>
    void setPointItemTime(const Uuid& trackID, const Uuid& itemID, double time);
    template <typename Item>
    void deletePointItem(const Uuid& trackID, const Uuid& itemID,
                         const std::optional<Uuid>& (ShowSelection::*selected)() const,
                         void (ShowSelection::*select)(const std::optional<Uuid>&));
    template <typename Item>
    Binding<Item> pointItemBinding(const Uuid& trackID, const Uuid& itemID);

    // Cues: a cue as every editing operation starts it (one empty lane per slot), and its placing
    // at a running-order position (with an active setlist: at the end of the cues, and there).
    static Track newCue(const Show& show, std::string name, double duration);
    static void ensureAtLeastOneLaneSlot(Show& show);
    static void insertNewCues(Show& show, std::vector<Track> cues, std::optional<std::int64_t> at);

    // Tempo
    void endTempoDetection(std::uint64_t detection);
    void publishTempoDetection();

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

    // Lane layout: drops deleted slots from the lane selection.
    void dropDeletedLanesFromSelection(const std::set<Uuid>& deleted);

    // Lane edits: stores the edited cue at `index` when it differs.
    void commit(const Track& track, std::size_t index);

    SettingsStore& settings_;
    Prompter& prompter_;
    std::shared_ptr<TimerSource> timers_;
    Path supportDirectory_;
    bool automatedRun_;

    std::function<void(const Show&)> onShowReplaced_;
    std::unique_ptr<Timer> autosaveTimer_;
    std::deque<Show> undoStack_;
    std::deque<Show> redoStack_;
    bool isRestoring_ = false;
    bool coalescing_ = false;
    // Merge holds under way (MergeHold.h).
    friend brevant::MergeHold;
    int mergeHolds_ = 0;
    std::unique_ptr<Timer> coalesceTimer_;
    std::uint64_t changeGeneration_ = 0;
    bool isDraggingLane_ = false;
    std::function<void()> regenerateRenders_;
    std::optional<std::string> legacyOutputDeviceUID_;
    std::function<std::optional<DeviceKey>()> backupDeviceKey_ = [] { return std::optional<DeviceKey>(); };
    mutable std::optional<OutputRouting> cachedRoutingInUse_;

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

    // Tempo: the detections under way, oldest first.
    std::vector<std::pair<std::uint64_t, Uuid>> tempoDetections_;
    std::uint64_t tempoDetectionCount_ = 0;
    // Backup packages: the published check, its task and the flag that cancels it.
    QFuture<void> packageCheckTask_;
    std::shared_ptr<std::atomic<bool>> packageCheckCancelled_;

public:
    // --- Lane audio (AppStateLaneAudio.cpp) ---
    void linkLane(const Uuid& trackID, const Uuid& laneID, const Path& url, WaveformStore& store,
                  PlaybackEngine* engine);
    // Readable files into empty lanes (new slots when needed); the lanes filled, in file order.
    std::vector<Uuid> addLanes(const Uuid& trackID, const std::vector<Path>& urls, std::optional<std::int64_t> at);
    void unlinkLane(const Uuid& trackID, const Uuid& laneID, PlaybackEngine* engine);
    void unlinkLanes(const Uuid& trackID, const std::set<Uuid>& laneIDs, PlaybackEngine* engine);
    void moveLaneAudio(const Uuid& trackID, const Uuid& sourceLaneID, const Uuid& targetLaneID, PlaybackEngine* engine);
    void swapLaneAudio(const Uuid& trackID, const Uuid& laneID, const Uuid& withLaneID, PlaybackEngine* engine);
    // Moves at once into an empty lane; otherwise asks on a later turn of the event loop.
    void confirmMoveLaneAudio(const Uuid& trackID, const Uuid& sourceLaneID, const Uuid& targetLaneID,
                              PlaybackEngine* engine);
    void copyLaneAudio(const Uuid& trackID, const Uuid& laneID);
    void pasteLaneAudio(const Uuid& trackID, const Uuid& laneID, PlaybackEngine* engine);

private:
    void resyncEngine(PlaybackEngine* engine) const;
    void setLaneAudioFields(const Uuid& trackID, const Uuid& laneID, const std::function<void(Track&, Lane&)>& edit,
                            PlaybackEngine* engine);

public:
    // --- Audio file panels (AppStateCues.cpp) ---
    // The name patterns of the audio files open panels offer ("*.wav", ...).
    static std::vector<std::string> audioFilePatterns();
    // The multi-file open panel of audio files; the chosen ones become cues at the end.
    void addTracksPanel();
};

} // namespace brevant
