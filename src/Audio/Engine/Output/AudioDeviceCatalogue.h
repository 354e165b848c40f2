#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Audio/Devices/AudioDevices.h"

class QObject;

namespace brevant {

// What the output side asks about audio devices: JACK devices and the built-in silent device,
// each query answered afresh. An interface so that device choice and failover can be tested
// against a catalogue that a test changes at will. Calls may come from any thread except a
// real-time one; every failed query gives the neutral answer (nothing, 0, empty, false).
class AudioDeviceCatalogue {
public:
    virtual ~AudioDeviceCatalogue() = default;

    // Devices with at least one channel in the scope, in the system's order.
    virtual std::vector<AudioDevice> devices(AudioScope scope) const = 0;
    virtual int channelCount(AudioDeviceID id, AudioScope scope) const = 0;
    // The standard rates the device offers, in the standard order.
    virtual std::vector<double> availableSampleRates(AudioDeviceID id) const = 0;
    // The rate the device runs at now; none when it cannot be read.
    virtual std::optional<double> nominalSampleRate(AudioDeviceID id) const = 0;
    // Asks for the rate and returns at once.
    virtual void requestNominalSampleRate(AudioDeviceID id, double rate) = 0;
    // True once the device runs at the rate (within 0.5 Hz); false after the timeout.
    virtual bool setNominalSampleRate(AudioDeviceID id, double rate, double timeoutSeconds) = 0;
    // The device the system plays on when none is chosen.
    virtual std::optional<AudioDeviceID> defaultOutputDevice() const = 0;
    // `listener` runs on a thread of the catalogue's after devices came, went or changed, or
    // the default output changed. Returns a token for removal.
    virtual int addChangeListener(std::function<void()> listener) = 0;
    virtual void removeChangeListener(int token) = 0;

    // The first output (input) device with exactly this UID; a device without channels in that
    // scope is not found.
    std::optional<AudioDeviceID> deviceIDForUID(const std::string& uid) const;
    std::optional<AudioDeviceID> inputDeviceIDForUID(const std::string& uid) const;
    // The listed output device with this id.
    std::optional<AudioDevice> outputDevice(AudioDeviceID id) const;
    std::optional<AudioDevice> outputDevice(const std::string& uid) const;
};

// The platform's device catalogue.
class SystemAudioDeviceCatalogue final : public AudioDeviceCatalogue {
public:
    explicit SystemAudioDeviceCatalogue(AudioDevices& devices) : devices_(devices) {}

    std::vector<AudioDevice> devices(AudioScope scope) const override { return devices_.devices(scope); }
    int channelCount(AudioDeviceID id, AudioScope scope) const override { return devices_.channelCount(id, scope); }
    std::vector<double> availableSampleRates(AudioDeviceID id) const override
    {
        return devices_.availableSampleRates(id);
    }
    std::optional<double> nominalSampleRate(AudioDeviceID id) const override { return devices_.nominalSampleRate(id); }
    void requestNominalSampleRate(AudioDeviceID id, double rate) override
    {
        devices_.requestNominalSampleRate(id, rate);
    }
    bool setNominalSampleRate(AudioDeviceID id, double rate, double timeoutSeconds) override
    {
        return devices_.setNominalSampleRate(id, rate, timeoutSeconds);
    }
    std::optional<AudioDeviceID> defaultOutputDevice() const override { return devices_.defaultOutputDevice(); }
    int addChangeListener(std::function<void()> listener) override
    {
        return devices_.addChangeListener(std::move(listener));
    }
    void removeChangeListener(int token) override { devices_.removeChangeListener(token); }

private:
    AudioDevices& devices_;
};

// Hears the catalogue's change notices and hands each one to `handler` on the thread of
// `context` (the main thread for the engine), never on the catalogue's own thread. Removed
// again when it goes; a notice still on its way then finds nobody and is dropped. Must go
// before `context` does.
class AudioDeviceListener {
public:
    AudioDeviceListener(AudioDeviceCatalogue& catalogue, QObject* context, std::function<void()> handler);
    ~AudioDeviceListener();
    AudioDeviceListener(const AudioDeviceListener&) = delete;
    AudioDeviceListener& operator=(const AudioDeviceListener&) = delete;

private:
    struct Shared;
    AudioDeviceCatalogue& catalogue_;
    std::shared_ptr<Shared> shared_;
    int token_ = 0;
};

} // namespace brevant
