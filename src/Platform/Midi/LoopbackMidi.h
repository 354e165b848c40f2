#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Midi/MidiSystem.h"

namespace brevant::midi {

// An in-process MIDI service for tests: endpoints of "other programs" are added and removed by
// the test, everything we emit or send is recorded with its send time, and the test plays
// messages into our input ports. Receive handlers run on the caller's thread.
class LoopbackMidi final : public MidiSystem {
public:
    struct Delivery {
        EndpointRef to = 0; // a virtual source of ours, or a destination
        std::vector<std::uint8_t> bytes;
        std::int64_t timeNs = 0;
        bool operator==(const Delivery&) const = default;
    };

    // The clock stamped on messages the test plays in (monotonicNanoseconds by default).
    explicit LoopbackMidi(std::function<std::int64_t()> clock = monotonicNanoseconds);

    EndpointRef addDestination(const std::string& name, const std::string& shortName = {});
    EndpointRef addSource(const std::string& name);
    void removeEndpoint(EndpointRef ref);
    // Plays a message from a source into every input port that hears it.
    void play(EndpointRef source, std::vector<std::uint8_t> bytes);

    std::vector<Delivery> deliveries() const;
    std::vector<Delivery> deliveriesTo(EndpointRef to) const;
    void clearDeliveries();
    EndpointRef virtualSource(const std::string& name) const;
    std::vector<EndpointRef> connectionsOf(PortRef port) const;

    std::vector<Endpoint> destinations() override;
    std::vector<Endpoint> sources() override;
    EndpointRef createVirtualSource(const std::string& name) override;
    PortRef createOutputPort(const std::string& name) override;
    PortRef createInputPort(const std::string& name, ReceiveHandler receive) override;
    bool publish(EndpointRef virtualSource, std::span<const std::uint8_t> message, std::int64_t sendTimeNs) override;
    bool send(PortRef outputPort, std::span<const std::uint8_t> message, std::int64_t sendTimeNs) override;
    void setDestinations(PortRef outputPort, std::vector<EndpointRef> destinations) override;
    void setSources(PortRef inputPort, std::vector<EndpointRef> sources) override;
    void setSetupChangedHandler(std::function<void()> handler) override;
    std::uint64_t droppedMessages() const override { return 0; }

private:
    struct Own {
        std::string name;
        enum class Kind { virtualSource, output, input } kind;
        ReceiveHandler receive;
        std::vector<EndpointRef> connections;
    };
    void changed();

    std::function<std::int64_t()> clock_;
    mutable std::mutex mutex_;
    EndpointRef nextRef_ = 1;
    std::vector<Endpoint> destinations_;
    std::vector<Endpoint> sources_;
    std::map<EndpointRef, Own> own_;
    std::vector<Delivery> deliveries_;
    std::function<void()> setupChanged_;
};

} // namespace brevant::midi
