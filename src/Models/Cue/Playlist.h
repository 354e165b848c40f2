#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Models/Common/FileUrl.h"
#include "Models/Common/Json.h"
#include "Models/Common/Uuid.h"

namespace brevant {

// One audio file of a playlist cue.
struct PlaylistTitle {
    Uuid id = Uuid::random();
    std::optional<FileUrl> url;
    std::optional<std::string> relativePath;
    double fileDuration = 0;
    std::int64_t channelCount = 2;
    std::optional<std::string> name;
    std::optional<std::string> artist;
    std::optional<double> lufs; // integrated loudness
    std::optional<double> peakDb; // sample peak
    std::optional<double> truePeakDb; // true peak
    bool skip = false;

    // The name, else the file name without extension, else "Title".
    std::string displayName() const;
    // displayName, then " – " and the artist when there is one.
    std::string fullName() const;
    // No URL, or nothing exists at its path now.
    bool fileMissing() const;
    // All three measurements are present.
    bool isMeasured() const { return lufs && peakDb && truePeakDb; }
    // The artist kept when a title's name and artist are edited: trimmed; none when empty or
    // equal to the title ignoring case.
    static std::optional<std::string> cleanArtist(const std::optional<std::string>& artist,
                                                  const std::optional<std::string>& title);

    bool operator==(const PlaylistTitle&) const = default;

    static PlaylistTitle fromJson(const json::Json& value);
    json::Json toJson() const;
};

// The titles of a playlist cue with the settings its playback reads.
struct Playlist {
    std::vector<PlaylistTitle> titles;
    bool crossfadeEnabled = false;
    double crossfadeSeconds = 3.0;
    bool shuffle = false;
    bool repeats = true;
    bool loudnessMatch = false;
    double targetLufs = -16.0;

    // A block move of titles: the titles at `from` (ascending) go, in their order, before the
    // title that stood at `to` (at the end when `to` is the count).
    struct BlockMove {
        std::vector<std::size_t> from;
        std::size_t to = 0;
        bool operator==(const BlockMove&) const = default;
    };

    // Sum of the durations of the titles not skipped.
    double totalDuration() const;
    // Titles with all three measurements, skipped ones included.
    std::size_t measuredCount() const;

    // The move that drops the dragged titles onto the target title; none when nothing moves.
    static std::optional<BlockMove> blockMove(const std::set<Uuid>& dragged, const Uuid& target,
                                              const std::vector<PlaylistTitle>& titles);
    // Applies a block move to any list of the same length as the one it was made for.
    template <class T>
    static void applyBlockMove(std::vector<T>& items, const BlockMove& move);

    bool operator==(const Playlist&) const = default;

    static Playlist fromJson(const json::Json& value);
    json::Json toJson() const;
};

template <class T>
void Playlist::applyBlockMove(std::vector<T>& items, const BlockMove& move)
{
    std::vector<T> block;
    std::vector<T> rest;
    std::size_t insertAt = 0; // position in `rest` of the item that stood at `to`
    std::size_t next = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i == move.to)
            insertAt = rest.size();
        if (next < move.from.size() && move.from[next] == i) {
            block.push_back(std::move(items[i]));
            ++next;
        } else {
            rest.push_back(std::move(items[i]));
        }
    }
    if (move.to >= items.size())
        insertAt = rest.size();
    rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(insertAt), std::make_move_iterator(block.begin()),
                std::make_move_iterator(block.end()));
    items = std::move(rest);
}

} // namespace brevant
