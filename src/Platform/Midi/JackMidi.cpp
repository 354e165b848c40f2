#include "Platform/Midi/JackMidi.h"
#include "Platform/Midi/JackMidiCore.h"

namespace brevant::midi {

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
    queued_.store(true, std::memory_order_release);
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
        source.raisesOn(&work_);
        entry.source.store(&source);
        // The new source is asked from the next look on.
        work_.raise();
        return true;
    }
    return false;
}

void JackMidi::Core::detachCycleSource(CycleSource& source)
{
    {
        std::lock_guard lock(mutex_);
        for (Attached& entry : attached_)
            if (entry.source.load() == &source) {
                entry.source.store(nullptr);
                source.raisesOn(nullptr);
            }
    }
    // Either thread holds a turn while it asks or runs a source: once none is seen held after the
    // source was taken out, no thread holds it.
    while (handOff_.running())
        std::this_thread::yield();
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

} // namespace brevant::midi
