#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "Models/Timeline/Loop.h"
#include "Models/Common/Uuid.h"

namespace brevant {

// The loops a loaded cue plays: its own, whether the whole cue loops, and the audition loop an
// editor sets over a range. A chase plays none of them.
class CueLoops {
public:
    // What plays, the audition loop first.
    const std::vector<Loop>& effective() const { return effective_; }
    const std::vector<Loop>& track() const { return track_; }
    bool loopsCue() const { return loopCue_; }
    const std::optional<Loop>& audition() const { return audition_; }
    const Uuid& auditionID() const { return auditionID_; }

    // Plain writes; `update` makes them the effective loops.
    void setTrack(std::vector<Loop> loops, bool loopCue);
    // A range too short to hear (or none) clears the audition loop.
    void setAudition(std::optional<std::pair<double, double>> range);
    void clearAudition() { audition_.reset(); }
    // Takes the loops as they now are; returns whether the whole cue loops.
    bool update(bool chasing);

    // The effective loop of that id; none when it plays no more.
    const Loop* find(const std::optional<Uuid>& id) const;
    static std::vector<Loop> effectiveLoops(const std::optional<Loop>& audition, const std::vector<Loop>& track,
                                            bool chasing);

private:
    std::vector<Loop> effective_;
    std::vector<Loop> track_;
    bool loopCue_ = false;
    std::optional<Loop> audition_;
    Uuid auditionID_ = Uuid::random();
};

} // namespace brevant
