#include "Platform/Audio/Devices/JackApplications.h"

#include <algorithm>
#include <set>

#include <QString>
#include <jack/jack.h>
#include <jack/metadata.h>
#include <jack/uuid.h>

#include "Platform/Audio/Devices/ServerCalls.h"
#include "Platform/Audio/Devices/JackShutdown.h"

namespace brevant {

namespace {

std::string clientPart(const std::string& portName)
{
    const auto colon = portName.find(':');
    return colon == std::string::npos ? portName : portName.substr(0, colon);
}

std::vector<std::string> ports(jack_client_t* client, unsigned long flags)
{
    std::vector<std::string> result;
    const char** names = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags);
    if (names == nullptr)
        return result;
    for (const char** name = names; *name != nullptr; ++name)
        result.emplace_back(*name);
    jack_free(names);
    return result;
}

// Clients owning physical ports: devices, never applications.
std::set<std::string> deviceClients(jack_client_t* client)
{
    std::set<std::string> result;
    for (const auto& port : ports(client, JackPortIsPhysical))
        result.insert(clientPart(port));
    return result;
}

std::optional<std::string> prettyName(jack_client_t* client, const std::string& clientName)
{
    char* uuidText = jack_get_uuid_for_client_name(client, clientName.c_str());
    if (uuidText == nullptr)
        return std::nullopt;
    jack_uuid_t uuid{};
    const bool parsed = jack_uuid_parse(uuidText, &uuid) == 0;
    jack_free(uuidText);
    if (!parsed)
        return std::nullopt;
    char* value = nullptr;
    char* type = nullptr;
    std::optional<std::string> result;
    if (jack_get_property(uuid, JACK_METADATA_PRETTY_NAME, &value, &type) == 0 && value != nullptr && *value != 0)
        result = value;
    if (value != nullptr)
        jack_free(value);
    if (type != nullptr)
        jack_free(type);
    return result;
}

} // namespace

std::vector<AudioProcess> AudioProcess::matching(const std::string& key, const std::vector<AudioProcess>& list)
{
    std::vector<AudioProcess> result;
    for (const auto& process : list)
        if (process.key() == key)
            result.push_back(process);
    return result;
}

std::vector<AudioProcess> AudioProcess::pickerList(const std::vector<AudioProcess>& list)
{
    std::vector<AudioProcess> kept;
    for (const auto& process : list) {
        auto it =
            std::find_if(kept.begin(), kept.end(), [&](const AudioProcess& p) { return p.key() == process.key(); });
        if (it == kept.end())
            kept.push_back(process);
        else if (!it->isPlaying && process.isPlaying)
            *it = process;
    }
    std::stable_sort(kept.begin(), kept.end(), [](const AudioProcess& a, const AudioProcess& b) {
        if (a.isPlaying != b.isPlaying)
            return a.isPlaying;
        return QString::fromStdString(a.name).compare(QString::fromStdString(b.name), Qt::CaseInsensitive) < 0;
    });
    return kept;
}

// Everything the relay's thread and JACK's notifications touch. The server thread holds it until
// the relay has been joined, so nothing is freed under a call to the server still in progress.
class JackApplications::Core {
public:
    Core(std::string serverName, std::function<void()> changed, bool openAtOnce);
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    void start();
    void stop();
    void finish();

    bool connect();
    void maintain(bool signalled);
    void tell();
    std::vector<AudioProcess> listFromServer();
    std::string clientNameOf(std::uint32_t objectID);
    std::uint32_t idFor(const std::string& client);
    void forget(const std::string& client);
    std::vector<AudioProcess> list();
    std::vector<Port> outputPorts(const std::vector<std::uint32_t>& processes);
    std::vector<std::string> outputDeviceUIDs(const std::vector<std::uint32_t>& processes);
    std::optional<std::string> defaultOutputUID();

    using Target = devices::NotificationTarget<Core>;

    const std::string serverName_;
    const bool openAtOnce_;
    std::unique_ptr<devices::SignalRelay> relay_;
    std::mutex handlerMutex_; // held while `changed_` runs (it only hands the news on)
    std::function<void()> changed_; // handlerMutex_
    std::mutex mutex_;
    std::atomic<jack_client_t*> client_{nullptr};
    std::shared_ptr<Target> target_; // mutex_
    std::chrono::steady_clock::time_point goneSince_{};
    std::mutex maintainMutex_; // held while the relay opens or lists, and while the server thread closes
    std::atomic<bool> stopping_{false};
    // Set and read from JACK's notification thread: never behind a lock held across a JACK call.
    std::atomic<bool> serverGone_{false};
    std::mutex idsMutex_; // held for map updates only, never across a JACK call
    std::map<std::string, std::uint32_t> ids_;
    std::uint32_t nextID_ = 1;
    std::mutex listedMutex_; // never held across a JACK call
    std::vector<AudioProcess> listed_;
};

