/*
 * Creates playlist cues, edits their titles and turns titles into ordinary cues. Title edits go
 * through editPlaylist, which changes a copy, brings the cue's duration into line and assigns the
 * show once. New cues are built in a copy of the show too, and both paths that add them ask lanes_
 * whether the show may grow before anything is assigned.
 */
#include <algorithm>

#include "App/AppState/AppState.h"
#include "App/AppState/ShowLanes.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {

std::optional<Uuid> AppState::addPlaylistCue(std::optional<std::int64_t> at, const std::string& name)
{
    // A lane count of at least 1 is used because a slot is ensured just below: a show with 9
    // tracks and no lanes is checked as 10 tracks by 1 lane.
    if (lanes_->refusesToGrow(show_.tracks.size() + 1, std::max<std::size_t>(show_.laneLayout.size(), 1)))
        return std::nullopt;
    Show next = show_;
    ensureAtLeastOneLaneSlot(next);
    Track cue = newCue(next, name, 0);
    cue.playlist = Playlist{};
    // Read before the cue is moved into the list, since the id is needed for the selection and the
    // return value.
    const Uuid id = cue.id;
    insertNewCues(next, {std::move(cue)}, at);
    setShow(std::move(next));
    selection_->setSelectedTrackID(id);
    return id;
}

// Runs the edit on a copy of the cue's playlist. For an unknown track, or one without a playlist,
// the callback is not called and the show stays as it is.
void AppState::editPlaylist(const Uuid& trackID, const std::function<void(Playlist&)>& edit)
{
    const Track* track = show_.tracks.find(trackID);
    if (!track || !track->playlist)
        return;
    Playlist playlist = *track->playlist;
    edit(playlist);
    Show next = show_;
    next.tracks.update(trackID, [&](Track& t) {
        // Must come before the playlist is moved into the track below. With titles now totalling
        // 240 seconds, a stored end of 300 becomes 240, while an end of 0 stays 0.
        t.duration = playlist.totalDuration();
        // A playlist cue has no out point of its own: one stored with it (an older or hand-written
        // show) would keep the show list's length at the old total.
        if (t.endSeconds > 0)
            t.endSeconds = t.duration;
        t.playlist = std::move(playlist);
    });
    setShow(std::move(next));
}

void AppState::removePlaylistTitles(const Uuid& trackID, const std::set<Uuid>& ids)
{
    editPlaylist(trackID, [&](Playlist& playlist) {
        std::erase_if(playlist.titles, [&](const PlaylistTitle& title) { return ids.contains(title.id); });
    });
}

void AppState::movePlaylistTitles(const Uuid& trackID, const std::set<std::int64_t>& from, std::int64_t to)
{
    editPlaylist(trackID, [&](Playlist& playlist) {
        const auto count = static_cast<std::int64_t>(playlist.titles.size());
        // Positions outside the list are dropped and the destination is kept inside it.
        Playlist::BlockMove move;
        // The set yields positions in ascending order without repeats. With 5 titles, positions
        // {-1, 2, 7} and destination 9 become position 2 and destination 5, which is the place
        // after the last title.
        for (const std::int64_t position : from)
            if (position >= 0 && position < count)
                move.from.push_back(static_cast<std::size_t>(position));
        if (move.from.empty())
            return;
        move.to = static_cast<std::size_t>(std::clamp<std::int64_t>(to, 0, count));
        Playlist::applyBlockMove(playlist.titles, move);
    });
}

// Makes one cue per usable title, in the order of titleIDs rather than playlist order. Ids not
// found in the playlist are skipped silently; titles whose file cannot be used are returned by
// name in missing.
AppState::TitleCues AppState::addCuesFromTitles(const std::vector<Uuid>& titleIDs, const Uuid& playlistTrackID,
                                                std::optional<std::int64_t> at)
{
    const Track* source = show_.tracks.find(playlistTrackID);
    if (!source || !source->playlist)
        return {};
    std::vector<PlaylistTitle> titles;
    for (const Uuid& id : titleIDs) {
        const auto& list = source->playlist->titles;
        const auto it = std::find_if(list.begin(), list.end(), [&](const PlaylistTitle& t) { return t.id == id; });
        if (it != list.end())
            titles.push_back(*it);
    }
    Show next = show_;
    ensureAtLeastOneLaneSlot(next);
    const auto click = next.slotIndex(GeneratedAudio::Kind::click);
    const auto guide = next.slotIndex(GeneratedAudio::Kind::guide);
    TitleCues result;
    std::vector<Track> cues;
    for (const PlaylistTitle& title : titles) {
        // Written as a negated comparison so that a NaN duration is rejected along with zero and
        // negative ones.
        if (!title.url || !title.url->exists() || !(title.fileDuration > 0)) {
            result.missing.push_back(title.displayName());
            continue;
        }
        Track cue = newCue(next, title.displayName(), title.fileDuration);
        // The file goes into the first lane that is neither the click nor the guide slot: with
        // those at 0 and 1 it is lane 2. If no other lane exists, lane 0 is used.
        std::size_t lane = 0;
        for (std::size_t i = 0; i < cue.lanes.size(); ++i) {
            if (i != click && i != guide) {
                lane = i;
                break;
            }
        }
        cue.lanes[lane].url = title.url;
        cue.lanes[lane].relativePath = title.relativePath;
        cue.lanes[lane].fileDuration = title.fileDuration;
        cue.lanes[lane].channelCount = title.channelCount;
        result.added.push_back(cue.id);
        cues.push_back(std::move(cue));
    }
    if (cues.empty())
        return result;
    // The batch is accepted or refused as a whole. On refusal the ids are cleared because their
    // cues were not inserted, while missing is still returned.
    if (lanes_->refusesToGrow(next.tracks.size() + cues.size(), next.laneLayout.size())) {
        result.added.clear();
        return result;
    }
    insertNewCues(next, std::move(cues), at);
    next.normalizeLanes();
    setShow(std::move(next));
    // An existing selection is left alone; otherwise the first new cue is selected.
    if (!selection_->selectedTrackID())
        selection_->setSelectedTrackID(result.added.front());
    return result;
}

void AppState::reportMissingTitles(const std::vector<std::string>& names)
{
    // Automated runs skip the alert, so they do not stop at a dialog.
    if (names.empty() || automatedRun_)
        return;
    std::string list;
    for (const auto& name : names)
        list += (list.empty() ? "" : "\n") + name;
    prompter_.alert(
        {names.size() == 1 ? "Title not added" : "Titles not added",
         "The file was not found for:\n" + list + "\n\nRelink it from the playlist cue's row, then drag it again.",
         {"OK"}});
}

} // namespace brevant
