#pragma once

#include <atomic>

#include "Platform/Audio/AudioNode.h"
#include "Platform/Audio/Smoothing.h"

namespace brevant {

// The gain stage: one input scaled by a global gain in dB (an equaliser with no bands). A new
// gain glides in over a few milliseconds.
class GainNode : public AudioNode {
public:
    static constexpr float kMinGainDb = -96.0f;
    static constexpr float kMaxGainDb = 24.0f;

    int inputBusLimit() const noexcept override { return 1; }

    // Clamped to [kMinGainDb, kMaxGainDb]; a value that is not a number leaves the gain as it is.
    void setGlobalGain(float decibels) noexcept;
    float globalGain() const noexcept { return gainDb_.load(std::memory_order_relaxed); }

protected:
    void render(const RenderCycle& cycle, const NodeInput* inputs, int inputCount, float* const* out,
                int outChannels) noexcept override;
    bool atRest() const noexcept override { return primed_ && ramp_.isSteady(); }

private:
    std::atomic<float> gainDb_{0.0f};
    GainRamp ramp_{1.0f};
    bool primed_ = false;
};

} // namespace brevant
