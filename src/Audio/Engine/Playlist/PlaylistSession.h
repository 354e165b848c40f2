#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "Audio/Engine/Playlist/PlaylistRandom.h"
#include "Models/Cue/Playlist.h"
#include "Models/Common/Uuid.h"

namespace brevant {

// Where a playlist cue stands: the play order of its titles for this pass and the current one.
// `order` may still hold titles that were deleted since; every operation tolerates them.
struct PlaylistSession {
    Uuid cueID;
    std::vector<Uuid> order;
    // May lie outside `order`: then there is no current title.
    std::ptrdiff_t index = 0;
    // Whether `order` was shuffled, to notice a change of the playlist's switch.
    bool shuffled = false;

    struct Position {
        std::size_t index = 0;
        std::size_t count = 0;
        bool operator==(const Position&) const = default;
    };

    bool operator==(const PlaylistSession&) const = default;

    // A fresh session at the first title of a new order.
    static PlaylistSession fresh(const Uuid& cueID, const Playlist& playlist, PlaylistRandom& random);

    // Every title once, in list order or shuffled; a shuffled pass never starts with `avoidingFirst`.
    static std::vector<Uuid> orderOf(const Playlist& playlist, const std::optional<Uuid>& avoidingFirst,
                                     PlaylistRandom& random);

    // The first session, from this one on (the current title included), whose title passes
    // `playable`; moves by `direction` and, with `repeats`, wraps into a new pass. None when every
    // title was tried, or at the end without `repeats`.
    std::optional<PlaylistSession> nextPlayable(const Playlist& playlist, bool repeats, int direction,
                                                const std::function<bool(const PlaylistTitle&)>& playable,
                                                PlaylistRandom& random) const;

    // This session after the playlist's titles or its shuffle switch were edited.
    PlaylistSession reconciled(const Playlist& playlist, PlaylistRandom& random) const;

    std::optional<PlaylistTitle> current(const Playlist& playlist) const;
    // The current title's place for "title n of m" (n counted from 0), leaving out skipped titles
    // other than the current one.
    std::optional<Position> position(const Playlist& playlist) const;

    // The identifier at `index`, none when it lies outside `order`.
    std::optional<Uuid> currentID() const;
    bool hasCurrentIndex() const { return index >= 0 && static_cast<std::size_t>(index) < order.size(); }
};

} // namespace brevant
