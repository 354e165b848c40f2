/*
 * Saves a show whose media must first be copied into the project folder, without blocking while
 * the copy runs. saveShow starts a MediaCopyJob and remembers it in runningSave_; when its notice
 * reaches the main thread, the new file locations are merged into the show as it is by then, the
 * document is written and the waiting completions are told the result. Requests made during a copy
 * gather in saveAfterCopy_ and lead to one further save. finishRunningSave does the same work in
 * place for callers that cannot wait for the event loop.
 */
#include <QMetaObject>
#include <unordered_map>

#include "App/AppState/AppState.h"
#include "App/AppState/MediaCopyJob.h"

namespace brevant {
namespace {

// Where a copied file now lives, both as a full URL and as the path relative to the project when
// there is one.
struct CarriedLocation {
    FileUrl url;
    std::optional<std::string> relativePath;
};

// Records a move under the file's old path. Items without a URL on either side, or with the same
// location on both, add nothing; a later move of the same path replaces the earlier one.
template <class Item>
void noteMove(std::unordered_map<std::string, CarriedLocation>& moves, const Item& before, const Item& after)
{
    if (!before.url || !after.url)
        return;
    if (before.url == after.url && before.relativePath == after.relativePath)
        return;
    moves[before.url->path()] = {*after.url, after.relativePath};
}

// Points an item at the new location if its present path was moved, and tells whether it did. An
// item relinked to another file during the copy no longer matches, so it keeps the newer choice.
template <class Item>
bool carry(const std::unordered_map<std::string, CarriedLocation>& moves, Item& item)
{
    if (!item.url)
        return false;
    const auto move = moves.find(item.url->path());
    if (move == moves.end())
        return false;
    item.url = move->second.url;
    item.relativePath = move->second.relativePath;
    return true;
}

} // namespace

// Merges three states: the difference between original and copied gives the moves, which are then
// applied to current by path. Tracks added, deleted or reordered during the copy therefore
// survive. If /a/x.wav was copied to /p/Media/x.wav, each lane or title of current still at
// /a/x.wav gets the new place, whatever its index.
Show AppState::carryingCopiedMedia(const Show& original, const Show& copied, const Show& current)
{
    std::unordered_map<std::string, CarriedLocation> moves;
    // Original and copied are paired by index, so both must list tracks, lanes and titles in the
    // same order. The shorter size bounds each loop.
    const std::size_t trackCount = std::min(original.tracks.size(), copied.tracks.size());
    for (std::size_t i = 0; i < trackCount; ++i) {
        const Track& before = original.tracks[i];
        const Track& after = copied.tracks[i];
        for (std::size_t j = 0; j < std::min(before.lanes.size(), after.lanes.size()); ++j)
            noteMove(moves, before.lanes[j], after.lanes[j]);
        if (before.playlist && after.playlist) {
            const auto& a = before.playlist->titles;
            const auto& b = after.playlist->titles;
            for (std::size_t j = 0; j < std::min(a.size(), b.size()); ++j)
                noteMove(moves, a[j], b[j]);
        }
    }
    if (moves.empty())
        return current;
    Show merged = current;
    for (std::size_t i = 0; i < merged.tracks.size(); ++i) {
        const Track& track = merged.tracks[i];
        // Tested on the unchanged track first, so update is called only for tracks that hold a
        // moved file.
        const bool touched = std::any_of(track.lanes.begin(), track.lanes.end(),
                                         [&](const Lane& lane) { return lane.url && moves.count(lane.url->path()); })
                             || (track.playlist
                                 && std::any_of(track.playlist->titles.begin(), track.playlist->titles.end(),
                                                [&](const PlaylistTitle& title) {
                                                    return title.url && moves.count(title.url->path());
                                                }));
        if (!touched)
            continue;
        merged.tracks.update(i, [&](Track& edited) {
            for (auto& lane : edited.lanes)
                carry(moves, lane);
            if (edited.playlist) {
                for (auto& title : edited.playlist->titles)
                    carry(moves, title);
            }
        });
    }
    return merged;
}

void AppState::saveShow(std::function<void(bool)> completion)
{
    if (runningSave_) {
        // Engaged even without a completion, because its presence alone is what asks for another
        // save after the copy.
        if (!saveAfterCopy_)
            saveAfterCopy_.emplace();
        if (completion)
            saveAfterCopy_->push_back(std::move(completion));
        return;
    }
    // Null means there is no project folder or no document yet; the show is then saved at once and
    // the completion runs before this returns.
    auto job = startMediaCopy();
    if (!job) {
        const bool written = saveShowNow();
        if (completion)
            completion(written);
        return;
    }
    if (completion)
        job->completions.push_back(std::move(completion));
    // The job's notice arrives as a queued event, so this is set before copyFinished compares
    // against it.
    runningSave_ = job;
}

std::shared_ptr<MediaCopyJob> AppState::startMediaCopy()
{
    if (!projectFolderURL_ || !currentFileURL_)
        return nullptr;
    auto job = std::make_shared<MediaCopyJob>(show_, *projectFolderURL_, *currentFileURL_);
    // The copying thread only posts a notice; the job is looked up again on the main thread.
    const std::weak_ptr<MediaCopyJob> weak = job;
    job->start(mediaCopyObserver_, [this, weak] {
        QMetaObject::invokeMethod(
            this,
            [this, weak] {
                if (auto finished = weak.lock())
                    copyFinished(finished);
            },
            Qt::QueuedConnection);
    });
    return job;
}

void AppState::copyFinished(const std::shared_ptr<MediaCopyJob>& job)
{
    // A job already completed in place by finishRunningSave is no longer the running one.
    if (runningSave_ != job)
        return;
    completeSave(job);
    // The requests that came in during the copy share one new save, which picks up edits made
    // since. The list is taken out first so that requests made from here on start a fresh one.
    if (saveAfterCopy_) {
        auto waiting = std::move(*saveAfterCopy_);
        saveAfterCopy_.reset();
        saveShow([waiting = std::move(waiting)](bool written) {
            for (const auto& completion : waiting)
                completion(written);
        });
    }
}

void AppState::completeSave(const std::shared_ptr<MediaCopyJob>& job)
{
    // Cleared before the completions run, so one of them may call saveShow and start a new job.
    runningSave_.reset();
    const bool written = applyMediaCopy(*job) && write(job->fileURL);
    for (const auto& completion : job->completions)
        completion(written);
}

bool AppState::applyMediaCopy(MediaCopyJob& job)
{
    // finishRunningSave can get here while the copy is still going, so the output is read only
    // after waiting.
    job.wait();
    const auto& output = job.output();
    // If the project folder or document changed during the copy, nothing is merged, and the false
    // result also keeps completeSave from writing.
    if (projectFolderURL_ != job.folder || currentFileURL_ != job.fileURL)
        return false;
    Show merged = carryingCopiedMedia(job.original, output.show, show_);
    if (!(merged == show_))
        setShow(std::move(merged));
    reportUncopiedMedia(output.skipped, output.skipReasons);
    return true;
}

void AppState::finishRunningSave()
{
    if (!runningSave_)
        return;
    const auto job = runningSave_;
    completeSave(job);
    if (saveAfterCopy_) {
        auto waiting = std::move(*saveAfterCopy_);
        saveAfterCopy_.reset();
        // Uses saveShowNow rather than saveShow, which could start another background copy and
        // return before the waiting requests were served.
        const bool written = saveShowNow();
        for (const auto& completion : waiting)
            completion(written);
    }
}

} // namespace brevant
