/*
 * Keeps the play order of a playlist cue as a list of title ids plus an index, and computes where
 * playback stands or goes next. Sessions are values: the methods work on a copy and return it, so
 * the caller must store the result for a move to take effect. Titles are looked up by id in the
 * playlist passed to each call, which lets an order outlive edits until reconciled() brings it in
 * line. Randomness comes from the PlaylistRandom passed in, so the same draws give the same order.
 */
#include "Audio/Engine/Playlist/PlaylistSession.h"

#include <algorithm>
#include <set>
#include <utility>

namespace brevant {

namespace {

std::vector<Uuid> titleIDs(const Playlist& playlist)
{
    std::vector<Uuid> ids;
    ids.reserve(playlist.titles.size());
    for (const auto& title : playlist.titles) {
        ids.push_back(title.id);
    }
    return ids;
}

// The pointer goes into playlist.titles and is valid only while that vector is unchanged.
const PlaylistTitle* findTitle(const Playlist& playlist, const Uuid& id)
{
    const auto found = std::find_if(playlist.titles.begin(), playlist.titles.end(),
                                    [&](const PlaylistTitle& t) { return t.id == id; });
    return found == playlist.titles.end() ? nullptr : &*found;
}

// Fisher-Yates: each position swaps with a uniform one at or after it.
void shuffle(std::vector<Uuid>& ids, PlaylistRandom& random)
{
    if (ids.size() < 2) {
        return;
    }
    // The last position has nothing left to swap with. Three ids take two draws, from 0 to 2 and
    // then from 1 to 2.
    for (std::size_t i = 0; i + 1 < ids.size(); ++i) {
        std::swap(ids[i], ids[random.uniform(i, ids.size() - 1)]);
    }
}

std::optional<std::size_t> positionOf(const std::vector<Uuid>& ids, const Uuid& id)
{
    const auto found = std::find(ids.begin(), ids.end(), id);
    if (found == ids.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - ids.begin());
}

} // namespace

PlaylistSession PlaylistSession::fresh(const Uuid& cueID, const Playlist& playlist, PlaylistRandom& random)
{
    return PlaylistSession{cueID, orderOf(playlist, std::nullopt, random), 0, playlist.shuffle};
}

std::vector<Uuid> PlaylistSession::orderOf(const Playlist& playlist, const std::optional<Uuid>& avoidingFirst,
                                           PlaylistRandom& random)
{
    auto ids = titleIDs(playlist);
    // List order ignores `avoidingFirst`, and a single title has to follow itself.
    if (!playlist.shuffle || ids.size() < 2) {
        return ids;
    }
    shuffle(ids, random);
    // A new pass never opens with the title that closed the previous one.
    if (avoidingFirst && ids.front() == *avoidingFirst) {
        // Drawing from 1 upward guarantees another title in front: C, A, B avoiding C with a draw
        // of 2 becomes B, A, C.
        std::swap(ids.front(), ids[random.uniform(1, ids.size() - 1)]);
    }
    return ids;
}

std::optional<Uuid> PlaylistSession::currentID() const
{
    if (!hasCurrentIndex()) {
        return std::nullopt;
    }
    return order[static_cast<std::size_t>(index)];
}

std::optional<PlaylistSession> PlaylistSession::nextPlayable(const Playlist& playlist, bool repeats, int direction,
                                                             const std::function<bool(const PlaylistTitle&)>& playable,
                                                             PlaylistRandom& random) const
{
    const auto all = titleIDs(playlist);
    // A set, so that its size compares with `tried`, which also holds each id once.
    const std::set<Uuid> titles(all.begin(), all.end());
    std::set<Uuid> tried;
    PlaylistSession candidate = *this;
    // Bounds the walk even when ids of deleted titles, which never enter `tried`, fill the order.
    // Three ids and three titles allow seven attempts.
    const std::size_t limit = order.size() + playlist.titles.size();
    for (std::size_t attempt = 0; attempt <= limit; ++attempt) {
        if (const auto id = candidate.currentID()) {
            if (const PlaylistTitle* title = findTitle(playlist, *id)) {
                if (playable(*title)) {
                    return candidate;
                }
                tried.insert(*id);
                if (tried.size() == titles.size()) {
                    return std::nullopt;
                }
            }
        }
        const auto m = static_cast<std::ptrdiff_t>(candidate.order.size());
        if (m == 0) {
            return std::nullopt;
        }
        const std::ptrdiff_t n = candidate.index + direction;
        if (n >= 0 && n < m) {
            candidate.index = n;
        } else if (n < 0) {
            // Going back past the start wraps within the same order. Without repeats the index
            // holds at 0, and the limit ends the loop if that title cannot play.
            candidate.index = repeats ? m - 1 : 0;
        } else if (repeats) {
            // currentID() is read before the order is replaced, so the new pass does not open with
            // the title that closed this one.
            candidate.order = orderOf(playlist, candidate.currentID(), random);
            candidate.shuffled = playlist.shuffle;
            candidate.index = 0;
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

PlaylistSession PlaylistSession::reconciled(const Playlist& playlist, PlaylistRandom& random) const
{
    const auto listed = titleIDs(playlist);
    const std::set<Uuid> present(listed.begin(), listed.end());
    const auto current = currentID();
    PlaylistSession result = *this;

    if (shuffled == playlist.shuffle) {
        if (!playlist.shuffle) {
            // Unshuffled, the list itself is the order, so additions, removals and moves all take
            // effect at once.
            result.order = listed;
        } else {
            std::vector<Uuid> kept;
            // Surviving titles keep the order already drawn; only deleted ones drop out.
            for (const auto& id : order) {
                if (present.contains(id)) {
                    kept.push_back(id);
                }
            }
            const std::set<Uuid> known(kept.begin(), kept.end());
            for (const auto& id : listed) {
                if (known.contains(id)) {
                    continue;
                }
                // New titles land after the current one, so this pass still plays them.
                const std::size_t n = kept.size();
                std::size_t lo = 0;
                if (current) {
                    if (const auto at = positionOf(kept, *current)) {
                        lo = *at + 1;
                    }
                }
                lo = std::min(lo, n);
                // Position n appends. With A, B, C kept and B current, lo is 2 and n is 3, so a
                // new title lands right after B or after C.
                kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(random.uniform(lo, n)), id);
            }
            result.order = std::move(kept);
        }
        // Found by id, since edits may have moved the current title to another index.
        const auto at = current ? positionOf(result.order, *current) : std::nullopt;
        if (at) {
            result.index = static_cast<std::ptrdiff_t>(*at);
        } else if (result.order.empty()) {
            result.index = std::min<std::ptrdiff_t>(index, 0);
        } else {
            // The current title was deleted: the index stays, so its successor moves in. A, B, C
            // at index 1 without B gives C; at index 2 without C it is clamped to 1, which is B.
            result.index = std::min<std::ptrdiff_t>(index, static_cast<std::ptrdiff_t>(result.order.size()) - 1);
        }
        return result;
    }

    result.shuffled = playlist.shuffle;
    if (!playlist.shuffle) {
        // Shuffle was switched off: play goes on from the current title's place in the list. C, A,
        // B at index 2 becomes A, B, C at index 1.
        result.order = listed;
        const auto at = current ? positionOf(result.order, *current) : std::nullopt;
        result.index = at ? static_cast<std::ptrdiff_t>(*at) : 0;
        return result;
    }
    // Shuffle was switched on: the current title goes first and the others are shuffled behind it,
    // so this pass still reaches each of them.
    std::vector<Uuid> rest;
    for (const auto& id : listed) {
        if (!current || id != *current) {
            rest.push_back(id);
        }
    }
    shuffle(rest, random);
    result.order.clear();
    if (current) {
        result.order.push_back(*current);
    }
    result.order.insert(result.order.end(), rest.begin(), rest.end());
    result.index = 0;
    return result;
}

// Empty both when the index lies outside the order and when the id is no longer in the playlist.
// The title is returned as a copy.
std::optional<PlaylistTitle> PlaylistSession::current(const Playlist& playlist) const
{
    const auto id = currentID();
    if (!id) {
        return std::nullopt;
    }
    if (const PlaylistTitle* title = findTitle(playlist, *id)) {
        return *title;
    }
    return std::nullopt;
}

std::optional<PlaylistSession::Position> PlaylistSession::position(const Playlist& playlist) const
{
    const auto c = currentID();
    if (!c) {
        return std::nullopt;
    }
    std::set<Uuid> hidden;
    for (const auto& title : playlist.titles) {
        // The current title is never hidden, so the lookup in `visible` below always finds it.
        // With A, B, C, D, B marked skip and C current, the result is index 1 of 3.
        if (title.skip && title.id != *c) {
            hidden.insert(title.id);
        }
    }
    std::vector<Uuid> visible;
    for (const auto& id : order) {
        if (!hidden.contains(id)) {
            visible.push_back(id);
        }
    }
    return Position{*positionOf(visible, *c), visible.size()};
}

} // namespace brevant
