#include "Platform/Audio/Devices/JackBackend.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include <jack/jack.h>

#include "Platform/Audio/Devices/AudioDevices.h"
#include "Platform/Audio/Devices/JackOutput.h"
#include "Platform/Audio/Devices/PipeWireClock.h"
#include "Platform/Audio/Devices/SoundServerChoice.h"
#include "Platform/Audio/Devices/StreamParts.h"
#include "Platform/Media/AudioFormat.h"
#include "Platform/Audio/Devices/JackShutdown.h"

namespace brevant::devices {

namespace {

// libjack reports a missing server on stderr on every attempt; the catalogue looks for one
// periodically, so those reports would flood the log. Our own callers report failures.
void quietJackMessage(const char*)
{}

void silenceJackMessagesOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function(quietJackMessage);
        jack_set_info_function(quietJackMessage);
    });
}

std::string clientOf(jack_port_t* port)
{
    const std::string full = jack_port_name(port);
    const std::string shortName = jack_port_short_name(port);
    if (full.size() > shortName.size()
        && full.compare(full.size() - shortName.size(), shortName.size(), shortName) == 0)
        return full.substr(0, full.size() - shortName.size() - 1);
    const auto colon = full.find(':');
    return colon == std::string::npos ? full : full.substr(0, colon);
}

// Client names owning physical audio ports of the given direction, with their port counts, in
// the order JACK lists the ports.
std::vector<std::pair<std::string, int>> physicalClients(jack_client_t* client, unsigned long flags)
{
    std::vector<std::pair<std::string, int>> result;
    const char** names = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags | JackPortIsPhysical);
    if (names == nullptr)
        return result;
    for (const char** name = names; *name != nullptr; ++name) {
        jack_port_t* port = jack_port_by_name(client, *name);
        if (port == nullptr)
            continue;
        const std::string owner = clientOf(port);
        auto it = std::find_if(result.begin(), result.end(), [&](const auto& entry) { return entry.first == owner; });
        if (it == result.end())
            result.emplace_back(owner, 1);
        else
            ++it->second;
    }
    jack_free(names);
    return result;
}

// What every open and close of a client of ours goes through. Never destroyed: a call left
// waiting for a server at exit may return while the process ends, and still finds it.
struct ClientBook {
    // Our opens and closes, one at a time: libjack's state is process-wide.
    std::mutex lifecycle;
    // Names of the clients this process has open: jackd2 answers 0 for every client's pid, so
    // this is how our own clients are told apart from other applications. A lock of their own: a
    // client open can take seconds on a busy server, and lists must not wait for it. A name is in
    // before its client can register ports, so nothing of ours is ever listed as foreign.
    std::mutex namesMutex;
    std::set<std::string> names;
    // Retired notification targets of abandoned clients.
    std::mutex keptMutex;
    std::vector<std::shared_ptr<void>> kept;
};

class LastingClientBook {
public:
    LastingClientBook() { std::construct_at(&book_); }
    ~LastingClientBook() {} // left as it is: see ClientBook
    LastingClientBook(const LastingClientBook&) = delete;
    LastingClientBook& operator=(const LastingClientBook&) = delete;
    ClientBook& get() { return book_; }

private:
    union {
        ClientBook book_;
    };
};

ClientBook& clientBook()
{
    static LastingClientBook book;
    return book.get();
}

// Whether the JACK library this process runs on is PipeWire's: fixed for the process's life.
bool pipeWireLibrary()
{
    static const bool served = PipeWireClock::servesThisProcess();
    return served;
}

} // namespace

bool isOwnJackClient(const std::string& clientName)
{
    auto& book = clientBook();
    std::lock_guard lock(book.namesMutex);
    return book.names.count(clientName) > 0;
}

void keepForever(std::shared_ptr<void> target)
{
    auto& book = clientBook();
    std::lock_guard lock(book.keptMutex);
    book.kept.push_back(std::move(target));
}

std::string jackDeviceName(const std::string& clientName)
{
    return clientName == "system" ? std::string("System (JACK)") : clientName;
}

jack_client_t* openJackClient(const std::string& clientName, const std::string& serverName, int* statusOut)
{
    // Looks for a server come periodically while none runs: no socket, no attempt.
    if (!jackServerMayAnswer(jackServerPlaces(serverName, pipeWireLibrary()))) {
        if (statusOut != nullptr)
            *statusOut = static_cast<int>(JackFailure | JackServerFailed);
        return nullptr;
    }
    silenceJackMessagesOnce();
    auto& book = clientBook();
    std::lock_guard lock(book.lifecycle);
    jack_status_t status{};
    jack_client_t* client =
        serverName.empty()
            ? jack_client_open(clientName.c_str(), JackNoStartServer, &status)
            : jack_client_open(clientName.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                               &status, serverName.c_str());
    if (client != nullptr) {
        std::lock_guard names(book.namesMutex);
        book.names.insert(jack_get_client_name(client));
    }
    if (statusOut != nullptr)
        *statusOut = static_cast<int>(status);
    return client;
}

