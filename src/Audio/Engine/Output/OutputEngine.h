#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Audio/Engine/Output/OutputDevices.h"
#include "Models/Show/Routing.h"
#include "Platform/Audio/AudioEngine.h"
#include "Platform/Audio/GainNode.h"
#include "Platform/Audio/LimiterNode.h"
#include "Platform/Audio/MeterTap.h"
#include "Platform/Audio/MixerNode.h"
#include "Platform/Audio/PlayerNode.h"

namespace brevant {

// One output bus: an audio engine of its own on one device and one channel placement.
// Lane players feed its source mixer; then a +15 dB gain stage (player gains arrive divided by
// the highest cue level), the peak limiter, the engine's main mixer (where the meters listen), a
// fold mixer that sets the width for the placement, and the device channels a channel map picks.
// Main thread only, except what the meter tap does on the audio side.
class OutputEngine {
public:
    static constexpr float gainStageDb = 15.0f;
    static constexpr int meterBufferFrames = 1024;
    static constexpr float monoFoldVolume = 0.70710677f;

    OutputEngine(RowRoute route, std::optional<std::string> deviceUID, OutputDevices& devices);
    ~OutputEngine();
    OutputEngine(const OutputEngine&) = delete;
    OutputEngine& operator=(const OutputEngine&) = delete;

    // Take effect at the next applyDevice().
    RowRoute route;
    std::optional<std::string> deviceUID;

    std::function<void()> onConfigurationChange;
    // On the main thread, after the stream underneath opened, failed or was replaced by itself.
    std::function<void()> onAudibleChange;
    std::function<void(const std::string&)> onNotice;

    AudioEngine& engine() { return *engine_; }
    const std::shared_ptr<AudioOutput>& output() const { return output_; }

    bool applyDevice();
    void start();
    void attach(const std::shared_ptr<PlayerNode>& node);
    void detach(const std::shared_ptr<PlayerNode>& node);
    void connectSource(PlayerNode& node, std::optional<AudioFormat> format, int toBus);
    void updateMeters();

    bool limiterEnabled() const { return limiterEnabled_; }
    void setLimiterEnabled(bool enabled);

    float meterLevelL = 0;
    float meterLevelR = 0;
    float limiterReductionDb = 0;

    bool graphWired() const { return graphWired_; }
    std::optional<AudioDeviceID> appliedDeviceID() const { return appliedDeviceID_; }
    const std::vector<std::shared_ptr<PlayerNode>>& attachedNodes() const { return attachedNodes_; }
    const LimiterNode& limiter() const { return *limiterNode_; }
    const MixerNode& foldMixer() const { return *foldMixer_; }

private:
    bool wireGraph(double rate);
    void installMeterTap();
    void applyChainFormat();
    void applyMixerOutputFormat();
    void applyChannelMap(AudioDeviceID deviceID);
    void warnAboutChannelFallback(const std::string& notice, AudioDeviceID device, std::int64_t requested);
    bool safeConnect(AudioNode& from, AudioNode& to, int toBus, AudioFormat format);
    void notify(const std::string& text) const;

    OutputDevices& devices_;
    std::unique_ptr<AudioEngine> engine_;
    std::shared_ptr<AudioOutput> output_;
    std::shared_ptr<MixerNode> sourceMixer_;
    std::shared_ptr<MixerNode> foldMixer_;
    std::shared_ptr<GainNode> gainNode_;
    std::shared_ptr<LimiterNode> limiterNode_;
    std::shared_ptr<MeterTap> meterTap_;
    std::vector<std::shared_ptr<PlayerNode>> attachedNodes_;
    std::optional<AudioDeviceID> appliedDeviceID_;
    bool limiterEnabled_ = true;
    bool graphWired_ = false;
    std::optional<std::pair<AudioDeviceID, std::int64_t>> lastChannelFallbackWarning_;
    bool meterTapInstalled_ = false;
    // Lets the configuration-change handler outlive the bus safely.
    std::shared_ptr<OutputEngine*> self_;
};

} // namespace brevant
