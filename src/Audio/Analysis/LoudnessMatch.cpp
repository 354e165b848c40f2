/*
 * Describes what should be measured for a cue, without touching any audio. Both laneMix and
 * masterMix take the time range from cueRange and turn lanes into file placements through mixLane,
 * and they return none when nothing would be heard or the range is empty. Mix::key writes such a
 * description as text, and median condenses a list of numbers.
 */
#include "Audio/Analysis/LoudnessMatch.h"

#include <algorithm>
#include <cmath>

#include "Audio/Analysis/NumberKey.h"
#include "Models/Common/Constraint.h"
#include "Models/Show/Routing.h"
#include "Models/Show/Show.h"
#include "Models/Cue/Track.h"

namespace brevant::LoudnessMatch {

namespace {

constexpr double toTheEnd = 1.7976931348623157e308;

std::optional<MixLane> mixLane(const Lane& lane, double gain)
{
    if (!lane.url)
        return std::nullopt;
    // Without a known duration the file plays to its end. Otherwise the end never falls before the
    // start: a 10 s file trimmed by 6 s in front and 5 s behind gives max(5, 6) = 6, an empty
    // stretch instead of a reversed one.
    const double playTo =
        lane.fileDuration > 0 ? std::max(lane.fileDuration - lane.trimEndSeconds, lane.trimStartSeconds) : toTheEnd;
    return MixLane{lane.url->path(), lane.offsetSeconds, lane.trimStartSeconds, playTo, gain};
}

struct Range {
    double start;
    double end;
};

std::optional<Range> cueRange(const Track& track)
{
    const double start = track.startSeconds;
    // An end at or before the start counts as not set, and the duration replaces it: start 5, end
    // 0 and duration 60 give 5 to 60.
    const double end = track.startSeconds < track.endSeconds ? track.endSeconds : track.duration;
    if (!(start < end))
        return std::nullopt;
    return Range{start, end};
}

} // namespace

std::string Mix::key() const
{
    std::string text;
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        const MixLane& lane = lanes[i];
        if (i > 0)
            text += ";";
        // Lanes are written in list order, so the same lanes in another order give another key.
        text += lane.url.string() + "|" + shortestDecimal(lane.offsetSeconds) + "|" + shortestDecimal(lane.playFrom)
                + "|" + shortestDecimal(lane.playTo) + "|" + shortestDecimal(lane.gain);
    }
    return text + "@" + shortestDecimal(start) + "-" + shortestDecimal(end);
}

std::optional<Mix> laneMix(const Track& track, std::ptrdiff_t laneIndex)
{
    if (laneIndex < 0 || laneIndex >= static_cast<std::ptrdiff_t>(track.lanes.size()))
        return std::nullopt;
    const Lane& lane = track.lanes[static_cast<std::size_t>(laneIndex)];
    if (lane.hidden)
        return std::nullopt;
    // Mute, solo and volume are not consulted here, unlike in masterMix.
    const auto ml = mixLane(lane, 1.0);
    const auto range = cueRange(track);
    if (!ml || !range)
        return std::nullopt;
    return Mix{{*ml}, range->start, range->end};
}

std::optional<Mix> masterMix(const Track& track, const Show& show, const OutputRouting& routing)
{
    if (!routing.mainRouted)
        return std::nullopt;
    const auto range = cueRange(track);
    if (!range)
        return std::nullopt;
    const auto special = show.specialLaneIDs();
    // A hidden lane cannot switch solo mode on, otherwise it would silence the visible lanes.
    const bool soloMode = std::any_of(track.lanes.begin(), track.lanes.end(),
                                      [](const Lane& lane) { return lane.soloed && !lane.hidden; });
    Mix mix{{}, range->start, range->end};
    for (std::size_t i = 0; i < track.lanes.size(); ++i) {
        const Lane& lane = track.lanes[i];
        // Lanes beyond the end of the routing table get a default row.
        const LaneRouting row = i < routing.lanes.size() ? routing.lanes[i] : LaneRouting();
        if (row.isUnrouted())
            continue;
        // A lane with its own route still belongs to the mix if that route has the same channel
        // and stereo setting as the main one.
        const RowRoute resolved = row.isMain() ? routing.mainRoute : row.route().value_or(routing.mainRoute);
        if (resolved.channel != routing.mainRoute.channel || resolved.stereo != routing.mainRoute.stereo)
            continue;
        // Solo wins over mute: in solo mode a lane that is both soloed and muted is heard.
        const bool audible = soloMode ? lane.soloed && !lane.hidden : !lane.hidden && !lane.muted;
        if (!audible || special.count(lane.id))
            continue;
        if (auto ml = mixLane(lane, std::clamp(lane.volume, 0.0, Constraint::maxTrackAmplitude)))
            mix.lanes.push_back(*ml);
    }
    if (mix.lanes.empty())
        return std::nullopt;
    return mix;
}

std::optional<double> median(std::vector<double> values)
{
    // NaN must go before sorting, because it breaks the ordering std::sort requires.
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return !std::isfinite(v); }),
                 values.end());
    if (values.empty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // With an even count the middle two are averaged: −30, −20, −17, −14 gives −18.5.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

} // namespace brevant::LoudnessMatch
