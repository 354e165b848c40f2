#include "Platform/Midi/JackMidi.h"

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
    void registerPort(Slot& slot);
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
    bool idleCycle();
    static std::int64_t landingFrame(const OutMessage& message, std::int64_t cycleStart, std::int64_t period,
                                     std::uint32_t frames);
    static void dropDue(SpscQueue<OutMessage>& queue, std::int64_t cycleStart, std::int64_t period,
                        std::uint32_t frames);
    void cycleRendered(const ServerCycle& cycle) noexcept override;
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

    std::mutex handlerMutex_;
    std::function<void()> setupChanged_;

    static constexpr std::size_t maxCycleSources = CycleBank::maxSources;
    // Banks written this many frames after their cycle are stale (a client that ran nothing for
    // a while): dropped.
    static constexpr std::int64_t staleFrames = 8192;
    std::array<Attached, maxCycleSources> attached_; // sources set under mutex_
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

namespace {

std::string prettyName(jack_port_t* port)
{
    char* value = nullptr;
    char* type = nullptr;
    std::string name;
    if (jack_get_property(jack_port_uuid(port), JACK_METADATA_PRETTY_NAME, &value, &type) == 0 && value != nullptr)
        name = value;
    if (value != nullptr)
        jack_free(value);
    if (type != nullptr)
        jack_free(type);
    return name;
}

// The monotonic clock minus JACK's clock, read once with the tightest bracket of a few tries: read
// each cycle, a preemption between the two reads would shift every time in that cycle.
std::int64_t monotonicMinusJackNs()
{
    std::int64_t best = 0;
    std::int64_t bestWidth = std::numeric_limits<std::int64_t>::max();
    for (int i = 0; i < 64 && bestWidth > 2'000; ++i) {
        const std::int64_t before = monotonicNanoseconds();
        const auto jack = static_cast<std::int64_t>(jack_get_time()) * 1000;
        const std::int64_t after = monotonicNanoseconds();
        if (after - before < bestWidth) {
            bestWidth = after - before;
            best = before + (after - before) / 2 - jack - 500; // JACK truncates to microseconds
        }
    }
    return best;
}

} // namespace

JackMidi::Core::Core(std::string clientName, std::string serverName, Options options)
    : clientName_(std::move(clientName)), serverName_(std::move(serverName)), options_(options),
      serverCycles_(ServerCycles::of(serverName_))
{
    sem_init(&readable_, 0, 0);
    sem_init(&wake_, 0, 0);
}

JackMidi::Core::~Core()
{
    sem_destroy(&readable_);
    sem_destroy(&wake_);
}

void JackMidi::Core::start(const std::shared_ptr<Core>& self)
{
    self_ = self;
    // An audio output opened meanwhile waits for the first look rather than run a client of its own;
    // one opened while we have no client asks for a look at once.
    serverCycles_->expectHost();
    serverCycles_->setHostLook([this] {
        lookNow_.store(true);
        wakeMonitor();
    });
    // A new ordering port of our audio client is connected as soon as it is named.
    cyclesWatch_ = serverCycles_->watch([this] {
        connectionsChanged_.store(true);
        wakeMonitor();
    });
    if (!options_.lookInBackground && !connect())
        serverCycles_->withdrawHost(*this);
    reader_ = std::thread([this] { read(); });
    pthread_setname_np(reader_.native_handle(), "midi-reader");
    // The lowest real-time priority, below JACK's: a normal thread woken by the process callback
    // waited up to a scheduler tick (~4 ms) behind whatever ran on its core. Refused without
    // real-time rights: the reader then keeps the normal policy.
    sched_param param{};
    param.sched_priority = std::max(sched_get_priority_min(SCHED_FIFO), 1);
    (void)pthread_setschedparam(reader_.native_handle(), SCHED_FIFO, &param);
    // It holds the core: it may still be inside a call to the server when the owner has gone.
    monitor_ = std::thread([self] { self->monitor(); });
    pthread_setname_np(monitor_.native_handle(), "midi-monitor");
}

// The caller's part of going away: nothing here waits for the server.
void JackMidi::Core::stop()
{
    stopping_.store(true);
    serverCycles_->setHostLook({});
    serverCycles_->withdrawHost(*this);
    serverCycles_->unwatch(cyclesWatch_);
    stopFollowing();
    wakeMonitor();
    setSetupChangedHandler(nullptr);
    readerStopping_.store(true);
    sem_post(&readable_);
    reader_.join();
    // Nothing calls them any more; what they hold goes with their owner.
    std::lock_guard lock(mutex_);
    const std::size_t count = slotCount_.load();
    for (std::size_t i = 0; i < count; ++i)
        slots_[i]->receive = nullptr;
}

// On the server thread: once the monitor has left its last call, the client closes.
void JackMidi::Core::finish()
{
    monitor_.join();
    jack_client_t* client = client_.load();
    if (client == nullptr)
        return;
    if (serverGone_.load()) {
        abandon();
        return;
    }
    ready_.store(false);
    stopFollowing();
    serverCycles_->withdrawHost(*this);
    target_->retire();
    devices::closeJackClient(client, true);
    client_.store(nullptr);
    forgetOrderPort();
}

