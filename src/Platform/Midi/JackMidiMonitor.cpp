// The JACK MIDI service's monitor thread: it connects to the server, registers and reconciles
// our ports, follows the order port and keeps the lists of other clients' ports.
#include "Platform/Midi/JackMidiCore.h"

namespace brevant::midi {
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
        registerPort(i);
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
            setPort(i, nullptr);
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
            setPort(i, nullptr);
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

void JackMidi::Core::registerPort(std::size_t index)
{
    jack_client_t* client = client_.load();
    if (client == nullptr)
        return;
    Slot& slot = *slots_[index];
    const unsigned long flags = slot.kind == Kind::input ? JackPortIsInput : JackPortIsOutput;
    setPort(index, jack_port_register(client, slot.name.c_str(), JACK_DEFAULT_MIDI_TYPE, flags, 0));
    slot.awaitingPort.store(false);
}

void JackMidi::Core::setPort(std::size_t index, jack_port_t* port)
{
    Slot& slot = *slots_[index];
    slot.port.store(port);
    if (slot.kind == Kind::input)
        inputPorts_[index].store(port);
    else if (port != nullptr)
        queued_.store(true); // messages queued while it was awaited
}

void JackMidi::Core::registerAwaited()
{
    const std::size_t count = slotCount_.load();
    for (std::size_t i = 0; i < count; ++i)
        if (const Slot& slot = *slots_[i]; slot.awaitingPort.load() && slot.port.load() == nullptr)
            registerPort(i);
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

} // namespace brevant::midi