JackBackend::JackBackend(std::string serverName, std::function<void()> changed, bool openAtOnce)
    : serverName_(std::move(serverName)), changed_(std::move(changed))
{
    if (pipeWireLibrary())
        clock_ = std::make_unique<PipeWireClock>(changed_);
    if (openAtOnce)
        connect();
}

JackBackend::~JackBackend()
{
    {
        std::lock_guard lock(mutex_);
        disconnect();
    }
    clock_.reset(); // puts a forced rate back before the process goes on or ends
}

// Called without our lock: an open can take seconds on a busy server and lists must not wait for
// it. Only the constructor and maintain() call it, never both at once.
bool JackBackend::connect()
{
    jack_client_t* client = openJackClient("brevant-devices", serverName_);
    if (client == nullptr)
        return false;
    serverGone_.store(false);
    auto target = std::make_shared<NotificationTarget<JackBackend>>(this);
    using Target = NotificationTarget<JackBackend>;
    static constexpr auto changed = [](void* self) {
        static_cast<Target*>(self)->run([](JackBackend& backend) { backend.changed_(); });
    };
    // Notification thread: signal only.
    onServerShutdown(client, target.get(), [](void* self) {
        static_cast<Target*>(self)->run([](JackBackend& backend) {
            backend.serverGone_.store(true);
            backend.changed_();
        });
    });
    jack_set_client_registration_callback(
        client, [](const char*, int, void* self) { changed(self); }, target.get());
    jack_set_port_registration_callback(
        client, [](jack_port_id_t, int, void* self) { changed(self); }, target.get());
    jack_set_sample_rate_callback(
        client,
        [](jack_nframes_t, void* self) {
            changed(self);
            return 0;
        },
        target.get());
    if (jack_activate(client) != 0) {
        target->retire();
        closeJackClient(client, false);
        return false;
    }
    std::lock_guard lock(mutex_);
    client_ = client;
    target_ = std::move(target);
    if (clock_)
        clock_->refresh(); // a daemon that came back may allow other rates
    return true;
}