JackMidi::JackMidi(std::string clientName, std::string serverName, Options options)
{
    // Made first, so that a JackMidi that lasts until exit ends before the server thread.
    devices::serverCalls();
    core_ = std::make_shared<Core>(std::move(clientName), std::move(serverName), options);
    core_->start(core_);
}

JackMidi::~JackMidi()
{
    core_->stop();
    devices::serverCalls().post([core = core_] { core->finish(); });
}

std::vector<Endpoint> JackMidi::destinations()
{
    return core_->destinations();
}

std::vector<Endpoint> JackMidi::sources()
{
    return core_->sources();
}

EndpointRef JackMidi::createVirtualSource(const std::string& name)
{
    return core_->addSlot(name, Core::Kind::virtualSource, {});
}

PortRef JackMidi::createOutputPort(const std::string& name)
{
    return core_->addSlot(name, Core::Kind::output, {});
}

PortRef JackMidi::createInputPort(const std::string& name, ReceiveHandler receive)
{
    return core_->addSlot(name, Core::Kind::input, std::move(receive));
}

bool JackMidi::publish(EndpointRef virtualSource, std::span<const std::uint8_t> message, std::int64_t sendTimeNs)
{
    return core_->enqueue(virtualSource, Core::Kind::virtualSource, message, sendTimeNs);
}

bool JackMidi::send(PortRef outputPort, std::span<const std::uint8_t> message, std::int64_t sendTimeNs)
{
    return core_->enqueue(outputPort, Core::Kind::output, message, sendTimeNs);
}

void JackMidi::setDestinations(PortRef outputPort, std::vector<EndpointRef> destinations)
{
    core_->setWanted(outputPort, Core::Kind::output, destinations);
}

void JackMidi::setSources(PortRef inputPort, std::vector<EndpointRef> sources)
{
    core_->setWanted(inputPort, Core::Kind::input, sources);
}

void JackMidi::setSetupChangedHandler(std::function<void()> handler)
{
    core_->setSetupChangedHandler(std::move(handler));
}

bool JackMidi::attachCycleSource(CycleSource& source, std::vector<EndpointRef> ports)
{
    return core_->attachCycleSource(source, std::move(ports));
}

void JackMidi::detachCycleSource(CycleSource& source)
{
    core_->detachCycleSource(source);
}

std::uint64_t JackMidi::droppedMessages() const
{
    return core_->dropped_.load(std::memory_order_relaxed);
}

bool JackMidi::isConnected() const
{
    return core_->isConnected();
}

std::string JackMidi::jackPortName(EndpointRef ref) const
{
    return core_->jackPortName(ref);
}

std::uint64_t JackMidi::cycles() const
{
    return core_->cycles_.load(std::memory_order_relaxed);
}

std::uint64_t JackMidi::busyCycles() const
{
    return core_->busyCycles_.load(std::memory_order_relaxed);
}

JackMidi::PortWrites JackMidi::portWrites() const noexcept
{
    const std::uint64_t count = core_->portWrites_.load(std::memory_order_acquire);
    return {count, core_->writtenFrame_.load(std::memory_order_acquire)};
}

bool JackMidi::Core::isConnected() const
{
    return ready_.load() && client_.load() != nullptr && !serverGone_.load();
}

// Async-signal-safe and lock-free: JACK's notification thread calls it too.
void JackMidi::Core::wakeMonitor()
{
    sem_post(&wake_);
}

