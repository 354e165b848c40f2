#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Audio/Engine/Output/AudioDeviceCatalogue.h"
#include "Platform/Audio/AudioOutput.h"
#include "Platform/Audio/Devices/AudioDevices.h"

namespace brevant {

// What the output buses need of the device catalogue: finding devices and opening a stream that
// can be pointed at one. The system implementation sits on AudioDevices; tests hand in streams
// they render themselves.
class OutputDevices {
public:
    virtual ~OutputDevices() = default;

    virtual std::vector<AudioDevice> outputDevices() const = 0;
    virtual std::optional<AudioDeviceID> deviceIDForUID(const std::string& uid) const = 0;
    virtual std::optional<AudioDeviceID> defaultOutputDevice() const = 0;
    // 0 when the device is not connected.
    virtual int channelCount(AudioDeviceID id) const = 0;
    // A stream for a new bus, on the default output device. Throws MediaError with the reason.
    virtual std::shared_ptr<AudioOutput> makeOutput(int sourceChannels) = 0;
    // Points a stream made here at the device. Throws MediaError with the reason.
    virtual void bind(AudioOutput& output, AudioDeviceID id) = 0;
};

// The devices of an AudioDevices catalogue, each bus on a DeviceOutput.
class SystemOutputDevices final : public OutputDevices {
public:
    explicit SystemOutputDevices(AudioDevices& devices) : devices_(devices) {}

    std::vector<AudioDevice> outputDevices() const override;
    std::optional<AudioDeviceID> deviceIDForUID(const std::string& uid) const override;
    std::optional<AudioDeviceID> defaultOutputDevice() const override;
    int channelCount(AudioDeviceID id) const override;
    std::shared_ptr<AudioOutput> makeOutput(int sourceChannels) override;
    void bind(AudioOutput& output, AudioDeviceID id) override;

    AudioDevices& catalogue() const { return devices_; }

private:
    AudioDevices& devices_;
};

// The device catalogue of output devices that are not system devices (offline renders, tests):
// the devices as listed, at their own rate, never changing.
class OutputDevicesCatalogue final : public AudioDeviceCatalogue {
public:
    explicit OutputDevicesCatalogue(std::shared_ptr<OutputDevices> devices) : devices_(std::move(devices)) {}

    std::vector<AudioDevice> devices(AudioScope scope) const override;
    int channelCount(AudioDeviceID id, AudioScope scope) const override;
    std::vector<double> availableSampleRates(AudioDeviceID) const override { return {}; }
    std::optional<double> nominalSampleRate(AudioDeviceID) const override { return std::nullopt; }
    void requestNominalSampleRate(AudioDeviceID, double) override {}
    bool setNominalSampleRate(AudioDeviceID, double, double) override { return false; }
    std::optional<AudioDeviceID> defaultOutputDevice() const override { return devices_->defaultOutputDevice(); }
    int addChangeListener(std::function<void()>) override { return 0; }
    void removeChangeListener(int) override {}

private:
    std::shared_ptr<OutputDevices> devices_;
};

} // namespace brevant
