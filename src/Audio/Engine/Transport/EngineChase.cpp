/*
 * Keeps what waits for the next load or start while the engine is slaved, each request in an
 * optional that is emptied when it is taken or when the mode behind it ends. A start and a park
 * can both be pending; the load that takes one uses up both.
 */
#include "Audio/Engine/Transport/EngineChase.h"

namespace brevant {

bool EngineChase::setChasing(bool on)
{
    if (chasing_ == on)
        return false;
    chasing_ = on;
    if (!on) {
        startPosition_.reset();
        parkPosition_.reset();
    }
    return true;
}

void EngineChase::setFollowingLink(bool following)
{
    const bool was = followingLink_;
    followingLink_ = following;
    // Only the change from following to not following clears anything, so a repeated false leaves
    // pending requests alone.
    if (was && !following) {
        linkPreRollRemaining_.reset();
        followDrainedSince_.reset();
        if (!chasing_) {
            startPosition_.reset();
            parkPosition_.reset();
        }
    }
}

std::optional<EngineChase::OnLoad> EngineChase::takeOnLoad()
{
    std::optional<OnLoad> next;
    if (startPosition_) {
        next = OnLoad{*startPosition_, true};
    } else if (parkPosition_) {
        next = OnLoad{*parkPosition_, false};
    }
    startPosition_.reset();
    parkPosition_.reset();
    return next;
}

std::optional<double> EngineChase::takeLinkPreRoll()
{
    const auto remaining = linkPreRollRemaining_;
    linkPreRollRemaining_.reset();
    return remaining;
}

void EngineChase::dropPending()
{
    startPosition_.reset();
    parkPosition_.reset();
    linkPreRollRemaining_.reset();
}

bool EngineChase::followDrainWaited(double now, double delay)
{
    // The first call only notes the time: with a delay of 2, calls at 10, 11 and 12 return false,
    // false, true.
    if (!followDrainedSince_) {
        followDrainedSince_ = now;
    }
    if (now - *followDrainedSince_ < delay)
        return false;
    followDrainedSince_.reset();
    return true;
}

} // namespace brevant
