#pragma once

// The shared core of the JACK MIDI service: what its monitor thread, its reader, the process
// callback and JACK's notifications touch. Internal to the service.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include <jack/jack.h>
#include <jack/metadata.h>
#include <jack/midiport.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>

#include "Platform/Audio/Devices/JackBackend.h"
#include "Platform/Audio/Devices/ServerCalls.h"
#include "Platform/Audio/ServerCycles.h"
#include "Platform/Audio/SpscQueue.h"
#include "Platform/Midi/CycleHandOff.h"
#include "Platform/Midi/MidiWords.h"
#include "Platform/Audio/Devices/JackShutdown.h"

#include "Platform/Midi/JackMidi.h"

namespace brevant::midi {

// Everything the monitor, the reader, the process callback and JACK's notifications touch. It
// follows the cycles our audio output renders on the same server: see cycleRendered().
class JackMidi::Core final : public ServerCycleFollower, public CycleHost {
public:
    using Options = JackMidiOptions;

    Core(std::string clientName, std::string serverName, Options options);
    ~Core() override;
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    void start(const std::shared_ptr<Core>& self);
    void stop();
    void finish();

    std::vector<Endpoint> destinations();
    std::vector<Endpoint> sources();
    bool isConnected() const;
    std::string jackPortName(EndpointRef ref) const;
    void setSetupChangedHandler(std::function<void()> handler);
    bool attachCycleSource(CycleSource& source, std::vector<EndpointRef> ports);
    void detachCycleSource(CycleSource& source);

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
        std::vector<std::string> lastWanted; // as the monitor last connected them (monitor thread)
        // Made while connected, its port not registered yet: messages queue meanwhile.
        std::atomic<bool> awaitingPort{true};
    };
    struct Listed {
        std::string jackName;
        std::string display;
        std::string shortName;
        bool sameProgram = false;
    };
    // A source run every cycle and the slots its messages go to.
    struct Attached {
        std::atomic<CycleSource*> source{nullptr};
        std::array<std::size_t, 4> slotOf{};
        std::size_t portCount = 0;
    };
    using Target = devices::NotificationTarget<Core>;
    static constexpr std::size_t maxSlots = 16;
    static constexpr EndpointRef ownBit = 0x40000000;

    EndpointRef addSlot(const std::string& name, Kind kind, ReceiveHandler receive);
    bool enqueue(EndpointRef ref, Kind kind, std::span<const std::uint8_t> message, std::int64_t timeNs);
    void setWanted(EndpointRef ref, Kind kind, const std::vector<EndpointRef>& peers);
    std::vector<Listed> listFromServer(unsigned long flags) const;
    std::vector<Endpoint> endpointsLocked(const std::vector<Listed>& listed);
    EndpointRef refFor(const std::string& jackName);
    bool ofAnotherInstance(const std::string& jackName) const;
    Slot* slotFor(EndpointRef ref) const;
    void wakeMonitor();

    // Monitor thread only (and the constructor before it starts): the calls to the server.
    bool connect();
    void registerPort(std::size_t index);
    // Slot `index`'s port, as the process callback finds it.
    void setPort(std::size_t index, jack_port_t* port);
    void registerAwaited();
    void reconcile(Slot& slot);
    void reconcileAll();
    void reconcileOrder();
    void refreshLists();
    void abandon();
    void monitor();
    void read();
    void raiseSetupChanged();
    int process(std::uint32_t frames);
    bool idleCycle() const;
    // A cycle's 32-bit frame as the nearest to `reference` (the process callback's latest cycle),
    // across the wrap.
    static std::int64_t frameNear(std::int64_t reference, std::uint32_t frame) noexcept
    {
        return reference + static_cast<std::int32_t>(frame - static_cast<std::uint32_t>(reference));
    }
    static std::int64_t landingFrame(const OutMessage& message, std::int64_t cycleStart, std::int64_t period,
                                     std::uint32_t frames);
    static void dropDue(SpscQueue<OutMessage>& queue, std::int64_t cycleStart, std::int64_t period,
                        std::uint32_t frames);
    std::optional<std::int64_t> followedFrame(std::uint32_t firstFrame) const noexcept;
    void cycleRendered(const ServerCycle& cycle) noexcept override;
    void cycleRendering(std::uint32_t firstFrame) noexcept override;
    HostedPorts addAudioOutputs(const std::vector<std::string>& shortNames,
                                std::chrono::milliseconds patience) override;
    void removeAudioOutputs(HostedPorts ports) override;
    void post(std::function<void(jack_client_t*)> job);
    void runJobs(jack_client_t* client);
    bool sourcesHaveWork() noexcept;
    void runCycleSources(const CycleClock& clock, CycleBank& bank) noexcept;
    void writeBank(std::size_t slotIndex, void* buffer, const CycleBank& bank, std::int64_t cycleFrame,
                   std::int64_t& lastFrame, std::uint32_t frames);
    void stopFollowing() noexcept;
    void forgetOrderPort() noexcept;

