/*
 * Simulates a MIDI service in memory, keeping two tables under one mutex: endpoints of other
 * programs, and the ports and virtual sources made through the `MidiSystem` interface. Outgoing
 * messages become entries in a delivery log; incoming ones go from `play` straight to the handlers
 * of connected input ports. References in both tables come from one counter, so an endpoint and a
 * port never share a number. Handlers are copied under the lock and called after it is released,
 * which lets them call back into this object.
 */
#include "Platform/Midi/LoopbackMidi.h"

#include <algorithm>

#include "Platform/Midi/MidiWords.h"

namespace brevant::midi {

LoopbackMidi::LoopbackMidi(std::function<std::int64_t()> clock) : clock_(std::move(clock))
{}

EndpointRef LoopbackMidi::addDestination(const std::string& name, const std::string& shortName)
{
    EndpointRef ref = 0;
    {
        std::lock_guard lock(mutex_);
        ref = nextRef_++;
        // An empty short name falls back to the full name, so listings always carry both.
        destinations_.push_back({ref, name, shortName.empty() ? name : shortName});
    }
    // Called only after the lock's scope has closed: `changed` takes the same non-recursive mutex
    // and would deadlock inside it.
    changed();
    return ref;
}

EndpointRef LoopbackMidi::addSource(const std::string& name)
{
    EndpointRef ref = 0;
    {
        std::lock_guard lock(mutex_);
        ref = nextRef_++;
        sources_.push_back({ref, name, name});
    }
    changed();
    return ref;
}

// Port connections keep the removed reference; `send` and `play` check the endpoint tables
// instead, so it simply goes quiet. The setup handler runs even when nothing matched.
void LoopbackMidi::removeEndpoint(EndpointRef ref)
{
    {
        std::lock_guard lock(mutex_);
        std::erase_if(destinations_, [&](const Endpoint& e) { return e.ref == ref; });
        std::erase_if(sources_, [&](const Endpoint& e) { return e.ref == ref; });
    }
    changed();
}

void LoopbackMidi::changed()
{
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        handler = setupChanged_;
    }
    if (handler)
        handler();
}

// Delivery is synchronous: every handler has returned by the time this does. An unlisted source,
// or bytes that `toUniversalWords` rejects, reach no handler.
void LoopbackMidi::play(EndpointRef source, std::vector<std::uint8_t> bytes)
{
    std::vector<ReceiveHandler> handlers;
    {
        std::lock_guard lock(mutex_);
        if (std::none_of(sources_.begin(), sources_.end(), [&](const Endpoint& e) { return e.ref == source; }))
            return;
        // A port is picked once even if its list names the source twice. Map order means handlers
        // run in the order their ports were created.
        for (const auto& [ref, own] : own_)
            if (own.kind == Own::Kind::input
                && std::find(own.connections.begin(), own.connections.end(), source) != own.connections.end())
                handlers.push_back(own.receive);
    }
    EventList list(1);
    list[0].timeNs = clock_();
    if (!toUniversalWords(bytes, list[0]))
        return;
    for (const auto& handler : handlers)
        handler(list);
}

std::vector<LoopbackMidi::Delivery> LoopbackMidi::deliveries() const
{
    std::lock_guard lock(mutex_);
    return deliveries_;
}

std::vector<LoopbackMidi::Delivery> LoopbackMidi::deliveriesTo(EndpointRef to) const
{
    std::lock_guard lock(mutex_);
    std::vector<Delivery> result;
    for (const auto& d : deliveries_)
        if (d.to == to)
            result.push_back(d);
    return result;
}

void LoopbackMidi::clearDeliveries()
{
    std::lock_guard lock(mutex_);
    deliveries_.clear();
}

// Of several virtual sources with the same name, the lowest reference wins, which is the one
// created first. 0 means none.
EndpointRef LoopbackMidi::virtualSource(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    for (const auto& [ref, own] : own_)
        if (own.kind == Own::Kind::virtualSource && own.name == name)
            return ref;
    return 0;
}

std::vector<EndpointRef> LoopbackMidi::connectionsOf(PortRef port) const
{
    std::lock_guard lock(mutex_);
    const auto it = own_.find(port);
    return it == own_.end() ? std::vector<EndpointRef>{} : it->second.connections;
}

std::vector<Endpoint> LoopbackMidi::destinations()
{
    std::lock_guard lock(mutex_);
    return destinations_;
}

std::vector<Endpoint> LoopbackMidi::sources()
{
    std::lock_guard lock(mutex_);
    return sources_;
}

EndpointRef LoopbackMidi::createVirtualSource(const std::string& name)
{
    std::lock_guard lock(mutex_);
    const EndpointRef ref = nextRef_++;
    own_[ref] = Own{name, Own::Kind::virtualSource, {}, {}};
    return ref;
}

PortRef LoopbackMidi::createOutputPort(const std::string& name)
{
    std::lock_guard lock(mutex_);
    const PortRef ref = nextRef_++;
    own_[ref] = Own{name, Own::Kind::output, {}, {}};
    return ref;
}

PortRef LoopbackMidi::createInputPort(const std::string& name, ReceiveHandler receive)
{
    std::lock_guard lock(mutex_);
    const PortRef ref = nextRef_++;
    own_[ref] = Own{name, Own::Kind::input, std::move(receive), {}};
    return ref;
}

// Logged under the virtual source's own reference, so `deliveriesTo` with that reference finds it.
// The send time is stored as given; nothing is delayed.
bool LoopbackMidi::publish(EndpointRef virtualSource, std::span<const std::uint8_t> message, std::int64_t sendTimeNs)
{
    std::lock_guard lock(mutex_);
    const auto it = own_.find(virtualSource);
    if (it == own_.end() || it->second.kind != Own::Kind::virtualSource)
        return false;
    deliveries_.push_back({virtualSource, {message.begin(), message.end()}, sendTimeNs});
    return true;
}

// With destination 1 and output port 2 connected to {1, 9}, a send logs one delivery to 1 and
// skips 9, which is not listed. The result is still true: it tells that the port exists, not that
// anything was logged.
bool LoopbackMidi::send(PortRef outputPort, std::span<const std::uint8_t> message, std::int64_t sendTimeNs)
{
    std::lock_guard lock(mutex_);
    const auto it = own_.find(outputPort);
    if (it == own_.end() || it->second.kind != Own::Kind::output)
        return false;
    for (const EndpointRef to : it->second.connections)
        if (std::any_of(destinations_.begin(), destinations_.end(), [&](const Endpoint& e) { return e.ref == to; }))
            deliveries_.push_back({to, {message.begin(), message.end()}, sendTimeNs});
    return true;
}

// Replaces the whole list rather than adding to it; an unknown port is ignored.
void LoopbackMidi::setDestinations(PortRef outputPort, std::vector<EndpointRef> destinations)
{
    std::lock_guard lock(mutex_);
    const auto it = own_.find(outputPort);
    if (it != own_.end())
        it->second.connections = std::move(destinations);
}

void LoopbackMidi::setSources(PortRef inputPort, std::vector<EndpointRef> sources)
{
    std::lock_guard lock(mutex_);
    const auto it = own_.find(inputPort);
    if (it != own_.end())
        it->second.connections = std::move(sources);
}

void LoopbackMidi::setSetupChangedHandler(std::function<void()> handler)
{
    std::lock_guard lock(mutex_);
    setupChanged_ = std::move(handler);
}

} // namespace brevant::midi
