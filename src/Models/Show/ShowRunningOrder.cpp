/*
 * Turns the active setlist into the cues to play and places cues in it. A setlist holds only
 * identifiers, which may name cues the show does not have, so both playOrder and
 * insertIntoActiveSetlist check them against the show's cues. Without an active setlist, the first
 * returns all cues in show order and the second does nothing.
 */
#include "Models/Show/Show.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace brevant {

std::optional<std::size_t> Show::activeSetlistIndex() const
{
    if (!activeSetlistID)
        return std::nullopt;
    for (std::size_t i = 0; i < setlists.size(); ++i)
        if (setlists[i].id == *activeSetlistID)
            return i;
    return std::nullopt;
}

std::optional<Setlist> Show::activeSetlist() const
{
    if (const auto index = activeSetlistIndex())
        return setlists[*index];
    return std::nullopt;
}

TrackList Show::playOrder() const
{
    const auto index = activeSetlistIndex();
    if (!index)
        return tracks;
    // The first cue with an identifier wins.
    std::unordered_map<Uuid, std::size_t> byID;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        byID.try_emplace(tracks[i].id, i);
    TrackList order;
    // Identifiers without a cue are skipped, while a repeated one yields its cue each time.
    for (const Uuid& id : setlists[*index].trackIDs)
        if (const auto it = byID.find(id); it != byID.end())
            order.pushShared(tracks.shared(it->second));
    return order;
}

void Show::insertIntoActiveSetlist(const std::vector<Uuid>& trackIDs, std::optional<std::int64_t> at)
{
    const auto index = activeSetlistIndex();
    if (!index)
        return;
    const std::unordered_set<Uuid> inserted(trackIDs.begin(), trackIDs.end());
    std::unordered_set<Uuid> existing;
    for (const Track& track : tracks)
        existing.insert(track.id);

    // Dropping the inserted identifiers first makes inserting a cue already in the setlist a move.
    std::vector<Uuid> kept;
    for (const Uuid& id : setlists[*index].trackIDs)
        if (!inserted.contains(id))
            kept.push_back(id);

    // The position counts only entries that have a cue. With kept entries A, X, B, where X has no
    // cue, position 1 means before B, so the index is 2. A position past the last such entry
    // appends.
    std::size_t insertion = kept.size();
    if (at) {
        const std::int64_t position = std::max<std::int64_t>(*at, 0);
        std::int64_t number = 0;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (!existing.contains(kept[i]))
                continue;
            if (number == position) {
                insertion = i;
                break;
            }
            ++number;
        }
    }
    kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(insertion), trackIDs.begin(), trackIDs.end());
    setlists[*index].trackIDs = std::move(kept);
}

} // namespace brevant
