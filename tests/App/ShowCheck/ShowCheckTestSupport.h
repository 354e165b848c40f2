#pragma once

// Small shows over real files in a temporary folder, for the show check's tests.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/AppTestSupport.h"
#include "App/ShowCheck/ShowCheckFamilies.h"

namespace brevant::testing {

struct CheckFiles {
    AppTempFolder folder;

    // A regular file with a little content; the check never opens it.
    std::string file(const std::string& name)
    {
        const auto path = folder.path() / name;
        std::ofstream(path) << "audio";
        return path.string();
    }
    std::string missing(const std::string& name) const { return (folder.path() / ("gone-" + name)).string(); }

    Lane lane(const std::string& path, double seconds = 10)
    {
        Lane lane;
        lane.url = FileUrl::fromPath(path);
        lane.fileDuration = seconds;
        return lane;
    }
    // A cue of 10 s with one lane per path.
    Track cue(const std::string& name, const std::vector<std::string>& paths)
    {
        Track track;
        track.name = name;
        track.duration = 10;
        for (const auto& path : paths)
            track.lanes.push_back(lane(path));
        return track;
    }
    Track audioCue(const std::string& name) { return cue(name, {file(name + ".wav")}); }
};

// A show of the cues with `rows` lane rows.
inline Show checkShow(const std::vector<Track>& tracks, std::size_t rows = 1)
{
    Show show;
    show.ensureLaneCount(static_cast<std::int64_t>(rows));
    for (const auto& track : tracks)
        show.tracks.push_back(track);
    show.normalizeLanes();
    return show;
}

inline GeneratedAudio rendered(GeneratedAudio::Kind kind)
{
    GeneratedAudio generated;
    generated.kind = kind;
    return generated;
}

inline std::vector<ShowCheck::Code> codesOf(const std::vector<ShowCheck::Finding>& findings)
{
    std::vector<ShowCheck::Code> codes;
    for (const auto& finding : findings)
        codes.push_back(finding.code);
    return codes;
}

inline const ShowCheck::Finding* findCode(const std::vector<ShowCheck::Finding>& findings, ShowCheck::Code code)
{
    const auto found = std::find_if(findings.begin(), findings.end(),
                                    [&](const ShowCheck::Finding& finding) { return finding.code == code; });
    return found == findings.end() ? nullptr : &*found;
}

inline ShowCheck::Environment deviceEnv(std::vector<ShowCheck::DeviceInfo> devices)
{
    ShowCheck::Environment env;
    env.outputDevices = std::move(devices);
    return env;
}

} // namespace brevant::testing
