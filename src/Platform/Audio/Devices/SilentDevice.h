#pragma once

#include <atomic>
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

// A stream on the silent device: a thread renders cycles paced by the monotonic clock (absolute
// sleeps, so the pace never drifts) and discards them. A cycle that starts more than one cycle
// late counts as an xrun and the pace restarts from now.
class SilentOutput final : public AudioOutput {
public:
    static constexpr int cycleFrames = 256;

    SilentOutput(std::shared_ptr<SilentDevice::State> device, int deviceChannels, int sourceChannels);
    ~SilentOutput() override;

    AudioFormat format() const override { return {sampleRate_, deviceChannels_}; }
    int sourceChannelCount() const override { return sourceChannels_; }
    void start(RenderSource& source) override;
    void stop() override;
    bool isRunning() const override { return running_.load(); }
    std::int64_t currentSampleTime() const override { return sampleTime_.load(std::memory_order_acquire); }
    std::optional<RenderTick> lastRenderTick() const override { return tick_.read(); }
    void setChannelMap(const std::vector<int>& map) override { map_.set(map); }
    void setConfigurationChangeHandler(std::function<void()> handler) override;
    std::uint64_t xrunCount() const override { return xruns_.load(std::memory_order_relaxed); }

private:
    void run(RenderSource& source) noexcept;
    void relayed();

    std::shared_ptr<SilentDevice::State> device_;
    int deviceChannels_;
    int sourceChannels_;
    double sampleRate_;
    std::vector<float> planeStorage_;
    std::vector<float*> planes_;
    ChannelMap map_;
    RenderTickCell tick_;
    std::atomic<std::int64_t> sampleTime_{0};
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
