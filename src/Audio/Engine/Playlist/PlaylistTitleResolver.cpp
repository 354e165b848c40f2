/*
 * Decides which titles may load and turns a playlist cue plus one title into the cue the engine
 * plays. titleCue combines the lane from titleLane with the gain from loudnessMatchGain. The
 * functions keep no state, so the same input and files give the same result.
 */
#include "Audio/Engine/Playlist/PlaylistTitleResolver.h"

#include <algorithm>
#include <cmath>

#include "Models/Common/Constraint.h"

namespace brevant::PlaylistTitleResolver {

namespace {

constexpr double truePeakCeilingDb = -1.0;
constexpr double highestRaiseDb = 15.0;

bool finite(const std::optional<double>& value)
{
    return value && std::isfinite(*value);
}

} // namespace

bool isLoadable(const PlaylistTitle& title, const std::optional<Uuid>& preselected)
{
    // Tested first: preselecting a title lifts its skip mark, not a missing file.
    if (title.fileMissing()) {
        return false;
    }
    return !title.skip || (preselected && *preselected == title.id);
}

double loudnessMatchGain(const Playlist& playlist, const PlaylistTitle& title)
{
    // A measurement that is not a number says nothing about the title; play it as it is.
    if (!playlist.loudnessMatch || !finite(title.lufs) || !finite(title.peakDb) || !finite(title.truePeakDb)
        || !std::isfinite(playlist.targetLufs)) {
        return 1.0;
    }
    // The smallest limit wins. Target -14 and loudness -20 ask for 6 dB, but a true peak of -4
    // leaves room for 3, so the gain is 3 dB, about 1.41. peakDb only has to be present.
    const double db =
        std::min({playlist.targetLufs - *title.lufs, truePeakCeilingDb - *title.truePeakDb, highestRaiseDb});
    return std::clamp(std::pow(10.0, db / 20.0), 0.0, Constraint::maxTrackAmplitude);
}

std::size_t titleLane(const Track& playlistCue, std::optional<std::size_t> clickSlot,
                      std::optional<std::size_t> guideSlot)
{
    return playlistCue.playlistSlotIndex(clickSlot, guideSlot).value_or(0);
}

Track titleCue(const Track& playlistCue, const PlaylistTitle& title, std::optional<std::size_t> clickSlot,
               std::optional<std::size_t> guideSlot)
{
    const auto gain = playlistCue.playlist ? loudnessMatchGain(*playlistCue.playlist, title) : 1.0;
    return playlistCue.playlistTitleTrack(
        title, static_cast<std::int64_t>(titleLane(playlistCue, clickSlot, guideSlot)), gain);
}

std::optional<PlaylistTitle> firstPlainTitle(const Playlist& playlist)
{
    for (const auto& title : playlist.titles) {
        if (!title.skip && !title.fileMissing()) {
            return title;
        }
    }
    return std::nullopt;
}

} // namespace brevant::PlaylistTitleResolver
