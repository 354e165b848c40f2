#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Platform/Midi/MidiSystem.h"

namespace brevant::midi {

// How often to look for a server, and how many messages each port's queue holds.
struct JackMidiOptions {
    std::chrono::milliseconds pollInterval{2000};
    std::size_t ringCapacity = 2048;
    // The first look for the server happens on the monitor thread: construction never waits for a
    // slow server, and its ports appear (with a setup change) once it answers.
    bool lookInBackground = false;
};

// MIDI over JACK. One client of ours holds every port: virtual sources and private outputs are
// JACK MIDI output ports (private outputs are connected by us to their destinations), input
// ports are JACK MIDI inputs. Other clients' MIDI input ports are the destinations, their
// output ports the sources, named by their pretty-name metadata, else their full name.
//
// Sending puts the message on a lock-free ring of its port; the process callback writes it one
// period after its send time at the exact frame, so every message has the same latency and the
// order is kept. Receiving turns events into universal packet words on the process callback; a
// reader thread of ours (real-time at the lowest priority, when allowed) hands them to the receive
// handlers. Without a server everything is empty and sends are dropped; a monitor thread looks
// for one every poll interval and makes the ports and connections again when it comes.
//
// Only the monitor thread talks to the server once constructed (a frozen server must never hold
// up a caller): new ports, wanted connections and the endpoint lists are handed to it and it
// answers in its own time. The lists are snapshots it takes on every change of the graph, read
// under a lock that is never held across a call to the server. While connected it sleeps until
// something changes.
//
// Cycle sources follow the audio: our audio output that renders the engine names a MIDI port on
// which nothing flows (see ServerCycles); the monitor connects it to an input of ours, so that the
// server runs this client after the audio's in every cycle. The output then runs the sources on
// its own thread right after each render, and the process callback writes what they made in the
// same cycle; where no such output runs (or this client came first) the callback runs them.
//
// Our audio output opened on the server while this client runs has its ports registered here
// instead (by the monitor, the one thread that talks to the server) and is rendered at the start
// of each process cycle, before the sources: the server then wakes one thread of ours per cycle.
//
// Going away never waits for the server either: the client closes on devices::serverCalls() once
// the monitor has left its last call, so a frozen server holds up no caller and no quit, and with a
// live server the client is closed before the process ends.
class JackMidi final : public MidiSystem {
public:
    using Options = JackMidiOptions;

    // `serverName` empty: the default server.
    JackMidi(std::string clientName, std::string serverName, Options options = Options());
    ~JackMidi() override;
    JackMidi(const JackMidi&) = delete;
    JackMidi& operator=(const JackMidi&) = delete;

    // The snapshot of the last change the monitor saw.
    std::vector<Endpoint> destinations() override;
    std::vector<Endpoint> sources() override;
    // Return at once; the monitor registers the port. A virtual source or output port queues
    // messages meanwhile while the server is there.
    EndpointRef createVirtualSource(const std::string& name) override;
    PortRef createOutputPort(const std::string& name) override;
    PortRef createInputPort(const std::string& name, ReceiveHandler receive) override;
    bool publish(EndpointRef virtualSource, std::span<const std::uint8_t> message, std::int64_t sendTimeNs) override;
    bool send(PortRef outputPort, std::span<const std::uint8_t> message, std::int64_t sendTimeNs) override;
    // Return at once; the monitor makes and breaks the connections.
    void setDestinations(PortRef outputPort, std::vector<EndpointRef> destinations) override;
    void setSources(PortRef inputPort, std::vector<EndpointRef> sources) override;
    void setSetupChangedHandler(std::function<void()> handler) override;
    bool attachCycleSource(CycleSource& source, std::vector<EndpointRef> ports) override;
    void detachCycleSource(CycleSource& source) override;
    std::uint64_t droppedMessages() const override;

    // True once our client is open on a running server with its ports made and active.
    bool isConnected() const;
    // The JACK name of one of our ports ("client:port"), empty when unknown.
    std::string jackPortName(EndpointRef ref) const;
    // Process cycles run, and those that had work: with no input connected, no source with work
    // and nothing to send (a listener on an output is none), a cycle returns at once.
    std::uint64_t cycles() const;
    std::uint64_t busyCycles() const;

    // Our port writes as another client of the server may read them: the writes begun and ended
    // (odd while one is under way) and the server frame of the cycle written last. Two equal even
    // counts around a read of our port mean it read the whole write of that cycle, untouched.
    struct PortWrites {
        std::uint64_t count = 0;
        std::int64_t cycleFrame = -1;
    };
    PortWrites portWrites() const noexcept;

private:
    class Core;
    // Shared with the monitor thread, which may still be inside a call to a frozen server when we
    // are gone, and with the server thread that closes the client after it.
    std::shared_ptr<Core> core_;
};

} // namespace brevant::midi
