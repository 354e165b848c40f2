#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Platform/Audio/AudioOutput.h"
#include "Platform/Audio/Devices/StreamParts.h"

namespace brevant {

// An output whose cycles are pulled by the caller, on the caller's thread, deterministically: a
// test renders a number of cycles or frames and compares what reached each device channel
// (after the channel map) with what it expects.
class OfflineOutput final : public AudioOutput {
public:
    // `device`: the rate and channel count it pretends to be; cycles of `cycleFrames` frames.
    // Throws MediaError for an invalid format, channel count or cycle size.
    OfflineOutput(AudioFormat device, int sourceChannels, int cycleFrames = 256);

    AudioFormat format() const override { return device_; }
    int sourceChannelCount() const override { return sourceChannels_; }
    void start(RenderSource& source) override;
    void stop() override { source_ = nullptr; }
    bool isRunning() const override { return source_ != nullptr; }
    std::int64_t currentSampleTime() const override { return sampleTime_; }
    std::optional<RenderTick> lastRenderTick() const override { return lastTick_; }
    void setChannelMap(const std::vector<int>& map) override { map_.set(map); }
    void setConfigurationChangeHandler(std::function<void()> handler) override { handler_ = std::move(handler); }

    int cycleFrames() const { return cycleFrames_; }
    // Renders whole cycles; nothing while stopped. Returns the frames rendered.
    std::int64_t renderCycles(std::int64_t cycles);
    // Renders this many frames in cycles (the last one shorter when needed).
    std::int64_t renderFrames(std::int64_t frames);

    // What reached each device channel since the start or the last clearCaptured().
    const std::vector<float>& captured(int deviceChannel) const;
    std::int64_t capturedFrames() const;
    void clearCaptured();

    // As if the device's format had changed: calls the configuration-change handler.
    void raiseConfigurationChange();

private:
    AudioFormat device_;
    int sourceChannels_;
    int cycleFrames_;
    devices::ChannelMap map_;
    std::vector<float> planeStorage_;
    std::vector<float*> planes_;
    std::vector<std::vector<float>> captured_;
    std::vector<float*> capturePointers_;
    RenderSource* source_ = nullptr;
    std::int64_t sampleTime_ = 0;
    std::optional<RenderTick> lastTick_;
    std::function<void()> handler_;
};

} // namespace brevant
