#pragma once

#include <cstddef>
#include <optional>

#include "Models/Cue/Playlist.h"
#include "Models/Cue/Track.h"
#include "Models/Common/Uuid.h"

namespace brevant {

// The rules by which a playlist cue becomes the one-lane title cue the engine plays.
namespace PlaylistTitleResolver {

// A title loads when its file exists now and it is not marked skip, unless the operator picked
// it (it is the preselected title).
bool isLoadable(const PlaylistTitle& title, const std::optional<Uuid>& preselected);

// The linear gain that brings a measured title to the playlist's target loudness without its
// true peak passing -1 dB: 1 unless loudness matching is on and all three measurements are
// there and finite; never above the highest cue level.
double loudnessMatchGain(const Playlist& playlist, const PlaylistTitle& title);

// The lane that carries titles: the first that is neither the click nor the guide slot, else 0.
std::size_t titleLane(const Track& playlistCue, std::optional<std::size_t> clickSlot,
                      std::optional<std::size_t> guideSlot);

// The title cue of `title` on the title lane at its loudness-match gain.
Track titleCue(const Track& playlistCue, const PlaylistTitle& title, std::optional<std::size_t> clickSlot,
               std::optional<std::size_t> guideSlot);

// The first title in list order that has a file now and is not marked skip.
std::optional<PlaylistTitle> firstPlainTitle(const Playlist& playlist);

} // namespace PlaylistTitleResolver

} // namespace brevant
