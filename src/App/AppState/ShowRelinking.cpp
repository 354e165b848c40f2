/*
 * Replaces the path of a missing audio file in a cue with the path of a file found again, in one
 * cue or across the whole show. Both routes build a changed copy of the cue with the same helper,
 * which also brings length, channel count and relative path in line with the new file. The copy
 * goes into the show through a single setShow, and only after that are the waveform store and the
 * engine told, because the engine is handed the show as it then stands. Picking a folder in the
 * single-cue dialog leads into the whole-show route, which scans off the main thread and ends with
 * a summary.
 */
#include "App/AppState/ShowRelinking.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <system_error>

#include "App/AppState/AudioFileFacts.h"
#include "App/Backup/BackupPackager.h"
#include "App/AppState/ShowLanes.h"
#include "App/AppState/ShowHistory.h"
#include "App/Support/Prompter.h"
#include "App/Files/RelinkMatcher.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Audio/Engine/PlaybackEngine.h"

namespace brevant {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t scanLimit = 20'000;

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

std::string plural(std::size_t count)
{
    // Zero takes the plural too, as in "0 files".
    return count == 1 ? "" : "s";
}

std::string folderName(const fs::path& folder)
{
    // A path with a trailing separator has an empty filename, so "/media/show/" falls back to its
    // parent "/media/show" and still yields "show".
    const fs::path name = folder.filename();
    return name.empty() ? folder.parent_path().filename().string() : name.string();
}

// What the scan found for one missing file, with the facts of the found file.
struct FoundFile {
    RelinkMatcher::Match match;
    double duration = 0;
    std::int64_t channelCount = 2;
};

} // namespace

ShowRelinking::ShowRelinking(ShowHistory& state, Prompter& prompter) : state_(state), prompter_(prompter)
{}

std::optional<Track> ShowRelinking::relinked(const Track& track, const FileUrl& from, const FileUrl& to,
                                             double duration, std::int64_t channelCount,
                                             const std::optional<std::string>& relativePath)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative lengths;
    // infinity needs the second test.
    if (!(duration > 0) || !std::isfinite(duration))
        return std::nullopt;
    Track copy = track;
    // A cue with a playlist is searched by its titles alone, any other cue by its lanes.
    if (!copy.playlist) {
        const auto lane =
            std::find_if(copy.lanes.begin(), copy.lanes.end(), [&](const Lane& l) { return l.url && *l.url == from; });
        if (lane == copy.lanes.end())
            return std::nullopt;
        lane->url = to;
        lane->relativePath = relativePath;
        lane->fileDuration = duration;
        lane->channelCount = channelCount;
        // Runs once the new length is stored, because trims set for the old file may not fit the
        // new one. The state derived for the cue comes last, so that it sees the finished lane.
        ShowLanes::clampLaneTrims(*lane);
        ShowLanes::deriveLaneState(copy);
        return copy;
    }
    auto& titles = copy.playlist->titles;
    const auto title =
        std::find_if(titles.begin(), titles.end(), [&](const auto& t) { return t.url && *t.url == from; });
    if (title == titles.end())
        return std::nullopt;
    title->url = to;
    title->relativePath = relativePath;
    title->fileDuration = duration;
    title->channelCount = channelCount;
    // The measurements belonged to the old file.
    title->lufs.reset();
    title->peakDb.reset();
    title->truePeakDb.reset();
    // The cue's duration comes from the playlist's total, so it has to follow the new title
    // length.
    copy.duration = copy.playlist->totalDuration();
    return copy;
}

bool ShowRelinking::applyRelink(Track& track, const FileUrl& from, const FileUrl& to) const
{
    // Reads the new file's facts on the calling thread. The track is overwritten only on success;
    // on false the caller still has it unchanged.
    const Path file = to.path();
    auto changed = relinked(track, from, to, AudioFileFacts::duration(file), AudioFileFacts::channelCount(file),
                            BackupPackager::relativePath(file, state_.projectFolderURL()));
    if (!changed)
        return false;
    track = std::move(*changed);
    return true;
}

