/*
 * Converts planar float audio between sample rates with libsoxr, either as a stream or as a whole
 * buffer. process() feeds input and collects output, adding both to running totals; finish() works
 * out from the consumed total how many frames are still owed, flushes the filter and fills up with
 * silence if needed. Once finish() has been called, process() does nothing until reset().
 * convert() drives the same two steps over a complete PcmBuffer.
 */
#include "Platform/Media/SampleRateConverter.h"

#include <soxr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace brevant {

namespace {

unsigned long recipe(SampleRateConverter::Quality quality)
{
    switch (quality) {
    case SampleRateConverter::Quality::best:
        return SOXR_VHQ;
    case SampleRateConverter::Quality::medium:
        return SOXR_HQ;
    case SampleRateConverter::Quality::fastest:
        return SOXR_LQ;
    }
    // Reached only by a value that is none of the enumerators.
    return SOXR_HQ;
}

// When the output room is too small for the converter to accept any input, this much is taken
// anyway so that a caller looping on small buffers always moves on.
constexpr std::size_t nudgeFrames = 64;

// Stands in for channel data when there is no input, so the converter never reads a null pointer.
const float noInput = 0.0f;

} // namespace

// Owns the soxr handle and keeps its type out of the header. Since state_ is a finished member by
// the time the converter's constructor body runs, the handle is also released when that body
// throws.
struct SampleRateConverter::State {
    soxr_t soxr = nullptr;
    ~State()
    {
        if (soxr != nullptr) {
            soxr_delete(soxr);
        }
    }
};

std::int64_t SampleRateConverter::outputFrameCount(std::int64_t inputFrames, double inputRate, double outputRate)
{
    // The negated comparisons also catch NaN, which a test for <= 0 would let through.
    if (inputFrames <= 0 || !(inputRate > 0) || !(outputRate > 0)) {
        return 0;
    }
    // Whole-number rates (the usual case) round exactly in integers: no representation error can
    // move a frame across a rounding boundary.
    const bool whole = inputRate == std::floor(inputRate) && outputRate == std::floor(outputRate) && inputRate <= 1e7
                       && outputRate <= 1e7 && inputFrames <= (std::int64_t{1} << 40);
    if (whole) {
        const auto in = static_cast<std::int64_t>(inputRate);
        const auto out = static_cast<std::int64_t>(outputRate);
        // Adding half the divisor before the division rounds to the nearest frame, halves upwards.
        // For 1000 frames from 48000 to 44100 Hz, the exact value is 918.75: (88200000 + 48000) /
        // 96000 is 919.25, cut to 919.
        return (2 * inputFrames * out + in) / (2 * in);
    }
    return std::llround(static_cast<double>(inputFrames) * outputRate / inputRate);
}

SampleRateConverter::SampleRateConverter(int channelCount, double inputRate, double outputRate, Quality quality)
    : state_(std::make_unique<State>()), channels_(channelCount)
{
    if (channelCount < 1 || channelCount > maxChannelCount) {
        throw MediaError("The sample rate cannot be converted: the channel count is not supported.");
    }
    if (!(inputRate > 0) || !(outputRate > 0) || !std::isfinite(inputRate) || !std::isfinite(outputRate)) {
        throw MediaError("The sample rate cannot be converted: a rate is not valid.");
    }
    inputRate_ = inputRate;
    outputRate_ = outputRate;
    ratio_ = outputRate / inputRate;
    // Two finite rates can still give a ratio of zero or infinity; the range test refuses these
    // too.
    if (!(ratio_ >= 1.0 / 256.0 && ratio_ <= 256.0)) {
        throw MediaError("The sample rate cannot be converted: the rates are too far apart.");
    }
    // The _S formats are planar: soxr gets an array with one pointer per channel, not interleaved
    // samples.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t spec = soxr_quality_spec(recipe(quality), 0);
    soxr_error_t error = nullptr;
    // The handle goes straight into state_, so it is freed even if the check below throws.
    state_->soxr = soxr_create(inputRate, outputRate, static_cast<unsigned>(channelCount), &error, &io, &spec, nullptr);
    if (state_->soxr == nullptr || error != nullptr) {
        throw MediaError(std::string("The sample rate cannot be converted: ") + soxr_strerror(error) + ".");
    }
}

SampleRateConverter::~SampleRateConverter() = default;

std::int64_t SampleRateConverter::drainFrames() const
{
    // The filter works in blocks of about a thousand output frames and reaches a few hundred
    // beyond: two thousand output frames' worth of input covers both at every ratio.
    return static_cast<std::int64_t>(std::ceil(2048.0 / std::min(ratio_, 1.0))) + 64;
}

void SampleRateConverter::reset()
{
    // The totals must be cleared together with the filter, because finish() derives the length it
    // owes from consumed_.
    soxr_clear(state_->soxr);
    consumed_ = 0;
    generated_ = 0;
    finishing_ = false;
    drained_ = false;
}

