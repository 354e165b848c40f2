#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "App/ShowControl/OscFlowTable.h"

namespace brevant {

// A sender of datagrams to the listener: its address text and source port.
struct OSCSender {
    std::string address;
    std::uint16_t port = 0;
    auto operator<=>(const OSCSender&) const = default;
};

// The listener's inbound flows, one per sender (address and port): a datagram from an unknown
// sender admits a flow, each datagram touches it, and their number stays bounded by evicting the
// least recently active and expiring idle ones. Datagrams pass on in arrival order. Main thread.
class OSCInboundFlows {
public:
    static constexpr double idleTimeout = 30;
    static constexpr std::int64_t keptWhenQuiet = 8;
    static constexpr std::int64_t capacity = 32;

    explicit OSCInboundFlows(double idle = idleTimeout, std::int64_t kept = keptWhenQuiet, std::int64_t cap = capacity);

    // Told the open-flow count the first time the capacity is exceeded in an episode.
    std::function<void(std::int64_t)> onCapacityReached;

    // The bookkeeping of one datagram from a sender at `now` (seconds): true when it is to be
    // passed on (it is not empty).
    bool note(const OSCSender& sender, bool empty, double now);
    // Closes the idle flows; returns how many.
    std::int64_t sweep(double now);
    // Closes every flow; returns how many were open.
    std::int64_t closeAll();

    std::size_t openCount() const { return flows_.size(); }
    bool isOpen(const OSCSender& sender) const { return flows_.contains(sender); }
    const OSCFlowTable<std::int64_t>& table() const { return table_; }

private:
    void close(std::int64_t id);

    OSCFlowTable<std::int64_t> table_;
    std::map<OSCSender, std::int64_t> flows_;
    std::map<std::int64_t, OSCSender> senders_;
    std::int64_t nextID_ = 0;
    bool capacityReported_ = false;
};

} // namespace brevant
