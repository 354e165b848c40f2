/*
 * Turns the players' running failure counts into a set of failed lanes per cue. loaded() picks the
 * lanes to watch and records the files that did not open; poll() then adds lanes whose count has
 * moved since it last looked.
 */
#include "Audio/Engine/LaneFailures.h"

#include "Platform/Audio/PlayerNode.h"

namespace brevant {

bool LaneFailures::loaded(const Uuid& cue, const std::vector<Lane>& lanes,
                          const std::vector<std::shared_ptr<const PlayerNode>>& players,
                          const std::vector<std::size_t>& unopened)
{
    cue_ = cue;
    watched_.clear();
    for (std::size_t i = 0; i < lanes.size() && i < players.size(); ++i) {
        if (lanes[i].url && players[i]) {
            // The present count is the baseline, so failures from before this load are not
            // reported.
            watched_.push_back(
                {players[i], players[i]->readFailureCount(), lanes[i].id, lanes[i].url->lastPathComponent(), i});
        }
    }
    std::set<Uuid> failed;
    for (const std::size_t i : unopened) {
        if (i < lanes.size()) {
            failed.insert(lanes[i].id);
        }
    }
    const auto known = failed_.find(cue);
    // A cue without an entry counts as having no failed lanes.
    const bool changed = known == failed_.end() ? !failed.empty() : known->second != failed;
    if (failed.empty()) {
        failed_.erase(cue);
    } else {
        failed_[cue] = std::move(failed);
    }
    return changed;
}

std::vector<LaneFailures::Failed> LaneFailures::poll()
{
    std::vector<Failed> fresh;
    if (!cue_) {
        return fresh;
    }
    for (Watched& lane : watched_) {
        const std::uint64_t failures = lane.player->readFailureCount();
        if (failures == lane.failures) {
            continue;
        }
        lane.failures = failures;
        // insert() refuses a lane already in the set, so a further failure updates the count but
        // is not reported again.
        if (failed_[*cue_].insert(lane.lane).second) {
            fresh.push_back({lane.index, lane.fileName});
        }
    }
    return fresh;
}

} // namespace brevant
