#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "Platform/Audio/MeterTap.h"

namespace brevant {
namespace {

// Waits for the delivery thread to go to sleep (a fail-safe, not a margin).
bool waitAsleep(const MeterTap& tap)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!tap.asleep()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The delivery thread sleeps while the bus is quiet or has brought less than a buffer, however
// many cycles pass, and is woken by the cycle that completes one, which it then hands over whole.
TEST(MeterTap, DeliveryThreadSleepsUntilAWholeBufferHasCome)
{
    constexpr int kBuffer = 1024;
    constexpr int kCycle = 256;
    std::promise<std::vector<float>> first;
    std::atomic<int> delivered{0};
    MeterTap tap(AudioFormat{48000, 2}, kBuffer, [&](const PcmBuffer& buffer) {
        if (delivered.fetch_add(1) == 0)
            first.set_value(std::vector<float>(buffer.channel(1), buffer.channel(1) + buffer.frameLength()));
    });
    ASSERT_TRUE(waitAsleep(tap));
    const std::uint64_t woke = tap.wakeups();

    std::vector<float> left(kCycle), right(kCycle);
    const float* planes[] = {left.data(), right.data()};
    for (int c = 0; c < kBuffer / kCycle - 1; ++c) {
        for (int i = 0; i < kCycle; ++i)
            right[static_cast<std::size_t>(i)] = static_cast<float>(c * kCycle + i) / kBuffer;
        tap.ingest(planes, 2, kCycle);
        EXPECT_TRUE(tap.asleep()) << "cycle " << c;
    }
    EXPECT_EQ(tap.wakeups(), woke);
    EXPECT_EQ(delivered.load(), 0);

    for (int i = 0; i < kCycle; ++i)
        right[static_cast<std::size_t>(i)] = static_cast<float>(kBuffer - kCycle + i) / kBuffer;
    tap.ingest(planes, 2, kCycle);
    auto arrived = first.get_future();
    ASSERT_EQ(arrived.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto buffer = arrived.get();
    ASSERT_EQ(buffer.size(), static_cast<std::size_t>(kBuffer));
    for (std::size_t i = 0; i < buffer.size(); ++i)
        ASSERT_FLOAT_EQ(buffer[i], static_cast<float>(i) / kBuffer) << "frame " << i;
    EXPECT_EQ(tap.wakeups(), woke + 1) << "one wake-up for one buffer";
    EXPECT_EQ(tap.droppedFrames(), 0u);
}

// Rests between sounds reach the listener as silence, however sound and rest alternate: a rest
// zeroes what it hands on once, and a sound after it leaves nothing of itself in the next rest.
TEST(MeterTap, RestsBetweenSoundsReachTheListenerAsSilence)
{
    constexpr int kBuffer = 512;
    constexpr int kCycle = 256;
    // A level per cycle; 0 is a rest.
    const std::vector<float> cycles{0.5f, 0.0f, 0.25f, 0.0f, 0.0f, 0.75f, 0.0f, 1.0f};
    std::promise<std::vector<float>> all;
    std::vector<float> heard;
    MeterTap tap(AudioFormat{48000, 2}, kBuffer, [&](const PcmBuffer& buffer) {
        heard.insert(heard.end(), buffer.channel(0), buffer.channel(0) + buffer.frameLength());
        if (heard.size() == cycles.size() * kCycle)
            all.set_value(heard);
    });
    std::vector<float> left(kCycle), right(kCycle);
    const float* planes[] = {left.data(), right.data()};
    for (const float level : cycles) {
        if (level == 0.0f) {
            tap.ingestSilence(kCycle);
            continue;
        }
        std::fill(left.begin(), left.end(), level);
        std::fill(right.begin(), right.end(), level);
        tap.ingest(planes, 2, kCycle);
    }
    auto arrived = all.get_future();
    ASSERT_EQ(arrived.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto frames = arrived.get();
    for (std::size_t i = 0; i < frames.size(); ++i)
        ASSERT_FLOAT_EQ(frames[i], cycles[i / kCycle]) << "frame " << i;
    EXPECT_EQ(tap.droppedFrames(), 0u);
}

} // namespace
} // namespace brevant
