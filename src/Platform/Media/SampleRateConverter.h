#pragma once

#include <cstdint>
#include <memory>

#include "Platform/Media/AudioFormat.h"

namespace brevant {

// Sample-rate conversion of planar float audio (libsoxr, linear phase).
//
// Timing: output frame k stands for input time k / ratio (ratio = output rate / input rate),
// and n input frames give exactly outputFrameCount(n, in, out) = round(n × ratio) output frames
// (halves away from zero, exact for whole-number rates). The filter needs look-ahead and works in
// blocks, so while streaming the output trails the input by up to about two thousand frames; the
// output itself is not shifted. finish() flushes the tail and trims (or pads) to the exact count,
// so a caller can map input and output positions exactly.
class SampleRateConverter {
public:
    // best: 28-bit precision; medium: 20-bit (high quality); fastest: 16-bit.
    enum class Quality { best, medium, fastest };

    static std::int64_t outputFrameCount(std::int64_t inputFrames, double inputRate, double outputRate);

    // Converts a whole buffer in one pass: the result has the buffer's channel count, the target
    // rate and outputFrameCount(input.frameLength(), input rate, targetRate) frames. Throws
    // MediaError when the rates are outside the supported range (ratio 1/256 ... 256).
    static PcmBuffer convert(const PcmBuffer& input, double targetRate, Quality quality = Quality::best);

    // A streaming converter of 1 ... maxChannelCount channels. Throws MediaError on an invalid
    // channel count or ratio.
    SampleRateConverter(int channelCount, double inputRate, double outputRate, Quality quality = Quality::medium);
    ~SampleRateConverter();
    SampleRateConverter(const SampleRateConverter&) = delete;
    SampleRateConverter& operator=(const SampleRateConverter&) = delete;

    struct Progress {
        std::int64_t inputFramesUsed = 0;
        std::int64_t outputFramesGenerated = 0;
    };

    // Takes input and writes output until either runs out; with no input it only hands out what
    // is already converted. Neither process() nor finish() locks; the converter sets up its
    // filter on the first process() after construction or reset(), which allocates, so keep it
    // off the real-time thread. No input after finish() until reset().
    Progress process(const float* const* input, std::int64_t inputFrames, float* const* output,
                     std::int64_t outputCapacity);
    // After the last input: writes the rest of the output, up to the exact total. Call until it
    // returns 0; the total output then equals outputFrameCount(inputFramesConsumed()).
    std::int64_t finish(float* const* output, std::int64_t outputCapacity);
    // Forgets all input, ready for an unrelated stream.
    void reset();

    // Input frames of silence after the last audio that bring all of its output out (the
    // filter's reach and its block, in input frames), for a stream that never calls finish().
    std::int64_t drainFrames() const;

    double ratio() const { return ratio_; }
    double inputRate() const { return inputRate_; }
    double outputRate() const { return outputRate_; }
    int channelCount() const { return channels_; }
    std::int64_t inputFramesConsumed() const { return consumed_; }
    std::int64_t outputFramesGenerated() const { return generated_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    int channels_ = 0;
    double inputRate_ = 0;
    double outputRate_ = 0;
    double ratio_ = 1;
    std::int64_t consumed_ = 0;
    std::int64_t generated_ = 0;
    bool finishing_ = false;
    bool drained_ = false;
};

} // namespace brevant
