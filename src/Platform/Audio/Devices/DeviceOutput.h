#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Audio/AudioOutput.h"
#include "Platform/Audio/Devices/AudioDevices.h"

namespace brevant {

// An output with a current device, the way an output unit has one: binding another device
// replaces the stream underneath and keeps the channel map, the configuration-change handler
// and, when it was running, the source, whose sample time carries on across the change.
// Made on the catalogue's default output device. Not for the real-time thread.
//
// A stream on an audio server is opened (and an old one closed) on devices::serverCalls(), so
// that a server that does not answer holds up no caller: until the stream is open the output is
// pending. It then renders nothing, reports the device's listed format and holds its sample
// time; a source started meanwhile starts with the stream. The silent device needs no server
// and is bound at once.
class DeviceOutput final : public AudioOutput {
public:
    // A server that has not opened a pending stream after this long is reported as not answering.
    static constexpr std::chrono::seconds unansweredAfter{2};

    // Throws MediaError when not even the silent device can be opened.
    DeviceOutput(AudioDevices& devices, int sourceChannels);
    // Stops rendering at once; the streams close on the server's thread.
    ~DeviceOutput() override;

    // Binds the output device `id` and returns at once. Throws MediaError with the reason and
    // keeps the current binding when it is not a connected output device. A stream that cannot be
    // opened puts the previous binding back (the silent device when there was none, or when its
    // device has left the list), tells why in failure() and raises the configuration-change
    // handler.
    void setCurrentDevice(AudioDeviceID id);
    // The device asked for last, while it is pending too.
    AudioDeviceID currentDevice() const;
    // False when the device now runs at another rate than the stream was opened at, or than it
    // had when a pending stream was asked for (its rate was switched): binding it again then
    // opens a stream at the new rate.
    bool matchesDeviceRate() const;
    // True while the device asked for has no open stream yet.
    bool isPending() const;
    // Why the last binding failed, or that the server has not answered a pending one for
    // `unansweredAfter`; none otherwise.
    std::optional<std::string> failure() const;

    AudioFormat format() const override;
    int sourceChannelCount() const override { return sourceChannels_; }
    void start(RenderSource& source) override;
    void stop() override;
    bool isRunning() const override;
    std::int64_t currentSampleTime() const override;
    std::optional<RenderTick> lastRenderTick() const override;
    void setChannelMap(const std::vector<int>& map) override;
    void setConfigurationChangeHandler(std::function<void()> handler) override;
    std::uint64_t xrunCount() const override;
    std::optional<std::uint64_t> serverCycleCount() const override;
    bool isAudible() const override;
    std::optional<AudioDeviceID> boundDeviceID() const override { return currentDevice(); }
    // The stream underneath has ended: binding the same device again opens a new one.
    bool hasEnded() const override;
    // Raised whenever the stream underneath changes: bound, opened late, failed and put back.
    void setAudibleChangeHandler(std::function<void()> handler) override;

private:
    // What the server's thread works on: it stays until the last stream it let go of is closed.
    class Binding;

    int sourceChannels_;
    std::shared_ptr<Binding> binding_;
};

} // namespace brevant
