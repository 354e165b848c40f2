/*
 * Merges a cue's own loops and an optional audition loop into the one list that plays. The setters
 * change only the sources; the list read by find stays as it was until update rebuilds it, so a
 * change takes effect with the next update. A pointer from find points into that list and must not
 * be kept across an update.
 */
#include "Audio/Engine/Transport/CueLoops.h"

#include <algorithm>

namespace brevant {

namespace {
constexpr double shortestAuditionLoop = 0.05;
} // namespace

void CueLoops::setTrack(std::vector<Loop> loops, bool loopCue)
{
    track_ = std::move(loops);
    loopCue_ = loopCue;
}

void CueLoops::setAudition(std::optional<std::pair<double, double>> range)
{
    // Written as a negated comparison so that a NaN bound clears the loop too. A reversed range
    // such as 4 to 2 has length -2 and is cleared as well.
    if (!range || !(range->second - range->first >= shortestAuditionLoop)) {
        audition_.reset();
        return;
    }
    Loop loop;
    loop.id = auditionID_;
    loop.name.clear();
    loop.enabled = true;
    loop.startSeconds = range->first;
    loop.endSeconds = range->second;
    loop.playCountEnabled = false;
    loop.playCount = 2;
    loop.reduceVolumeEnabled = false;
    loop.reduceVolumeDb = 6;
    loop.fadeInSeconds = 1;
    loop.fadeOutSeconds = 1;
    loop.exitQuantize.reset();
    audition_ = loop;
}

bool CueLoops::update(bool chasing)
{
    effective_ = effectiveLoops(audition_, track_, chasing);
    return loopCue_ && !chasing;
}

const Loop* CueLoops::find(const std::optional<Uuid>& id) const
{
    if (!id) {
        return nullptr;
    }
    const auto found =
        std::find_if(effective_.begin(), effective_.end(), [&](const Loop& loop) { return loop.id == *id; });
    return found != effective_.end() ? &*found : nullptr;
}

std::vector<Loop> CueLoops::effectiveLoops(const std::optional<Loop>& audition, const std::vector<Loop>& track,
                                           bool chasing)
{
    if (chasing) {
        return {};
    }
    std::vector<Loop> loops;
    if (audition) {
        loops.push_back(*audition);
    }
    loops.insert(loops.end(), track.begin(), track.end());
    return loops;
}

} // namespace brevant
