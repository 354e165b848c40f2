/*
 * Moves the show between memory and disk and asks the user before unsaved work is dropped. Opening
 * reads and parses into a local Show first; only when that succeeds does setShow replace the
 * state, followed by selection, mode, URLs, history and the saved-show snapshot. Saving runs from
 * saveShowNow or saveShowAs through writeDocument, which reports its own failures, to finishWrite,
 * which marks the state clean. setShow marks a changed show dirty and records an undo step, so
 * resetHistory and setDirty have to come after it.
 */
#include <algorithm>
#include <system_error>

#include "App/AppState/AppState.h"
#include "App/AppState/ShowLanes.h"
#include "App/AppState/ShowRecovery.h"
#include "App/AppState/ShowRenders.h"
#include "App/AppState/ShowSelection.h"
#include "App/AppState/SavedShow.h"
#include "App/Files/DocumentFiles.h"
#include "App/Files/ShowFileProblem.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Platform/Core/AtomicFile.h"
#include "Platform/Core/SettingsStore.h"
#include "Platform/Core/StandardFolders.h"

namespace brevant {
namespace {

// Lets documentForSaving share a track as it is when there is nothing to clear. Playlist titles
// carry paths of their own, so they are checked as well as the lanes.
bool hasRelativePaths(const Track& track)
{
    const bool lanes = std::any_of(track.lanes.begin(), track.lanes.end(),
                                   [](const Lane& lane) { return lane.relativePath.has_value(); });
    const bool titles = track.playlist
                        && std::any_of(track.playlist->titles.begin(), track.playlist->titles.end(),
                                       [](const auto& title) { return title.relativePath.has_value(); });
    return lanes || titles;
}

// Takes the track by value, so the resets act on a copy and the caller's track keeps its paths.
Track withoutRelativePaths(Track track)
{
    for (auto& lane : track.lanes)
        lane.relativePath.reset();
    if (track.playlist) {
        for (auto& title : track.playlist->titles)
            title.relativePath.reset();
    }
    return track;
}

bool fileExistsInside(const std::filesystem::path& file)
{
    // The overload with an error code does not throw; a path that cannot be examined counts as
    // absent.
    std::error_code error;
    return std::filesystem::exists(file, error);
}

} // namespace

// --- The show as written ---

Show AppState::showForSaving() const
{
    return documentForSaving(projectFolderURL_.has_value());
}

Show AppState::documentForSaving(bool projectMode) const
{
    Show document = show_;
    // The mode is kept outside show_, so it is put into the copy here. loadShow brings it back
    // through show_.lastMode.
    document.lastMode = mode_;
    if (projectMode)
        return document;
    // Cues are cleared once and reused while they stay the same, so that an unchanged show is
    // prepared (and compared) without copying its cues.
    const auto& tracks = show_.tracks;
    // Slot i of the cache belongs to track i. When tracks are inserted or reordered, the shifted
    // slots fail the comparison below and are filled again.
    clearedTracks_.resize(tracks.size());
    TrackList cleared;
    cleared.reserve(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const auto& source = tracks.shared(i);
        auto& cached = clearedTracks_[i];
        // Compares pointers, not contents, which is what makes an unchanged track cheap. The cache
        // holds a share of the source, so its address cannot be taken over by a new track while
        // the slot refers to it.
        if (cached.first != source) {
            cached.first = source;
            cached.second =
                hasRelativePaths(*source) ? std::make_shared<const Track>(withoutRelativePaths(*source)) : source;
        }
        cleared.pushShared(cached.second);
    }
    document.tracks = std::move(cleared);
    return document;
}

// --- Asking ---

void AppState::showFailure(const std::string& title, const std::string& reason)
{
    prompter_.alert({title, reason, {"OK"}, Prompter::Style::warning});
}

// Returns true when the caller may go on and replace the show. Save counts as true only if the
// save succeeds, so a failed write or a cancelled save panel also stops the caller.
bool AppState::confirmDiscardingChanges(const std::string& message)
{
    // Comes before isDirty_ is read, so that the question rests on the state after a save that was
    // still running.
    finishRunningSave();
    if (!isDirty_)
        return true;
    const int answer = prompter_.alert({"Save Show?", message, {"Save", "Don't Save", "Cancel"}});
    if (answer == 0)
        return saveShowNow();
    return answer != 2;
}

bool AppState::confirmProjectReplace(const Path& folder)
{
    const std::string name = folder.filename().string();
    // For a folder named Gig this looks for Gig/Gig.bv. A folder that exists without such a file
    // raises no question.
    if (!fileExistsInside(folder / (name + ".bv")))
        return true;
    const int answer = prompter_.alert({"\u201C" + name + "\u201D is already a project.",
                                        "Saving replaces its show file. Audio already in its Media folder is kept, "
                                        "and anything this show adds is copied in beside it.",
                                        {"Replace", "Cancel"},
                                        Prompter::Style::warning});
    return answer == 0;
}

// --- New and open ---

bool AppState::newShow()
{
    if (!confirmDiscardingChanges("Do you want to save the current show before starting a new one?"))
        return false;
    Show fresh;
    migrateLegacyMappings(fresh);
    // Replacing the show may record an undo step and set the dirty flag; resetHistory and
    // setDirty(false) below take both back.
    setShow(std::move(fresh));
    notifyShowReplaced();
    selection_->setSelectedTrackID(std::nullopt);
    setMode(AppMode::edit);
    setCurrentFileURL(std::nullopt);
    setProjectFolderURL(std::nullopt);
    refreshPackageCheck();
    resetHistory();
    rememberSavedShow(*this);
    setDirty(false);
    recovery_->deleteAutosave();
    return true;
}

void AppState::openShow(WaveformStore& store)
{
    const auto chosen = prompter_.chooseFileToOpen({{"*.bv", "*.json"}});
    if (chosen && !chosen->empty())
        loadShow(*chosen, store);
}

void AppState::loadShow(const Path& given, WaveformStore& store)
{
    if (!confirmDiscardingChanges("Do you want to save the current show before opening another one?"))
        return;
    std::error_code error;
    // Made absolute and normalized because addRecent compares paths: the same file reached through
    // a relative path or dots should give one entry, not two.
    const Path url = std::filesystem::absolute(given, error).lexically_normal();
    std::string bytes;
    try {
        // A failure in reading or parsing returns before the state is replaced, so the open show
        // stays in place.
        bytes = documentfiles::readRegularFile(url);
    } catch (const std::exception& failure) {
        showFailure("Could not open the show.", failure.what());
        return;
    }
    Show loaded;
    try {
        loaded = readShowDocument(bytes);
    } catch (const std::exception& failure) {
        showFailure("Could not open the show.", showFileProblem(url, bytes, failure));
        return;
    }
    // A long show's text is large, and no longer needed.
    std::string().swap(bytes);
    documentfiles::removeInterruptedShowWrites(url.parent_path());
    migrateLegacyMappings(loaded);
    // A document without a main route of its own takes the channel offset from the settings,
    // limited to RowRoute::maxChannel so that a larger offset ends at the last allowed channel.
    if (!loaded.storedMainRoute) {
        const auto offset = PlaybackEngine::legacyChannelOffset(settings_, legacyOutputDeviceUID_);
        loaded.storedMainRoute = RowRoute{std::min(offset, RowRoute::maxChannel), true};
    }
    // Adopted before setShow, so the result belongs to what is remembered as saved. Adopting
    // afterwards would go through setShow as an edit and mark a freshly opened show dirty.
    if (const auto device = lanes_->backupDeviceKey())
        loaded.adoptPendingBackupRouting(*device);

    setShow(std::move(loaded));
    notifyShowReplaced();
    selection_->setSelectedTrackID(show_.tracks.empty() ? std::nullopt : std::optional<Uuid>(show_.tracks.front().id));
    setMode(show_.lastMode);
    setCurrentFileURL(url);
    // The previous show's project folder is cleared before the new file's paths are resolved, so
    // it cannot carry over to a show that has none.
    setProjectFolderURL(std::nullopt);
    resolveProjectPaths(url);
    refreshPackageCheck();
    resetHistory();
    // Taken after the paths are resolved, so that whatever this changed in the show counts as
    // saved.
    rememberSavedShow(*this);
    setDirty(false);
    recovery_->deleteAutosave();
    prerenderShow(store);
    addRecent(url);
    regenerateRenders();
}

void AppState::prerenderShow(WaveformStore& store)
{
    std::vector<WaveformStore::File> files;
    for (const auto& track : show_.tracks) {
        if (track.isPlaylist())
            continue;
        for (const auto& url : track.audioURLs())
            files.emplace_back(url.path());
    }
    store.prerender(files);
    // With coloring off the band work is cancelled and not merely skipped, since an earlier call
    // may have requested it.
    if (spectralColoringEnabled_)
        store.prerenderBands(files);
    else
        store.cancelBandPrerender();
}

// --- Saving ---

bool AppState::saveShowNow()
{
    finishRunningSave();
    // Media is consolidated before the document is built from show_, so the file written reflects
    // what that step leaves there.
    if (projectFolderURL_)
        consolidateMedia(*projectFolderURL_);
    if (currentFileURL_)
        return write(*currentFileURL_);
    return saveShowAs(false);
}

bool AppState::collectMediaOnSave() const
{
    // Collecting media is on until the user has stored a choice.
    return settings_.boolValue("collectMediaOnSave").value_or(true);
}

bool AppState::saveShowAs(bool asProject)
{
    finishRunningSave();
    Prompter::SavePanel panel;
    panel.suggestedName = show_.name.empty() ? "Untitled Show" : show_.name;
    panel.folder = saveAsFolder();
    panel.defaultSuffix = "bv";
    panel.filterName = "Shows";
    panel.nameFilters = {"*.bv"};
    panel.canCreateFolders = true;
    if (asProject) {
        panel.title = "Save Show as Project";
        panel.message =
            "Creates a folder of this name with the show and a Media folder holding every audio file it uses.";
        panel.confirmButton = "Save Project";
    } else {
        // Offered only in the plain form of the panel; with asProject the choice has already been
        // made.
        panel.checkbox =
            Prompter::Checkbox{"Copy media into a project folder",
                               "Creates a folder with the show and a Media folder holding every audio file it uses.",
                               collectMediaOnSave()};
    }
    const auto choice = prompter_.chooseSaveLocation(panel);
    if (!choice || choice->location.empty())
        return false;
    const Path location = choice->location;
    // The extension is dropped to name the folder: choosing Shows/Gig.bv as a project gives the
    // folder Shows/Gig.
    const Path folder = location.parent_path() / location.stem();
    if (asProject)
        return confirmProjectReplace(folder) && saveProject(folder);

    // An automated run leaves the stored preference alone. Otherwise the choice is stored before
    // the replace question, so it is kept even when the user cancels there.
    if (!automatedRun_)
        settings_.setBool("collectMediaOnSave", choice->checked);
    if (choice->checked)
        return confirmProjectReplace(folder) && saveProject(folder);

    // A plain file: the show leaves project mode, but only once the file is written, so that a
    // failed write leaves the project as it was.
    if (!writeDocument(location, documentForSaving(false)))
        return false;
    // Cleared before finishWrite, which would otherwise sweep the generated folder of the project
    // being left.
    setProjectFolderURL(std::nullopt);
    setCurrentFileURL(location);
    finishWrite(location);
    return true;
}

AppState::Path AppState::saveAsFolder() const
{
    // A project is a folder: its copy goes beside it, not into it.
    if (projectFolderURL_)
        return projectFolderURL_->parent_path();
    if (currentFileURL_)
        return currentFileURL_->parent_path();
    return documentsFolder();
}

bool AppState::write(const Path& url)
{
    if (!writeDocument(url, showForSaving()))
        return false;
    finishWrite(url);
    return true;
}

bool AppState::writeDocument(const Path& url, const Show& document)
{
    std::string bytes;
    try {
        // Encoding comes before any disk access, so a show that cannot be encoded leaves the
        // existing file untouched.
        bytes = writeShowDocument(document);
    } catch (const std::exception& failure) {
        showFailure("Could not save the show.", failure.what());
        return false;
    }
    // Has to run before the write, while the old content is still at url. Its result is ignored: a
    // backup that could not be made does not stop the save.
    backUpPreLanesShow(url);
    // Ours still being written hold their lock and stay.
    documentfiles::removeInterruptedShowWrites(url.has_parent_path() ? url.parent_path() : Path("."));
    try {
        writeFileAtomically(url, bytes);
    } catch (const std::exception& failure) {
        showFailure("Could not save the show.", failure.what());
        return false;
    }
    return true;
}

void AppState::finishWrite(const Path& url)
{
    if (projectFolderURL_)
        renders_->sweepGeneratedFolder(*projectFolderURL_);
    refreshPackageCheck();
    addRecent(url);
    // Remembers show_ and not the document written, because showIsSaved compares with show_. The
    // two can differ in lastMode and in cleared relative paths.
    rememberSavedShow(*this);
    setDirty(false);
    recovery_->deleteAutosave();
}

// Copies the file about to be replaced if it is a JSON object without a laneLayout key. A first
// save ends at the failed read, as there is no file yet.
std::optional<AppState::Path> AppState::backUpPreLanesShow(const Path& url)
{
    std::string bytes;
    try {
        bytes = documentfiles::readRegularFile(url);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // With exceptions turned off, malformed text gives a discarded value instead of throwing, and
    // such a file is not copied.
    const auto parsed = json::Json::parse(bytes, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || parsed.contains("laneLayout"))
        return std::nullopt;
    // The addition goes before the extension, so the copy still matches the filter of the open
    // panel.
    const Path copy = url.parent_path() / (url.stem().string() + " (Brevant 1.x)" + url.extension().string());
    try {
        // Exclusive: a file of that name is never replaced.
        documentfiles::copyToNewFile(url, copy);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return copy;
}

void AppState::addRecent(const Path& url)
{
    // The newest path goes first and its older entry is skipped. With a limit of 3, opening B in
    // the list A, B, C gives B, A, C; opening D gives D, A, B and drops C.
    std::vector<Path> recent{url};
    for (const auto& entry : recentShowURLs_) {
        if (entry != url && recent.size() < recentShowLimit)
            recent.push_back(entry);
    }
    // The strings are made before recent is moved into the member.
    std::vector<std::string> paths;
    for (const auto& entry : recent)
        paths.push_back(entry.string());
    assignPublished(*this, recentShowURLs_, std::move(recent), &AppState::recentShowURLsChanged);
    settings_.setStringList("recentShowURLs", std::move(paths));
}

// Follows the order of loadShow but ends dirty, because the recovered content has not been written
// to a show file by this state. It does not delete the autosave, which finishWrite does after a
// successful save.
void AppState::adoptRecoveredShow(Show restored, const std::optional<Path>& originalFile, WaveformStore& store)
{
    if (const auto device = lanes_->backupDeviceKey())
        restored.adoptPendingBackupRouting(*device);

    setShow(std::move(restored));
    notifyShowReplaced();
    selection_->setSelectedTrackID(show_.tracks.empty() ? std::nullopt : std::optional<Uuid>(show_.tracks.front().id));
    setMode(show_.lastMode);
    setProjectFolderURL(std::nullopt);
    setCurrentFileURL(originalFile);
    if (originalFile)
        resolveProjectPaths(*originalFile);
    refreshPackageCheck();
    resetHistory();
    // Without a snapshot showIsSaved returns false, so undoing later edits leaves the recovered
    // show dirty as well.
    forgetSavedShow(*this);
    setDirty(true);
    prerenderShow(store);
    regenerateRenders();
}

} // namespace brevant
