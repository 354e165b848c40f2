#pragma once

// The immutable render plan of an engine: what the real-time thread walks each cycle. Internal.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Audio/AudioNode.h"
#include "Platform/Audio/ChannelFold.h"
#include "Platform/Audio/MeterTap.h"
#include "Platform/Audio/StartGate.h"

namespace brevant {

class RenderPlan {
public:
    static constexpr int kChunk = 512;

    struct Source {
        std::shared_ptr<AudioNode> node;
        std::vector<std::pair<int, int>> inputs; // (index of the feeding step or -1, channels)
        int outChannels = 2;
        std::shared_ptr<MeterTap> tap;
    };

    // `steps` in render order (every input before the node it feeds); `outputStep` feeds the
    // output (-1: silence).
    RenderPlan(std::vector<Source> steps, int outputStep, int outputChannels, double rate);

    double rate() const { return rate_; }

    // `wakes`: the engine's count of wake-ups (AudioEngine::wake), read before the cycle. While
    // every node rests and none was woken, a cycle is silence: no node renders, the taps take
    // silence. `released`: the start batches released by then (see StartBatch), read once.
    void render(float* const* planes, int channelCount, int frames, std::int64_t sampleTime, double hostSeconds,
                StartGate& starts, std::uint64_t wakes, std::uint64_t released) noexcept
    {
        prepare(frames, sampleTime, hostSeconds, starts, wakes, released);
        mix(planes, channelCount, frames, sampleTime, hostSeconds, starts);
    }
    // The same in two steps: before any node renders, the nodes take their requests and the
    // starts due are resolved (what the cycle will play is known from then on); then they render.
    void prepare(int frames, std::int64_t sampleTime, double hostSeconds, StartGate& starts, std::uint64_t wakes,
                 std::uint64_t released) noexcept;
    // False when the cycle was silence: the planes are then zeroed only when `clearSilence`.
    bool mix(float* const* planes, int channelCount, int frames, std::int64_t sampleTime, double hostSeconds,
             StartGate& starts, bool clearSilence = true) noexcept;
    // The wake count the rest began with while the plan rests; none while it renders. Read on
    // the rendering thread.
    std::optional<std::uint64_t> restingSince() const noexcept
    {
        return resting_ ? std::optional<std::uint64_t>(restingSince_) : std::nullopt;
    }

private:
    struct Step {
        AudioNode* node = nullptr;
        int outChannels = 0;
        std::array<float*, kMaxGraphChannels> out{};
        std::size_t firstInput = 0;
        std::size_t inputCount = 0;
        MeterTap* tap = nullptr;
        // Rendered by the mixer it feeds, straight into the mix (see AudioNode::mixInto).
        bool deferred = false;
    };

    std::vector<Source> keep_;
    std::vector<Step> steps_;
    std::vector<std::pair<int, int>> inputs_;
    std::vector<NodeInput> scratchInputs_;
    std::vector<float> storage_;
    std::vector<MeterTap*> taps_;
    bool resting_ = false;
    std::uint64_t restingSince_ = 0; // the wake count the rest began with
    // This cycle's, from prepare() to mix().
    bool silent_ = false;
    std::uint64_t wakes_ = 0;
    int wakeCalls_ = 1;
    int outputStep_ = -1;
    int outputChannels_ = 2;
    double rate_ = 0;
};

} // namespace brevant
