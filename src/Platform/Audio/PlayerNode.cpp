#include "Platform/Audio/PlayerNode.h"

#include <limits>

#include <algorithm>
#include <cmath>
#include <string>

#include "Catching/AudioGraphException.h"
#include "Platform/Audio/AudioEngine.h"
#include "Platform/Audio/PlayerCore.h"
#include "Platform/Audio/StartGate.h"

namespace brevant {

using player::Block;
using player::Mode;
using player::Request;

namespace {

thread_local int wakeBatchDepth = 0;
thread_local bool wakeBatchPending = false;

void wakeReader(const player::Core& core) noexcept
{
    if (wakeBatchDepth > 0) {
        wakeBatchPending = true;
        return;
    }
    core.wakeReader();
}

// The engine sample at a moment of the monotonic clock, counted from the cycle's own reading.
std::int64_t cycleSampleAt(const RenderCycle& cycle, double hostSeconds) noexcept
{
    const double frames = std::round((hostSeconds - cycle.hostSeconds) * cycle.sampleRate);
    const auto limit = static_cast<double>(player::kTimeLimit);
    if (!std::isfinite(frames))
        return cycle.cycleStart;
    return player::clampTime(cycle.cycleStart + static_cast<std::int64_t>(std::clamp(frames, -limit, limit)));
}

} // namespace

PlayerNode::WakeBatch::WakeBatch() noexcept
{
    ++wakeBatchDepth;
}

PlayerNode::WakeBatch::~WakeBatch()
{
    if (--wakeBatchDepth == 0 && wakeBatchPending) {
        wakeBatchPending = false;
        player::Reader::shared().wake();
    }
}

PlayerNode::PlayerNode() : PlayerNode(player::Reader::shared())
{}

PlayerNode::PlayerNode(player::Reader& reader) : core_(std::make_shared<player::Core>()), reader_(reader)
{
    reader_.add(core_);
}

PlayerNode::~PlayerNode()
{
    reader_.remove(core_.get());
}

double PlayerNode::timelineRate() const
{
    return core_->timelineRate.load(std::memory_order_relaxed);
}

double PlayerNode::timeRate() const
{
    const double timeline = core_->timelineRate.load(std::memory_order_relaxed);
    if (timeline > 0)
        return timeline;
    std::lock_guard lock(controlMutex_);
    if (connectionRate_ > 0)
        return connectionRate_;
    return core_->renderRate.load(std::memory_order_relaxed);
}

void PlayerNode::scheduleSegment(const std::shared_ptr<const AudioFileHandle>& file, std::int64_t startFrame,
                                 std::int64_t frameCount, std::optional<AudioTime> at)
{
    if (!file)
        throw AudioGraphException("InvalidArgument", std::string("no file to queue"));
    const std::int64_t length = file->length();
    const std::int64_t start = std::clamp<std::int64_t>(startFrame, 0, length);
    const std::int64_t frames = std::clamp<std::int64_t>(frameCount, 0, length - start);
    enqueue(file, nullptr, start, frames, file->processingFormat().sampleRate, at);
}

void PlayerNode::keepRead(const std::shared_ptr<const AudioFileHandle>& file, std::int64_t frame)
{
    if (!file)
        return;
    const std::int64_t at = std::clamp<std::int64_t>(frame, 0, file->length());
    {
        std::lock_guard incoming(core_->incomingMutex);
        if (core_->pinnedFile == file && core_->pinnedFrame == at)
            return;
        core_->pinnedFile = file;
        core_->pinnedFrame = at;
        ++core_->pinNumber;
    }
    wakeReader(*core_);
}

void PlayerNode::scheduleBuffer(const std::shared_ptr<const PcmBuffer>& buffer, std::optional<AudioTime> at)
{
    if (!buffer)
        throw AudioGraphException("InvalidArgument", std::string("no buffer to queue"));
    enqueue(nullptr, buffer, 0, buffer->frameLength(), buffer->format().sampleRate, at);
}

void PlayerNode::enqueue(std::shared_ptr<const AudioFileHandle> file, std::shared_ptr<const PcmBuffer> buffer,
                         std::int64_t sourceStart, std::int64_t frames, double rate, std::optional<AudioTime> at)
{
    if (!(rate > 0))
        throw AudioGraphException("InvalidFormat", std::string("the audio has no sample rate"));
    std::lock_guard lock(controlMutex_);
    const double timeline = core_->timelineRate.load(std::memory_order_relaxed);
    if (timeline > 0 && timeline != rate)
        throw AudioGraphException("FormatMismatch", "audio at " + std::to_string(static_cast<long long>(rate))
                                                        + " Hz queued on a player running at "
                                                        + std::to_string(static_cast<long long>(timeline)) + " Hz");
    if (frames <= 0)
        return;
    if (timeline <= 0)
        core_->timelineRate.store(rate, std::memory_order_relaxed);
    std::int64_t begin =
        at ? player::clampTime(at->sampleRate > 0 ? at->sampleTimeAt(rate) : at->sampleTime) : queuedEnd_;
    if (begin < queuedEnd_) {
        const std::int64_t overlap = queuedEnd_ - begin;
        if (overlap >= frames)
            return;
        sourceStart += overlap;
        frames -= overlap;
        begin = queuedEnd_;
    }
    queuedEnd_ = begin + frames;
    publishQueuedEndLocked();
    {
        std::lock_guard incoming(core_->incomingMutex);
        ++core_->regionsQueued;
        core_->incoming.push_back(player::Region{core_->epoch.load(std::memory_order_relaxed), std::move(file),
                                                 std::move(buffer), sourceStart, frames, begin});
    }
    wakeReader(*core_);
}

void PlayerNode::publishQueuedEndLocked()
{
    const double timeline = core_->timelineRate.load(std::memory_order_relaxed);
    const double engine = core_->renderRate.load(std::memory_order_relaxed);
    const std::int64_t end =
        timeline > 0 && engine > 0 && timeline != engine
            ? static_cast<std::int64_t>(std::floor(static_cast<double>(queuedEnd_) * engine / timeline))
            : queuedEnd_;
    core_->queuedEnd.store(end, std::memory_order_relaxed);
    core_->queuedEndEpoch.store(core_->epoch.load(std::memory_order_relaxed), std::memory_order_release);
}

void PlayerNode::request(int kind, std::int64_t at, double hostAt, bool keepsTime)
{
    ++requestNumber_;
    core_->requests.ask({requestNumber_, core_->epoch.load(std::memory_order_relaxed), static_cast<Request>(kind), at,
                         StartBatch::current(), hostAt, keepsTime});
    wakeEngine();
}

void PlayerNode::play(std::optional<AudioTime> at, Placement placement)
{
    AudioEngine* owner = engine();
    if (!owner)
        throw AudioGraphException("PlayerNotAttached", std::string("the player is not attached to an engine"));
    if (!owner->isRunning())
        throw AudioGraphException("EngineNotRunning", std::string("the player's engine is not running"));
    if (owner->outputConnectionPoints(*this, 0).empty())
        throw AudioGraphException("PlayerNotConnected", std::string("the player's output is not connected"));
    const double engineRate = core_->renderRate.load(std::memory_order_relaxed);
    std::lock_guard lock(controlMutex_);
    if (playing_)
        return;
    std::int64_t when = player::kNow;
    double hostAt = 0;
    if (at && at->sampleRate > 0) {
        when = player::clampTime(at->sampleTimeAt(engineRate));
    } else if (at && at->hostSeconds && std::isfinite(*at->hostSeconds)) {
        when = player::kAtHost;
        hostAt = *at->hostSeconds;
    }
    playing_ = true;
    request(static_cast<int>(Request::play), when, hostAt, placement == Placement::inStep);
    wakeReader(*core_);
}

void PlayerNode::pause()
{
    std::lock_guard lock(controlMutex_);
    playing_ = false;
    request(static_cast<int>(Request::pause), player::kNow);
}

void PlayerNode::dropQueueLocked()
{
    queuedEnd_ = 0;
    core_->timelineRate.store(0, std::memory_order_relaxed);
    core_->epoch.fetch_add(1, std::memory_order_acq_rel);
    publishQueuedEndLocked();
    {
        std::lock_guard incoming(core_->incomingMutex);
        core_->incoming.clear();
    }
    request(static_cast<int>(Request::stop), player::kNow);
    wakeReader(*core_);
}

void PlayerNode::stop()
{
    std::lock_guard lock(controlMutex_);
    playing_ = false;
    dropQueueLocked();
}

bool PlayerNode::isPlaying() const
{
    std::lock_guard lock(controlMutex_);
    return playing_;
}

void PlayerNode::setVolume(float volume) noexcept
{
    if (std::isfinite(volume))
        volume_.store(volume, std::memory_order_relaxed);
}

float PlayerNode::volume() const noexcept
{
    return volume_.load(std::memory_order_relaxed);
}

std::optional<AudioTime> PlayerNode::lastRenderTime() const
{
    auto state = core_->state.read();
    const double engineRate = core_->renderRate.load(std::memory_order_relaxed);
    if (!state.rendered || !(engineRate > 0))
        return std::nullopt;
    // A player that does not play is left out of the cycles its engine renders at rest: those
    // cycles are its own too.
    if (state.mode != Mode::playing)
        if (const AudioEngine* owner = engine())
            if (const auto tick = owner->lastRenderTick(); tick && tick->sampleTime > state.lastCycle) {
                state.lastCycle = tick->sampleTime;
                state.lastHostSeconds = tick->hostSeconds;
            }
    const double rate = timeRate();
    return AudioTime{rescaleSamples(state.lastCycle, engineRate, rate), rate, state.lastHostSeconds};
}

std::optional<AudioTime> PlayerNode::playerTimeForNodeTime(const AudioTime& nodeTime) const
{
    const auto state = core_->state.read();
    const double engineRate = core_->renderRate.load(std::memory_order_relaxed);
    if (state.mode == Mode::stopped || !(engineRate > 0) || !(nodeTime.sampleRate > 0))
        return std::nullopt;
    // The latest render played a queue dropped since (its stop still waits for its batch): its
    // timeline is not the one queued now.
    if (state.epoch != core_->epoch.load(std::memory_order_acquire))
        return std::nullopt;
    const double rate = timeRate();
    std::int64_t timeline = state.pausedTimeline;
    if (state.mode == Mode::playing) {
        std::int64_t engineSample = player::clampTime(nodeTime.sampleTimeAt(engineRate));
        // A render time of this node was rounded from an engine sample: take that sample back
        // exactly, or the player's time could be one sample off at another rate.
        if (nodeTime.sampleRate == rate && rate != engineRate && state.rendered) {
            if (rescaleSamples(state.lastCycle, engineRate, rate) == nodeTime.sampleTime)
                engineSample = state.lastCycle;
            else if (rescaleSamples(state.previousCycle, engineRate, rate) == nodeTime.sampleTime)
                engineSample = state.previousCycle;
        }
        timeline = state.anchorTimeline + (engineSample - state.anchorEngine);
    }
    return AudioTime{rescaleSamples(timeline, engineRate, rate), rate, nodeTime.hostSeconds};
}

std::uint64_t PlayerNode::underrunCount() const noexcept
{
    return core_->underruns.load(std::memory_order_relaxed);
}

std::uint64_t PlayerNode::lateFrameCount() const noexcept
{
    return core_->lateFrames.load(std::memory_order_relaxed);
}

std::int64_t PlayerNode::preparedThrough() const noexcept
{
    if (core_->preparedEpoch.load(std::memory_order_acquire) != core_->epoch.load(std::memory_order_acquire))
        return 0;
    {
        std::lock_guard lock(core_->incomingMutex);
        if (core_->drainedAt == static_cast<std::int64_t>(core_->regionsQueued))
            return std::numeric_limits<std::int64_t>::max();
    }
    return core_->prepared.load(std::memory_order_relaxed);
}

std::uint64_t PlayerNode::readFailureCount() const noexcept
{
    return core_->readFailures.load(std::memory_order_relaxed);
}

std::uint32_t PlayerNode::queueEpoch() const noexcept
{
    return core_->epoch.load(std::memory_order_acquire);
}

void PlayerNode::attachedTo(AudioEngine* engine)
{
    AudioNode::attachedTo(engine);
    if (!engine) {
        std::lock_guard lock(controlMutex_);
        playing_ = false;
        request(static_cast<int>(Request::pause), player::kNow);
    }
}

void PlayerNode::renderRateChanged(double rate)
{
    std::lock_guard lock(controlMutex_);
    const double previous = core_->renderRate.exchange(rate, std::memory_order_acq_rel);
    // Audio rendered for another rate cannot be played: the owner queues again after a rate
    // change (it restarts its transport anyway).
    if (previous > 0 && previous != rate) {
        playing_ = false;
        dropQueueLocked();
    }
}

void PlayerNode::outputFormatChanged(double rate, int channels)
{
    std::lock_guard lock(controlMutex_);
    connectionRate_ = rate;
    if (channels > 0)
        core_->outputChannels.store(channels, std::memory_order_relaxed);
}

// Real-time thread from here on.

void PlayerNode::applyRequests(const RenderCycle& cycle, StartGate* starts) noexcept
{
    player::RequestCell::Value value;
    player::RequestCell::Value earlier;
    if (!core_->requests.tryRead(value, earlier) || value.number == appliedNumber_)
        return;
    // A request still waiting for its batch leaves the player as it was, the stop of a queue it
    // dropped included: what else the batch carries (a start, a transport mark) is taken in the
    // same cycle, so the audio changes on the very frame the timecode does. What an earlier batch
    // asked (the stop that ends one cue, while the next one's start is being asked for) goes out
    // with that batch's mark all the same.
    const std::uint64_t released = cycle.starts ? cycle.starts->releasedBatches() : StartBatch::released();
    if (value.batch > released) {
        if (earlier.number == 0 || earlier.batch > released
            || static_cast<std::int32_t>(earlier.number - appliedNumber_) <= 0)
            return;
        value = earlier;
    }
    appliedNumber_ = value.number;
    if (value.epoch != appliedEpoch_) {
        appliedEpoch_ = value.epoch;
        mode_ = static_cast<int>(Mode::stopped);
        anchorTimeline_ = 0;
        pausedTimeline_ = 0;
        armed_ = false;
    }
    const auto mode = static_cast<Mode>(mode_);
    switch (value.request) {
    case Request::stop:
        mode_ = static_cast<int>(Mode::stopped);
        pausedTimeline_ = 0;
        armed_ = false;
        break;
    case Request::play:
        // The control side never asks a playing player to play, so a play that finds it playing
        // follows a pause this thread never saw: pause here, then resume.
        if (mode == Mode::playing)
            pausedTimeline_ = anchorTimeline_ + std::max<std::int64_t>(0, cycle.cycleStart - anchorEngine_);
        anchorTimeline_ = mode == Mode::stopped ? 0 : pausedTimeline_;
        anchorEngine_ = value.at == player::kNow      ? cycle.cycleStart
                        : value.at == player::kAtHost ? cycleSampleAt(cycle, value.hostAt)
                                                      : value.at;
        mode_ = static_cast<int>(Mode::playing);
        armed_ = true;
        startKey_ = anchorEngine_;
        if (value.batch != 0 && starts)
            starts->armed(value.batch, startKey_);
        if (value.keepsTime && starts)
            starts->keepTime(startKey_);
        break;
    case Request::pause:
        if (mode == Mode::playing)
            pausedTimeline_ = anchorTimeline_ + std::max<std::int64_t>(0, cycle.cycleStart - anchorEngine_);
        else if (mode == Mode::stopped)
            pausedTimeline_ = 0;
        mode_ = static_cast<int>(Mode::paused);
        armed_ = false;
        break;
    }
}

void PlayerNode::dropStale() noexcept
{
    // Audio of a queue that stop() dropped goes back at once, also while nothing plays: stops
    // and refills while stopped or paused must not fill the reader's pipeline with blocks that
    // will never sound (it would have no room left for the new queue).
    while (Block* const* front = core_->ready.front()) {
        Block* block = *front;
        if (block->epoch >= appliedEpoch_)
            break;
        core_->ready.dropFront();
        core_->spent.push(block);
        if (block == partial_)
            partial_ = nullptr;
    }
}

template <class Put>
void PlayerNode::take(std::int64_t from, int frames, Put&& put) noexcept
{
    int done = 0;
    std::int64_t late = 0;
    while (done < frames) {
        Block* const* front = core_->ready.front();
        if (!front) {
            put(nullptr, 0, done, frames - done);
            break;
        }
        Block* block = *front;
        const std::int64_t at = from + done;
        const std::int64_t end = block->start + block->frames;
        if (block->epoch > appliedEpoch_) {
            put(nullptr, 0, done, frames - done);
            break;
        }
        if (block->epoch < appliedEpoch_ || end <= at) {
            if (block->epoch == appliedEpoch_ && block != partial_)
                late += block->frames;
            core_->ready.dropFront();
            core_->spent.push(block);
            partial_ = nullptr;
            continue;
        }
        if (block->start > at) {
            const int gap = static_cast<int>(std::min<std::int64_t>(frames - done, block->start - at));
            put(nullptr, 0, done, gap);
            done += gap;
            continue;
        }
        const std::int64_t skip = at - block->start;
        if (skip > 0 && block != partial_)
            late += skip;
        const int n = static_cast<int>(std::min<std::int64_t>(frames - done, end - at));
        const float* src[kMaxGraphChannels] = {};
        for (int c = 0; c < block->channels; ++c)
            src[c] = block->planes[static_cast<std::size_t>(c)] + skip;
        put(src, block->channels, done, n);
        done += n;
        if (at + n >= end) {
            core_->ready.dropFront();
            core_->spent.push(block);
            partial_ = nullptr;
        } else {
            partial_ = block;
        }
    }
    if (late > 0) {
        core_->underruns.fetch_add(1, std::memory_order_relaxed);
        core_->lateFrames.fetch_add(static_cast<std::uint64_t>(late), std::memory_order_relaxed);
    }
}

void PlayerNode::fill(std::int64_t from, int frames, float* const* out, int outChannels, int offset) noexcept
{
    take(from, frames, [&](const float* const* src, int srcChannels, int done, int n) {
        float* dst[kMaxGraphChannels] = {};
        for (int c = 0; c < outChannels; ++c)
            dst[c] = out[c] + offset + done;
        if (src)
            foldChannels(src, srcChannels, dst, outChannels, n, 1.0f, false);
        else
            for (int c = 0; c < outChannels; ++c)
                std::fill_n(dst[c], n, 0.0f);
    });
}

bool PlayerNode::startReady(std::int64_t at, std::int64_t cycleEnd) const noexcept
{
    // Nothing queued: nothing to wait for, even before the reader has looked at this queue.
    if (core_->queuedEndEpoch.load(std::memory_order_acquire) == appliedEpoch_
        && core_->queuedEnd.load(std::memory_order_relaxed) == 0)
        return true;
    if (core_->preparedEpoch.load(std::memory_order_acquire) != appliedEpoch_)
        return false;
    // Timeline samples the start needs by the end of this cycle.
    const std::int64_t needed = anchorTimeline_ + (cycleEnd - at);
    const std::int64_t prepared = core_->prepared.load(std::memory_order_relaxed);
    if (prepared >= needed)
        return true;
    // The audio begins later on the timeline: this cycle needs silence only.
    if (Block* const* front = core_->ready.front();
        front && (*front)->epoch == appliedEpoch_ && (*front)->start >= needed)
        return true;
    // Everything queued is ready.
    return core_->queuedEndEpoch.load(std::memory_order_acquire) == appliedEpoch_
           && prepared >= core_->queuedEnd.load(std::memory_order_relaxed);
}

void PlayerNode::prefetch(PrefetchStage stage) const noexcept
{
    const player::Core& core = *core_;
    switch (stage) {
    case PrefetchStage::own:
        __builtin_prefetch(&appliedNumber_, 1);
        __builtin_prefetch(&core.requests);
        core.ready.prefetchConsumer();
        core.spent.prefetchProducer();
        __builtin_prefetch(&core.state, 1);
        __builtin_prefetch(&core.consumed, 1);
        __builtin_prefetch(&core.prepared);
        break;
    case PrefetchStage::queue:
        core.ready.prefetchFront();
        break;
    case PrefetchStage::audio:
        // The blocks' headers, written on the reader's core: the one playing and the one next.
        for (std::size_t k = 0; k < 2; ++k)
            if (Block* const* block = core.ready.peek(k))
                __builtin_prefetch(*block);
        break;
    }
}

void PlayerNode::prepareCycle(const RenderCycle& cycle, StartGate& starts) noexcept
{
    applyRequests(cycle, &starts);
    dropStale();
    if (mode_ != static_cast<int>(Mode::playing))
        return;
    // The reader made this audio long ago on another core: ask for it now, so that the lines of
    // every lane are on their way together before the mix reads the first of them.
    if (Block* const* front = core_->ready.front(); front && (*front)->epoch == appliedEpoch_) {
        const Block& block = **front;
        const std::int64_t at = anchorTimeline_ + (cycle.cycleStart - anchorEngine_) - block.start;
        const std::int64_t begin = std::clamp<std::int64_t>(at, 0, block.frames);
        const std::int64_t end = std::clamp<std::int64_t>(at + cycle.cycleFrames, 0, block.frames);
        for (int c = 0; c < block.channels; ++c)
            for (std::int64_t i = begin; i < end; i += 16)
                __builtin_prefetch(block.planes[static_cast<std::size_t>(c)] + i);
    }
    if (!armed_ || starts.started(startKey_))
        return;
    const std::int64_t at = startKey_ + starts.hold(startKey_);
    const std::int64_t cycleEnd = cycle.cycleStart + cycle.cycleFrames;
    if (at < cycleEnd)
        starts.report(startKey_, startReady(at, cycleEnd));
    else if (at < cycleEnd + cycle.cycleFrames)
        starts.reportAhead(startKey_, startReady(at, cycleEnd + cycle.cycleFrames));
}

bool PlayerNode::atRest() const noexcept
{
    // Silent until a control call (which wakes the engine): not playing, no start held, no
    // request still to apply (a play waiting for its batch among them), and no audio of a
    // dropped queue left to hand back to the reader.
    if (mode_ == static_cast<int>(Mode::playing) || armed_ || sounded_)
        return false;
    player::RequestCell::Value value;
    if (!core_->requests.tryRead(value) || value.number != appliedNumber_)
        return false;
    Block* const* front = core_->ready.front();
    return front == nullptr || (*front)->epoch >= appliedEpoch_;
}

void PlayerNode::beginChunk(const RenderCycle& cycle) noexcept
{
    if (!cycle.firstChunk)
        return;
    if (cycle.starts == nullptr) {
        applyRequests(cycle, nullptr);
        dropStale();
    }
    if (core_->cycleFrames.load(std::memory_order_relaxed) != cycle.frames)
        core_->cycleFrames.store(cycle.frames, std::memory_order_relaxed);
    if (armed_ && mode_ == static_cast<int>(Mode::playing)) {
        // Where the start's group sounds after what it was held by; once it sounds (or when
        // nothing holds starts) the anchor stays.
        anchorEngine_ = startKey_ + (cycle.starts ? cycle.starts->hold(startKey_) : 0);
        if (!cycle.starts || cycle.starts->started(startKey_))
            armed_ = false;
    }
}

void PlayerNode::endChunk(const RenderCycle& cycle, std::int64_t position) noexcept
{
    core_->consumed.store(position, std::memory_order_relaxed);
    core_->consumedEpoch.store(appliedEpoch_, std::memory_order_release);
    // The reader sleeps until it has room to fill: tell it once this player has used enough.
    if (position >= core_->refillAt.load(std::memory_order_relaxed)
        && core_->preparedEpoch.load(std::memory_order_acquire) == appliedEpoch_) {
        if (cycle.wakeCalls)
            core_->wakeReader(*cycle.wakeCalls);
        else
            core_->wakeReader();
    }

    if (cycle.firstChunk) {
        core_->state.write({static_cast<Mode>(mode_), anchorEngine_, anchorTimeline_, pausedTimeline_, cycle.cycleStart,
                            lastCycleStart_, cycle.hostSeconds, true, appliedEpoch_});
        lastCycleStart_ = cycle.cycleStart;
    }
}

void PlayerNode::render(const RenderCycle& cycle, const NodeInput*, int, float* const* out, int outChannels) noexcept
{
    beginChunk(cycle);
    renderChunk(cycle, out, outChannels);
}

float PlayerNode::chunkGain(const RenderCycle& cycle, bool audible) noexcept
{
    const float volume = volume_.load(std::memory_order_relaxed);
    // Glide only between audible samples: the first sound after a start takes the volume set
    // for it at once, never the level the player had before it stopped.
    if (audible && sounded_)
        ramp_.setTarget(volume, cycle.sampleRate);
    else
        ramp_.jumpTo(volume);
    return ramp_.current();
}

void PlayerNode::renderChunk(const RenderCycle& cycle, float* const* out, int outChannels) noexcept
{
    const int frames = cycle.frames;
    const auto mode = static_cast<Mode>(mode_);
    std::int64_t position = mode == Mode::paused ? pausedTimeline_ : 0;
    if (mode == Mode::playing) {
        const std::int64_t lead = anchorEngine_ - cycle.chunkStart;
        const int silentHead = static_cast<int>(std::clamp<std::int64_t>(lead, 0, frames));
        for (int c = 0; c < outChannels; ++c)
            std::fill_n(out[c], silentHead, 0.0f);
        position = anchorTimeline_;
        if (silentHead < frames) {
            position += cycle.chunkStart + silentHead - anchorEngine_;
            fill(position, frames - silentHead, out, outChannels, silentHead);
            position += frames - silentHead;
        }
        chunkGain(cycle, true);
        ramp_.apply(out, outChannels, frames);
        sounded_ = sounded_ || silentHead < frames;
    } else {
        for (int c = 0; c < outChannels; ++c)
            std::fill_n(out[c], frames, 0.0f);
        chunkGain(cycle, false);
        sounded_ = false;
    }
    endChunk(cycle, position);
}

void PlayerNode::mixInto(const RenderCycle& cycle, float* const* scratch, int channels, float* const* mix,
                         int mixChannels) noexcept
{
    beginChunk(cycle);
    const int frames = cycle.frames;
    const auto mode = static_cast<Mode>(mode_);
    // Silence adds nothing to a sum that began at +0 (x + 0 == x, and such a sum is never -0): a
    // stopped or paused player leaves the mix alone.
    if (mode != Mode::playing) {
        chunkGain(cycle, false);
        sounded_ = false;
        endChunk(cycle, mode == Mode::paused ? pausedTimeline_ : 0);
        return;
    }
    const float gain = chunkGain(cycle, true);
    // A gain gliding within the chunk, or a fold into another width, goes the long way round.
    if (!ramp_.isSteady() || channels != mixChannels) {
        renderChunk(cycle, scratch, channels);
        foldChannels(scratch, channels, mix, mixChannels, frames, 1.0f, true);
        return;
    }
    // The same sums as rendering into the scratch, scaling it and adding it, in one pass over the
    // player's blocks.
    const int silentHead = static_cast<int>(std::clamp<std::int64_t>(anchorEngine_ - cycle.chunkStart, 0, frames));
    std::int64_t position = anchorTimeline_;
    if (silentHead < frames) {
        position += cycle.chunkStart + silentHead - anchorEngine_;
        take(position, frames - silentHead, [&](const float* const* src, int srcChannels, int done, int n) {
            if (!src)
                return;
            const int at = silentHead + done;
            float* part[kMaxGraphChannels] = {};
            if (srcChannels != channels) {
                // A block of another width, folded as fill() folds it.
                for (int c = 0; c < channels; ++c)
                    part[c] = scratch[c] + at;
                foldChannels(src, srcChannels, part, channels, n, 1.0f, false);
                src = part;
            }
            float* to[kMaxGraphChannels] = {};
            for (int c = 0; c < channels; ++c)
                to[c] = mix[c] + at;
            foldChannels(src, channels, to, channels, n, gain, true);
        });
        position += frames - silentHead;
    }
    sounded_ = sounded_ || silentHead < frames;
    endChunk(cycle, position);
}

} // namespace brevant
