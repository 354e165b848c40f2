#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Audio/AudioInput.h"
#include "Platform/Audio/AudioOutput.h"

namespace brevant::devices {

// One device as a backend sees it, before the catalogue gives it an id.
struct BackendDevice {
    std::string uid;
    std::string name;
    int outputChannels = 0;
    int inputChannels = 0;
    double nominalSampleRate = 0;
    // Every rate the device can be set to (the catalogue narrows them to the standard rates).
    std::vector<double> offeredSampleRates;
};

// A source of devices for the catalogue. Calls come from any thread except a real-time one.
class DeviceBackend {
public:
    virtual ~DeviceBackend() = default;
    // Present devices, in the backend's own order; empty when the backend is unavailable.
    virtual std::vector<BackendDevice> list() = 0;
    // The device the backend would play on by default, none when it has no output device.
    virtual std::optional<std::string> defaultOutputUID() = 0;
    // Asks the device to run at `rate` and returns at once: none when the request went out,
    // else the reason it cannot be honoured.
    virtual std::optional<std::string> requestSampleRate(const std::string& uid, double rate) = 0;
    // The same, returning once the request has reached the device (a moment; never on the main
    // thread), so that a wait for the device to switch measures the switch alone.
    virtual std::optional<std::string> setSampleRate(const std::string& uid, double rate)
    {
        return requestSampleRate(uid, rate);
    }
    // Gives up a rate that was asked for and never took, so that the device stays as it runs.
    virtual void withdrawSampleRate(const std::string& /*uid*/) {}
    // While the result lives, a rate forced on the backend's devices for our streams stays
    // forced (see PipeWireClock); none when the backend forces nothing.
    virtual std::shared_ptr<void> holdSampleRate() { return nullptr; }
    // Why the device cannot run at `rate`, for the operator.
    virtual std::string rateRefusal(const BackendDevice& device, double rate) const;
    // A stream on the device. Throws MediaError with the reason.
    virtual std::unique_ptr<AudioOutput> openOutput(const std::string& uid, int sourceChannels) = 0;
    // A capture stream on the device's input channels. Throws MediaError with the reason.
    virtual std::unique_ptr<AudioInput> openInput(const std::string& uid);
    // Work that must not run on a foreign notification thread (reconnecting to a server, closing
    // a dead connection). Runs on devices::serverCalls()' thread; true when the device set changed.
    virtual bool maintain() { return false; }
    // When the catalogue goes: puts back what was forced on the system for our streams (a rate),
    // bounded in time, without a call to an audio server.
    virtual void putBack() {}
    // Then, on the server's thread: lets go of the backend's own connection to its server; the
    // backend lists nothing afterwards.
    virtual void close() {}
};

} // namespace brevant::devices
