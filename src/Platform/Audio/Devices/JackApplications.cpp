#include "Platform/Audio/Devices/JackApplications.h"

#include <algorithm>
#include <set>

#include <QString>
#include <jack/jack.h>
#include <jack/metadata.h>
#include <jack/uuid.h>

#include "Platform/Audio/Devices/ServerCalls.h"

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

JackApplications::JackApplications(std::string serverName, std::function<void()> changed, bool openAtOnce)
    : serverName_(std::move(serverName)), changed_(std::move(changed)), openAtOnce_(openAtOnce)
{
    std::optional<std::chrono::milliseconds> lookAgain;
    if (!openAtOnce)
        lookAgain = std::chrono::milliseconds(2000);
    relay_ = std::make_unique<devices::SignalRelay>([this](bool signalled) { maintain(signalled); }, lookAgain);
    if (openAtOnce) {
        connect();
        std::lock_guard maintaining(maintainMutex_);
        auto listed = listFromServer();
        std::lock_guard lock(listedMutex_);
        listed_ = std::move(listed);
    } else {
        relay_->signal();
    }
}

// On the relay's thread: opens a client when none is (when it looks for the server itself),
// leaves a dead server's client to libjack, and takes the list afresh.
void JackApplications::maintain(bool signalled)
{
    bool changed = false;
    {
        std::lock_guard maintaining(maintainMutex_);
        if (stopping_)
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
        if (signalled || changed) {
            auto listed = listFromServer();
            std::lock_guard lock(listedMutex_);
            listed_ = std::move(listed);
        }
    }
    // Tell about notifications and a server come or gone, not about an idle look.
    if ((changed || signalled) && changed_)
        changed_();
}

// Opens, watches and activates the client; no lock held across the open (it can take seconds on a
// busy server).
bool JackApplications::connect()
{
    jack_client_t* client = devices::openJackClient("brevant-apps", serverName_);
    if (client == nullptr)
        return false;
    serverGone_.store(false);
    using Target = devices::NotificationTarget<JackApplications>;
    auto target = std::make_shared<Target>(this);
    static constexpr auto relay = [](void* self) {
        static_cast<Target*>(self)->run([](JackApplications& apps) { apps.relay_->signal(); });
    };
    jack_set_client_registration_callback(
        client,
        [](const char* name, int registered, void* self) {
            const std::string client = name;
            static_cast<Target*>(self)->run([&](JackApplications& apps) {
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
    jack_on_info_shutdown(
        client,
        [](jack_status_t, const char*, void* self) {
            static_cast<Target*>(self)->run([](JackApplications& apps) {
                apps.serverGone_.store(true);
                apps.relay_->signal();
            });
        },
        target.get());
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

JackApplications::~JackApplications()
{
    {
        std::lock_guard maintaining(maintainMutex_); // waits for an open in progress
        stopping_ = true;
    }
    jack_client_t* client = nullptr;
    bool gone = false;
    {
        std::lock_guard lock(mutex_);
        client = client_.load();
        gone = serverGone_.load();
        client_.store(nullptr);
    }
    if (target_)
        target_->retire();
    if (client != nullptr && !gone)
        // On the server's thread: a server that does not answer holds up no one going away. The
        // retired target stays until the client is closed.
        devices::serverCalls().post([client, target = std::move(target_)] { devices::closeJackClient(client, true); });
    else if (target_)
        devices::keepForever(target_);
    relay_.reset();
}

// Until the relay has let a dead server's client go: a listing may still be using it, and the
// next open anywhere in the process frees it.
bool JackApplications::isConnected() const
{
    return client_.load() != nullptr;
}

std::uint32_t JackApplications::idFor(const std::string& client)
{
    std::lock_guard lock(idsMutex_);
    auto [it, inserted] = ids_.try_emplace(client, nextID_);
    if (inserted)
        ++nextID_;
    return it->second;
}

void JackApplications::forget(const std::string& client)
{
    std::lock_guard lock(idsMutex_);
    ids_.erase(client);
}

std::vector<AudioProcess> JackApplications::list()
{
    std::lock_guard lock(listedMutex_);
    return listed_;
}

// With maintainMutex_ held, which keeps the client open; mutex_ is not held, as naming an
// application waits for the server.
std::vector<AudioProcess> JackApplications::listFromServer()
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

std::string JackApplications::clientNameOf(std::uint32_t objectID)
{
    std::lock_guard lock(idsMutex_);
    for (const auto& [name, id] : ids_)
        if (id == objectID)
            return name;
    return {};
}

std::vector<JackApplications::Port> JackApplications::outputPorts(const std::vector<std::uint32_t>& processes)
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

std::vector<std::string> JackApplications::outputDeviceUIDs(const std::vector<std::uint32_t>& processes)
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

std::optional<std::string> JackApplications::defaultOutputUID()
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
