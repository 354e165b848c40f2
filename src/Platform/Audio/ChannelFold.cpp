/*
 * Mixes planes of samples from one channel count to another, over the output or on top of it.
 * foldChannels picks the mapping from the two widths and hands each pair of planes to put, which
 * chooses a loop by gain and mode.
 */
#include "Platform/Audio/ChannelFold.h"

#include <algorithm>

namespace brevant {

namespace {

// Eight samples at a time, then the rest: a loop of fixed length is turned into vector
// instructions at the default optimisation level, where a loop of unknown length stays scalar.
template <class Op>
inline void eachSample(int frames, Op op) noexcept
{
    int i = 0;
    // With 20 frames this runs at i = 0 and 8; the loop below takes 16 to 19.
    for (; i + 8 <= frames; i += 8)
        for (int k = 0; k < 8; ++k)
            op(i + k);
    for (; i < frames; ++i)
        op(i);
}

void put(const float* __restrict in, float* __restrict out, int frames, float gain, bool add) noexcept
{
    if (gain == 1.0f) {
        if (add)
            eachSample(frames, [=](int i) { out[i] += in[i]; });
        else if (in != out)
            std::copy_n(in, frames, out);
        return;
    }
    if (add)
        eachSample(frames, [=](int i) { out[i] += in[i] * gain; });
    else
        eachSample(frames, [=](int i) { out[i] = in[i] * gain; });
}

} // namespace

void foldChannels(const float* const* in, int inChannels, float* const* out, int outChannels, int frames, float gain,
                  bool add) noexcept
{
    if (outChannels <= 0 || frames <= 0)
        return;
    // No input counts as silence: writing clears the outputs, adding leaves them as they are.
    if (inChannels <= 0) {
        if (!add)
            for (int c = 0; c < outChannels; ++c)
                std::fill(out[c], out[c] + frames, 0.0f);
        return;
    }
    if (inChannels == 1) {
        for (int c = 0; c < outChannels; ++c)
            put(in[0], out[c], frames, gain, add);
        return;
    }
    if (outChannels == 1) {
        const float share = gain / static_cast<float>(inChannels);
        // Only the first channel follows the caller's mode; the others must add, or each would
        // overwrite the sum so far.
        put(in[0], out[0], frames, share, add);
        for (int c = 1; c < inChannels; ++c)
            put(in[c], out[0], frames, share, true);
        return;
    }
    const int shared = std::min(inChannels, outChannels);
    for (int c = 0; c < shared; ++c)
        put(in[c], out[c], frames, gain, add);
    // Folding 2 channels into 4 when writing, planes 2 and 3 would otherwise keep their old
    // samples.
    if (!add)
        for (int c = shared; c < outChannels; ++c)
            std::fill(out[c], out[c] + frames, 0.0f);
}

} // namespace brevant