    const std::string clientName_;
    const std::string serverName_;
    const Options options_;
    std::weak_ptr<Core> self_;

    // Guards the wanted lists, the peer references and the snapshots; never held across a call
    // to the server.
    mutable std::mutex mutex_;
    // Counts the reasons to look (flags below); the monitor sleeps on it.
    sem_t wake_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> portsAwaited_{false};
    std::atomic<bool> lookNow_{false}; // an audio output waits for our client
    std::atomic<bool> wantedChanged_{false};
    // Calls to the server asked of the monitor by our audio output (mutex_), run in order.
    std::vector<std::function<void(jack_client_t*)>> jobs_;
    std::atomic<bool> jobsWaiting_{false};
    std::atomic<jack_client_t*> client_{nullptr};
    // Set when a connect has made the ports and activated: client_ is set before that, while the
    // ports are registered, and a slow server can take long between the two.
    std::atomic<bool> ready_{false};
    std::shared_ptr<Target> target_; // monitor thread (the constructor before it, the close after it)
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
    // What an idle cycle asks, side by side rather than slot by slot: whether an output's queue may
    // hold a message (raised after each push and as an output's port comes), the ports of our
    // inputs (by slot), and the outputs whose buffer still carries a cycle's events (a bit per
    // slot, process() only). Readers are handed a buffer as it stands: it is cleared once after.
    std::atomic<bool> queued_{false};
    std::array<std::atomic<jack_port_t*>, maxSlots> inputPorts_{};
    std::uint32_t holding_ = 0;

    std::mutex handlerMutex_;
    std::function<void()> setupChanged_;

    static constexpr std::size_t maxCycleSources = CycleBank::maxSources;
    // Banks written this many frames after their cycle are stale (a client that ran nothing for
    // a while): dropped.
    static constexpr std::int64_t staleFrames = 8192;
    std::array<Attached, maxCycleSources> attached_; // sources set under mutex_
    WorkNotice work_; // what the sources raise
    // The cycles our audio output renders on this server: while following them, the sources run on
    // its thread right after the render where it comes first in the cycle (see ServerCycles).
    const std::shared_ptr<ServerCycles> serverCycles_;
    std::uint64_t cyclesWatch_ = 0;
    std::atomic<bool> following_{false};
    // Our input that the audio client's ordering port feeds, so that the server runs us after it.
    std::atomic<jack_port_t*> orderPort_{nullptr};
    std::string orderPortName_; // monitor thread (the constructor before it, the close after it)
    CycleHandOff handOff_;
    CycleBank ownBank_; // process() only
    // The frame of the latest cycle the process callback saw, carried past the 32-bit wrap.
    std::atomic<std::int64_t> frameReference_{CycleHandOff::noFrame};
    std::uint32_t lastFrameTime_ = 0; // process() only
    std::int64_t frameEpoch_ = 0; // process() only
    std::atomic<std::uint64_t> cycles_{0};
    std::atomic<std::uint64_t> busyCycles_{0};
    std::atomic<std::uint64_t> portWrites_{0};
    std::atomic<std::int64_t> writtenFrame_{-1};

    std::atomic<std::uint64_t> dropped_{0};
    sem_t readable_;
    std::atomic<bool> readerStopping_{false};
    std::thread reader_;
    std::thread monitor_;
};

} // namespace brevant::midi
