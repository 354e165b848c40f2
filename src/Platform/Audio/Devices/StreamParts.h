#pragma once

// Small pieces shared by the device streams: the lock-free channel map, the hand-over of the
// render source to the real-time thread, the published render tick and the thread that turns
// signals from foreign threads into calls of our own handlers.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <semaphore.h>

#include "Platform/Audio/AudioOutput.h"

namespace brevant::devices {

// Seconds on the monotonic clock (the clock every render tick is stamped with).
double monotonicSeconds() noexcept;

// "48 kHz", "44.1 kHz": a rate as the operator reads it, with "." whatever the locale.
std::string sampleRateLabel(double rate);

// Source channel -> device channel, one atomic entry per source channel, so that the map can be
// changed from any thread while the real-time thread reads it.
class ChannelMap {
public:
    explicit ChannelMap(int sourceChannels);
    int size() const { return static_cast<int>(entries_.size()); }
    // Missing entries become -1; extra entries are ignored.
    void set(const std::vector<int>& map) noexcept;
    int at(int sourceChannel) const noexcept
    {
        return entries_[static_cast<std::size_t>(sourceChannel)].load(std::memory_order_relaxed);
    }

private:
    std::vector<std::atomic<int>> entries_;
};

// Adds each source plane into the device channel its map entry names; entries outside
// [0, deviceChannels) are skipped. The device planes must be cleared by the caller.
void routePlanes(const float* const* sources, const ChannelMap& map, int frames, float* const* device,
                 int deviceChannels) noexcept;

// Hands the render source to the real-time thread and takes it back so that close() returns
// only after the last render call has finished.
class RenderGate {
public:
    void open(RenderSource& source) noexcept;
    // Waits at most `limit` for a render call in progress; false when it did not end in time.
    bool close(std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) noexcept;
    bool isOpen() const noexcept { return source_.load() != nullptr; }

    // Real-time side: enter() returns the source (or none); every enter() is paired with leave().
    RenderSource* enter() noexcept;
    void leave() noexcept { busy_.store(false); }

private:
    std::atomic<RenderSource*> source_{nullptr};
    std::atomic<bool> busy_{false};
};

// The last render tick, written by the real-time thread, read anywhere (sequence lock).
class RenderTickCell {
public:
    void publish(std::int64_t sampleTime, double hostSeconds) noexcept;
    std::optional<RenderTick> read() const noexcept;
    void clear() noexcept;

private:
    std::atomic<std::uint32_t> sequence_{0};
    std::atomic<std::int64_t> sampleTime_{0};
    std::atomic<double> hostSeconds_{0};
    std::atomic<bool> valid_{false};
};

// Our own thread that runs `handler` after signal(), which is safe from any thread, a real-time
// or a foreign notification thread included (it only posts a semaphore). Signals that arrive
// while the handler runs cause one more run. With a period, the handler also runs when nothing
// was signalled for that long (its argument tells which).
class SignalRelay {
public:
    using Handler = std::function<void(bool signalled)>;
    explicit SignalRelay(Handler handler, std::optional<std::chrono::milliseconds> period = std::nullopt);
    ~SignalRelay();
    SignalRelay(const SignalRelay&) = delete;
    SignalRelay& operator=(const SignalRelay&) = delete;

    void signal() noexcept;

private:
    void run();

    Handler handler_;
    std::optional<std::chrono::milliseconds> period_;
    sem_t semaphore_{};
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

} // namespace brevant::devices