void ShowRelinking::reloadRelinked(const std::vector<Path>& urls, WaveformStore& store, PlaybackEngine& engine)
{
    for (const Path& url : urls) {
        store.retry(url);
        store.prerender(url);
    }
    // Reads the show from the state, so callers must have assigned the relinked show before they
    // get here.
    engine.syncLoadedCue(state_.show());
}

void ShowRelinking::relinkTrack(const Uuid& trackID, WaveformStore& store, PlaybackEngine& engine)
{
    const Track* track = state_.show().tracks.find(trackID);
    if (!track)
        return;
    const auto files = track->audioURLs();
    if (files.empty())
        return;
    const auto missing = std::find_if(files.begin(), files.end(), [](const FileUrl& url) { return !url.exists(); });
    // With no file missing the cue's first one is offered, which lets the operator swap a file
    // that is still there. The target is a copy, as it is needed after the dialog, when the cue
    // may have changed.
    const FileUrl target = missing != files.end() ? *missing : files.front();
    const std::string targetName = target.lastPathComponent();

    const auto chosen =
        prompter_.chooseItemsToOpen({"Locate " + quoted(targetName) + " for " + quoted(track->displayName())
                                         + " \u2014 or choose a folder to relink all missing files at once",
                                     "Audio files", AudioFileFacts::patterns(), false, true});
    if (chosen.empty() || chosen.front().empty())
        return;
    // Made absolute so that the path stored in the show doesn't depend on the working directory.
    const Path picked = fs::absolute(chosen.front());
    std::error_code error;
    // With the error code a failed check doesn't throw; it counts as "not a folder" and the path
    // is handled as a file.
    if (fs::is_directory(picked, error)) {
        relinkAll(picked, store, engine);
        return;
    }
    const std::string pickedName = picked.filename().string();
    // The whole name counts, extension and case included: "Intro.WAV" chosen for "Intro.wav" asks
    // first.
    if (pickedName != targetName) {
        const int answer =
            prompter_.alert({"Different file selected",
                             "The selected file " + quoted(pickedName) + " has a different name than the missing file "
                                 + quoted(targetName) + ". Use it anyway?",
                             {"Use Anyway", "Cancel"}});
        if (answer != 0)
            return;
    }

    // The show may have changed while the panel was open: the cue is looked up again, and a cue
    // that is gone is left alone.
    const auto index = state_.show().tracks.indexOf(trackID);
    if (!index)
        return;
    Track cue = state_.show().tracks[*index];
    if (!applyRelink(cue, target, FileUrl::fromPath(picked.string()))) {
        state_.lanes().reportUnreadable({pickedName});
        return;
    }
    Show next = state_.show();
    next.tracks.set(*index, std::move(cue));
    state_.setShow(std::move(next));
    reloadRelinked({picked}, store, engine);
}

