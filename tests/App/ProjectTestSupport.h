#pragma once

// Audio files and project shows for the project, copy and relink tests.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "App/AppTestSupport.h"
#include "App/AppState/ShowLanes.h"
#include "App/Files/DocumentFiles.h"

namespace brevant::testing {

// A 16-bit PCM WAV of `frames` frames of a quiet ramp.
inline std::filesystem::path writeTestWav(const std::filesystem::path& file, std::int64_t frames = 4800,
                                          int channels = 1, int rate = 48000)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    auto word = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.put(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    const auto dataBytes = static_cast<std::uint32_t>(frames * channels * 2);
    out << "RIFF";
    word(36 + dataBytes, 4);
    out << "WAVEfmt ";
    word(16, 4);
    word(1, 2);
    word(static_cast<std::uint32_t>(channels), 2);
    word(static_cast<std::uint32_t>(rate), 4);
    word(static_cast<std::uint32_t>(rate * channels * 2), 4);
    word(static_cast<std::uint32_t>(channels * 2), 2);
    word(16, 2);
    out << "data";
    word(dataBytes, 4);
    for (std::int64_t i = 0; i < frames * channels; ++i)
        word(static_cast<std::uint32_t>(i % 200), 2);
    return file;
}

// A lane playing `file` for `seconds`.
inline Lane laneFor(const std::filesystem::path& file, double seconds = 0.1, std::int64_t channels = 1)
{
    Lane lane;
    lane.url = FileUrl::fromPath(file.string());
    lane.fileDuration = seconds;
    lane.channelCount = channels;
    return lane;
}

// A show whose cues play the given files, one cue per list, one lane per file.
inline Show showPlaying(const std::vector<std::pair<std::string, std::vector<std::filesystem::path>>>& cues)
{
    std::size_t lanes = 2;
    for (const auto& [name, files] : cues)
        lanes = std::max(lanes, files.size());
    Show show = showWithCues({});
    show.ensureLaneCount(static_cast<std::int64_t>(lanes));
    for (const auto& [name, files] : cues) {
        Track track = namedCue(name);
        for (const auto& file : files)
            track.lanes.push_back(laneFor(file));
        show.tracks.push_back(track);
    }
    show.normalizeLanes();
    for (std::size_t i = 0; i < show.tracks.size(); ++i)
        show.tracks.update(i, [](Track& track) { ShowLanes::deriveLaneState(track); });
    return show;
}

inline std::vector<std::string> lanePaths(const Show& show)
{
    std::vector<std::string> paths;
    for (const auto& track : show.tracks) {
        for (const auto& lane : track.lanes)
            paths.push_back(lane.url ? lane.url->path() : "");
    }
    return paths;
}

// Every name below a folder, links not followed, relative to it and sorted.
inline std::vector<std::string> treeOf(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(std::filesystem::relative(it->path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace brevant::testing
