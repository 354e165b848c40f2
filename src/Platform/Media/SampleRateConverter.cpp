#include "Platform/Media/SampleRateConverter.h"

#include <samplerate.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace brevant {

namespace {

constexpr std::int64_t scratchFrames = 1024;

int converterType(SampleRateConverter::Quality quality) {
    switch (quality) {
    case SampleRateConverter::Quality::best:
        return SRC_SINC_BEST_QUALITY;
    case SampleRateConverter::Quality::medium:
        return SRC_SINC_MEDIUM_QUALITY;
    case SampleRateConverter::Quality::fastest:
        return SRC_SINC_FASTEST;
    }
    return SRC_SINC_MEDIUM_QUALITY;
}

// Silence fed after the end so the filter reaches the last output positions; the converter
// itself pads, but stops about one output frame short of round(n × ratio).
std::int64_t tailSilenceFrames(double ratio) {
    return static_cast<std::int64_t>(std::ceil(4.0 / ratio)) + 4;
}

} // namespace

struct SampleRateConverter::State {
    SRC_STATE* src = nullptr;
    ~State() {
        if (src != nullptr) {
            src_delete(src);
        }
    }
};

std::int64_t SampleRateConverter::outputFrameCount(std::int64_t inputFrames, double inputRate, double outputRate) {
    if (inputFrames <= 0 || !(inputRate > 0) || !(outputRate > 0)) {
        return 0;
    }
    // Whole-number rates (the usual case) round exactly in integers: no representation error can
    // move a frame across a rounding boundary.
    const bool whole = inputRate == std::floor(inputRate) && outputRate == std::floor(outputRate) &&
                       inputRate <= 1e7 && outputRate <= 1e7 && inputFrames <= (std::int64_t{1} << 40);
    if (whole) {
        const auto in = static_cast<std::int64_t>(inputRate);
        const auto out = static_cast<std::int64_t>(outputRate);
        return (2 * inputFrames * out + in) / (2 * in);
    }
    return std::llround(static_cast<double>(inputFrames) * outputRate / inputRate);
}

SampleRateConverter::SampleRateConverter(int channelCount, double inputRate, double outputRate, Quality quality)
    : state_(std::make_unique<State>()), channels_(channelCount) {
    if (channelCount < 1 || channelCount > maxChannelCount) {
        throw MediaError("The sample rate cannot be converted: the channel count is not supported.");
    }
    if (!(inputRate > 0) || !(outputRate > 0) || !std::isfinite(inputRate) || !std::isfinite(outputRate)) {
        throw MediaError("The sample rate cannot be converted: a rate is not valid.");
    }
    inputRate_ = inputRate;
    outputRate_ = outputRate;
    ratio_ = outputRate / inputRate;
    if (src_is_valid_ratio(ratio_) == 0) {
        throw MediaError("The sample rate cannot be converted: the rates are too far apart.");
    }
    int error = 0;
    state_->src = src_new(converterType(quality), channelCount, &error);
    if (state_->src == nullptr) {
        throw MediaError(std::string("The sample rate cannot be converted: ") + src_strerror(error) + ".");
    }
    inScratch_.assign(static_cast<std::size_t>(scratchFrames * channelCount), 0.0f);
    outScratch_.assign(static_cast<std::size_t>(scratchFrames * channelCount), 0.0f);
}

SampleRateConverter::~SampleRateConverter() = default;

void SampleRateConverter::reset() {
    src_reset(state_->src);
    consumed_ = 0;
    generated_ = 0;
    silenceFed_ = 0;
    finishing_ = false;
}

