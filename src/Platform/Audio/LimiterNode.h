#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "Platform/Audio/AudioNode.h"
#include "Platform/Audio/ChannelFold.h"

namespace brevant {

// A look-ahead peak limiter that holds its output within a ceiling. The channels share one gain.
// The look-ahead (the attack time) delays the audio, also while bypassed, so that switching the
// bypass never shifts the timing; the gain follows the peaks down within the look-ahead and
// recovers with the decay time.
class LimiterNode : public AudioNode {
public:
    // Parameters by number.
    static constexpr int kAttackTime = 0; // seconds, 0.001 ... 0.03
    static constexpr int kDecayTime = 1; // seconds, 0.001 ... 0.06
    static constexpr int kPreGain = 2; // dB, -40 ... 40
    static constexpr int kGainReduction = 1000; // dB, 0 or more, read only

    LimiterNode();
    ~LimiterNode() override;

    int inputBusLimit() const noexcept override { return 1; }

    // False for an unknown or read-only number; values are clamped to the parameter's range and a
    // value that is not a number is refused.
    bool setParameter(int number, float value) noexcept;
    // None for an unknown number.
    std::optional<float> parameter(int number) const noexcept;

    void setBypass(bool bypass) noexcept { bypass_.store(bypass, std::memory_order_relaxed); }
    bool bypass() const noexcept { return bypass_.load(std::memory_order_relaxed); }

    // Linear; default 1.0 (0 dBFS).
    void setCeiling(float ceiling) noexcept;
    float ceiling() const noexcept { return ceiling_.load(std::memory_order_relaxed); }

    // Empties the look-ahead before the next chunk: audio delayed in it when the stream stopped
    // belongs to a position the transport has left, and must not sound when it starts again.
    void clear() noexcept { clearPending_.store(true, std::memory_order_release); }

    // The largest gain reduction of the last rendered chunk, in dB (0 or more).
    float gainReductionDb() const noexcept { return reductionDb_.load(std::memory_order_relaxed); }

protected:
    void render(const RenderCycle& cycle, const NodeInput* inputs, int inputCount, float* const* out,
                int outChannels) noexcept override;
    bool atRest() const noexcept override;

private:
    struct State;
    void reset(int lookAhead, double sampleRate) noexcept;

    std::atomic<float> attack_{0.002f};
    std::atomic<float> decay_{0.005f};
    std::atomic<float> preGainDb_{0.0f};
    std::atomic<float> ceiling_{1.0f};
    std::atomic<bool> bypass_{false};
    std::atomic<float> reductionDb_{0.0f};
    std::atomic<bool> clearPending_{false};
    std::unique_ptr<State> state_;
};

} // namespace brevant
