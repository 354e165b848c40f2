#include "Platform/Audio/RenderPlan.h"

#include <algorithm>

namespace brevant {

RenderPlan::RenderPlan(std::vector<Source> steps, int outputStep, int outputChannels, double rate)
    : keep_(std::move(steps)), outputStep_(outputStep), outputChannels_(outputChannels), rate_(rate)
{
    std::size_t planes = 0;
    std::size_t widest = 0;
    for (const Source& source : keep_) {
        planes += static_cast<std::size_t>(source.outChannels);
        widest = std::max(widest, source.inputs.size());
    }
    storage_.assign(planes * kChunk, 0.0f);
    scratchInputs_.resize(std::max<std::size_t>(widest, 1));
    std::size_t nextPlane = 0;
    for (const Source& source : keep_) {
        Step step;
        step.node = source.node.get();
        step.outChannels = source.outChannels;
        for (int c = 0; c < source.outChannels; ++c)
            step.out[static_cast<std::size_t>(c)] = storage_.data() + (nextPlane++) * kChunk;
        step.firstInput = inputs_.size();
        step.inputCount = source.inputs.size();
        inputs_.insert(inputs_.end(), source.inputs.begin(), source.inputs.end());
        step.tap = source.tap.get();
        if (step.tap)
            taps_.push_back(step.tap);
        steps_.push_back(step);
    }
    // A node's output feeds one input at most: when a source (a node without inputs) feeds a
    // mixer and nothing else listens to it, the mixer renders it into its sum, saving a pass over
    // the source's planes (and for players, their gain pass).
    for (const Source& consumer : keep_) {
        if (!consumer.node->mixesInputs())
            continue;
        for (const auto& [from, channels] : consumer.inputs) {
            const Source& feeding = keep_[static_cast<std::size_t>(std::max(from, 0))];
            if (from >= 0 && from != outputStep_ && feeding.inputs.empty() && !feeding.tap)
                steps_[static_cast<std::size_t>(from)].deferred = true;
        }
    }
}

[[gnu::hot]] void RenderPlan::prepare(int frames, std::int64_t sampleTime, double hostSeconds, StartGate& starts,
                                      std::uint64_t wakes, std::uint64_t released) noexcept
{
    wakes_ = wakes;
    silent_ = resting_ && wakes == restingSince_;
    if (silent_)
        return;
    starts.beginCycle(sampleTime, frames, released);
    // One reader thread woken with a system call per cycle; the others' lanes ask again next
    // cycle. Lanes started together cross their refill mark together: without it, a cycle would
    // wake every reader thread at once.
    wakeCalls_ = 1;
    const RenderCycle first{sampleTime, sampleTime, std::min(kChunk, frames), true, rate_, hostSeconds, frames,
                            &starts,    &wakeCalls_};
    // With caches cold (other threads ran since the last cycle), each node's first reads miss,
    // and each read leads to the next: a node some steps on is fetched, the nodes between ask for
    // their own lines, then for what those point at, while this one works.
    const std::size_t count = steps_.size();
    const auto ahead = [&](std::size_t i, std::size_t steps) {
        return i + steps < count ? steps_[i + steps].node : nullptr;
    };
    for (std::size_t i = 0; i < count; ++i) {
        if (const AudioNode* node = ahead(i, 4))
            __builtin_prefetch(node);
        if (const AudioNode* node = ahead(i, 3))
            node->prefetch(AudioNode::PrefetchStage::own);
        if (const AudioNode* node = ahead(i, 2))
            node->prefetch(AudioNode::PrefetchStage::queue);
        if (const AudioNode* node = ahead(i, 1))
            node->prefetch(AudioNode::PrefetchStage::audio);
        steps_[i].node->prepareCycle(first, starts);
    }
    starts.resolve();
}

[[gnu::hot]] bool RenderPlan::mix(float* const* planes, int channelCount, int frames, std::int64_t sampleTime,
                                  double hostSeconds, StartGate& starts, bool clearSilence) noexcept
{
    if (silent_) {
        for (MeterTap* tap : taps_)
            tap->ingestSilence(frames);
        if (clearSilence) {
            for (int c = 0; c < channelCount; ++c)
                std::fill(planes[c], planes[c] + frames, 0.0f);
        }
        return false;
    }
    for (int offset = 0; offset < frames; offset += kChunk) {
        const int n = std::min(kChunk, frames - offset);
        const RenderCycle cycle{sampleTime, sampleTime + offset, n, offset == 0, rate_, hostSeconds, frames,
                                &starts,    &wakeCalls_};
        for (Step& step : steps_) {
            if (step.deferred)
                continue;
            for (std::size_t i = 0; i < step.inputCount; ++i) {
                const auto [from, channels] = inputs_[step.firstInput + i];
                if (from < 0) {
                    scratchInputs_[i] = NodeInput{};
                    continue;
                }
                Step& feeding = steps_[static_cast<std::size_t>(from)];
                scratchInputs_[i] = NodeInput{feeding.out.data(), channels, feeding.deferred ? feeding.node : nullptr};
            }
            step.node->render(cycle, scratchInputs_.data(), static_cast<int>(step.inputCount), step.out.data(),
                              step.outChannels);
            if (step.tap)
                step.tap->ingest(step.out.data(), step.outChannels, n);
        }

        float* device[64] = {};
        const int width = std::min(channelCount, 64);
        for (int c = 0; c < width; ++c)
            device[c] = planes[c] + offset;
        if (outputStep_ >= 0) {
            const Step& last = steps_[static_cast<std::size_t>(outputStep_)];
            foldChannels(last.out.data(), std::min(last.outChannels, outputChannels_), device,
                         std::min(width, std::max(outputChannels_, 1)), n, 1.0f, false);
            for (int c = outputChannels_; c < width; ++c)
                std::fill(device[c], device[c] + n, 0.0f);
        } else {
            for (int c = 0; c < width; ++c)
                std::fill(device[c], device[c] + n, 0.0f);
        }
    }
    // Rest from the next cycle on when every node is at rest after this one, until a wake-up
    // after the count read before this cycle (a change made during it is seen next cycle).
    resting_ = std::all_of(steps_.begin(), steps_.end(), [](const Step& step) { return step.node->atRest(); });
    restingSince_ = wakes_;
    return true;
}

} // namespace brevant