SampleRateConverter::Progress SampleRateConverter::run(const float* const* input, std::int64_t inputFrames,
                                                       bool endOfInput, float* const* output,
                                                       std::int64_t outputCapacity) {
    Progress progress;
    const int channels = channels_;
    for (;;) {
        const std::int64_t inChunk = std::min(scratchFrames, inputFrames - progress.inputFramesUsed);
        const std::int64_t outChunk = std::min(scratchFrames, outputCapacity - progress.outputFramesGenerated);
        if (outChunk <= 0) {
            break;
        }
        for (std::int64_t i = 0; i < inChunk; ++i) {
            for (int c = 0; c < channels; ++c) {
                inScratch_[static_cast<std::size_t>(i * channels + c)] =
                    input != nullptr ? input[c][progress.inputFramesUsed + i] : 0.0f;
            }
        }
        SRC_DATA data{};
        data.data_in = inScratch_.data();
        data.input_frames = static_cast<long>(inChunk);
        data.data_out = outScratch_.data();
        data.output_frames = static_cast<long>(outChunk);
        data.src_ratio = ratio_;
        data.end_of_input = endOfInput && progress.inputFramesUsed + inChunk >= inputFrames ? 1 : 0;
        if (src_process(state_->src, &data) != 0) {
            break;
        }
        for (long i = 0; i < data.output_frames_gen; ++i) {
            for (int c = 0; c < channels; ++c) {
                output[c][progress.outputFramesGenerated + i] = outScratch_[static_cast<std::size_t>(i * channels + c)];
            }
        }
        progress.inputFramesUsed += data.input_frames_used;
        progress.outputFramesGenerated += data.output_frames_gen;
        if (data.input_frames_used == 0 && data.output_frames_gen == 0) {
            break;
        }
    }
    return progress;
}

SampleRateConverter::Progress SampleRateConverter::process(const float* const* input, std::int64_t inputFrames,
                                                           float* const* output, std::int64_t outputCapacity) {
    if (finishing_ || inputFrames <= 0) {
        return {};
    }
    const Progress progress = run(input, inputFrames, false, output, std::max<std::int64_t>(outputCapacity, 0));
    consumed_ += progress.inputFramesUsed;
    generated_ += progress.outputFramesGenerated;
    return progress;
}

std::int64_t SampleRateConverter::finish(float* const* output, std::int64_t outputCapacity) {
    finishing_ = true;
    const std::int64_t total = outputFrameCount(consumed_, inputRate_, outputRate_);
    std::int64_t written = 0;
    const std::int64_t silence = tailSilenceFrames(ratio_);
    while (generated_ < total && written < outputCapacity) {
        std::array<float*, maxChannelCount> shifted{};
        for (int c = 0; c < channels_; ++c) {
            shifted[static_cast<std::size_t>(c)] = output[c] + written;
        }
        const std::int64_t room = std::min(outputCapacity - written, total - generated_);
        const std::int64_t feed = std::max<std::int64_t>(silence - silenceFed_, 0);
        const Progress progress = run(nullptr, feed, true, shifted.data(), room);
        silenceFed_ += progress.inputFramesUsed;
        if (progress.outputFramesGenerated == 0) {
            // The converter has nothing more; the remaining frames lie past the filter's reach.
            for (int c = 0; c < channels_; ++c) {
                std::fill_n(shifted[static_cast<std::size_t>(c)], room, 0.0f);
            }
            written += room;
            generated_ += room;
            break;
        }
        written += progress.outputFramesGenerated;
        generated_ += progress.outputFramesGenerated;
    }
    return written;
}

PcmBuffer SampleRateConverter::convert(const PcmBuffer& input, double targetRate, Quality quality) {
    const AudioFormat from = input.format();
    SampleRateConverter converter(from.channelCount, from.sampleRate, targetRate, quality);
    const std::int64_t frames = input.frameLength();
    const std::int64_t total = outputFrameCount(frames, from.sampleRate, targetRate);
    PcmBuffer output(AudioFormat{targetRate, from.channelCount}, total);
    std::vector<const float*> in(static_cast<std::size_t>(from.channelCount));
    std::vector<float*> out(static_cast<std::size_t>(from.channelCount));
    std::int64_t used = 0;
    std::int64_t made = 0;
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
    output.setFrameLength(made);
    return output;
}

} // namespace brevant
