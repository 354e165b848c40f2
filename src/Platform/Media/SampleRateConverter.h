#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Media/AudioFormat.h"

namespace brevant {

// Sample-rate conversion of planar float audio (libsamplerate's band-limited sinc converters).
//
// Timing: output frame k stands for input time k / ratio (ratio = output rate / input rate),
// and n input frames give exactly outputFrameCount(n, in, out) = round(n × ratio) output frames
// (halves away from zero, exact for whole-number rates). The sinc filter needs look-ahead, so while streaming the output trails
// the input by up to the filter's half length; the output itself is not shifted. finish() feeds
// the tail through (with a few frames of silence beyond the end so the last frames are complete)
// and trims to the exact count, so a caller can map input and output positions exactly.
class SampleRateConverter {
public:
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

    // Takes input and writes output until either runs out. process() and finish() do not allocate
    // or lock, so they may run on a thread that must not block. No input after finish() until
    // reset().
    Progress process(const float* const* input, std::int64_t inputFrames, float* const* output,
                     std::int64_t outputCapacity);
    // After the last input: writes the rest of the output, up to the exact total. Call until it
    // returns 0; the total output then equals outputFrameCount(inputFramesConsumed()).
    std::int64_t finish(float* const* output, std::int64_t outputCapacity);
    // Forgets all input, ready for an unrelated stream.
    void reset();

    double ratio() const { return ratio_; }
    int channelCount() const { return channels_; }
    std::int64_t inputFramesConsumed() const { return consumed_; }
    std::int64_t outputFramesGenerated() const { return generated_; }

private:
    Progress run(const float* const* input, std::int64_t inputFrames, bool endOfInput, float* const* output,
                 std::int64_t outputCapacity);

    struct State;
    std::unique_ptr<State> state_;
    int channels_ = 0;
    double inputRate_ = 0;
    double outputRate_ = 0;
    double ratio_ = 1;
    std::int64_t consumed_ = 0;
    std::int64_t generated_ = 0;
    std::int64_t silenceFed_ = 0;
    bool finishing_ = false;
    std::vector<float> inScratch_;
    std::vector<float> outScratch_;
};

} // namespace brevant
