#include "Platform/Audio/Devices/AudioDevices.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "Platform/Audio/Devices/JackBackend.h"
#include "Platform/Audio/Devices/ServerCalls.h"
#include "Platform/Audio/Devices/SilentDevice.h"
#include "Platform/Audio/Devices/StreamParts.h"

namespace brevant {

struct AudioDevices::Listed {
    AudioDeviceID id = 0;
    std::size_t backend = 0;
    devices::BackendDevice device;
};

AudioDevices::AudioDevices() : AudioDevices(Options{})
{}

AudioDevices::AudioDevices(Options options)
{
    // Backends signal from foreign threads; the relay may not exist yet while they are made.
    auto signal = [this] {
        if (auto* relay = relayPointer_.load())
            relay->signal();
    };
    if (options.useJack)
        backends_.push_back(
            std::make_unique<devices::JackBackend>(options.jackServerName, signal, !options.lookForJackInBackground));
    backends_.push_back(
        std::make_unique<devices::SilentDevice>(silentDeviceUID, silentDeviceName, silentDeviceChannels, signal));
    relay_ =
        std::make_unique<devices::SignalRelay>([this](bool signalled) { changed(signalled); },
                                               std::chrono::milliseconds(std::max(options.jackRetryMilliseconds, 50)));
    relayPointer_.store(relay_.get());
    if (options.useJack && options.lookForJackInBackground)
        relay_->signal();
}

AudioDevices::~AudioDevices()
{
    // Streams of ours still opening or closing on the server's thread use their backend: bounded,
    // for a server that never answers.
    (void)devices::settleServerCalls(std::chrono::seconds(10));
    // The relay thread stops touching the backends, the backends close (no JACK callback can
    // arrive afterwards), then the relay ends.
    {
        std::lock_guard lock(maintainMutex_);
        alive_ = false;
    }
    backends_.clear();
    relayPointer_.store(nullptr);
    relay_.reset();
}

AudioDevices& AudioDevices::shared()
{
    static AudioDevices catalogue;
    return catalogue;
}

const std::vector<double>& AudioDevices::standardSampleRates()
{
    static const std::vector<double> rates{44100, 48000, 88200, 96000, 176400, 192000};
    return rates;
}

AudioDeviceID AudioDevices::idFor(std::size_t backend, const std::string& uid) const
{
    std::lock_guard lock(idMutex_);
    auto [it, inserted] = ids_.try_emplace({backend, uid}, nextID_);
    if (inserted)
        ++nextID_;
    return it->second;
}

std::vector<AudioDevices::Listed> AudioDevices::listAll() const
{
    std::vector<Listed> result;
    for (std::size_t b = 0; b < backends_.size(); ++b)
        for (auto& device : backends_[b]->list())
            result.push_back({idFor(b, device.uid), b, std::move(device)});
    return result;
}

std::optional<AudioDevices::Listed> AudioDevices::find(AudioDeviceID id) const
{
    for (auto& listed : listAll())
        if (listed.id == id)
            return listed;
    return std::nullopt;
}

std::vector<AudioDevice> AudioDevices::devices(AudioScope scope) const
{
    std::vector<AudioDevice> result;
    for (const auto& listed : listAll()) {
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
    const auto listed = find(id);
    if (!listed)
        return 0;
    return scope == AudioScope::output ? listed->device.outputChannels : listed->device.inputChannels;
}

std::vector<double> AudioDevices::availableSampleRates(AudioDeviceID id) const
{
    std::vector<double> result;
    const auto listed = find(id);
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
    const auto listed = find(id);
    if (!listed || !(listed->device.nominalSampleRate > 0))
        return std::nullopt;
    return listed->device.nominalSampleRate;
}

void AudioDevices::requestNominalSampleRate(AudioDeviceID id, double rate)
{
    const auto listed = find(id);
    if (!listed)
        return;
    if (listed->device.nominalSampleRate > 0 && std::abs(listed->device.nominalSampleRate - rate) < 0.5)
        return;
    backends_[listed->backend]->requestSampleRate(listed->device.uid, rate);
}

bool AudioDevices::setNominalSampleRate(AudioDeviceID id, double rate, double timeoutSeconds)
{
    const auto listed = find(id);
    if (!listed)
        return false;
    const auto runsAt = [rate](double current) { return current > 0 && std::abs(current - rate) < 0.5; };
    if (runsAt(listed->device.nominalSampleRate))
        return true;
    auto& backend = *backends_[listed->backend];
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
    for (const auto& backend : backends_)
        holds->push_back(backend->holdSampleRate());
    return holds;
}

std::optional<std::string> AudioDevices::sampleRateRefusal(AudioDeviceID id, double rate) const
{
    const auto listed = find(id);
    if (!listed)
        return "The audio device is not connected.";
    const auto available = availableSampleRates(id);
    if (std::find(available.begin(), available.end(), rate) != available.end())
        return std::nullopt;
    return backends_[listed->backend]->rateRefusal(listed->device, rate);
}

std::optional<AudioDeviceID> AudioDevices::defaultOutputDevice() const
{
    for (std::size_t b = 0; b < backends_.size(); ++b)
        if (const auto uid = backends_[b]->defaultOutputUID())
            return idFor(b, *uid);
    return std::nullopt;
}

int AudioDevices::addChangeListener(std::function<void()> listener)
{
    std::lock_guard lock(listenerMutex_);
    const int token = nextListener_++;
    listeners_.emplace(token, std::move(listener));
    return token;
}

void AudioDevices::removeChangeListener(int token)
{
    std::lock_guard lock(listenerMutex_);
    listeners_.erase(token);
}

std::unique_ptr<AudioOutput> AudioDevices::openOutput(AudioDeviceID id, int sourceChannels) const
{
    const auto listed = find(id);
    if (!listed || listed->device.outputChannels < 1)
        throw MediaError("The audio output device is not connected.");
    return backends_[listed->backend]->openOutput(listed->device.uid, sourceChannels);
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
    const auto listed = find(id);
    if (!listed || listed->device.inputChannels < 1)
        throw MediaError("The audio input device is not connected.");
    return backends_[listed->backend]->openInput(listed->device.uid);
}

void AudioDevices::changed(bool signalled)
{
    bool changed = signalled;
    {
        std::lock_guard lock(maintainMutex_);
        if (!alive_)
            return;
        for (auto& backend : backends_)
            changed = backend->maintain() || changed;
    }
    if (!changed)
        return;
    // Copy so that a listener may add or remove listeners.
    std::vector<std::function<void()>> listeners;
    {
        std::lock_guard lock(listenerMutex_);
        for (const auto& [token, listener] : listeners_)
            listeners.push_back(listener);
    }
    for (const auto& listener : listeners)
        listener();
}

} // namespace brevant
