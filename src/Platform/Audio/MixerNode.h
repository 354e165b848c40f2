#pragma once

#include <atomic>
#include <cmath>

#include "Platform/Audio/AudioNode.h"
#include "Platform/Audio/Smoothing.h"

namespace brevant {

// Sums numbered input buses into its output width (see foldChannels) and scales the sum by
// its output volume, which glides to each new value.
class MixerNode : public AudioNode {
public:
    static constexpr int kInputBusLimit = 4096;

    int inputBusLimit() const noexcept override { return kInputBusLimit; }
    bool mixesInputs() const noexcept override { return true; }

    // A value that is not finite leaves the volume as it is.
    void setOutputVolume(float volume) noexcept
    {
        if (std::isfinite(volume)) {
            volume_.store(volume, std::memory_order_relaxed);
            wakeEngine();
        }
    }
    float outputVolume() const noexcept { return volume_.load(std::memory_order_relaxed); }

protected:
    void render(const RenderCycle& cycle, const NodeInput* inputs, int inputCount, float* const* out,
                int outChannels) noexcept override;
    // A sum of silences is silence; the volume must have finished its glide.
    bool atRest() const noexcept override { return primed_ && ramp_.isSteady(); }

private:
    std::atomic<float> volume_{1.0f};
    GainRamp ramp_{1.0f};
    bool primed_ = false;
};

} // namespace brevant