// Opening can take seconds on a busy server, and sends, lists and new ports never wait for it:
// no lock is held here. Only the constructor and the monitor call it, never both at once.
bool JackMidi::Core::connect()
{
    jack_client_t* client = devices::openJackClient(clientName_, serverName_);
    if (client == nullptr)
        return false;
    serverGone_.store(false);
    clockOffsetNs_.store(monotonicMinusJackNs(), std::memory_order_relaxed);
    auto target = std::make_shared<Target>(this);
    static constexpr auto graph = [](void* self) {
        static_cast<Target*>(self)->run([](JackMidi::Core& midi) {
            midi.graphChanged_.store(true);
            midi.wakeMonitor();
        });
    };
    devices::onServerShutdown(client, target.get(), [](void* self) {
        static_cast<Target*>(self)->run([](JackMidi::Core& midi) {
            midi.serverGone_.store(true);
            midi.wakeMonitor();
        });
    });
    jack_set_client_registration_callback(
        client, [](const char*, int, void* self) { graph(self); }, target.get());
    jack_set_port_registration_callback(
        client, [](jack_port_id_t, int, void* self) { graph(self); }, target.get());
    // Connections change in the graph one cycle after they are made; the new order is announced
    // once they have, so a connection made by someone else is seen (and undone when not ours).
    jack_set_graph_order_callback(
        client,
        [](void* self) {
            static_cast<Target*>(self)->run([](JackMidi::Core& midi) {
                midi.connectionsChanged_.store(true);
                midi.wakeMonitor();
            });
            return 0;
        },
        target.get());
    jack_set_port_rename_callback(
        client, [](jack_port_id_t, const char*, const char*, void* self) { graph(self); }, target.get());
    // A pretty name given or taken renames an endpoint in the lists.
    jack_set_property_change_callback(
        client, [](jack_uuid_t, const char*, jack_property_change_t, void* self) { graph(self); }, target.get());
    jack_set_process_callback(
        client, [](jack_nframes_t frames, void* self) { return static_cast<JackMidi::Core*>(self)->process(frames); },
        this);
    client_.store(client);
    target_ = std::move(target);
    // Ports made meanwhile are registered by the monitor's next pass.
    const std::size_t count = slotCount_.load();
    for (std::size_t i = 0; i < count; ++i)
        registerPort(*slots_[i]);
    // Never listed as a destination: nothing flows on it (see ServerCycles).
    orderPortName_ = std::string(jack_get_client_name(client)) + ":" + orderPortShortName;
    serverCycles_->hidePort(orderPortName_);
    orderPort_.store(jack_port_register(client, orderPortShortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0));
    // Neither real-time thread uses it yet: what a client of an earlier server claimed goes.
    handOff_.reset();
    frameReference_.store(CycleHandOff::noFrame);
    if (jack_activate(client) != 0) {
        target_->retire();
        for (std::size_t i = 0; i < count; ++i)
            slots_[i]->port.store(nullptr);
        orderPort_.store(nullptr);
        client_.store(nullptr);
        devices::closeJackClient(client, false);
        forgetOrderPort();
        target_.reset();
        return false;
    }
    for (std::size_t i = 0; i < count; ++i)
        reconcile(*slots_[i]);
    reconcileOrder();
    refreshLists();
    ready_.store(true);
    // Another service of ours on this server may follow its cycles already: this one then runs
    // its sources on its own thread.
    if (!stopping_.load()) {
        following_.store(serverCycles_->follow(*this));
        serverCycles_->offerHost(self_.lock());
    }
    return true;
}

void JackMidi::Core::abandon()
{
    // A dead server's client belongs to libjack: never closed here (see JackBackend.h).
    ready_.store(false);
    lookNow_.store(false); // asked of the client now gone
    stopFollowing();
    serverCycles_->withdrawHost(*this);
    {
        // Under the lock: a port's name is read under it too.
        std::lock_guard lock(mutex_);
        const std::size_t count = slotCount_.load();
        for (std::size_t i = 0; i < count; ++i)
            slots_[i]->port.store(nullptr);
        orderPort_.store(nullptr);
        client_.store(nullptr);
        destinations_.clear();
        sources_.clear();
    }
    forgetOrderPort();
    if (target_) {
        target_->retire();
        devices::keepForever(std::move(target_));
    }
}

void JackMidi::Core::registerPort(Slot& slot)
{
    jack_client_t* client = client_.load();
    if (client == nullptr)
        return;
    const unsigned long flags = slot.kind == Kind::input ? JackPortIsInput : JackPortIsOutput;
    slot.port.store(jack_port_register(client, slot.name.c_str(), JACK_DEFAULT_MIDI_TYPE, flags, 0));
    slot.awaitingPort.store(false);
}

void JackMidi::Core::registerAwaited()
{
    const std::size_t count = slotCount_.load();
    for (std::size_t i = 0; i < count; ++i)
        if (Slot& slot = *slots_[i]; slot.awaitingPort.load() && slot.port.load() == nullptr)
            registerPort(slot);
}

void JackMidi::Core::reconcile(Slot& slot)
{
    jack_client_t* client = client_.load();
    jack_port_t* port = slot.port.load();
    if (client == nullptr || port == nullptr || slot.kind == Kind::virtualSource || serverGone_.load())
        return;
    std::vector<std::string> wanted;
    {
        std::lock_guard lock(mutex_);
        wanted = slot.wanted;
    }
    const std::string own = jack_port_name(port);
    if (const char** connections = jack_port_get_all_connections(client, port)) {
        for (const char** name = connections; *name != nullptr; ++name) {
            if (std::find(wanted.begin(), wanted.end(), *name) != wanted.end())
                continue;
            // Another instance's port: the connection is that instance's wish (a backup chasing
            // our timecode) unless we made it and want it no more.
            if (ofAnotherInstance(*name)
                && std::find(slot.lastWanted.begin(), slot.lastWanted.end(), *name) == slot.lastWanted.end())
                continue;
            if (slot.kind == Kind::input)
                jack_disconnect(client, *name, own.c_str());
            else
                jack_disconnect(client, own.c_str(), *name);
        }
        jack_free(connections);
    }
    slot.lastWanted = wanted;
    for (const std::string& peer : wanted) {
        jack_port_t* other = jack_port_by_name(client, peer.c_str());
        if (other == nullptr || jack_port_connected_to(port, peer.c_str()))
            continue;
        if (slot.kind == Kind::input)
            jack_connect(client, peer.c_str(), own.c_str());
        else
            jack_connect(client, own.c_str(), peer.c_str());
    }
}

void JackMidi::Core::reconcileAll()
{
    const std::size_t count = slotCount_.load();
    for (std::size_t i = 0; i < count; ++i)
        reconcile(*slots_[i]);
    reconcileOrder();
}

