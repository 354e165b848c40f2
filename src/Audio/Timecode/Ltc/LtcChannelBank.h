#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Audio/Timecode/Ltc/LtcSampleRing.h"
#include "Platform/Audio/AudioInput.h"

namespace brevant {

class SerialQueue;

// Passes the readings of one fixed channel, or finds the channel that carries steady timecode
// (three one-frame steps in a row) and locks onto it; another steady channel takes over only
// when the locked one has made no one-frame step for more than a second. Times are seconds on
// the monotonic clock.
class LtcChannelLock {
public:
    using Timed = LtcSampleSink::Timed;

    // `fixedChannel`: the one channel of a bank that decodes only that channel.
    explicit LtcChannelLock(std::optional<int> fixedChannel = std::nullopt);

    std::vector<Timed> feed(int channel, const std::vector<Timed>& readings, double now);
    std::optional<int> locked() const { return locked_; }

    static constexpr double takeOverAfter = 1.0;

private:
    bool steady(int channel) const;

    std::optional<int> locked_;
    bool fixed_ = false;
    std::map<int, TimecodeReading> last_;
    std::map<int, int> streak_;
    std::map<int, double> lastSteady_;
};

// The LTC pipeline of one source: a ring and decoder per decoded channel, written by the
// capture thread without locks or allocation, drained every 5 ms on a serial queue, passed
// through the channel lock, and delivered to the main thread in one unit per drain pass.
class LtcChannelBank final : public CaptureSink {
public:
    using Deliver = std::function<void(const TimecodeReading&, double arrival)>;
    using Post = std::function<void(std::function<void()>)>;
    using Clock = std::function<double()>;

    struct Options {
        int channels = 0; // the source's channel count
        int channel = -1; // counted from 0; negative: automatic choice
        double sampleRate = 48000;
        std::optional<TimecodeRate> forcedRate;
        int maxAutoChannels = 16; // 16 for an input device, 32 for another application's audio
    };

    static constexpr double drainInterval = 0.005;

    // `postToMain` runs a task on the main thread; `clock` is the monotonic clock.
    LtcChannelBank(Options options, Post postToMain, Deliver deliver, Clock clock);

    // Drains `bank` every 5 ms on `queue` for as long as the bank lives. The queue's timer is
    // the bank's: its owner cancels it before handing the queue to another bank.
    static void drainOn(SerialQueue& queue, const std::shared_ptr<LtcChannelBank>& bank);

    // Capture thread: writes each decoded channel's block into its ring.
    void capture(const float* const* planes, int channelCount, int frames, double arrived) noexcept override;
    // Writes one channel's block (strided samples) into its ring; false when dropped or absent.
    bool write(int channel, const float* samples, std::size_t frames, std::size_t stride, double arrived) noexcept;

    // One drain pass (the queue's timer calls it).
    void drain();

    const std::vector<int>& channels() const { return channels_; }
    // The channel lock's choice, for any thread.
    std::optional<int> locked() const;
    // The last block's peak of the locked channel, else the largest of all channels.
    float peak() const;
    // "every channel" or "channel N" (counted from 1).
    std::string description() const;
    // Blocks dropped on every channel, for diagnostics.
    std::uint64_t dropped() const;

private:
    std::vector<int> channels_;
    std::vector<std::unique_ptr<LtcSampleSink>> sinks_; // indexed by channel; null when not decoded
    Post post_;
    Deliver deliver_;
    Clock clock_;
    LtcChannelLock lock_;
    std::atomic<int> locked_{-1};
};

} // namespace brevant