JackApplications::JackApplications(std::string serverName, std::function<void()> changed, bool openAtOnce)
{
    // Made first, so that a list that lasts until exit ends before the server thread.
    devices::serverCalls();
    core_ = std::make_shared<Core>(std::move(serverName), std::move(changed), openAtOnce);
    core_->start();
}

JackApplications::~JackApplications()
{
    core_->stop();
    devices::serverCalls().post([core = core_] { core->finish(); });
}

const std::string& JackApplications::serverName() const
{
    return core_->serverName_;
}

// Until the relay has let a dead server's client go: a listing may still be using it, and the
// next open anywhere in the process frees it.
bool JackApplications::isConnected() const
{
    return core_->client_.load() != nullptr;
}

std::vector<AudioProcess> JackApplications::list()
{
    return core_->list();
}

std::vector<JackApplications::Port> JackApplications::outputPorts(const std::vector<std::uint32_t>& processes)
{
    return core_->outputPorts(processes);
}

std::vector<std::string> JackApplications::outputDeviceUIDs(const std::vector<std::uint32_t>& processes)
{
    return core_->outputDeviceUIDs(processes);
}

std::optional<std::string> JackApplications::defaultOutputUID()
{
    return core_->defaultOutputUID();
}

JackApplications::Core::Core(std::string serverName, std::function<void()> changed, bool openAtOnce)
    : serverName_(std::move(serverName)), openAtOnce_(openAtOnce), changed_(std::move(changed))
{}

void JackApplications::Core::start()
{
    std::optional<std::chrono::milliseconds> lookAgain;
    if (!openAtOnce_)
        lookAgain = std::chrono::milliseconds(2000);
    relay_ = std::make_unique<devices::SignalRelay>([this](bool signalled) { maintain(signalled); }, lookAgain);
    if (openAtOnce_) {
        connect();
        std::lock_guard maintaining(maintainMutex_);
        auto listed = listFromServer();
        std::lock_guard lock(listedMutex_);
        listed_ = std::move(listed);
    } else {
        relay_->signal();
    }
}

// The owner's part of going away: an open or a listing in progress is left to the relay, and
// nothing here waits for the server.
void JackApplications::Core::stop()
{
    stopping_.store(true);
    // Waits for a call in progress: what `changed_` holds belongs to the owner.
    std::lock_guard lock(handlerMutex_);
    changed_ = nullptr;
}

// On the server thread: once the relay has left its last call to the server, the client closes.
void JackApplications::Core::finish()
{
    std::shared_ptr<Target> target;
    jack_client_t* client = nullptr;
    {
        // Waits for an open or a listing in progress; no later pass starts one.
        std::lock_guard maintaining(maintainMutex_);
        std::lock_guard lock(mutex_);
        client = client_.exchange(nullptr);
        target = std::move(target_);
    }
    // No notification signals the relay any more.
    if (target)
        target->retire();
    relay_.reset();
    if (client != nullptr && !serverGone_.load())
        devices::closeJackClient(client, true);
    else if (target)
        // A dead server's client belongs to libjack, which may still call into its target.
        devices::keepForever(std::move(target));
}

// On the relay's thread: opens a client when none is (when it looks for the server itself),
// leaves a dead server's client to libjack, and takes the list afresh.
void JackApplications::Core::maintain(bool signalled)
{
    bool changed = false;
    {
        std::lock_guard maintaining(maintainMutex_);
        if (stopping_.load())
            return;
        jack_client_t* client = client_.load();
        if (client != nullptr && serverGone_.load()) {
            std::lock_guard lock(mutex_);
            target_->retire();
            devices::keepForever(std::move(target_));
            client_.store(nullptr);
            goneSince_ = std::chrono::steady_clock::now();
            changed = true;
        } else if (!openAtOnce_ && client == nullptr
                   && std::chrono::steady_clock::now() - goneSince_ >= std::chrono::milliseconds(500)) {
            // Not right after a shutdown: libjack cleans up the dead client on the next open.
            changed = connect();
        }
        // Let go of while it opened: the server thread closes what it opened, unlisted.
        if ((signalled || changed) && !stopping_.load()) {
            auto listed = listFromServer();
            std::lock_guard lock(listedMutex_);
            listed_ = std::move(listed);
        }
    }
    // Tell about notifications and a server come or gone, not about an idle look.
    if (changed || signalled)
        tell();
}

void JackApplications::Core::tell()
{
    std::lock_guard lock(handlerMutex_);
    if (changed_)
        changed_();
}

