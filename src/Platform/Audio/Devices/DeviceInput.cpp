/*
 * Opens capture inputs: the base backend always refuses with a MediaError, while the JACK backend
 * gives JackCapture a callback that turns a device's capture ports into named sources.
 */
#include "Platform/Audio/Devices/DeviceBackend.h"
#include "Platform/Audio/Devices/JackBackend.h"
#include "Platform/Audio/Devices/JackCapture.h"
#include "Platform/Media/AudioFormat.h"

namespace brevant::devices {

std::unique_ptr<AudioInput> DeviceBackend::openInput(const std::string&)
{
    throw MediaError("The audio device has no input channels.");
}

std::unique_ptr<AudioInput> JackBackend::openInput(const std::string& uid)
{
    const std::string device = jackDeviceName(uid);
    // The callback holds `uid` and `device` by reference, so it must not run after this function
    // returns.
    return std::make_unique<JackCapture>(
        serverName_, "brevant-in",
        [&](jack_client_t* client) {
            std::vector<JackCapture::Source> sources;
            // The size is read before the push, so two ports are numbered 1 and 2.
            for (const auto& port : jackDeviceCapturePorts(client, uid))
                sources.push_back({port, device + " " + std::to_string(sources.size() + 1)});
            return sources;
        },
        "The audio device " + device + " has no input channels.");
}

} // namespace brevant::devices
