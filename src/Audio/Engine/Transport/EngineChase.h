#pragma once

#include <limits>
#include <optional>

namespace brevant {

// How the engine is slaved (chasing timecode, following a linked main) and what that leaves for
// the next load or start: a start or a park at a position, and the main's pre-roll still to run.
// Leaving a mode forgets what only that mode asked for.
class EngineChase {
public:
    // Where a load that finished goes on: started or parked at `position`.
    struct OnLoad {
        double position = 0;
        bool start = false;
    };

    bool isChasing() const { return chasing_; }
    // False when unchanged. Leaving chase mode forgets a pending start or park.
    bool setChasing(bool on);
    bool isFollowingLink() const { return followingLink_; }
    // Leaving the link forgets its pre-roll and drain, and, unless chasing, a pending start or park.
    void setFollowingLink(bool following);
    bool isSlaved() const { return chasing_ || followingLink_; }

    const std::optional<double>& startPosition() const { return startPosition_; }
    void setStartPosition(std::optional<double> position) { startPosition_ = position; }
    const std::optional<double>& parkPosition() const { return parkPosition_; }
    void setParkPosition(std::optional<double> position) { parkPosition_ = position; }
    // The pending start (before a park) for a load that finished; none pending afterwards.
    std::optional<OnLoad> takeOnLoad();

    const std::optional<double>& linkPreRollRemaining() const { return linkPreRollRemaining_; }
    void setLinkPreRollRemaining(std::optional<double> seconds) { linkPreRollRemaining_ = seconds; }
    // The main's pre-roll left for this start; none pending afterwards.
    std::optional<double> takeLinkPreRoll();
    // A load that failed: nothing waits for it.
    void dropPending();

    // While following the link, a drained playlist title waits `delay` for the main's next one;
    // true once it waited that long at `now` (then the wait starts afresh).
    bool followDrainWaited(double now, double delay);
    // The main's next title came: no wait runs.
    void endFollowDrain() { followDrainedSince_.reset(); }

    // When the chase last wrote a throttled debug line.
    double& lastThrottledDevLog() { return lastThrottledDevLog_; }

private:
    bool chasing_ = false;
    bool followingLink_ = false;
    std::optional<double> startPosition_;
    std::optional<double> parkPosition_;
    std::optional<double> linkPreRollRemaining_;
    std::optional<double> followDrainedSince_;
    double lastThrottledDevLog_ = -std::numeric_limits<double>::infinity();
};

} // namespace brevant
