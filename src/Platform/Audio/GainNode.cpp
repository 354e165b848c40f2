/*
 * Scales one input by a gain set in dB from another thread through an atomic: each render folds
 * the input into the output, then runs the gain ramp over it in place.
 */
#include "Platform/Audio/GainNode.h"

#include <algorithm>
#include <cmath>

#include "Platform/Audio/ChannelFold.h"

namespace brevant {

void GainNode::setGlobalGain(float decibels) noexcept
{
    if (std::isnan(decibels))
        return;
    gainDb_.store(std::clamp(decibels, kMinGainDb, kMaxGainDb), std::memory_order_relaxed);
    wakeEngine();
}

void GainNode::render(const RenderCycle& cycle, const NodeInput* inputs, int inputCount, float* const* out,
                      int outChannels) noexcept
{
    if (inputCount > 0 && inputs[0].planes)
        foldChannels(inputs[0].planes, inputs[0].channels, out, outChannels, cycle.frames, 1.0f, false);
    else
        foldChannels(nullptr, 0, out, outChannels, cycle.frames, 1.0f, false);
    // 20 dB gives a factor of 10 and -96 dB about 0.000016, so the lowest setting is not exact
    // silence.
    const float linear = std::pow(10.0f, gainDb_.load(std::memory_order_relaxed) / 20.0f);
    // The first chunk starts at the set gain instead of gliding there from the ramp's initial 1.0.
    if (!primed_) {
        ramp_.jumpTo(linear);
        primed_ = true;
    }
    ramp_.setTarget(linear, cycle.sampleRate);
    ramp_.apply(out, outChannels, cycle.frames);
}

} // namespace brevant
