#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Media/AudioFormat.h"

namespace brevant {

// What a device's real-time thread calls once per cycle. Implementations never lock, allocate,
// touch files or log: they fill `channelCount` planes of `frames` samples for the cycle that
// begins at `sampleTime` (the stream's own running sample count, starting at 0).
// `channelCount` is the stream's source channel count (see AudioOutput::sourceChannelCount).
class RenderSource {
public:
    virtual ~RenderSource() = default;
    virtual void render(float* const* planes, int channelCount, int frames, std::int64_t sampleTime) noexcept = 0;
    // The same, for a device that cleared the planes before the call: false when the whole cycle
    // was silence and the planes were left as they were, which saves the device routing them.
    virtual bool renderUnlessSilent(float* const* planes, int channelCount, int frames,
                                    std::int64_t sampleTime) noexcept
    {
        render(planes, channelCount, frames, sampleTime);
        return true;
    }

    // A device with no hardware clock may stop calling while the source rests, that is while
    // every cycle it would render is silence until something wakes it.
    // The count of wake-ups its rest began with; none while its cycles must be rendered. Asked on
    // the device's thread between cycles.
    virtual std::optional<std::uint64_t> restingSince() const noexcept { return std::nullopt; }
    // Returns once there was a wake-up after `since` (at once when there was one already).
    virtual void waitForWake(std::uint64_t since) const noexcept { (void)since; }
    // Ends a rest: the cycles from now on are rendered. Any thread, never waits.
    virtual void wake() noexcept {}
    // Called by a stream on a server that counts frames for all its clients (JACK) just before a
    // render call: the server's frame count (32 bits, wrapping) at that call's first frame.
    virtual void nextRenderAtServerFrame(std::uint32_t serverFrame) noexcept { static_cast<void>(serverFrame); }
    // Called by a stream that read the monotonic clock as its cycle began, just before that
    // cycle's first render call: the reading, in seconds, for the source to stamp the render with
    // instead of reading the clock once more.
    virtual void nextRenderAtHostSeconds(double hostSeconds) noexcept { static_cast<void>(hostSeconds); }
    // True for the engine whose renders the MIDI service's cycle writers follow: a stream on such
    // a server hands each cycle it rendered for it to the server's ServerCycles, so that what they
    // write is made right after the audio of the same cycle. Asked on the device's thread.
    virtual bool leadsServerCycles() const noexcept { return false; }
};

// When a cycle was rendered: its first sample and the monotonic clock (CLOCK_MONOTONIC, seconds)
// at the moment its rendering began. Lets callers place one instant on several streams' clocks.
struct RenderTick {
    std::int64_t sampleTime = 0;
    double hostSeconds = 0;
    bool operator==(const RenderTick&) const = default;
};

// A running output stream on one device. Made by a device backend (JACK, the built-in silent
// device, the offline render driver); an audio engine renders into it.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    // Rate and channel count of the bound device.
    virtual AudioFormat format() const = 0;
    // Planes the source renders per cycle; fixed when the stream is made. Each one reaches the
    // device channel the channel map names.
    virtual int sourceChannelCount() const { return format().channelCount; }
    // Starts calling `source` on the real-time thread. The source must outlive the stream or
    // stop() must be called first. Throws MediaError with the reason when it cannot start.
    virtual void start(RenderSource& source) = 0;
    // Returns after the last render call has finished.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // Sample time of the cycle being rendered now (or the next one), for scheduling ahead.
    virtual std::int64_t currentSampleTime() const = 0;
    // The most recent cycle, none before the first one.
    virtual std::optional<RenderTick> lastRenderTick() const { return std::nullopt; }
    // Output channel map: entry i is the device channel that output channel i feeds (-1: none).
    // Entries outside the device's channels are ignored; source channels without an entry are
    // silent. Until a map is set, source channel i feeds device channel i. Sources that name
    // the same device channel are summed. Safe from any thread, takes effect at the next cycle.
    virtual void setChannelMap(const std::vector<int>& map) = 0;
    // From now on, leaves the device channels no map entry names unconnected, where the device
    // is a patchbay (a JACK client's ports); elsewhere every channel stays bound. A stream that
    // sends on one channel only shows that one connection. False when the server refused a
    // connection asked for last (the connections follow on a thread of the stream's own, so
    // a refusal is told by a later call). Not for the real-time thread.
    virtual bool connectMappedChannelsOnly() { return true; }
    // Raised (on any thread) when the bound device's format changes or the device goes away.
    // Never raised on the real-time thread.
    virtual void setConfigurationChangeHandler(std::function<void()> handler) = 0;
    // Cycles the device could not take in time (JACK xruns, late cycles of a paced device).
    virtual std::uint64_t xrunCount() const { return 0; }
    // Cycles the audio server has run the stream so far, counted as each begins, whether or not a
    // source renders: a count that stands still tells a server that has stopped running them.
    // None on a device that keeps its own time.
    virtual std::optional<std::uint64_t> serverCycleCount() const { return std::nullopt; }
    // False on the built-in silent device, which keeps time but that no one hears.
    virtual bool isAudible() const { return true; }
    // The device of the system's list the stream is bound to (as the device list names it),
    // where the output is one that picks among them; none elsewhere.
    virtual std::optional<std::uint32_t> boundDeviceID() const { return std::nullopt; }
    // True once the stream can never run again (its server has gone): its device is opened anew.
    virtual bool hasEnded() const { return false; }
    // Raised (on any thread, never the real-time one) after isAudible() may have changed without
    // a call of the owner's: an output whose stream opens, fails or is replaced in the background
    // tells so once it has. Streams whose answer never changes raise nothing.
    virtual void setAudibleChangeHandler(std::function<void()> handler) { static_cast<void>(handler); }
};

} // namespace brevant