// Our audio clients' ordering ports feed ours, and nothing else does: kept so after a restart of
// either client or a patchbay's change, as the other wanted connections are.
void JackMidi::Core::reconcileOrder()
{
    jack_client_t* client = client_.load();
    jack_port_t* port = orderPort_.load();
    if (client == nullptr || port == nullptr || serverGone_.load())
        return;
    const std::vector<std::string> wanted = serverCycles_->orderPorts();
    const std::string own = jack_port_name(port);
    if (const char** connections = jack_port_get_all_connections(client, port)) {
        for (const char** name = connections; *name != nullptr; ++name)
            if (std::find(wanted.begin(), wanted.end(), *name) == wanted.end())
                jack_disconnect(client, *name, own.c_str());
        jack_free(connections);
    }
    for (const std::string& peer : wanted)
        if (jack_port_by_name(client, peer.c_str()) != nullptr && !jack_port_connected_to(port, peer.c_str()))
            jack_connect(client, peer.c_str(), own.c_str());
}

void JackMidi::Core::stopFollowing() noexcept
{
    if (following_.exchange(false))
        serverCycles_->unfollow(*this);
}

// Once our client is gone or abandoned.
void JackMidi::Core::forgetOrderPort() noexcept
{
    serverCycles_->showPort(orderPortName_);
    orderPortName_.clear();
}

