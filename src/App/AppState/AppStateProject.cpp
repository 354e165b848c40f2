/*
 * Keeps a show's media together with its project folder. Saving a project gathers the media,
 * writes the document and only then switches the open show to the new location; consolidating
 * gathers without writing a document. After a show is opened, resolveProjectPaths goes the other
 * way, turning the relative paths stored in it into full locations under the document's folder.
 * Files that could not be copied are reported in one alert.
 */
#include <QtGlobal>
#include <algorithm>
#include <map>
#include <set>
#include <system_error>

#include "App/AppState/AppState.h"
#include "App/Files/DocumentFiles.h"
#include "Platform/Media/AudioFile.h"

namespace brevant {
namespace {

namespace fs = std::filesystem;

} // namespace

// The two lists run in parallel by index. A name without a matching reason gets the general one,
// and no names means no alert.
void AppState::reportUncopiedMedia(const std::vector<std::string>& names, const std::vector<std::string>& reasons)
{
    if (names.empty())
        return;
    // Each cue once, with every reason its files met.
    std::map<std::string, std::set<std::string>> reasonsOf;
    std::set<std::string> allReasons;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // With names {A, A, B} and one reason "disk full", the first A gets "disk full" while the
        // second A and B get the default text.
        const std::string reason = i < reasons.size() ? reasons[i] : "file missing or unreadable";
        reasonsOf[names[i]].insert(reason);
        allReasons.insert(reason);
        qWarning("Not copied into the project Media folder: \"%s\" (%s)", names[i].c_str(), reason.c_str());
    }
    auto joined = [](const std::set<std::string>& texts) {
        std::string text;
        for (const auto& each : texts)
            text += (text.empty() ? "" : ", ") + each;
        return text;
    };
    std::string list;
    // A single reason shared by the whole list is stated once in the lead; with two or more, each
    // cue carries its own in brackets.
    for (const auto& [name, itsReasons] : reasonsOf)
        list += (list.empty() ? "" : "\n") + name + (allReasons.size() > 1 ? " (" + joined(itsReasons) + ")" : "");
    const std::string lead =
        allReasons.size() == 1
            ? "The following tracks were not copied into the project Media folder (" + *allReasons.begin() + "):"
            : std::string("The following tracks were not copied into the project Media folder:");
    prompter_.alert({"Some files could not be copied", lead + "\n\n" + list, {"OK"}, Prompter::Style::warning});
}

void AppState::consolidateMedia(const Path& folder)
{
    auto gathered = BackupPackager::gatherMedia(show_, folder, true);
    // A show that gathering left unchanged is not assigned again.
    if (!(gathered.show == show_))
        setShow(std::move(gathered.show));
    reportUncopiedMedia(gathered.skipped, gathered.skipReasons);
}

bool AppState::saveProject(const Path& folder)
{
    std::error_code error;
    // Existing folders are no error here. Media is attempted only if the project folder itself
    // succeeded, so the message belongs to the first step that failed.
    fs::create_directories(folder, error);
    if (!error)
        fs::create_directories(folder / "Media", error);
    if (error) {
        showFailure("Could not create the project folder.", error.message());
        return false;
    }
    // The show, the project folder and the document location change together, and only once
    // the document is written: a failed write leaves the open show as it was.
    auto gathered = BackupPackager::gatherMedia(show_, folder, true);
    // The document takes the folder's name: a folder "Tour" gets "Tour/Tour.bv".
    const Path file = folder / (folder.filename().string() + ".bv");
    // The mode is set on this separate copy, so it reaches the file without making the gathered
    // show differ from the open one.
    Show document = gathered.show;
    document.lastMode = mode_;
    if (!writeDocument(file, document)) {
        reportUncopiedMedia(gathered.skipped, gathered.skipReasons);
        return false;
    }
    if (!(gathered.show == show_))
        setShow(std::move(gathered.show));
    setProjectFolderURL(folder);
    setCurrentFileURL(file);
    reportUncopiedMedia(gathered.skipped, gathered.skipReasons);
    finishWrite(file);
    return true;
}

// Expects show_ to hold the newly opened document already. A path that fails a check leaves the
// item's existing URL as it was.
void AppState::resolveProjectPaths(const Path& showFileURL)
{
    const Path folder = showFileURL.parent_path();
    bool anyRelative = false;
    for (const auto& track : show_.tracks) {
        for (const auto& lane : track.lanes)
            anyRelative = anyRelative || lane.relativePath.has_value();
        if (track.playlist) {
            for (const auto& title : track.playlist->titles)
                anyRelative = anyRelative || title.relativePath.has_value();
        }
    }
    // Without any relative path the show is not treated as a project, and the project folder is
    // left unset by this call.
    if (!anyRelative)
        return;
    setProjectFolderURL(folder);

    // A path the document names counts only while it stays inside the project folder.
    auto inside = [&](const std::string& relative) -> std::optional<Path> {
        // Two checks are needed: the first judges the text of the path, the second the combined
        // location against the folder.
        const auto safe = safeRelativePath(relative);
        if (!safe)
            return std::nullopt;
        const Path candidate = folder / *safe;
        if (!BackupPackager::liesInside(candidate, folder))
            return std::nullopt;
        return candidate;
    };
    // A file system error counts as not existing instead of throwing in the middle of resolving.
    auto exists = [](const Path& path) {
        std::error_code error;
        return fs::exists(path, error);
    };

    // Changes are collected in a copy of the list, so however many paths resolve, the show is
    // assigned at most once.
    TrackList tracks = show_.tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        Track track = tracks[i];
        for (auto& lane : track.lanes) {
            if (!lane.relativePath)
                continue;
            const auto candidate = inside(*lane.relativePath);
            if (!candidate)
                continue;
            // Searching backwards from position 0 tests for a prefix. "Media/Generated/a.caf"
            // qualifies; "Media/a.caf" and "Media/Generated/a.wav" do not.
            const bool renderPlace = lane.generated && lane.relativePath->rfind("Media/Generated/", 0) == 0
                                     && lane.relativePath->size() > 4
                                     && lane.relativePath->compare(lane.relativePath->size() - 4, 4, ".caf") == 0;
            // A render is re-made where its lane points: only ever a render file of the project.
            if (lane.generated ? renderPlace : exists(*candidate))
                lane.url = FileUrl::fromPath(candidate->string());
        }
        if (track.playlist) {
            for (auto& title : track.playlist->titles) {
                if (!title.relativePath)
                    continue;
                // Titles have no generated form, so their file must exist for the URL to change.
                if (const auto candidate = inside(*title.relativePath); candidate && exists(*candidate))
                    title.url = FileUrl::fromPath(candidate->string());
            }
        }
        // Only tracks that really changed are written back, and the comparison below then skips
        // setShow when none did.
        if (!(track == tracks[i]))
            tracks.set(i, std::move(track));
    }
    if (!(tracks == show_.tracks)) {
        Show resolved = show_;
        resolved.tracks = std::move(tracks);
        setShow(std::move(resolved));
    }
}

} // namespace brevant