// Calls soxr repeatedly, moving the channel pointers on by what was used and made so far. With no
// output room nothing is consumed, and the caller must offer again whatever input inputFramesUsed
// leaves over.
SampleRateConverter::Progress SampleRateConverter::process(const float* const* input, std::int64_t inputFrames,
                                                           float* const* output, std::int64_t outputCapacity)
{
    Progress progress;
    if (finishing_) {
        return progress;
    }
    // Null input counts as zero frames whatever length was passed.
    inputFrames = input != nullptr ? std::max<std::int64_t>(inputFrames, 0) : 0;
    outputCapacity = std::max<std::int64_t>(outputCapacity, 0);
    std::array<const void*, maxChannelCount> in{};
    std::array<void*, maxChannelCount> out{};
    while (progress.outputFramesGenerated < outputCapacity) {
        for (int c = 0; c < channels_; ++c) {
            const auto channel = static_cast<std::size_t>(c);
            in[channel] = input != nullptr ? input[c] + progress.inputFramesUsed : &noInput;
            out[channel] = output[c] + progress.outputFramesGenerated;
        }
        const auto inputLeft = static_cast<std::size_t>(inputFrames - progress.inputFramesUsed);
        const auto room = static_cast<std::size_t>(outputCapacity - progress.outputFramesGenerated);
        std::size_t used = 0;
        std::size_t made = 0;
        // An error ends the loop without counting this round; the progress of earlier rounds is
        // still returned.
        if (soxr_process(state_->soxr, in.data(), inputLeft, &used, out.data(), room, &made) != nullptr) {
            break;
        }
        if (used == 0 && made == 0) {
            if (inputLeft == 0) {
                break;
            }
            // With no pointer for the used count, soxr takes all the frames it is offered, so
            // `used` is exact: 64 when 1000 are left, 10 when 10 are left.
            used = std::min(inputLeft, nudgeFrames);
            if (soxr_process(state_->soxr, in.data(), used, nullptr, out.data(), room, &made) != nullptr) {
                break;
            }
        }
        progress.inputFramesUsed += static_cast<std::int64_t>(used);
        progress.outputFramesGenerated += static_cast<std::int64_t>(made);
        // Input that has run out is no reason to stop while frames still come: further rounds with
        // zero input collect what is already converted.
        if (progress.inputFramesUsed >= inputFrames && made == 0) {
            break;
        }
    }
    consumed_ += progress.inputFramesUsed;
    generated_ += progress.outputFramesGenerated;
    return progress;
}

// generated_ carries over between calls, so the tail can be fetched in pieces of any size; once
// the total is reached, the loop is skipped and 0 is returned.
std::int64_t SampleRateConverter::finish(float* const* output, std::int64_t outputCapacity)
{
    finishing_ = true;
    const std::int64_t total = outputFrameCount(consumed_, inputRate_, outputRate_);
    std::int64_t written = 0;
    std::array<void*, maxChannelCount> out{};
    while (generated_ < total && written < outputCapacity) {
        // Capping the room at the frames still owed is what trims the tail: soxr is never given
        // space for more than the total.
        const std::int64_t room = std::min(outputCapacity - written, total - generated_);
        for (int c = 0; c < channels_; ++c) {
            out[static_cast<std::size_t>(c)] = output[c] + written;
        }
        std::size_t made = 0;
        if (!drained_) {
            // No input: the converter flushes what it holds.
            if (soxr_process(state_->soxr, nullptr, 0, nullptr, out.data(), static_cast<std::size_t>(room), &made)
                    != nullptr
                || made == 0) {
                // From here on soxr is not asked again, in this call or later ones, until reset().
                drained_ = true;
            }
        }
        if (made == 0) {
            // Past the filter's reach; the exact count still wants these frames.
            for (int c = 0; c < channels_; ++c) {
                // The silence fills the whole room at once, so this is the last round of the call.
                std::fill_n(output[c] + written, room, 0.0f);
            }
            made = static_cast<std::size_t>(room);
        }
        written += static_cast<std::int64_t>(made);
        generated_ += static_cast<std::int64_t>(made);
    }
    return written;
}

PcmBuffer SampleRateConverter::convert(const PcmBuffer& input, double targetRate, Quality quality)
{
    const AudioFormat from = input.format();
    // The constructor throws on unusable rates or channel counts, before an output buffer is made
    // for them.
    SampleRateConverter converter(from.channelCount, from.sampleRate, targetRate, quality);
    const std::int64_t frames = input.frameLength();
    const std::int64_t total = outputFrameCount(frames, from.sampleRate, targetRate);
    PcmBuffer output(AudioFormat{targetRate, from.channelCount}, total);
    std::vector<const float*> in(static_cast<std::size_t>(from.channelCount));
    std::vector<float*> out(static_cast<std::size_t>(from.channelCount));
    std::int64_t used = 0;
    std::int64_t made = 0;
    // Aims both pointer sets at the first unused input frame and the first unwritten output frame.
    // It must run before each call, since used and made have changed.
    auto point = [&] {
        for (int c = 0; c < from.channelCount; ++c) {
            in[static_cast<std::size_t>(c)] = input.channel(c) + used;
            out[static_cast<std::size_t>(c)] = output.channel(c) + made;
        }
    };
    while (used < frames && made < total) {
        point();
        const Progress progress = converter.process(in.data(), frames - used, out.data(), total - made);
        used += progress.inputFramesUsed;
        made += progress.outputFramesGenerated;
        // No progress at all would repeat forever, so the loop gives up.
        if (progress.inputFramesUsed == 0 && progress.outputFramesGenerated == 0) {
            break;
        }
    }
    while (made < total) {
        point();
        const std::int64_t n = converter.finish(out.data(), total - made);
        if (n == 0) {
            break;
        }
        made += n;
    }
    // If a loop stopped early, the buffer is shortened to the frames really written.
    output.setFrameLength(made);
    return output;
}

} // namespace brevant
