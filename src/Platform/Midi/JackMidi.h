#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <semaphore.h>

#include "Platform/Audio/SpscQueue.h"
#include "Platform/Midi/MidiSystem.h"

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace brevant::devices {
template <class Owner>
class NotificationTarget;
}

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
    std::uint64_t droppedMessages() const override { return dropped_.load(std::memory_order_relaxed); }

    // True once our client is open on a running server with its ports made and active.
    bool isConnected() const;
    // The JACK name of one of our ports ("client:port"), empty when unknown.
    std::string jackPortName(EndpointRef ref) const;
    // Process cycles run, and those that had work: with nothing connected, no source attached and
    // nothing to send, a cycle returns at once.
    std::uint64_t cycles() const { return cycles_.load(std::memory_order_relaxed); }
    std::uint64_t busyCycles() const { return busyCycles_.load(std::memory_order_relaxed); }

private:
    enum class Kind { virtualSource, output, input };
    struct OutMessage {
        std::int64_t timeNs;
        std::uint8_t size;
        std::uint8_t bytes[15];
    };
    struct Slot {
        std::string name;
        Kind kind = Kind::output;
        std::atomic<jack_port_t*> port{nullptr};
        std::unique_ptr<SpscQueue<OutMessage>> out;
        std::unique_ptr<SpscQueue<EventPacket>> in;
        ReceiveHandler receive;
        std::vector<std::string> wanted; // JACK names of the peers to be connected (mutex_)
        // Made while connected, its port not registered yet: messages queue meanwhile.
        std::atomic<bool> awaitingPort{true};
    };
    struct Listed {
        std::string jackName;
        std::string display;
        std::string shortName;
    };
    // A source run every cycle and the slots its messages go to.
    struct Attached {
        std::atomic<CycleSource*> source{nullptr};
        std::array<std::size_t, 4> slotOf{};
        std::size_t portCount = 0;
        std::uint32_t mask = 0; // process() only
        std::size_t count = 0; // process() only
        std::array<CycleMessage, 128> messages{};
    };
    using Target = devices::NotificationTarget<JackMidi>;
    static constexpr std::size_t maxSlots = 16;
    static constexpr EndpointRef ownBit = 0x40000000;

    EndpointRef addSlot(const std::string& name, Kind kind, ReceiveHandler receive);
    bool enqueue(EndpointRef ref, Kind kind, std::span<const std::uint8_t> message, std::int64_t timeNs);
    void setWanted(EndpointRef ref, Kind kind, const std::vector<EndpointRef>& peers);
    std::vector<Listed> listFromServer(unsigned long flags) const;
    std::vector<Endpoint> endpointsLocked(const std::vector<Listed>& listed);
    EndpointRef refFor(const std::string& jackName);
    Slot* slotFor(EndpointRef ref) const;
    void wakeMonitor();

    // Monitor thread only (and the constructor before it starts): the calls to the server.
    bool connect();
    void registerPort(Slot& slot);
    void registerAwaited();
    void reconcile(Slot& slot);
    void reconcileAll();
    void refreshLists();
    void abandon();
    void monitor();
    void read();
    void raiseSetupChanged();
    int process(std::uint32_t frames);
    bool idleCycle();
    static std::int64_t landingFrame(const OutMessage& message, std::int64_t cycleStart, std::int64_t period,
                                     std::uint32_t frames);
    static void dropDue(SpscQueue<OutMessage>& queue, std::int64_t cycleStart, std::int64_t period,
                        std::uint32_t frames);
    void runCycleSources(std::int64_t frame, std::uint32_t frames, double rate, double host);
    void writeCycleMessages(std::size_t slotIndex, void* buffer, std::int64_t lastFrame, std::uint32_t frames);

    const std::string clientName_;
    const std::string serverName_;
    const Options options_;

    // Guards the wanted lists, the peer references and the snapshots; never held across a call
    // to the server.
    mutable std::mutex mutex_;
    // Counts the reasons to look (flags below); the monitor sleeps on it.
    sem_t wake_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> portsAwaited_{false};
    std::atomic<bool> wantedChanged_{false};
    std::atomic<jack_client_t*> client_{nullptr};
    // Set when a connect has made the ports and activated: client_ is set before that, while the
    // ports are registered, and a slow server can take long between the two.
    std::atomic<bool> ready_{false};
    std::shared_ptr<Target> target_; // monitor thread (constructor and destructor around it)
    std::atomic<bool> serverGone_{false};
    std::atomic<bool> graphChanged_{false};
    std::atomic<bool> connectionsChanged_{false};
    std::atomic<std::int64_t> clockOffsetNs_{0}; // monotonic minus JACK time
    std::map<std::string, EndpointRef> peerRefs_;
    std::vector<std::string> peerNames_; // index ref - 1
    std::vector<Endpoint> destinations_;
    std::vector<Endpoint> sources_;
    std::array<std::unique_ptr<Slot>, maxSlots> slots_;
    std::atomic<std::size_t> slotCount_{0};

    std::mutex handlerMutex_;
    std::function<void()> setupChanged_;

    static constexpr std::size_t maxCycleSources = 4;
    std::array<Attached, maxCycleSources> attached_; // sources set under mutex_
    std::atomic<bool> cycleBusy_{false};
    CycleClock clock_; // process() only
    std::uint32_t lastFrameTime_ = 0; // process() only
    std::int64_t frameEpoch_ = 0; // process() only
    std::atomic<std::uint64_t> cycles_{0};
    std::atomic<std::uint64_t> busyCycles_{0};

    std::atomic<std::uint64_t> dropped_{0};
    sem_t readable_;
    std::atomic<bool> readerStopping_{false};
    std::thread reader_;
    std::thread monitor_;
};

} // namespace brevant::midi
