/*
 * Renders a source without inputs into scratch, then folds that into the mix; also passes wakes to
 * the engine.
 */
#include "Platform/Audio/AudioNode.h"

#include "Platform/Audio/AudioEngine.h"
#include "Platform/Audio/ChannelFold.h"

namespace brevant {

void AudioNode::mixInto(const RenderCycle& cycle, float* const* scratch, int channels, float* const* mix,
                        int mixChannels) noexcept
{
    render(cycle, nullptr, 0, scratch, channels);
    foldChannels(scratch, channels, mix, mixChannels, cycle.frames, 1.0f, true);
}

void AudioNode::wakeEngine() const noexcept
{
    // Loaded once, so a detach after the test cannot turn the pointer null.
    if (AudioEngine* owner = engine())
        owner->wake();
}

} // namespace brevant
