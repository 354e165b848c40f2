#include "Platform/Audio/Devices/AudioDevices.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>

#include "Platform/Audio/Devices/JackBackend.h"
#include "Platform/Audio/Devices/ServerCalls.h"
#include "Platform/Audio/Devices/SilentDevice.h"
#include "Platform/Audio/Devices/StreamParts.h"

namespace brevant {

struct AudioDevices::State : std::enable_shared_from_this<AudioDevices::State> {
    struct Listed {
        AudioDeviceID id = 0;
        std::size_t backend = 0;
        devices::BackendDevice device;
    };

    std::vector<Listed> listAll();
    std::optional<Listed> find(AudioDeviceID id);
    AudioDeviceID idFor(std::size_t backend, const std::string& uid);
    // On the relay's thread: asks the server's thread for a look, one at a time.
    void look(bool signalled);
    // On the server's thread: keeps the backends connected and tells the listeners of changes.
    void maintain();

    std::vector<std::unique_ptr<devices::DeviceBackend>> backends;
    // Set when the catalogue goes: nothing is listed, so nothing is opened, from then on.
    std::atomic<bool> closed{false};
    std::mutex idMutex;
    std::map<std::pair<std::size_t, std::string>, AudioDeviceID> ids;
    AudioDeviceID nextID = 1;
    std::mutex listenerMutex;
    std::map<int, std::function<void()>> listeners;
    int nextListener = 1;
    std::atomic<bool> alive{true};
    std::atomic<bool> lookAsked{false};
    std::atomic<bool> signalledSinceLook{false};
    std::unique_ptr<devices::SignalRelay> relay;
    std::atomic<devices::SignalRelay*> relayPointer{nullptr};
};

AudioDevices::AudioDevices() : AudioDevices(Options{})
{}

AudioDevices::AudioDevices(Options options) : state_(std::make_shared<State>())
{
    // Backends signal from foreign threads; the relay may not exist yet while they are made. The
    // relay ends before the state goes.
    State* const state = state_.get();
    auto signal = [state] {
        if (auto* relay = state->relayPointer.load())
            relay->signal();
    };
    if (options.useJack)
        state->backends.push_back(
            std::make_unique<devices::JackBackend>(options.jackServerName, signal, !options.lookForJackInBackground));
    if (options.ownBackend)
        state->backends.push_back(options.ownBackend());
    state->backends.push_back(
        std::make_unique<devices::SilentDevice>(silentDeviceUID, silentDeviceName, silentDeviceChannels, signal));
    state->relay =
        std::make_unique<devices::SignalRelay>([state](bool signalled) { state->look(signalled); },
                                               std::chrono::milliseconds(std::max(options.jackRetryMilliseconds, 50)));
    state->relayPointer.store(state->relay.get());
    if (options.useJack && options.lookForJackInBackground)
        state->relay->signal();
}

AudioDevices::AudioDevices(KeepKey, std::shared_ptr<State> state) : state_(std::move(state)), owner_(false)
{}

AudioDevices::~AudioDevices()
{
    if (!owner_)
        return;
    state_->closed.store(true);
    state_->alive.store(false); // a look asked for does nothing
    state_->relayPointer.store(nullptr);
    state_->relay.reset();
    // The desktop as it was once the catalogue has gone.
    for (auto& backend : state_->backends)
        backend->putBack();
    // The backends let go of their server after the streams asked to open or close before, on the
    // server's thread: a server that does not answer holds up neither this nor a quit. Calls that
    // still hold the catalogue keep the backends until then.
    devices::serverCalls().post([state = std::move(state_)] {
        for (auto& backend : state->backends)
            backend->close();
    });
}

std::shared_ptr<const AudioDevices> AudioDevices::keep() const
{
    return std::make_shared<const AudioDevices>(KeepKey{}, state_);
}

AudioDevices& AudioDevices::shared()
{
    // Made first, so that it ends after the catalogue, which hands it the backends' clients.
    devices::serverCalls();
    // In the background: a server that answers slowly (one still reaping a killed client takes
    // 20-25 s) must not hold up the first window.
    static AudioDevices catalogue([] {
        Options options;
        options.lookForJackInBackground = true;
        return options;
    }());
    return catalogue;
}

const std::vector<double>& AudioDevices::standardSampleRates()
{
    static const std::vector<double> rates{44100, 48000, 88200, 96000, 176400, 192000};
    return rates;
}

AudioDeviceID AudioDevices::State::idFor(std::size_t backend, const std::string& uid)
{
    std::lock_guard lock(idMutex);
    auto [it, inserted] = ids.try_emplace({backend, uid}, nextID);
    if (inserted)
        ++nextID;
    return it->second;
}

std::vector<AudioDevices::State::Listed> AudioDevices::State::listAll()
{
    std::vector<Listed> result;
    if (closed.load())
        return result;
    for (std::size_t b = 0; b < backends.size(); ++b)
        for (auto& device : backends[b]->list())
            result.push_back({idFor(b, device.uid), b, std::move(device)});
    return result;
}

std::optional<AudioDevices::State::Listed> AudioDevices::State::find(AudioDeviceID id)
{
    for (auto& listed : listAll())
        if (listed.id == id)
            return listed;
    return std::nullopt;
}

std::vector<AudioDevice> AudioDevices::devices(AudioScope scope) const
{
    std::vector<AudioDevice> result;
    for (const auto& listed : state_->listAll()) {
        const int channels = scope == AudioScope::output ? listed.device.outputChannels : listed.device.inputChannels;
        if (channels >= 1)
            result.push_back({listed.id, listed.device.uid, listed.device.name, channels});
    }
    return result;
}

std::optional<AudioDeviceID> AudioDevices::deviceIDForUID(const std::string& uid) const
{
    for (const auto& device : devices(AudioScope::output))
        if (device.uid == uid)
            return device.id;
    return std::nullopt;
}

std::optional<AudioDeviceID> AudioDevices::inputDeviceIDForUID(const std::string& uid) const
{
    for (const auto& device : devices(AudioScope::input))
        if (device.uid == uid)
            return device.id;
    return std::nullopt;
}

std::optional<AudioDevice> AudioDevices::device(AudioDeviceID id, AudioScope scope) const
{
    for (auto& device : devices(scope))
        if (device.id == id)
            return device;
    return std::nullopt;
}

int AudioDevices::channelCount(AudioDeviceID id, AudioScope scope) const
{
    const auto listed = state_->find(id);
    if (!listed)
        return 0;
    return scope == AudioScope::output ? listed->device.outputChannels : listed->device.inputChannels;
}

std::vector<double> AudioDevices::availableSampleRates(AudioDeviceID id) const
{
    std::vector<double> result;
    const auto listed = state_->find(id);
    if (!listed)
        return result;
    for (double rate : standardSampleRates()) {
        const auto& offered = listed->device.offeredSampleRates;
        if (std::any_of(offered.begin(), offered.end(), [rate](double o) { return std::abs(o - rate) <= 0.5; }))
            result.push_back(rate);
    }
    return result;
}

std::optional<double> AudioDevices::nominalSampleRate(AudioDeviceID id) const
{
    const auto listed = state_->find(id);
    if (!listed || !(listed->device.nominalSampleRate > 0))
        return std::nullopt;
    return listed->device.nominalSampleRate;
}

void AudioDevices::requestNominalSampleRate(AudioDeviceID id, double rate)
{
    const auto listed = state_->find(id);
    if (!listed)
        return;
    if (listed->device.nominalSampleRate > 0 && std::abs(listed->device.nominalSampleRate - rate) < 0.5)
        return;
    state_->backends[listed->backend]->requestSampleRate(listed->device.uid, rate);
}

bool AudioDevices::setNominalSampleRate(AudioDeviceID id, double rate, double timeoutSeconds)
{
    const auto listed = state_->find(id);
    if (!listed)
        return false;
    const auto runsAt = [rate](double current) { return current > 0 && std::abs(current - rate) < 0.5; };
    if (runsAt(listed->device.nominalSampleRate))
        return true;
    auto& backend = *state_->backends[listed->backend];
    // A refusal is final (jackd has the one rate of its server): no point in waiting.
    if (backend.setSampleRate(listed->device.uid, rate))
        return false;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(std::max(timeoutSeconds, 0.0));
    while (std::chrono::steady_clock::now() < deadline) {
        const auto current = nominalSampleRate(id);
        if (current && runsAt(*current))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The caller goes on at the rate the device runs at: a switch landing later would part them.
    backend.withdrawSampleRate(listed->device.uid);
    return false;
}

std::shared_ptr<void> AudioDevices::holdSampleRates() const
{
    // A hold points at nothing: only its life counts.
    auto holds = std::make_shared<std::vector<std::shared_ptr<void>>>();
    for (const auto& backend : state_->backends)
        holds->push_back(backend->holdSampleRate());
    return holds;
}

std::optional<std::string> AudioDevices::sampleRateRefusal(AudioDeviceID id, double rate) const
{
    const auto listed = state_->find(id);
    if (!listed)
        return "The audio device is not connected.";
    const auto available = availableSampleRates(id);
    if (std::find(available.begin(), available.end(), rate) != available.end())
        return std::nullopt;
    return state_->backends[listed->backend]->rateRefusal(listed->device, rate);
}

std::optional<AudioDeviceID> AudioDevices::defaultOutputDevice() const
{
    if (state_->closed.load())
        return std::nullopt;
    for (std::size_t b = 0; b < state_->backends.size(); ++b)
        if (const auto uid = state_->backends[b]->defaultOutputUID())
            return state_->idFor(b, *uid);
    return std::nullopt;
}

int AudioDevices::addChangeListener(std::function<void()> listener)
{
    std::lock_guard lock(state_->listenerMutex);
    const int token = state_->nextListener++;
    state_->listeners.emplace(token, std::move(listener));
    return token;
}

void AudioDevices::removeChangeListener(int token)
{
    std::lock_guard lock(state_->listenerMutex);
    state_->listeners.erase(token);
}

std::unique_ptr<AudioOutput> AudioDevices::openOutput(AudioDeviceID id, int sourceChannels) const
{
    const auto listed = state_->find(id);
    if (!listed || listed->device.outputChannels < 1)
        throw MediaError("The audio output device is not connected.");
    return state_->backends[listed->backend]->openOutput(listed->device.uid, sourceChannels);
}

std::optional<AudioDeviceID> AudioDevices::defaultInputDevice() const
{
    const auto present = devices(AudioScope::input);
    for (const auto& device : present)
        if (device.uid == "system")
            return device.id;
    if (!present.empty())
        return present.front().id;
    return std::nullopt;
}

std::unique_ptr<AudioInput> AudioDevices::openInput(AudioDeviceID id) const
{
    const auto listed = state_->find(id);
    if (!listed || listed->device.inputChannels < 1)
        throw MediaError("The audio input device is not connected.");
    return state_->backends[listed->backend]->openInput(listed->device.uid);
}

void AudioDevices::State::look(bool signalled)
{
    if (signalled)
        signalledSinceLook.store(true);
    if (!alive.load() || lookAsked.exchange(true))
        return;
    devices::serverCalls().post([self = shared_from_this()] { self->maintain(); });
}

// Opening and closing the backends' own clients on the server's thread, in turn with our streams':
// neither the relay nor the catalogue's end ever waits for a server that does not answer.
void AudioDevices::State::maintain()
{
    lookAsked.store(false); // a signal from here on asks for another look
    bool changed = signalledSinceLook.exchange(false);
    if (!alive.load())
        return;
    for (auto& backend : backends)
        changed = backend->maintain() || changed;
    if (!changed)
        return;
    // Copy so that a listener may add or remove listeners.
    std::vector<std::function<void()>> told;
    {
        std::lock_guard lock(listenerMutex);
        for (const auto& [token, listener] : listeners)
            told.push_back(listener);
    }
    for (const auto& listener : told)
        listener();
}

} // namespace brevant
