#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace brevant::midi {

// A MIDI endpoint or port of the MIDI service; 0 means none (a creation that failed).
using EndpointRef = std::uint32_t;
using PortRef = std::uint32_t;

// One endpoint of another program: its reference, the name to show, and its own short name;
// whether it is a port of another instance of this program (a backup on the same computer).
struct Endpoint {
    EndpointRef ref = 0;
    std::string name;
    std::string shortName;
    bool sameProgram = false;
    bool operator==(const Endpoint&) const = default;
};

// One received message as MIDI 1.0 universal packet words, with its arrival time (monotonic
// nanoseconds). At most 64 words.
struct EventPacket {
    std::int64_t timeNs = 0;
    std::uint32_t wordCount = 0;
    std::array<std::uint32_t, 64> words{};
};
// A list handed to a receive callback: at most maxListPackets packets.
using EventList = std::vector<EventPacket>;
inline constexpr std::size_t maxListPackets = 4096;
// Called on the service's reader thread (never the audio callback's, never the main one). That
// thread may run at real-time priority: handlers only decode and hand work on.
using ReceiveHandler = std::function<void(const EventList&)>;

// One message made on the service's real-time thread, at a frame of the cycle being made.
struct CycleMessage {
    std::uint32_t offset = 0;
    std::uint8_t size = 0;
    std::array<std::uint8_t, 15> bytes{};
};

// One cycle of the service's real-time clock as a cycle source sees it.
struct CycleClock {
    std::int64_t firstFrame = 0; // the server's frame count at the cycle's first frame
    std::uint32_t frames = 0;
    double sampleRate = 0;
    double hostSeconds = 0; // the monotonic time of the cycle's first frame

    // The frame at which a monotonic moment fell or falls, on the server's time estimate.
    double frameAt(double host) const noexcept
    {
        return static_cast<double>(firstFrame) + (host - hostSeconds) * sampleRate;
    }
};

// Whether a service's cycle sources may have work: one word that a source raises once a change
// may have given it some, and the word's value when a look at every source found none. While the
// two agree no source is asked, without a turn to run them. A raise after the look read the word
// leaves them apart, however it falls against the look: never a change the sources miss.
class WorkNotice {
public:
    // Any thread, once the change is made.
    void raise() noexcept { raised_.fetch_add(1, std::memory_order_acq_rel); }
    // Any thread: no raise since a look found no work.
    bool quiet() const noexcept
    {
        return quietAt_.load(std::memory_order_acquire) == raised_.load(std::memory_order_acquire);
    }
    // A look, with a turn held: read before the first source is asked, and given back once all
    // said none.
    std::uint64_t lookBegins() const noexcept { return raised_.load(std::memory_order_acquire); }
    void noneFound(std::uint64_t lookBegan) noexcept { quietAt_.store(lookBegan, std::memory_order_release); }

private:
    std::atomic<std::uint64_t> raised_{0};
    std::atomic<std::uint64_t> quietAt_{std::numeric_limits<std::uint64_t>::max()};
};

// Makes messages on the service's real-time thread, placed at their exact frames. Never locks,
// allocates or waits.
class CycleSource {
public:
    virtual ~CycleSource() = default;
    // This cycle's messages, in time order, offsets below clock.frames; at most out.size().
    // `portMask` bit i sends them on the i-th port named when attaching.
    virtual std::size_t renderCycle(const CycleClock& clock, std::span<CycleMessage> out,
                                    std::uint32_t& portMask) noexcept = 0;
    // False while no cycle would bring a message (off, or stopped with nothing left to say); the
    // service may then leave the cycle alone. Asked on the real-time thread before a render. A
    // source that overrides it raises its work (below) after each change that may make it true.
    virtual bool hasWork() noexcept { return true; }

    // Any thread, after a change that may give hasWork() work where it found none: the service
    // the source is attached to asks it again.
    void raiseWork() noexcept
    {
        if (WorkNotice* notice = notice_.load(std::memory_order_acquire))
            notice->raise();
    }
    // The service's notice while the source is attached to it; none once detached.
    void raisesOn(WorkNotice* notice) noexcept { notice_.store(notice, std::memory_order_release); }

private:
    std::atomic<WorkNotice*> notice_{nullptr};
};

// The MIDI service: other programs' endpoints, our own virtual sources, output ports and input
// ports, and setup changes.
class MidiSystem {
public:
    virtual ~MidiSystem() = default;

    // Other programs' MIDI inputs (we send to them) and outputs (we listen to them), in the
    // service's order. Ours are never listed.
    virtual std::vector<Endpoint> destinations() = 0;
    virtual std::vector<Endpoint> sources() = 0;

    // Our endpoints; 0 when the service cannot make one.
    virtual EndpointRef createVirtualSource(const std::string& name) = 0;
    virtual PortRef createOutputPort(const std::string& name) = 0;
    virtual PortRef createInputPort(const std::string& name, ReceiveHandler receive) = 0;

    // One message on a virtual source, or through an output port to its destinations. Never
    // blocks or allocates; `sendTimeNs` is the monotonic time the message is meant for. False
    // when the message was dropped (no such port, no server, full queue, too long).
    virtual bool publish(EndpointRef virtualSource, std::span<const std::uint8_t> message, std::int64_t sendTimeNs) = 0;
    virtual bool send(PortRef outputPort, std::span<const std::uint8_t> message, std::int64_t sendTimeNs) = 0;

    // Where an output port sends to / which sources an input port hears. The service keeps the
    // connections equal to these lists while endpoints come and go.
    virtual void setDestinations(PortRef outputPort, std::vector<EndpointRef> destinations) = 0;
    virtual void setSources(PortRef inputPort, std::vector<EndpointRef> sources) = 0;

    // Called on a thread of the service whenever endpoints appear or vanish (also when the
    // service itself comes or goes). One handler; replacing it is for the setup watcher.
    virtual void setSetupChangedHandler(std::function<void()> handler) = 0;

    // Runs `source` once every cycle on a real-time thread, never on two at once: the service's
    // own, or where our audio output on the same server renders first in the cycle, that
    // output's right after its render. Its messages are written to our `ports` (virtual sources
    // or outputs). False where the service has no such thread: the caller then sends on its own.
    virtual bool attachCycleSource(CycleSource& source, std::vector<EndpointRef> ports)
    {
        static_cast<void>(source);
        static_cast<void>(ports);
        return false;
    }
    // Stops running it; returns once no thread holds it.
    virtual void detachCycleSource(CycleSource& source) { static_cast<void>(source); }

    // Messages dropped so far (full queues, oversized events).
    virtual std::uint64_t droppedMessages() const = 0;
};

// Monotonic nanoseconds (the clock message times are on).
std::int64_t monotonicNanoseconds();

} // namespace brevant::midi
