#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "Platform/Audio/AudioOutput.h"

namespace brevant::test {

// Counts events raised on other threads and lets a test wait for them.
class EventCounter {
public:
    void raise()
    {
        std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    int count() const
    {
        std::lock_guard lock(mutex_);
        return count_;
    }
    // Waits until at least `count` events were raised.
    bool waitFor(int count, std::chrono::milliseconds limit = std::chrono::milliseconds(20000))
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return count_ >= count; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

// Source channel s, stream sample t: s + (t mod 4096) / 4096. Exact in float, so a receiver can
// tell the channel and check that no sample was lost or repeated.
inline float rampValue(int channel, std::int64_t sampleTime)
{
    return static_cast<float>(channel) + static_cast<float>(sampleTime % 4096) / 4096.0f;
}

class RampSource final : public RenderSource {
public:
    void render(float* const* planes, int channelCount, int frames, std::int64_t sampleTime) noexcept override
    {
        for (int c = 0; c < channelCount; ++c)
            for (int f = 0; f < frames; ++f)
                planes[c][f] = rampValue(c, sampleTime + f);
        if (sampleTime != expectedNext_.load(std::memory_order_relaxed))
            discontinuities_.fetch_add(1, std::memory_order_relaxed);
        expectedNext_.store(sampleTime + frames, std::memory_order_relaxed);
        lastChannelCount_.store(channelCount, std::memory_order_relaxed);
        calls_.fetch_add(1, std::memory_order_release);
    }
    int calls() const { return calls_.load(std::memory_order_acquire); }
    int discontinuities() const { return discontinuities_.load(); }
    int lastChannelCount() const { return lastChannelCount_.load(); }

private:
    std::atomic<int> calls_{0};
    std::atomic<int> discontinuities_{0};
    std::atomic<std::int64_t> expectedNext_{0};
    std::atomic<int> lastChannelCount_{0};
};

} // namespace brevant::test
