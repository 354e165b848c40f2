/*
 * Moves audio from the capture thread to timecode readings on the main thread: capture() fills a
 * ring per decoded channel, drain() decodes the rings and asks the lock which readings may pass,
 * and a posted task delivers those. After construction the lock object is touched only by the
 * drain pass; other threads read its choice from an atomic copy. Channels and sinks are fixed at
 * construction, so the capture side can index them without a lock.
 */
#include "Audio/Timecode/Ltc/LtcChannelBank.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Audio/Scheduler/SerialQueue.h"

namespace brevant {

LtcChannelLock::LtcChannelLock(std::optional<int> fixedChannel)
    : locked_(fixedChannel), fixed_(fixedChannel.has_value())
{}

// Counts steps, not readings: a channel's first reading leaves the streak at 0, so the fourth of
// an unbroken run is the first that counts as steady.
bool LtcChannelLock::steady(int channel) const
{
    const auto it = streak_.find(channel);
    return it != streak_.end() && it->second > 2;
}

std::vector<LtcChannelLock::Timed> LtcChannelLock::feed(int channel, const std::vector<Timed>& readings, double now)
{
    if (fixed_)
        return channel == locked_ ? readings : std::vector<Timed>{};
    for (const auto& timed : readings) {
        const auto last = last_.find(channel);
        bool step = false;
        if (last != last_.end() && last->second.rate == timed.reading.rate) {
            const double fps = timed.reading.rate.framesPerSecond();
            // Time must advance by between half a frame and one and a half, at 25 fps between 0.02
            // s and 0.06 s. A repeated frame, a jump or the wrap at midnight restarts the streak.
            step = std::abs(timed.reading.seconds - last->second.seconds - 1.0 / fps) < 1.0 / (2.0 * fps);
        }
        if (step) {
            ++streak_[channel];
            lastSteady_[channel] = now;
        } else {
            streak_[channel] = 0;
        }
        last_[channel] = timed.reading;
    }
    // The locked channel passes whether steady or not, so a jump in its timecode still comes
    // through.
    if (locked_ == channel)
        return readings;
    if (!steady(channel))
        return {};
    if (locked_) {
        // With the locked channel's last step at 10.0 s, a steady rival is refused at 11.0 s and
        // accepted at 11.005 s.
        const auto other = lastSteady_.find(*locked_);
        if (other != lastSteady_.end() && now - other->second <= takeOverAfter)
            return {};
    }
    locked_ = channel;
    return readings;
}

LtcChannelBank::LtcChannelBank(Options options, Post postToMain, Deliver deliver, Clock clock)
    : post_(std::move(postToMain)), deliver_(std::move(deliver)), clock_(std::move(clock))
{
    if (options.channel < 0) {
        for (int c = 0; c < std::min(options.maxAutoChannels, options.channels); ++c)
            channels_.push_back(c);
    } else {
        // An index past the end falls back to the last channel: 7 in a source of four becomes 3.
        channels_.push_back(options.channels < 1 ? 0 : std::min(options.channel, options.channels - 1));
    }
    const int highest = channels_.empty() ? -1 : *std::max_element(channels_.begin(), channels_.end());
    // Slots follow the source's numbering: channel 5 alone makes six slots, five of them null.
    sinks_.resize(static_cast<std::size_t>(highest + 1));
    for (int c : channels_)
        sinks_[static_cast<std::size_t>(c)] = std::make_unique<LtcSampleSink>(options.sampleRate, options.forcedRate);
    // An automatic choice with one channel to choose from is fixed as well, so its first reading
    // passes without a streak.
    if (channels_.size() == 1) {
        lock_ = LtcChannelLock(channels_.front());
        locked_.store(channels_.front());
    }
}

void LtcChannelBank::drainOn(SerialQueue& queue, const std::shared_ptr<LtcChannelBank>& bank)
{
    // Held weakly, so that the timer does not keep a dropped bank alive; its later ticks do
    // nothing.
    std::weak_ptr<LtcChannelBank> weak = bank;
    queue.post([weak] {
        if (auto b = weak.lock())
            b->drain();
    });
    queue.startTimer(std::chrono::milliseconds(5), [weak] {
        if (auto b = weak.lock())
            b->drain();
    });
}

bool LtcChannelBank::write(int channel, const float* samples, std::size_t frames, std::size_t stride,
                           double arrived) noexcept
{
    if (channel < 0 || static_cast<std::size_t>(channel) >= sinks_.size() || frames == 0 || samples == nullptr)
        return false;
    LtcSampleSink* sink = sinks_[static_cast<std::size_t>(channel)].get();
    return sink != nullptr && sink->ring().write(samples, frames, stride, arrived);
}

void LtcChannelBank::capture(const float* const* planes, int channelCount, int frames, double arrived) noexcept
{
    if (planes == nullptr || frames <= 0)
        return;
    for (int c : channels_)
        if (c < channelCount)
            write(c, planes[c], static_cast<std::size_t>(frames), 1, arrived);
}

void LtcChannelBank::drain()
{
    const double now = clock_();
    std::vector<LtcSampleSink::Timed> passed;
    for (int c : channels_) {
        auto& sink = sinks_[static_cast<std::size_t>(c)];
        const auto readings = sink->drain();
        if (readings.empty())
            continue;
        const auto through = lock_.feed(c, readings, now);
        passed.insert(passed.end(), through.begin(), through.end());
    }
    const int chosen = lock_.locked().value_or(-1);
    if (locked_.load(std::memory_order_relaxed) != chosen)
        locked_.store(chosen, std::memory_order_release);
    if (passed.empty() || !deliver_ || !post_)
        return;
    // The task owns copies of the callback and the readings, so it can run after the bank is gone.
    post_([deliver = deliver_, passed = std::move(passed)] {
        for (const auto& timed : passed)
            deliver(timed.reading, timed.arrived);
    });
}

std::optional<int> LtcChannelBank::locked() const
{
    const int c = locked_.load(std::memory_order_acquire);
    return c < 0 ? std::nullopt : std::optional<int>(c);
}

float LtcChannelBank::peak() const
{
    const auto chosen = locked();
    if (chosen && static_cast<std::size_t>(*chosen) < sinks_.size() && sinks_[static_cast<std::size_t>(*chosen)])
        return sinks_[static_cast<std::size_t>(*chosen)]->ring().peak();
    float largest = 0;
    for (const auto& sink : sinks_)
        if (sink)
            largest = std::max(largest, sink->ring().peak());
    return largest;
}

std::string LtcChannelBank::description() const
{
    if (channels_.size() == 1)
        return "channel " + std::to_string(channels_.front() + 1);
    return "every channel";
}

std::uint64_t LtcChannelBank::dropped() const
{
    std::uint64_t total = 0;
    for (const auto& sink : sinks_)
        if (sink)
            total += sink->ring().dropped();
    return total;
}

} // namespace brevant
