#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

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

} // namespace brevant