// Opens, watches and activates the client; no lock held across the open (it can take seconds on a
// busy server).
bool JackApplications::Core::connect()
{
    jack_client_t* client = devices::openJackClient("brevant-apps", serverName_);
    if (client == nullptr)
        return false;
    serverGone_.store(false);
    auto target = std::make_shared<Target>(this);
    static constexpr auto relay = [](void* self) {
        static_cast<Target*>(self)->run([](Core& apps) { apps.relay_->signal(); });
    };
    jack_set_client_registration_callback(
        client,
        [](const char* name, int registered, void* self) {
            const std::string client = name;
            static_cast<Target*>(self)->run([&](Core& apps) {
                if (!registered)
                    apps.forget(client);
                apps.relay_->signal();
            });
        },
        target.get());
    jack_set_port_registration_callback(
        client, [](jack_port_id_t, int, void* self) { relay(self); }, target.get());
    jack_set_port_connect_callback(
        client, [](jack_port_id_t, jack_port_id_t, int, void* self) { relay(self); }, target.get());
    // An application's pretty name given or taken.
    jack_set_property_change_callback(
        client, [](jack_uuid_t, const char*, jack_property_change_t, void* self) { relay(self); }, target.get());
    devices::onServerShutdown(client, target.get(), [](void* self) {
        static_cast<Target*>(self)->run([](Core& apps) {
            apps.serverGone_.store(true);
            apps.relay_->signal();
        });
    });
    if (jack_activate(client) != 0) {
        target->retire();
        devices::closeJackClient(client, false);
        return false;
    }
    std::lock_guard lock(mutex_);
    target_ = std::move(target);
    client_.store(client);
    return true;
}

std::uint32_t JackApplications::Core::idFor(const std::string& client)
{
    std::lock_guard lock(idsMutex_);
    auto [it, inserted] = ids_.try_emplace(client, nextID_);
    if (inserted)
        ++nextID_;
    return it->second;
}

void JackApplications::Core::forget(const std::string& client)
{
    std::lock_guard lock(idsMutex_);
    ids_.erase(client);
}

std::vector<AudioProcess> JackApplications::Core::list()
{
    std::lock_guard lock(listedMutex_);
    return listed_;
}

// With maintainMutex_ held, which keeps the client open; mutex_ is not held, as naming an
// application waits for the server.
std::vector<AudioProcess> JackApplications::Core::listFromServer()
{
    std::vector<AudioProcess> result;
    jack_client_t* client = client_.load();
    if (client == nullptr || serverGone_)
        return result;
    const auto devicesNow = deviceClients(client);
    for (const auto& port : ports(client, JackPortIsOutput)) {
        const std::string owner = clientPart(port);
        if (devicesNow.count(owner) > 0 || devices::isOwnJackClient(owner))
            continue;
        auto it =
            std::find_if(result.begin(), result.end(), [&](const AudioProcess& p) { return p.bundleID == owner; });
        if (it == result.end()) {
            AudioProcess process;
            process.objectID = idFor(owner);
            process.bundleID = owner;
            process.name = prettyName(client, owner).value_or(owner);
            result.push_back(process);
            it = result.end() - 1;
        }
        jack_port_t* handle = jack_port_by_name(client, port.c_str());
        if (handle != nullptr && jack_port_connected(handle) > 0)
            it->isPlaying = true;
    }
    return result;
}

std::string JackApplications::Core::clientNameOf(std::uint32_t objectID)
{
    std::lock_guard lock(idsMutex_);
    for (const auto& [name, id] : ids_)
        if (id == objectID)
            return name;
    return {};
}

std::vector<JackApplications::Port> JackApplications::Core::outputPorts(const std::vector<std::uint32_t>& processes)
{
    std::lock_guard lock(mutex_);
    std::vector<Port> result;
    if (client_ == nullptr || serverGone_)
        return result;
    const auto all = ports(client_, JackPortIsOutput);
    for (std::uint32_t id : processes) {
        const std::string owner = clientNameOf(id);
        if (owner.empty())
            continue;
        for (const auto& port : all)
            if (clientPart(port) == owner)
                result.push_back({owner, port});
    }
    return result;
}

std::vector<std::string> JackApplications::Core::outputDeviceUIDs(const std::vector<std::uint32_t>& processes)
{
    const auto appPorts = outputPorts(processes);
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    if (client_ == nullptr || serverGone_)
        return result;
    const auto devicesNow = deviceClients(client_);
    for (const auto& port : appPorts) {
        jack_port_t* handle = jack_port_by_name(client_, port.port.c_str());
        if (handle == nullptr)
            continue;
        const char** connections = jack_port_get_all_connections(client_, handle);
        if (connections == nullptr)
            continue;
        for (const char** c = connections; *c != nullptr; ++c) {
            const std::string owner = clientPart(*c);
            if (devicesNow.count(owner) > 0 && std::find(result.begin(), result.end(), owner) == result.end())
                result.push_back(owner);
        }
        jack_free(connections);
    }
    return result;
}

std::optional<std::string> JackApplications::Core::defaultOutputUID()
{
    std::lock_guard lock(mutex_);
    if (client_ == nullptr || serverGone_)
        return std::nullopt;
    const auto playback = ports(client_, JackPortIsPhysical | JackPortIsInput);
    for (const auto& port : playback)
        if (clientPart(port) == "system")
            return std::string("system");
    if (!playback.empty())
        return clientPart(playback.front());
    return std::nullopt;
}

} // namespace brevant
