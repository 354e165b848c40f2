#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Models/Common/FileUrl.h"
#include "Models/Cue/Track.h"
#include "Models/Common/Uuid.h"

namespace brevant {

class ShowHistory;
class PlaybackEngine;
class Prompter;
class WaveformStore;

// Points the open show's missing media at files found again: one cue's file chosen by the
// operator, or every missing file found below a folder. Each relink is one undoable change of
// the show. Owned by the application state; lives on the main thread.
class ShowRelinking {
public:
    using Path = std::filesystem::path;

    ShowRelinking(ShowHistory& state, Prompter& prompter);
    ShowRelinking(const ShowRelinking&) = delete;
    ShowRelinking& operator=(const ShowRelinking&) = delete;

    // Asks for the cue's first missing file, or a folder, which relinks the whole show.
    void relinkTrack(const Uuid& trackID, WaveformStore& store, PlaybackEngine& engine);
    // Looks for every missing file of the show below the folder off the main thread, takes what
    // was found in one undo step and sums up.
    void relinkAll(const Path& folder, WaveformStore& store, PlaybackEngine& engine);
    // The cue with its first lane (or title) using `from` pointed at `to`; none when the length
    // is not positive or nothing uses `from`.
    static std::optional<Track> relinked(const Track& track, const FileUrl& from, const FileUrl& to, double duration,
                                         std::int64_t channelCount, const std::optional<std::string>& relativePath);

private:
    bool applyRelink(Track& track, const FileUrl& from, const FileUrl& to) const;
    void reloadRelinked(const std::vector<Path>& urls, WaveformStore& store, PlaybackEngine& engine);

    ShowHistory& state_;
    Prompter& prompter_;
};

} // namespace brevant
