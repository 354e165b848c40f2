#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "Platform/Audio/Devices/DeviceBackend.h"
#include "Platform/Audio/Devices/StreamParts.h"

namespace brevant::devices {

// The built-in device that is always there: it plays nothing but keeps real time, so the
// application runs (and its clock advances) with no audio server. It runs at any standard rate.
class SilentDevice final : public DeviceBackend {
public:
    struct State {
        std::atomic<double> sampleRate{48000.0};
    };

    SilentDevice(std::string uid, std::string name, int channels, std::function<void()> changed);

    std::vector<BackendDevice> list() override;
    std::optional<std::string> defaultOutputUID() override { return uid_; }
    std::optional<std::string> requestSampleRate(const std::string& uid, double rate) override;
    std::unique_ptr<AudioOutput> openOutput(const std::string& uid, int sourceChannels) override;

private:
    std::string uid_;
    std::string name_;
    int channels_;
    std::function<void()> changed_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The pace of a device with no hardware clock: cycle k falls due k cycles after the pace began,
// in monotonic nanoseconds. A wake-up that finds several cycles due owes them all, so the sample
// time keeps up with the clock; one more than `maxLag` behind starts the pace again from then.
struct SilentPace {
    double sampleRate = 48000;
    int cycleFrames = 256;
    std::int64_t maxLag = 1'000'000'000;
    std::int64_t start = 0;
    std::int64_t cycles = 0;

    // When cycle `k` falls due.
    std::int64_t dueAt(std::int64_t k) const noexcept;
    // When the next cycle to render falls due.
    std::int64_t due() const noexcept { return dueAt(cycles); }
    // Cycles due by `now` and not yet rendered.
    std::int64_t owed(std::int64_t now) const noexcept;
    // Starts the pace again at `now` when the next cycle is more than `maxLag` late; true then.
    bool resyncIfLost(std::int64_t now) noexcept;
};

// The time a silent stream keeps: monotonic nanoseconds and a wait until a time on that clock.
struct SilentClock {
    std::function<std::int64_t()> now;
    std::function<void(std::int64_t)> waitUntil;
    static SilentClock monotonic();
};

// A stream on the silent device: a thread renders cycles paced by the clock and discards them.
// Cycles a late wake-up finds due are rendered at once; a pace lost for more than a second starts
// again from now and counts as an xrun. While the source rests (see RenderSource::restingSince)
// the thread sleeps until the source is woken: the cycles that fell due meanwhile count as
// played silence, so the sample time goes on with the clock, and the one due last is rendered at
// once. A rate change of the device is noticed at the next cycle rendered.
class SilentOutput final : public AudioOutput {
public:
    static constexpr int cycleFrames = 256;

    SilentOutput(std::shared_ptr<SilentDevice::State> device, int deviceChannels, int sourceChannels,
                 SilentClock clock = SilentClock::monotonic());
    ~SilentOutput() override;

    AudioFormat format() const override { return {sampleRate_, deviceChannels_}; }
    int sourceChannelCount() const override { return sourceChannels_; }
    void start(RenderSource& source) override;
    void stop() override;
    bool isRunning() const override { return running_.load(); }
    std::int64_t currentSampleTime() const override;
    std::optional<RenderTick> lastRenderTick() const override { return tick_.read(); }
    void setChannelMap(const std::vector<int>& map) override { map_.set(map); }
    void setConfigurationChangeHandler(std::function<void()> handler) override;
    std::uint64_t xrunCount() const override { return xruns_.load(std::memory_order_relaxed); }
    bool isAudible() const override { return false; }

private:
    void run(RenderSource& source) noexcept;
    std::int64_t rest(RenderSource& source, std::uint64_t since, SilentPace& pace, std::int64_t sampleTime) noexcept;
    void relayed();

    std::shared_ptr<SilentDevice::State> device_;
    SilentClock clock_;
    int deviceChannels_;
    int sourceChannels_;
    double sampleRate_;
    std::vector<float> planeStorage_;
    std::vector<float*> planes_;
    ChannelMap map_;
    RenderTickCell tick_;
    std::atomic<std::int64_t> sampleTime_{0};
    // Where a rest began, for the sample time meanwhile (sequence lock: odd while written).
    std::atomic<bool> resting_{false};
    std::atomic<std::uint32_t> restSequence_{0};
    std::atomic<std::int64_t> restPaceStart_{0};
    std::atomic<std::int64_t> restCycles_{0};
    std::atomic<std::int64_t> restSampleTime_{0};
    std::atomic<RenderSource*> source_{nullptr};
    std::atomic<std::uint64_t> xruns_{0};
    std::atomic<bool> running_{false};
    std::atomic<bool> quit_{false};
    std::atomic<bool> rateChangeSignalled_{false};
    std::mutex handlerMutex_;
    std::function<void()> handler_;
    std::unique_ptr<SignalRelay> relay_;
    std::thread thread_;
};

} // namespace brevant::devices