void ShowRelinking::relinkAll(const Path& folder, WaveformStore& store, PlaybackEngine& engine)
{
    // Cues are remembered by id, not by position, since they can move or disappear while the scan
    // runs.
    std::vector<Uuid> noted;
    std::vector<Path> missing;
    std::set<std::string> seen;
    for (const Track& track : state_.show().tracks) {
        bool any = false;
        for (const FileUrl& url : track.audioURLs()) {
            if (url.exists())
                continue;
            any = true;
            // A file used by several cues is searched for once, and counted once in the summary.
            if (seen.insert(url.path()).second)
                missing.emplace_back(url.path());
        }
        if (any)
            noted.push_back(track.id);
    }
    if (noted.empty()) {
        prompter_.alert({"Nothing to relink", "Every cue in this show points at a file that exists.", {"OK"}});
        return;
    }

    // A whole disk or network folder can take seconds: the scan, the match and the reading of
    // the found files run off the main thread, which keeps playing and taking show control.
    std::map<Path, FoundFile> found;
    // The work fills `found` by reference and the code below reads it without a lock, so this
    // relies on the call returning only after the work has ended. The other inputs are captured as
    // copies.
    prompter_.runWhileBusy(
        "Looking for missing audio files in " + quoted(folderName(folder)) + "\u2026", [&found, missing, folder] {
            const auto candidates = RelinkMatcher::audioFiles(folder, scanLimit);
            for (auto& [file, match] : RelinkMatcher::match(missing, candidates))
                found[file] = {match, AudioFileFacts::duration(match.url), AudioFileFacts::channelCount(match.url)};
        });

    // Applied to the show as it is now, in one assignment.
    TrackList tracks = state_.show().tracks;
    std::vector<Path> newFiles;
    std::vector<std::string> otherNames;
    std::vector<std::string> stillMissing;
    std::set<std::string> relinkedFiles;
    bool anyChanged = false;
    for (const Uuid& id : noted) {
        const auto index = tracks.indexOf(id);
        if (!index)
            continue;
        for (const FileUrl& file : tracks[*index].audioURLs()) {
            // A file that has come back during the scan keeps its path.
            if (file.exists())
                continue;
            const auto hit = found.find(Path(file.path()));
            if (hit == found.end()) {
                stillMissing.push_back(file.lastPathComponent());
                continue;
            }
            const FoundFile& candidate = hit->second;
            if (candidate.match.kind != RelinkMatcher::MatchKind::exact)
                otherNames.push_back(file.lastPathComponent() + " \u2192 " + candidate.match.url.filename().string());
            // Starts from the cue as already changed in this loop, so a cue with two missing files
            // collects both. Only the first lane or title using the file is changed per call; if
            // the cue lists the same file twice, the second pass reaches the next one.
            auto changed = relinked(tracks[*index], file, FileUrl::fromPath(candidate.match.url.string()),
                                    candidate.duration, candidate.channelCount,
                                    BackupPackager::relativePath(candidate.match.url, state_.projectFolderURL()));
            if (!changed) {
                stillMissing.push_back(file.lastPathComponent());
                continue;
            }
            tracks.set(*index, std::move(*changed));
            newFiles.push_back(candidate.match.url);
            // Keyed by the old path to match the count of missing files: if two cues share a found
            // file and a third cue's file stays missing, the summary says 1 of 2, not 2 of 2.
            relinkedFiles.insert(file.path());
            anyChanged = true;
        }
    }
    // Without a hit the show isn't assigned at all, so a fruitless search adds no undo step.
    if (anyChanged) {
        Show next = state_.show();
        next.tracks = std::move(tracks);
        state_.setShow(std::move(next));
        reloadRelinked(newFiles, store, engine);
    }

    // The counts are of distinct files, as the words say.
    const std::size_t missingCount = missing.size();
    if (!anyChanged) {
        prompter_.alert({"No matching audio files found",
                         "None of the " + std::to_string(missingCount) + " missing file" + plural(missingCount)
                             + " could be found in " + quoted(folderName(folder)) + " or its subfolders.",
                         {"OK"}});
        return;
    }
    std::vector<std::string> sections;
    auto section = [](std::string heading, const std::vector<std::string>& lines) {
        for (const auto& line : lines)
            heading += "\n" + line;
        return heading;
    };
    if (!otherNames.empty())
        sections.push_back(section("Matched by a different name or format:", otherNames));
    if (!stillMissing.empty())
        sections.push_back(section("Still missing:", stillMissing));
    sections.push_back("Undo (Ctrl+Z) reverts the whole batch.");
    std::string text;
    // The blank line goes between sections only, not before the first.
    for (const auto& part : sections)
        text += (text.empty() ? "" : "\n\n") + part;
    prompter_.alert({"Relinked " + std::to_string(relinkedFiles.size()) + " of " + std::to_string(missingCount)
                         + " missing file" + plural(missingCount),
                     text,
                     {"OK"}});
}

} // namespace brevant
