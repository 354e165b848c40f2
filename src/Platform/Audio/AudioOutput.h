#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Media/AudioFormat.h"

namespace brevant {

// What a device's real-time thread calls once per cycle. Implementations never lock, allocate,
// touch files or log: they fill `channelCount` planes of `frames` samples for the cycle that
// begins at `sampleTime` (the stream's own running sample count, starting at 0).
class RenderSource {
public:
    virtual ~RenderSource() = default;
    virtual void render(float* const* planes, int channelCount, int frames, std::int64_t sampleTime) noexcept = 0;
};

// A running output stream on one device. Made by a device backend (JACK, the built-in silent
// device, the offline render driver); an audio engine renders into it.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    // Rate and channel count of the bound device.
    virtual AudioFormat format() const = 0;
    // Starts calling `source` on the real-time thread. The source must outlive the stream or
    // stop() must be called first. Throws MediaError with the reason when it cannot start.
    virtual void start(RenderSource& source) = 0;
    // Returns after the last render call has finished.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // Sample time of the cycle being rendered now (or the next one), for scheduling ahead.
    virtual std::int64_t currentSampleTime() const = 0;
    // Output channel map: entry i is the device channel that output channel i feeds (-1: none).
    // Entries outside the device's channels are ignored.
    virtual void setChannelMap(const std::vector<int>& map) = 0;
    // Raised (on any thread) when the bound device's format changes or the device goes away.
    virtual void setConfigurationChangeHandler(std::function<void()> handler) = 0;
};

} // namespace brevant
