#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "Platform/Audio/AudioOutput.h"
#include "Platform/Audio/Devices/AudioDevices.h"

namespace brevant {

// An output with a current device, the way an output unit has one: binding another device
// replaces the stream underneath and keeps the channel map, the configuration-change handler
// and, when it was running, the source (the new stream's sample time starts again at 0).
// Made on the catalogue's default output device. Not for the real-time thread.
class DeviceOutput final : public AudioOutput {
public:
    // Throws MediaError when not even the silent device can be opened.
    DeviceOutput(AudioDevices& devices, int sourceChannels);
    ~DeviceOutput() override;

    // Binds the output device `id`; throws MediaError with the reason and keeps the current
    // binding when it is not a connected output device or cannot be opened.
    void setCurrentDevice(AudioDeviceID id);
    AudioDeviceID currentDevice() const;
    // False when the device now runs at another rate than the stream was opened at (its rate was
    // switched): binding it again then opens a stream at the new rate.
    bool matchesDeviceRate() const;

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
    bool isAudible() const override;

private:
    void raise();

    AudioDevices& devices_;
    int sourceChannels_;
    mutable std::mutex mutex_;
    std::unique_ptr<AudioOutput> stream_;
    AudioDeviceID device_ = 0;
    RenderSource* source_ = nullptr;
    std::optional<std::vector<int>> map_;
    std::mutex handlerMutex_;
    std::function<void()> handler_;
};

} // namespace brevant
