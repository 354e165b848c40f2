#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "Platform/Media/AudioFormat.h"

namespace brevant {

// What a capture stream hands each cycle to, on its real-time thread: one plane per channel
// (a plane may be null when its port gave no buffer) and the monotonic time (CLOCK_MONOTONIC,
// seconds) at which the block's last sample was captured. Never locks, allocates or logs.
class CaptureSink {
public:
    virtual ~CaptureSink() = default;
    virtual void capture(const float* const* planes, int channelCount, int frames, double arrived) noexcept = 0;
};

// A running capture stream: a JACK client of ours listening to a device's capture ports or
// another client's output ports, or the in-process stream tests feed.
class AudioInput {
public:
    virtual ~AudioInput() = default;
    virtual AudioFormat format() const = 0;
    // One name per channel, in channel order.
    virtual std::vector<std::string> channelNames() const = 0;
    // Starts handing cycles to `sink`; the sink must outlive the stream or stop() be called
    // first. Throws MediaError with the reason.
    virtual void start(CaptureSink& sink) = 0;
    // Returns after the last capture call has finished.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

// The in-process capture stream: feed() hands the given block to the sink on the caller's
// thread, as a device's real-time thread would.
class MemoryInput final : public AudioInput {
public:
    MemoryInput(AudioFormat format, std::vector<std::string> names = {}) : format_(format), names_(std::move(names))
    {
        for (int c = static_cast<int>(names_.size()); c < format_.channelCount; ++c)
            names_.push_back("in " + std::to_string(c + 1));
    }
    AudioFormat format() const override { return format_; }
    std::vector<std::string> channelNames() const override { return names_; }
    void start(CaptureSink& sink) override { sink_.store(&sink); }
    void stop() override { sink_.store(nullptr); }
    bool isRunning() const override { return sink_.load() != nullptr; }
    // False when the stream is not running.
    bool feed(const float* const* planes, int frames, double arrived) noexcept
    {
        CaptureSink* sink = sink_.load();
        if (sink == nullptr)
            return false;
        sink->capture(planes, format_.channelCount, frames, arrived);
        return true;
    }

private:
    AudioFormat format_;
    std::vector<std::string> names_;
    std::atomic<CaptureSink*> sink_{nullptr};
};

} // namespace brevant
