#include "Audio/Engine/Transport/TransportState.h"

#include <utility>

namespace brevant {

bool TransportState::apply(Event event, Data data)
{
    const auto to = next(phase_, event);
    if (!to) {
        return false;
    }
    // A count-in carries on the pre-roll it queued the clicks of; every other phase holds what
    // its event brought, or nothing.
    if (*to != Phase::countIn) {
        data_ = std::move(data);
    }
    phase_ = *to;
    return true;
}

std::function<void()> TransportState::takeFadeCompletion()
{
    auto* fade = std::get_if<FadeOut>(&data_);
    return fade ? std::exchange(fade->completion, nullptr) : nullptr;
}

bool TransportState::takeHandOver()
{
    const bool handOver = crossfadeIncoming_ || routingSwapResume_;
    crossfadeIncoming_ = false;
    routingSwapResume_ = false;
    return handOver;
}

} // namespace brevant
