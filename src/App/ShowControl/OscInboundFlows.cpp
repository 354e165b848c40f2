/*
 * Keeps one numbered flow per sender and closes those that the activity table evicts or expires.
 * flows_ and senders_ map sender to ID and back and must change together, which note does on
 * admission and close on removal. The table decides by ID alone, so its results have to be passed
 * to close.
 */
#include "App/ShowControl/OscInboundFlows.h"

namespace brevant {

OSCInboundFlows::OSCInboundFlows(double idle, std::int64_t kept, std::int64_t cap)
{
    table_.idleTimeout = idle;
    table_.keptWhenQuiet = kept;
    table_.capacity = cap;
}

bool OSCInboundFlows::note(const OSCSender& sender, bool empty, double now)
{
    auto it = flows_.find(sender);
    if (it == flows_.end()) {
        const std::int64_t id = nextID_++;
        flows_.emplace(sender, id);
        senders_.emplace(id, sender);
        const auto evicted = table_.admit(id, now);
        if (!evicted.empty()) {
            if (!capacityReported_) {
                capacityReported_ = true;
                // The evicted flows are still in flows_ here, so a capacity of 32 is reported as
                // 33.
                if (onCapacityReached)
                    onCapacityReached(static_cast<std::int64_t>(flows_.size()));
            }
            for (const auto id2 : evicted)
                close(id2);
        }
        it = flows_.find(sender);
    }
    if (empty)
        return false;
    table_.touch(it->second, now);
    return true;
}

std::int64_t OSCInboundFlows::sweep(double now)
{
    const auto expired = table_.expire(now);
    for (const auto id : expired)
        close(id);
    // Falling below capacity ends the episode and lets the next overflow be reported.
    if (static_cast<std::int64_t>(flows_.size()) < table_.capacity)
        capacityReported_ = false;
    return static_cast<std::int64_t>(expired.size());
}

std::int64_t OSCInboundFlows::closeAll()
{
    const auto count = static_cast<std::int64_t>(flows_.size());
    while (!senders_.empty())
        close(senders_.begin()->first);
    return count;
}

void OSCInboundFlows::close(std::int64_t id)
{
    table_.remove(id);
    if (auto it = senders_.find(id); it != senders_.end()) {
        flows_.erase(it->second);
        senders_.erase(it);
    }
}

} // namespace brevant