void JackMidi::Core::monitor()
{
    auto lastTry = std::chrono::steady_clock::now();
    if (options_.lookInBackground && !stopping_.load()) {
        if (connect())
            raiseSetupChanged();
        else
            serverCycles_->withdrawHost(*this);
    }
    while (!stopping_.load()) {
        // Connected, nothing wakes it but a change; without a server, the next look.
        if (client_.load() != nullptr) {
            while (sem_wait(&wake_) != 0 && errno == EINTR) {}
        } else {
            timespec until{};
            clock_gettime(CLOCK_MONOTONIC, &until);
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(options_.pollInterval).count();
            until.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
            until.tv_nsec += static_cast<long>(ns % 1'000'000'000);
            if (until.tv_nsec >= 1'000'000'000) {
                until.tv_nsec -= 1'000'000'000;
                ++until.tv_sec;
            }
            (void)sem_clockwait(&wake_, CLOCK_MONOTONIC, &until);
        }
        // Every reason is in the flags: one pass answers all that were posted so far.
        while (sem_trywait(&wake_) == 0) {}
        if (stopping_.load())
            break;
        bool changed = false;
        if (client_.load() != nullptr && serverGone_.load()) {
            abandon();
            lastTry = std::chrono::steady_clock::now();
            changed = true;
        } else if (client_.load() == nullptr) {
            // Not right after a shutdown: libjack cleans up the dead client on the next open. An
            // audio output that has just opened on the server asks at once. A look in vain tells
            // it not to wait.
            if (lookNow_.exchange(false) || std::chrono::steady_clock::now() - lastTry >= options_.pollInterval) {
                lastTry = std::chrono::steady_clock::now();
                changed = connect();
                if (!changed)
                    serverCycles_->withdrawHost(*this);
            }
        } else {
            const bool graph = graphChanged_.exchange(false);
            const bool connections = connectionsChanged_.exchange(false);
            const bool wanted = wantedChanged_.exchange(false);
            if (portsAwaited_.exchange(false))
                registerAwaited();
            if (jobsWaiting_.exchange(false))
                runJobs(client_.load());
            if (graph || connections || wanted)
                reconcileAll();
            if (graph) {
                refreshLists();
                changed = true;
            }
        }
        if (client_.load() == nullptr && jobsWaiting_.exchange(false))
            runJobs(nullptr);
        if (changed)
            raiseSetupChanged();
    }
    runJobs(nullptr);
}

void JackMidi::Core::raiseSetupChanged()
{
    // Replacing the handler waits for a call in progress (the handler only hands the news on).
    std::lock_guard lock(handlerMutex_);
    if (setupChanged_)
        setupChanged_();
}

void JackMidi::Core::setSetupChangedHandler(std::function<void()> handler)
{
    std::lock_guard lock(handlerMutex_);
    setupChanged_ = std::move(handler);
}

// A port of another instance of this program on the server: its clients are named as ours are.
bool JackMidi::Core::ofAnotherInstance(const std::string& jackName) const
{
    const std::string::size_type colon = jackName.find(':');
    if (colon == std::string::npos)
        return false;
    const std::string clientName = jackName.substr(0, colon);
    return devices::isClientOfName(clientName, clientName_)
           || devices::isClientOfName(clientName, devices::outputClientName);
}

EndpointRef JackMidi::Core::refFor(const std::string& jackName)
{
    const auto it = peerRefs_.find(jackName);
    if (it != peerRefs_.end())
        return it->second;
    peerNames_.push_back(jackName);
    const auto ref = static_cast<EndpointRef>(peerNames_.size());
    peerRefs_.emplace(jackName, ref);
    return ref;
}

// Other clients' MIDI ports of one direction, as the server has them now.
std::vector<JackMidi::Core::Listed> JackMidi::Core::listFromServer(unsigned long flags) const
{
    std::vector<Listed> result;
    jack_client_t* client = client_.load();
    if (client == nullptr || serverGone_.load())
        return result;
    const char** names = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
    if (names == nullptr)
        return result;
    for (const char** name = names; *name != nullptr; ++name) {
        jack_port_t* port = jack_port_by_name(client, *name);
        if (port == nullptr || jack_port_is_mine(client, port) || serverCycles_->isHidden(*name))
            continue;
        const std::string shortName = jack_port_short_name(port);
        const bool sameProgram = ofAnotherInstance(*name);
        if (sameProgram && shortName == orderPortShortName)
            continue;
        std::string display = prettyName(port);
        if (display.empty())
            display = *name;
        result.push_back({*name, std::move(display), shortName, sameProgram});
    }
    jack_free(names);
    return result;
}

std::vector<Endpoint> JackMidi::Core::endpointsLocked(const std::vector<Listed>& listed)
{
    std::vector<Endpoint> result;
    result.reserve(listed.size());
    for (const Listed& entry : listed)
        result.push_back({refFor(entry.jackName), entry.display, entry.shortName, entry.sameProgram});
    return result;
}

void JackMidi::Core::refreshLists()
{
    const auto destinations = listFromServer(JackPortIsInput);
    const auto sources = listFromServer(JackPortIsOutput);
    std::lock_guard lock(mutex_);
    destinations_ = endpointsLocked(destinations);
    sources_ = endpointsLocked(sources);
}

std::vector<Endpoint> JackMidi::Core::destinations()
{
    if (serverGone_.load()) // before the monitor has dropped the snapshot
        return {};
    std::lock_guard lock(mutex_);
    return destinations_;
}

std::vector<Endpoint> JackMidi::Core::sources()
{
    if (serverGone_.load()) // before the monitor has dropped the snapshot
        return {};
    std::lock_guard lock(mutex_);
    return sources_;
}

EndpointRef JackMidi::Core::addSlot(const std::string& name, Kind kind, ReceiveHandler receive)
{
    EndpointRef ref = 0;
    {
        std::lock_guard lock(mutex_);
        const std::size_t index = slotCount_.load();
        if (index >= maxSlots)
            return 0;
        auto slot = std::make_unique<Slot>();
        slot->name = name;
        slot->kind = kind;
        if (kind == Kind::input)
            slot->in = std::make_unique<SpscQueue<EventPacket>>(options_.ringCapacity);
        else
            slot->out = std::make_unique<SpscQueue<OutMessage>>(options_.ringCapacity);
        slot->receive = std::move(receive);
        slots_[index] = std::move(slot);
        slotCount_.store(index + 1, std::memory_order_release);
        ref = ownBit | static_cast<EndpointRef>(index + 1);
    }
    portsAwaited_.store(true);
    wakeMonitor();
    return ref;
}

JackMidi::Core::Slot* JackMidi::Core::slotFor(EndpointRef ref) const
{
    if ((ref & ownBit) == 0)
        return nullptr;
    const std::size_t index = (ref & ~ownBit) - 1;
    if (index >= slotCount_.load(std::memory_order_acquire))
        return nullptr;
    return slots_[index].get();
}

std::string JackMidi::Core::jackPortName(EndpointRef ref) const
{
    std::lock_guard lock(mutex_);
    if (const Slot* slot = slotFor(ref)) {
        // The server may have given our client another name (a second instance running). The
        // port's name is read from memory shared with the server, never asked of it.
        if (jack_port_t* port = slot->port.load(); port != nullptr && client_.load() != nullptr)
            return jack_port_name(port);
        return clientName_ + ":" + slot->name;
    }
    if ((ref & ownBit) == 0 && ref >= 1 && ref <= peerNames_.size())
        return peerNames_[ref - 1];
    return {};
}

bool JackMidi::Core::enqueue(EndpointRef ref, Kind kind, std::span<const std::uint8_t> message, std::int64_t timeNs)
{
    Slot* slot = slotFor(ref);
    if (slot == nullptr || slot->kind != kind || message.empty())
        return false;
    OutMessage entry{timeNs, 0, {}};
    // Once the server is gone nothing reads the queue, even before the monitor drops the ports.
    // A port the monitor is about to register is read as soon as it is.
    const bool portThere =
        slot->port.load(std::memory_order_acquire) != nullptr
        || (ready_.load(std::memory_order_acquire) && slot->awaitingPort.load(std::memory_order_acquire));
    if (message.size() > sizeof entry.bytes || !portThere || serverGone_.load(std::memory_order_acquire)
        || !slot->out->push([&] {
               entry.size = static_cast<std::uint8_t>(message.size());
               std::memcpy(entry.bytes, message.data(), message.size());
               return entry;
           }())) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    return true;
}

void JackMidi::Core::setWanted(EndpointRef ref, Kind kind, const std::vector<EndpointRef>& peers)
{
    {
        std::lock_guard lock(mutex_);
        Slot* slot = slotFor(ref);
        if (slot == nullptr || slot->kind != kind)
            return;
        slot->wanted.clear();
        for (const EndpointRef peer : peers)
            if ((peer & ownBit) == 0 && peer >= 1 && peer <= peerNames_.size())
                slot->wanted.push_back(peerNames_[peer - 1]);
    }
    wantedChanged_.store(true);
    wakeMonitor();
}

bool JackMidi::Core::attachCycleSource(CycleSource& source, std::vector<EndpointRef> ports)
{
    std::lock_guard lock(mutex_);
    for (Attached& entry : attached_) {
        if (entry.source.load() != nullptr)
            continue;
        // Bit i of a mask is the i-th port named, also where that port is missing.
        entry.portCount = std::min(ports.size(), entry.slotOf.size());
        for (std::size_t i = 0; i < entry.portCount; ++i) {
            const Slot* slot = slotFor(ports[i]);
            entry.slotOf[i] = slot != nullptr && slot->kind != Kind::input ? (ports[i] & ~ownBit) - 1 : maxSlots;
        }
        entry.source.store(&source);
        return true;
    }
    return false;
}

void JackMidi::Core::detachCycleSource(CycleSource& source)
{
    {
        std::lock_guard lock(mutex_);
        for (Attached& entry : attached_)
            if (entry.source.load() == &source)
                entry.source.store(nullptr);
    }
    // Either thread holds a turn while it asks or runs a source: once none is seen held after the
    // source was taken out, no thread holds it.
    while (handOff_.running())
        std::this_thread::yield();
}

// Real-time, with a turn held.
bool JackMidi::Core::sourcesHaveWork() noexcept
{
    for (const Attached& entry : attached_)
        if (CycleSource* source = entry.source.load(); source != nullptr && source->hasWork())
            return true;
    return false;
}

// Real-time, with a turn held.
void JackMidi::Core::runCycleSources(const CycleClock& clock, CycleBank& bank) noexcept
{
    bank.frame = clock.firstFrame;
    for (std::size_t i = 0; i < attached_.size(); ++i) {
        CycleBank::Run& run = bank.runs[i];
        run.count = 0;
        run.mask = 0;
        run.source = attached_[i].source.load();
        if (run.source != nullptr)
            run.count = run.source->renderCycle(clock, run.messages, run.mask);
    }
}

void JackMidi::Core::post(std::function<void(jack_client_t*)> job)
{
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    jobsWaiting_.store(true);
    wakeMonitor();
}

// Monitor thread; a job given no client answers at once.
void JackMidi::Core::runJobs(jack_client_t* client)
{
    std::vector<std::function<void(jack_client_t*)>> jobs;
    {
        std::lock_guard lock(mutex_);
        jobs.swap(jobs_);
    }
    for (const auto& job : jobs)
        job(serverGone_.load() ? nullptr : client);
}

HostedPorts JackMidi::Core::addAudioOutputs(const std::vector<std::string>& shortNames,
                                            std::chrono::milliseconds patience)
{
    if (!isConnected() || stopping_.load())
        return {};
    struct Answer {
        std::mutex mutex;
        std::condition_variable done;
        bool answered = false;
        bool givenUp = false;
        HostedPorts ports;
    };
    auto answer = std::make_shared<Answer>();
    post([answer, shortNames](jack_client_t* client) {
        HostedPorts made;
        made.client = client;
        for (const std::string& name : shortNames) {
            if (client == nullptr)
                break;
            jack_port_t* port = jack_port_register(client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            if (port == nullptr)
                break;
            made.ports.push_back(port);
        }
        bool keep = made.ports.size() == shortNames.size();
        {
            std::lock_guard lock(answer->mutex);
            keep = keep && !answer->givenUp;
            answer->answered = true;
            if (keep)
                answer->ports = std::move(made);
        }
        answer->done.notify_all();
        if (!keep)
            for (jack_port_t* port : made.ports)
                jack_port_unregister(client, port);
    });
    std::unique_lock lock(answer->mutex);
    if (!answer->done.wait_for(lock, patience, [&] { return answer->answered; })) {
        answer->givenUp = true;
        return {};
    }
    return answer->ports;
}

void JackMidi::Core::removeAudioOutputs(HostedPorts ports)
{
    post([ports = std::move(ports)](jack_client_t* client) {
        // Those of an earlier client went with it.
        if (client == nullptr || client != ports.client)
            return;
        for (jack_port_t* port : ports.ports)
            jack_port_unregister(client, port);
    });
}

// Our audio client's thread, right after it rendered the cycle: where the server runs our client
// after it (the ordering connection is there), the sources run here, knowing the audio of this
// very cycle, and the process callback writes what they made. Where it does not, or our process
// callback came first, that callback runs them itself. Nothing to say: back at once.
void JackMidi::Core::cycleRendered(const ServerCycle& cycle) noexcept
{
    // The output calls only while its ordering port is connected, and we connect ours to every
    // one of them: no call here to another client's port.
    if (!ready_.load(std::memory_order_acquire) || serverGone_.load(std::memory_order_acquire)
        || orderPort_.load(std::memory_order_acquire) == nullptr)
        return;
    const std::int64_t reference = frameReference_.load(std::memory_order_acquire);
    if (reference == CycleHandOff::noFrame || cycle.frames == 0 || cycle.sampleRate <= 0)
        return;
    // The nearest to the process callback's latest cycle, across the 32-bit wrap.
    const std::int64_t frame =
        reference + static_cast<std::int32_t>(cycle.firstFrame - static_cast<std::uint32_t>(reference));
    CycleBank* bank = handOff_.takeFree();
    if (bank == nullptr)
        return;
    const auto turn = handOff_.claim(frame);
    if (!turn || !sourcesHaveWork()) {
        handOff_.giveBack(*bank);
        return;
    }
    const std::uint64_t usecs = cycle.firstMicroseconds != 0 ? cycle.firstMicroseconds : jack_get_time();
    const std::int64_t start = static_cast<std::int64_t>(usecs) * 1000 + clockOffsetNs_.load(std::memory_order_relaxed);
    runCycleSources({frame, cycle.frames, cycle.sampleRate, static_cast<double>(start) * 1e-9}, *bank);
    handOff_.publish(*bank, frame);
}

// Writes a bank's messages for one of our ports into the cycle at `cycleFrame`: a bank of an
// earlier cycle (the server ran us before the audio there) goes out at once, late, never dropped.
void JackMidi::Core::writeBank(std::size_t slotIndex, void* buffer, const CycleBank& bank, std::int64_t cycleFrame,
                               std::int64_t& lastFrame, std::uint32_t frames)
{
    for (std::size_t r = 0; r < bank.runs.size(); ++r) {
        const CycleBank::Run& run = bank.runs[r];
        const Attached& entry = attached_[r];
        // Made by a source since taken out: its ports may be another's now.
        if (run.count == 0 || entry.source.load() != run.source)
            continue;
        for (std::size_t p = 0; p < entry.portCount; ++p) {
            if (entry.slotOf[p] != slotIndex || (run.mask & (1u << p)) == 0)
                continue;
            for (std::size_t m = 0; m < run.count; ++m) {
                const CycleMessage& message = run.messages[m];
                const std::int64_t at = bank.frame + message.offset - cycleFrame;
                const auto frame = static_cast<jack_nframes_t>(
                    std::min<std::int64_t>(std::max<std::int64_t>(at, lastFrame), frames - 1));
                if (jack_midi_event_write(buffer, frame, message.bytes.data(), message.size) != 0)
                    dropped_.fetch_add(1, std::memory_order_relaxed);
                lastFrame = frame;
            }
        }
    }
}

// The frame of the cycle starting at `cycleStart` a message lands on, one period after its send
// time; `frames` or more when it falls due in a later cycle.
std::int64_t JackMidi::Core::landingFrame(const OutMessage& message, std::int64_t cycleStart, std::int64_t period,
                                          std::uint32_t frames)
{
    const std::int64_t land = message.timeNs + period;
    // Frames per nanosecond as the server's clock runs (its period), not the nominal rate.
    return static_cast<std::int64_t>(
        std::floor(static_cast<double>(land - cycleStart) * frames / static_cast<double>(period)));
}

void JackMidi::Core::dropDue(SpscQueue<OutMessage>& queue, std::int64_t cycleStart, std::int64_t period,
                             std::uint32_t frames)
{
    while (const OutMessage* message = queue.front()) {
        if (landingFrame(*message, cycleStart, period, frames) >= static_cast<std::int64_t>(frames))
            break;
        queue.dropFront();
    }
}

// No port of ours is connected and nothing waits to be sent. Asked of memory shared with the
// server, without a call to it.
bool JackMidi::Core::idleCycle()
{
    const std::size_t count = slotCount_.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i) {
        const Slot& slot = *slots_[i];
        jack_port_t* port = slot.port.load(std::memory_order_acquire);
        if (port == nullptr)
            continue;
        if (jack_port_connected(port) != 0 || (slot.kind != Kind::input && slot.out->front() != nullptr))
            return false;
    }
    return true;
}

// Real-time thread: no locks, no allocation.
int JackMidi::Core::process(std::uint32_t frames)
{
    jack_client_t* client = client_.load(std::memory_order_acquire);
    if (client == nullptr)
        return 0;
    cycles_.fetch_add(1, std::memory_order_relaxed);
    devices::serverRanCycle();
    // The frame count runs on while idle: a wrap is carried however long nothing happens. JACK
    // counts frames in 32 bits (a day at 48 kHz).
    const jack_nframes_t lastFrameTime = jack_last_frame_time(client);
    if (lastFrameTime < lastFrameTime_)
        frameEpoch_ += std::int64_t{1} << 32;
    lastFrameTime_ = lastFrameTime;
    const std::int64_t cycleFrame = frameEpoch_ + lastFrameTime;
    frameReference_.store(cycleFrame, std::memory_order_release);
    // The audio first, as the server would run its own client before ours.
    serverCycles_->renderHosted(*this, frames);
    // The sources are ours to run unless the audio's thread ran them for this cycle already
    // (then its bank is written below).
    auto turn = handOff_.claim(cycleFrame);
    const bool sourcesBusy = turn && sourcesHaveWork();
    std::array<CycleBank*, CycleHandOff::bankCount> banks{};
    const std::size_t bankCount = handOff_.takeFilled(cycleFrame, banks);
    if (!sourcesBusy && bankCount == 0 && idleCycle())
        return 0;
    busyCycles_.fetch_add(1, std::memory_order_relaxed);
    jack_nframes_t currentFrames = 0;
    jack_time_t currentUsecs = 0;
    jack_time_t nextUsecs = 0;
    float periodUsecs = 0;
    const std::int64_t offset = clockOffsetNs_.load(std::memory_order_relaxed);
    std::int64_t cycleStart = static_cast<std::int64_t>(jack_get_time()) * 1000 + offset;
    std::int64_t period = 0;
    if (jack_get_cycle_times(client, &currentFrames, &currentUsecs, &nextUsecs, &periodUsecs) == 0) {
        cycleStart = static_cast<std::int64_t>(currentUsecs) * 1000 + offset;
        period = static_cast<std::int64_t>(nextUsecs - currentUsecs) * 1000;
    }
    const double rate = jack_get_sample_rate(client);
    if (period <= 0)
        period = static_cast<std::int64_t>(std::llround(frames * 1e9 / rate));
    if (sourcesBusy)
        runCycleSources({cycleFrame, frames, rate, static_cast<double>(cycleStart) * 1e-9}, ownBank_);
    turn.giveBack();
    // Banks of cycles long gone (our client ran nothing meanwhile) say nothing of now.
    std::size_t written = 0;
    for (std::size_t b = 0; b < bankCount; ++b) {
        if (cycleFrame - banks[b]->frame > staleFrames)
            handOff_.release(*banks[b]);
        else
            banks[written++] = banks[b];
    }
    bool received = false;
    portWrites_.fetch_add(1, std::memory_order_acq_rel);
    const std::size_t count = slotCount_.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i) {
        Slot& slot = *slots_[i];
        jack_port_t* port = slot.port.load(std::memory_order_acquire);
        if (port == nullptr)
            continue;
        if (jack_port_connected(port) == 0) {
            // Nobody listens: what falls due in this cycle goes nowhere, as it would if written.
            if (slot.kind != Kind::input)
                dropDue(*slot.out, cycleStart, period, frames);
            continue;
        }
        void* buffer = jack_port_get_buffer(port, frames);
        if (slot.kind == Kind::input) {
            const jack_nframes_t events = jack_midi_get_event_count(buffer);
            for (jack_nframes_t e = 0; e < events; ++e) {
                jack_midi_event_t event;
                if (jack_midi_event_get(&event, buffer, e) != 0)
                    continue;
                EventPacket packet;
                packet.timeNs = cycleStart
                                + static_cast<std::int64_t>(std::llround(static_cast<double>(event.time)
                                                                         * static_cast<double>(period) / frames));
                if (!toUniversalWords({event.buffer, event.size}, packet) || !slot.in->push(packet)) {
                    dropped_.fetch_add(1, std::memory_order_relaxed);
                    continue;
                }
                received = true;
            }
            continue;
        }
        jack_midi_clear_buffer(buffer);
        std::int64_t lastFrame = 0;
        while (const OutMessage* message = slot.out->front()) {
            std::int64_t frame = landingFrame(*message, cycleStart, period, frames);
            if (frame >= static_cast<std::int64_t>(frames))
                break;
            frame = std::max(frame, lastFrame);
            if (jack_midi_event_write(buffer, static_cast<jack_nframes_t>(frame), message->bytes, message->size) != 0)
                dropped_.fetch_add(1, std::memory_order_relaxed);
            lastFrame = frame;
            slot.out->dropFront();
        }
        for (std::size_t b = 0; b < written; ++b)
            writeBank(i, buffer, *banks[b], cycleFrame, lastFrame, frames);
        if (sourcesBusy)
            writeBank(i, buffer, ownBank_, cycleFrame, lastFrame, frames);
    }
    writtenFrame_.store(cycleFrame, std::memory_order_release);
    portWrites_.fetch_add(1, std::memory_order_release);
    for (std::size_t b = 0; b < written; ++b)
        handOff_.release(*banks[b]);
    if (received)
        sem_post(&readable_);
    return 0;
}

void JackMidi::Core::read()
{
    EventList list;
    list.reserve(maxListPackets);
    while (true) {
        sem_wait(&readable_);
        if (readerStopping_.load())
            return;
        const std::size_t count = slotCount_.load(std::memory_order_acquire);
        for (std::size_t i = 0; i < count; ++i) {
            Slot& slot = *slots_[i];
            if (slot.kind != Kind::input)
                continue;
            EventPacket packet;
            while (slot.in->pop(packet)) {
                list.push_back(packet);
                if (list.size() == maxListPackets) {
                    if (slot.receive)
                        slot.receive(list);
                    list.clear();
                }
            }
            if (!list.empty() && slot.receive)
                slot.receive(list);
            list.clear();
        }
    }
}

} // namespace brevant::midi
