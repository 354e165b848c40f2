/*
 * Forwards output device questions to the shared device catalogue, always with the output scope,
 * and opens and re-points the streams the buses play on. The catalogue is held by reference, so it
 * must outlive the adapter. A second adapter turns such a device source back into a catalogue for
 * code that expects one.
 */
#include "Audio/Engine/Output/OutputDevices.h"

#include "Platform/Audio/Devices/DeviceOutput.h"
#include "Platform/Media/AudioFormat.h"

namespace brevant {

std::vector<AudioDevice> SystemOutputDevices::outputDevices() const
{
    return devices_.devices(AudioScope::output);
}

std::optional<AudioDeviceID> SystemOutputDevices::deviceIDForUID(const std::string& uid) const
{
    return devices_.deviceIDForUID(uid);
}

std::optional<AudioDeviceID> SystemOutputDevices::defaultOutputDevice() const
{
    return devices_.defaultOutputDevice();
}

int SystemOutputDevices::channelCount(AudioDeviceID id) const
{
    return devices_.channelCount(id, AudioScope::output);
}

std::shared_ptr<AudioOutput> SystemOutputDevices::makeOutput(int sourceChannels)
{
    return std::make_shared<DeviceOutput>(devices_, sourceChannels);
}

void SystemOutputDevices::bind(AudioOutput& output, AudioDeviceID id)
{
    auto* deviceOutput = dynamic_cast<DeviceOutput*>(&output);
    if (deviceOutput == nullptr) {
        throw MediaError("The output stream cannot change its device.");
    }
    // An unchanged id alone doesn't skip the call: a stream that has ended or no longer matches
    // the device's rate is set again.
    if (deviceOutput->currentDevice() != id || !deviceOutput->matchesDeviceRate() || deviceOutput->hasEnded()) {
        deviceOutput->setCurrentDevice(id);
    }
}

std::vector<AudioDevice> OutputDevicesCatalogue::devices(AudioScope scope) const
{
    // Any other scope gets an empty list, as the wrapped source knows outputs only.
    return scope == AudioScope::output ? devices_->outputDevices() : std::vector<AudioDevice>{};
}

int OutputDevicesCatalogue::channelCount(AudioDeviceID id, AudioScope scope) const
{
    return scope == AudioScope::output ? devices_->channelCount(id) : 0;
}

} // namespace brevant
