/*
 * Tracks which cues are rendering a click or guide lane, finds cues whose guide is out of date and
 * classifies what a click lane holds. A render marks its cues, runs on a future and removes the
 * marks when it finishes, with changed() sent at both ends so that pages can redraw. Stale
 * judgements are cached per cue and dropped when a render ends, because a render can change the
 * answer.
 */
#include "Views/EditPanelView/Lanes/GeneratedLaneRenders.h"

#include <QFutureWatcher>
#include <algorithm>

#include "App/AppState/ShowRenders.h"
#include "Audio/Engine/PlaybackEngine.h"

namespace brevant {

bool GeneratedLaneRenders::run(const std::set<Uuid>& cueIDs, Kind kind,
                               const std::function<ShowRenders::RenderMessage()>& start, PlaybackEngine* engine)
{
    // All cues are checked before any is marked, so a refusal leaves no marks behind.
    for (const Uuid& id : cueIDs)
        if (isRendering(id, kind))
            return false;
    for (const Uuid& id : cueIDs)
        running_.insert({id, kind});
    emit changed();
    auto* watcher = new QFutureWatcher<std::optional<std::string>>(this);
    QPointer<PlaybackEngine> notice(engine);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, cueIDs, kind, notice] {
        const auto future = watcher->future();
        std::optional<std::string> message;
        // A cancelled future can finish without a result, and asking it for one would not be
        // valid. The message then stays empty, which clears the notice.
        if (future.resultCount() > 0)
            message = future.result();
        for (const Uuid& id : cueIDs)
            running_.erase({id, kind});
        stale_.clear();
        if (notice)
            notice->setNotice(message);
        watcher->deleteLater();
        emit changed();
    });
    // Set only after connecting, so that a future already finished still reaches the handler.
    watcher->setFuture(start());
    return true;
}

std::vector<Uuid> GeneratedLaneRenders::staleGuides(const PublishedState& state)
{
    const Show& show = state.show();
    if (judgedVoice_ != show.guideVoice) {
        stale_.clear();
        judgedVoice_ = show.guideVoice;
    }
    std::map<Uuid, Judged> judged;
    std::vector<Uuid> ids;
    for (std::size_t i = 0; i < show.tracks.size(); ++i) {
        const auto& shared = show.tracks.shared(i);
        const Track& track = *shared;
        Judged entry;
        // The same address means the same shared value, so the earlier answer is reused without
        // looking at the lanes.
        if (const auto found = stale_.find(track.id); found != stale_.end() && found->second.cue == shared.get()) {
            entry = found->second;
        } else {
            entry.cue = shared.get();
            entry.stale =
                !track.sections.empty() && std::any_of(track.lanes.begin(), track.lanes.end(), [&](const Lane& lane) {
                    return lane.generated && lane.generated->kind == Kind::guide
                           && state.renders().renderNeedsUpdate(lane, track);
                });
        }
        if (entry.stale)
            ids.push_back(track.id);
        judged.emplace(track.id, entry);
    }
    // Replacing the whole map also forgets cues no longer in the show.
    stale_ = std::move(judged);
    return ids;
}

ClickSource clickSourceOf(const Lane* clickLane)
{
    if (!clickLane || clickLane->isEmpty())
        return ClickSource::live;
    const auto& generated = clickLane->generated;
    if (!generated || generated->kind != GeneratedAudio::Kind::click)
        return ClickSource::other;
    if (generated->sectionCountIns)
        return ClickSource::sectionCountIns;
    if (!generated->countInBars)
        return ClickSource::wholeCue;
    return ClickSource::other;
}

} // namespace brevant
