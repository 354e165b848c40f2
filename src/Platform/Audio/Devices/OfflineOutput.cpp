/*
 * Renders a source on the caller's thread and keeps what reaches each device channel in vectors
 * that grow until cleared. start() borrows the source; renderFrames() then splits a request into
 * chunks of at most one cycle, and for each clears the planes, renders into them and routes them
 * through the channel map onto the end of the captures. Sample time moves on by each chunk after
 * it is routed. Nothing is locked, so callers must keep their calls in order themselves.
 */
#include "Platform/Audio/Devices/OfflineOutput.h"

#include <algorithm>

namespace brevant {

namespace {
constexpr int maxChannels = 1024;
constexpr int maxCycleFrames = 1 << 16;
} // namespace

OfflineOutput::OfflineOutput(AudioFormat device, int sourceChannels, int cycleFrames)
    : device_(device), sourceChannels_(sourceChannels), cycleFrames_(cycleFrames),
      map_(std::clamp(sourceChannels, 0, maxChannels))
{
    // The map is built before these checks run, which is why its size is clamped in the
    // initializer list.
    if (!device.isValid() || device.channelCount > maxChannels)
        throw MediaError("The offline output needs a valid format.");
    if (sourceChannels < 1 || sourceChannels > maxChannels)
        throw MediaError("An audio output needs between 1 and 1024 channels.");
    if (cycleFrames < 1 || cycleFrames > maxCycleFrames)
        throw MediaError("The offline output's cycle must be between 1 and 65536 frames.");
    planeStorage_.assign(static_cast<std::size_t>(sourceChannels) * static_cast<std::size_t>(cycleFrames), 0.0f);
    // The planes lie end to end: with cycles of 256 frames, channel 1 starts at float 256. The
    // storage must not be resized later, or these pointers would dangle.
    for (int c = 0; c < sourceChannels; ++c)
        planes_.push_back(planeStorage_.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(cycleFrames));
    captured_.resize(static_cast<std::size_t>(device.channelCount));
    capturePointers_.resize(captured_.size());
}

void OfflineOutput::start(RenderSource& source)
{
    // A second start while running changes nothing: the first source and its sample time stay.
    if (source_ != nullptr)
        return;
    source_ = &source;
    sampleTime_ = 0;
    lastTick_.reset();
}

std::int64_t OfflineOutput::renderCycles(std::int64_t cycles)
{
    return renderFrames(std::max<std::int64_t>(cycles, 0) * cycleFrames_);
}

std::int64_t OfflineOutput::renderFrames(std::int64_t frames)
{
    if (source_ == nullptr || frames <= 0)
        return 0;
    std::int64_t done = 0;
    while (done < frames) {
        // With cycles of 256, a request for 600 frames renders 256, 256 and 88.
        const int chunk = static_cast<int>(std::min<std::int64_t>(cycleFrames_, frames - done));
        std::fill(planeStorage_.begin(), planeStorage_.end(), 0.0f);
        lastTick_ = RenderTick{sampleTime_, static_cast<double>(sampleTime_) / device_.sampleRate};
        source_->render(planes_.data(), sourceChannels_, chunk, sampleTime_);
        for (std::size_t d = 0; d < captured_.size(); ++d) {
            const std::size_t at = captured_[d].size();
            captured_[d].resize(at + static_cast<std::size_t>(chunk), 0.0f);
            // Taken after the resize, which may move the samples.
            capturePointers_[d] = captured_[d].data() + at;
        }
        devices::routePlanes(planes_.data(), map_, chunk, capturePointers_.data(), device_.channelCount);
        sampleTime_ += chunk;
        done += chunk;
    }
    return done;
}

const std::vector<float>& OfflineOutput::captured(int deviceChannel) const
{
    // An index out of range throws std::out_of_range; a negative one becomes a huge unsigned value
    // and throws too.
    return captured_.at(static_cast<std::size_t>(deviceChannel));
}

std::int64_t OfflineOutput::capturedFrames() const
{
    return captured_.empty() ? 0 : static_cast<std::int64_t>(captured_.front().size());
}

void OfflineOutput::clearCaptured()
{
    for (auto& channel : captured_)
        channel.clear();
}

void OfflineOutput::raiseConfigurationChange()
{
    if (handler_)
        handler_();
}

} // namespace brevant
