/*
 * Reads audio files in the background to add playlist titles, refresh their tags and measure their
 * loudness. Files are handled one at a time: each result returns to the main thread, which starts
 * the next. Since the show can change between steps, cues and titles are looked up again by id
 * before anything is written. Files to add or reread pass through readTitleFiles, while measuring
 * runs a similar chain of its own. The futures finish after the results have been handed to
 * editPlaylist.
 */
#include <QPromise>
#include <QString>
#include <algorithm>
#include <cmath>

#include "App/AppState/AppState.h"
#include "App/AppState/ShowLanes.h"
#include "Audio/Analysis/BackgroundJob.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Kit/AudioExtensions.h"
#include "Models/Common/TextTrim.h"
#include "Platform/Media/AudioFile.h"

namespace brevant {
namespace {

// Text that is empty after trimming counts as no tag, so callers need test only for a missing
// value.
std::optional<std::string> tag(const std::string& text)
{
    const auto trimmed = trimmedWhiteSpace(text, true);
    return trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
}

// An already finished future, for calls that find nothing to do.
QFuture<void> finished()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

} // namespace

// Runs on a worker and touches no member of the state. A duration of 0 is the mark of an unusable
// file, which addPlaylistTitles tests for.
AppState::TitleFileInfo AppState::readTitleFile(const Path& url)
{
    TitleFileInfo info;
    try {
        const AudioFileInfo read = readAudioFileInfo(url);
        // A zero sample rate or a duration that is infinite or not a number becomes 0; a negative
        // duration is caught by the else branch below.
        info.duration = read.format.sampleRate > 0 && std::isfinite(read.duration) ? read.duration : 0;
        info.channelCount = std::max<std::int64_t>(read.format.channelCount, 1);
        if (info.duration > 0) {
            info.title = tag(read.title);
            info.artist = tag(read.artist);
        } else {
            info.duration = 0;
        }
    } catch (const std::exception&) {
        // Not audio: no duration, the default channel count, no tags.
    }
    return info;
}

// Reads the files one after another on a worker; each result comes back on the main thread
// while this state still exists.
void AppState::readTitleFiles(std::vector<Path> urls, std::function<void(std::vector<TitleFileInfo>)> done)
{
    struct Reading {
        std::vector<Path> urls;
        std::vector<TitleFileInfo> results;
        std::function<void(std::vector<TitleFileInfo>)> done;
    };
    // Shared by all steps, because this function returns long before the last file is read.
    auto reading = std::make_shared<Reading>(Reading{std::move(urls), {}, std::move(done)});
    auto step = std::make_shared<std::function<void()>>();
    *step = [this, reading, weakStep = std::weak_ptr<std::function<void()>>(step)] {
        // The number of results doubles as the index of the next file, which keeps results[i]
        // matched to urls[i]. An empty list calls done at once, before readTitleFiles returns.
        if (reading->results.size() == reading->urls.size()) {
            reading->done(std::move(reading->results));
            return;
        }
        const Path url = reading->urls[reading->results.size()];
        // The function holds itself only weakly; a strong reference would be a cycle that is never
        // freed. The waiting callback takes the strong one, so the chain lives until its last
        // step. The lock succeeds because whoever calls the step holds a reference.
        thenOnMain(runInBackground([url] { return readTitleFile(url); }), this,
                   [reading, step = weakStep.lock()](TitleFileInfo info) {
                       reading->results.push_back(std::move(info));
                       (*step)();
                   });
    };
    (*step)();
}

// The store is captured as a bare pointer and used after the files are read, so it must outlive
// the reading.
QFuture<void> AppState::addPlaylistTitles(const Uuid& trackID, const std::vector<Path>& urls,
                                          std::optional<std::int64_t> at, WaveformStore* store)
{
    std::vector<Path> kept;
    for (const Path& url : urls) {
        // Drops the leading dot and the case: "Song.WAV" gives "wav".
        const QString extension = QString::fromStdString(url.extension().string()).mid(1).toLower();
        if (audioExtensions().contains(extension))
            kept.push_back(url);
    }
    if (kept.empty())
        return finished();
    // The project folder is taken as it is at the call, so a later change does not affect the
    // relative paths of these titles.
    const std::optional<Path> project = projectFolderURL_;
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    readTitleFiles(kept, [this, kept, project, trackID, at, store, promise](std::vector<TitleFileInfo> infos) {
        std::vector<PlaylistTitle> titles;
        std::vector<std::string> unreadable;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const TitleFileInfo& info = infos[i];
            if (!(info.duration > 0)) {
                unreadable.push_back(kept[i].filename().string());
                continue;
            }
            PlaylistTitle title;
            title.url = FileUrl::fromPath(kept[i].string());
            title.relativePath = BackupPackager::relativePath(kept[i], project);
            title.fileDuration = info.duration;
            title.channelCount = info.channelCount;
            title.name = info.title;
            title.artist = PlaylistTitle::cleanArtist(info.artist, info.title);
            titles.push_back(std::move(title));
        }
        if (!titles.empty()) {
            editPlaylist(trackID, [&](Playlist& playlist) {
                const auto count = static_cast<std::int64_t>(playlist.titles.size());
                // Clamped at the time of insertion, since the playlist may have changed while the
                // files were read. With five titles, 9 becomes 5 and -1 becomes 0; without a
                // position the titles go to the end.
                const auto position = at ? std::clamp<std::int64_t>(*at, 0, count) : count;
                playlist.titles.insert(playlist.titles.begin() + position, titles.begin(), titles.end());
            });
        }
        lanes_->reportUnreadable(unreadable);
        // Looked up after the edit, because the earlier show may have been replaced.
        const Track* track = show_.tracks.find(trackID);
        if (store && track && track->playlist && track->playlist->loudnessMatch)
            measurePlaylistTitles(trackID, *store);
        promise->finish();
    });
    return promise->future();
}

