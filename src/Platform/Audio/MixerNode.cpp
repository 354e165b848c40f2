/*
 * Renders one cycle by adding the inputs into a cleared output, then scaling the finished sum
 * once, so one volume glide covers them all.
 */
#include "Platform/Audio/MixerNode.h"

#include <algorithm>

#include "Platform/Audio/ChannelFold.h"

namespace brevant {

void MixerNode::render(const RenderCycle& cycle, const NodeInput* inputs, int inputCount, float* const* out,
                       int outChannels) noexcept
{
    // Inputs are added onto this, so with none the output is silence.
    for (int c = 0; c < outChannels; ++c)
        std::fill(out[c], out[c] + cycle.frames, 0.0f);
    for (int i = 0; i < inputCount; ++i) {
        if (i + 1 < inputCount && inputs[i + 1].deferred)
            inputs[i + 1].deferred->prefetch(PrefetchStage::own);
        if (inputs[i].deferred)
            inputs[i].deferred->mixInto(cycle, inputs[i].planes, inputs[i].channels, out, outChannels);
        else if (inputs[i].planes)
            foldChannels(inputs[i].planes, inputs[i].channels, out, outChannels, cycle.frames, 1.0f, true);
    }
    // The first cycle starts at the volume already set; otherwise it would glide there from the
    // ramp's initial 1.0.
    if (!primed_) {
        ramp_.jumpTo(volume_.load(std::memory_order_relaxed));
        primed_ = true;
    }
    ramp_.setTarget(volume_.load(std::memory_order_relaxed), cycle.sampleRate);
    ramp_.apply(out, outChannels, cycle.frames);
}

} // namespace brevant