bool isClientOfName(const std::string& clientName, const std::string& asked)
{
    if (clientName.compare(0, asked.size(), asked) != 0)
        return false;
    const std::string_view rest = std::string_view(clientName).substr(asked.size());
    return rest.empty()
           || (rest.size() > 1 && rest.front() == '-'
               && std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

void closeJackClient(jack_client_t* client, bool deactivate)
{
    auto& book = clientBook();
    std::lock_guard lock(book.lifecycle);
    {
        std::lock_guard names(book.namesMutex);
        book.names.erase(jack_get_client_name(client));
    }
    if (deactivate)
        jack_deactivate(client);
    jack_client_close(client);
}

void JackBackend::disconnect()
{
    if (client_ == nullptr)
        return;
    if (serverGone_.load()) { // a dead server's client belongs to libjack (see JackBackend.h)
        abandonClient();
        return;
    }
    target_->retire();
    closeJackClient(client_, true);
    client_ = nullptr;
    target_.reset();
}

void JackBackend::abandonClient()
{
    target_->retire();
    keepForever(std::move(target_));
    client_ = nullptr;
}

void JackBackend::putBack()
{
    std::unique_ptr<PipeWireClock> clock;
    {
        std::lock_guard lock(mutex_); // list() reads the clock under it
        clock = std::move(clock_);
    }
    clock.reset(); // waits, bounded, for the daemon to take the rate back
}

void JackBackend::close()
{
    std::lock_guard lock(mutex_);
    disconnect();
}

bool JackBackend::maintain()
{
    bool connected = false;
    {
        std::lock_guard lock(mutex_);
        if (client_ != nullptr && serverGone_.load()) {
            abandonClient(); // left to libjack (see JackBackend.h)
            goneSince_ = std::chrono::steady_clock::now();
            return true;
        }
        // A new client right after the shutdown would make libjack clean up while it is still
        // handling the shutdown.
        if (client_ == nullptr && std::chrono::steady_clock::now() - goneSince_ < std::chrono::milliseconds(500))
            return false;
        connected = client_ != nullptr;
    }
    if (!connected && !connect())
        return false;
    // PipeWire's JACK library lists the desktop's default sink first, and tells no client when the
    // desktop's choice moves: each look compares it with the last. A JACK server has no such
    // choice and tells of every port it adds or removes, so a look asks it nothing.
    if (!pipeWireLibrary())
        return !connected;
    const auto current = defaultOutputUID();
    std::lock_guard lock(mutex_);
    const bool moved = current != lastDefaultOutput_;
    lastDefaultOutput_ = current;
    return !connected || moved;
}

std::vector<BackendDevice> JackBackend::list()
{
    std::lock_guard lock(mutex_);
    std::vector<BackendDevice> result;
    if (client_ == nullptr || serverGone_.load())
        return result;
    const double rate = jack_get_sample_rate(client_);
    std::vector<double> offered{rate};
    if (clock_)
        for (const double allowed : clock_->allowedRates())
            if (std::abs(allowed - rate) >= 0.5)
                offered.push_back(allowed);
    auto entry = [&](const std::string& owner) -> BackendDevice& {
        for (auto& device : result)
            if (device.uid == owner)
                return device;
        BackendDevice device;
        device.uid = owner;
        device.name = jackDeviceName(owner);
        device.nominalSampleRate = rate;
        device.offeredSampleRates = offered;
        return result.emplace_back(std::move(device));
    };
    for (const auto& [owner, count] : physicalClients(client_, JackPortIsInput))
        entry(owner).outputChannels = count;
    for (const auto& [owner, count] : physicalClients(client_, JackPortIsOutput))
        entry(owner).inputChannels = count;
    return result;
}

std::optional<std::string> JackBackend::defaultOutputUID()
{
    const auto present = list();
    for (const auto& device : present)
        if (device.uid == "system" && device.outputChannels > 0)
            return device.uid;
    for (const auto& device : present)
        if (device.outputChannels > 0)
            return device.uid;
    return std::nullopt;
}

std::optional<std::string> JackBackend::refuseRate(const std::string& uid, double rate, bool& ask)
{
    ask = false;
    for (const auto& device : list()) {
        if (device.uid != uid)
            continue;
        if (std::abs(device.nominalSampleRate - rate) < 0.5)
            return std::nullopt;
        const auto& offered = device.offeredSampleRates;
        if (!clock_
            || std::none_of(offered.begin(), offered.end(), [rate](double o) { return std::abs(o - rate) < 0.5; }))
            return rateRefusal(device, rate);
        ask = true;
        return std::nullopt;
    }
    return "The audio device is not connected.";
}

std::optional<std::string> JackBackend::requestSampleRate(const std::string& uid, double rate)
{
    bool ask = false;
    auto refusal = refuseRate(uid, rate, ask);
    if (ask)
        clock_->force(rate);
    return refusal;
}

std::optional<std::string> JackBackend::setSampleRate(const std::string& uid, double rate)
{
    bool ask = false;
    auto refusal = refuseRate(uid, rate, ask);
    if (ask && !clock_->apply(rate))
        return "The desktop's sound server did not answer.";
    return refusal;
}

void JackBackend::withdrawSampleRate(const std::string&)
{
    if (clock_)
        clock_->apply(std::nullopt);
}

std::shared_ptr<void> JackBackend::holdSampleRate()
{
    return clock_ ? clock_->hold() : nullptr;
}

std::string JackBackend::rateRefusal(const BackendDevice& device, double rate) const
{
    if (clock_) {
        std::vector<double> offered;
        for (const double standard : AudioDevices::standardSampleRates())
            for (const double o : device.offeredSampleRates)
                if (std::abs(o - standard) < 0.5)
                    offered.push_back(standard);
        std::string allowed;
        for (std::size_t i = 0; i < offered.size(); ++i)
            allowed += (i == 0 ? "" : i + 1 == offered.size() ? " and " : ", ") + sampleRateLabel(offered[i]);
        return device.name + " doesn't run at " + sampleRateLabel(rate) + " — the desktop's sound server allows "
               + (allowed.empty() ? sampleRateLabel(device.nominalSampleRate) : allowed)
               + " (its default.clock.allowed-rates setting).";
    }
    return device.name + " runs at the JACK server's rate of " + sampleRateLabel(device.nominalSampleRate)
           + " only — restart the server at " + sampleRateLabel(rate) + " to use that rate.";
}

std::unique_ptr<AudioOutput> JackBackend::openOutput(const std::string& uid, int sourceChannels)
{
    // Held from before the open: a forced rate never lapses while the stream comes up.
    auto hold = holdSampleRate();
    auto output = std::make_unique<JackOutput>(serverName_, uid, sourceChannels);
    output->holdWhileOpen(std::move(hold));
    return output;
}

} // namespace brevant::devices
