#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "Platform/Audio/ChannelFold.h"
#include "Platform/Audio/WakeSignal.h"
#include "Platform/Media/AudioFormat.h"

namespace brevant {

// Listens to one output bus of a node. On the real-time thread it only keeps per-channel peaks
// in atomics and copies the audio into a lock-free ring; a thread of its own, asleep until a whole
// buffer has come, hands the audio to the callback in buffers of the requested frame count. Made
// by AudioEngine::installTap.
class MeterTap {
public:
    using Callback = std::function<void(const PcmBuffer&)>;

    // `format` is the width and rate of the audio handed over; with a callback a delivery thread
    // runs until the tap is destroyed.
    MeterTap(AudioFormat format, int bufferFrames, Callback callback);
    ~MeterTap();
    MeterTap(const MeterTap&) = delete;
    MeterTap& operator=(const MeterTap&) = delete;

    const AudioFormat& format() const { return format_; }
    int bufferFrames() const { return bufferFrames_; }

    // The largest magnitude per channel since the last call; resets them to 0.
    std::array<float, kMaxGraphChannels> takePeaks() noexcept;
    // Frames the delivery thread could not take in time (dropped, never waited for).
    std::uint64_t droppedFrames() const noexcept { return dropped_.load(std::memory_order_relaxed); }

    // Times the delivery thread woke from waiting for audio, and whether it waits now.
    std::uint64_t wakeups() const noexcept { return wakeups_.load(std::memory_order_relaxed); }
    bool asleep() const noexcept { return ready_.asleep(); }

    // Real-time: the bus's audio for one chunk.
    void ingest(const float* const* planes, int channels, int frames) noexcept;
    // Real-time: `frames` of silence on the bus (the peaks stay as they are).
    void ingestSilence(int frames) noexcept;

private:
    void deliver();
    // Real-time: copies `n` frames of `width` planes into the ring, or counts them dropped.
    void store(const float* const* planes, int n) noexcept;
    std::int64_t available() const noexcept;

    const AudioFormat format_;
    const int bufferFrames_;
    const Callback callback_;
    std::array<std::atomic<float>, kMaxGraphChannels> peaks_{};
    std::atomic<std::uint64_t> dropped_{0};

    // Ring of planar frames: the real-time thread writes at `written_`, the delivery thread
    // reads at `read_`; both only grow.
    const std::int64_t ringFrames_;
    std::vector<float> ring_;
    std::atomic<std::int64_t> written_{0};
    std::atomic<std::int64_t> read_{0};
    std::array<float*, kMaxGraphChannels> folded_{};
    std::vector<float> foldScratch_;
    int foldedSilent_ = 0; // frames of `folded_` known to be zero (real-time thread only)

    // Posted by the real-time thread once a whole buffer waits: the delivery thread sleeps until then.
    WakeSignal ready_;
    std::atomic<std::uint64_t> wakeups_{0};
    std::atomic<bool> running_{true};
    std::thread thread_;
};

} // namespace brevant