QFuture<void> AppState::rereadPlaylistTags(const Uuid& trackID)
{
    const Track* track = show_.tracks.find(trackID);
    if (!track || !track->playlist)
        return finished();
    // ids and urls grow in step, so infos[i] later belongs to ids[i]. Titles whose file is missing
    // are left out and keep their tags.
    std::vector<Uuid> ids;
    std::vector<Path> urls;
    for (const PlaylistTitle& title : track->playlist->titles) {
        if (!title.url || !title.url->exists())
            continue;
        ids.push_back(title.id);
        urls.emplace_back(title.url->path());
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    readTitleFiles(urls, [this, ids, trackID, promise](std::vector<TitleFileInfo> infos) {
        editPlaylist(trackID, [&](Playlist& playlist) {
            for (PlaylistTitle& title : playlist.titles) {
                // Matching by id copes with titles added, removed or moved during the reading.
                const auto at = std::find(ids.begin(), ids.end(), title.id);
                if (at == ids.end())
                    continue;
                const TitleFileInfo& info = infos[static_cast<std::size_t>(at - ids.begin())];
                // A file without a title tag keeps the existing name. The artist is always set
                // anew, and after the name, because cleanArtist is given the name that now
                // applies.
                if (info.title)
                    title.name = info.title;
                title.artist = PlaylistTitle::cleanArtist(info.artist, title.name);
            }
        });
        promise->finish();
    });
    return promise->future();
}

// The store is captured by reference and must outlive the whole run.
QFuture<void> AppState::measurePlaylistTitles(const Uuid& trackID, WaveformStore& store)
{
    return measurePlaylistTitles(trackID,
                                 [&store](const LoudnessMatch::Mix& mix) { return store.ensureLoudness(mix); });
}

QFuture<void> AppState::measurePlaylistTitles(const Uuid& trackID, MeasureLoudness measure)
{
    // One run per cue at a time. A second call gets a finished future at once, not the future of
    // the run in progress.
    if (playlistMeasuring_.contains(trackID))
        return finished();
    std::set<Uuid> measuring = playlistMeasuring_;
    measuring.insert(trackID);
    assignPublished(*this, playlistMeasuring_, std::move(measuring), &AppState::playlistMeasuringChanged);

    struct Run {
        std::map<Uuid, LoudnessMeasurement> results;
        std::set<Uuid> tried;
        MeasureLoudness measure;
        QPromise<void> promise;
    };
    auto run = std::make_shared<Run>();
    run->measure = std::move(measure);
    run->promise.start();
    // Taken before the first step, which may already end the run when no title needs measuring.
    auto future = run->promise.future();
    auto step = std::make_shared<std::function<void()>>();
    *step = [this, run, trackID, weakStep = std::weak_ptr<std::function<void()>>(step)] {
        // Each step searches the current show afresh, so titles added meanwhile are picked up and
        // switching loudnessMatch off ends the run.
        const Track* track = show_.tracks.find(trackID);
        const PlaylistTitle* next = nullptr;
        if (track && track->playlist && track->playlist->loudnessMatch) {
            for (const PlaylistTitle& title : track->playlist->titles) {
                // Results are not written until the end, so a title handled in this run still
                // looks unmeasured. The tried set skips it, which also stops a failing file from
                // being measured forever.
                if (!title.isMeasured() && !run->tried.contains(title.id) && title.url && title.url->exists()
                    && title.fileDuration > 0) {
                    next = &title;
                    break;
                }
            }
        }
        if (!next) {
            // All results go into a single edit. Those gathered before loudnessMatch was switched
            // off are written too, and titles removed meanwhile are passed over.
            if (!run->results.empty()) {
                editPlaylist(trackID, [&](Playlist& playlist) {
                    for (PlaylistTitle& title : playlist.titles) {
                        const auto found = run->results.find(title.id);
                        if (found == run->results.end())
                            continue;
                        title.lufs = found->second.lufs;
                        title.peakDb = found->second.peakDb;
                        title.truePeakDb = found->second.truePeakDb;
                    }
                });
            }
            // The set is copied again here, as other cues may have started or ended a run since.
            // The cue is released before the promise finishes, so a new run can follow at once.
            std::set<Uuid> measuring = playlistMeasuring_;
            measuring.erase(trackID);
            assignPublished(*this, playlistMeasuring_, std::move(measuring), &AppState::playlistMeasuringChanged);
            run->promise.finish();
            return;
        }
        // Only the id is carried into the callback; next points into the show, which may be
        // replaced before the result arrives.
        const Uuid id = next->id;
        run->tried.insert(id);
        LoudnessMatch::Mix mix;
        mix.lanes.push_back({next->url->path(), 0, 0, next->fileDuration, 1.0});
        mix.end = next->fileDuration;
        thenOnMain(run->measure(mix), this, [run, id, step = weakStep.lock()](std::optional<LoudnessMeasurement> m) {
            if (m)
                run->results[id] = *m;
            (*step)();
        });
    };
    (*step)();
    return future;
}

} // namespace brevant
