#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brevant {

struct Track;
struct Show;
struct OutputRouting;
struct Lane;

// What level matching measures: audio files placed on a timeline at gains, over a time range.
namespace LoudnessMatch {

// One audio file in a mix.
struct MixLane {
    std::filesystem::path url;
    double offsetSeconds = 0; // mix time of the file's time 0
    double playFrom = 0; // file time where playing starts
    double playTo = 1.7976931348623157e308; // file time where it ends; the largest double: to the end
    double gain = 1.0;
    bool operator==(const MixLane&) const = default;
};

struct Mix {
    std::vector<MixLane> lanes;
    double start = 0;
    double end = 0;
    bool operator==(const Mix&) const = default;
    // The text under which the mix's measurement is kept:
    // "path|offset|from|to|gain;..." then "@start-end".
    std::string key() const;
};

// One lane of a cue alone, at unity gain, over the cue's range; none for an index out of range,
// a hidden lane or a lane without a file.
std::optional<Mix> laneMix(const Track& track, std::ptrdiff_t laneIndex);
// The cue as the audience hears it on the main output through `routing`.
std::optional<Mix> masterMix(const Track& track, const Show& show, const OutputRouting& routing);
// The median of the finite values; none when there are none.
std::optional<double> median(std::vector<double> values);

} // namespace LoudnessMatch

} // namespace brevant
