/*
 * Keeps a graph of audio nodes and their connections, and turns it into a render plan that the
 * output device plays cycle by cycle. Control calls edit the graph under mutex_, and those that
 * alter what is rendered end in publishLocked, which orders the nodes and swaps the plan pointer.
 * renderCycle does not take that mutex: it claims the plan through inUse_, and replaced plans are
 * freed only when unclaimed. Timing flows back through a sequence-guarded tick and a set of render
 * stamps. An output has to be set before start.
 */
#include "Platform/Audio/AudioEngine.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>
#include <functional>
#include <unordered_map>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "Catching/AudioGraphException.h"
#include "Catching/RunCatchingExceptions.h"
#include "Platform/Audio/RenderPlan.h"

namespace brevant {

// Shared with the device's callback through a weak pointer, so a notification that arrives after
// the engine is gone finds nothing to call. Its own mutex keeps handler changes independent of the
// engine lock.
struct AudioEngine::HandlerSlot {
    std::mutex mutex;
    std::function<void()> handler;
};

namespace {

AudioGraphException misuse(const char* name, std::string reason)
{
    return AudioGraphException(name, std::move(reason));
}

// Flushes denormal results and inputs to zero while the graph renders: filters and ramps that
// decay towards silence would otherwise run into numbers that cost many times a normal
// operation. The calling thread's own mode is restored afterwards (offline renders run on
// callers' threads).
class FlushDenormals {
public:
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;
#if defined(__SSE__)
    FlushDenormals() noexcept : saved_(_mm_getcsr())
    {
        // Only the two flush bits are added and the rest of the mode stays: 0x1F80 becomes 0x9FC0.
        _mm_setcsr(saved_ | 0x8040u);
    } // FTZ | DAZ
    ~FlushDenormals()
    {
        _mm_setcsr(saved_);
    }

private:
    unsigned int saved_;
#elif defined(__aarch64__)
    FlushDenormals() noexcept
    {
        asm volatile("mrs %0, fpcr" : "=r"(saved_));
        asm volatile("msr fpcr, %0" : : "r"(saved_ | (1ull << 24))); // FZ
    }
    ~FlushDenormals()
    {
        asm volatile("msr fpcr, %0" : : "r"(saved_));
    }

private:
    unsigned long long saved_ = 0;
#else
    FlushDenormals() noexcept = default;
#endif
};

} // namespace

AudioEngine::AudioEngine(HostClock hostClock)
    : hostClock_(std::move(hostClock)), mainMixer_(std::make_shared<MixerNode>()),
      outputNode_(std::make_shared<OutputNode>())
{
    // The slot has to exist before setOutput or setConfigurationChangeHandler can use it. No
    // output is set yet, so the two nodes attached here learn their rate from a later publish.
    handlerSlot_ = std::make_shared<HandlerSlot>();
    attach(mainMixer_);
    attach(outputNode_);
}

AudioEngine::~AudioEngine()
{
    // stop() locks mutex_ itself, so it runs before the lock is taken here. With the device
    // stopped, the nodes and the plan can be let go.
    stop();
    std::lock_guard lock(mutex_);
    if (output_)
        output_->setConfigurationChangeHandler({});
    taps_.clear();
    // Other owners may keep a node alive after the engine, so its back pointer is cleared.
    for (const auto& node : nodes_)
        node->attachedTo(nullptr);
    plan_.store(nullptr);
}

double AudioEngine::rateLocked() const
{
    // A rate of 0 stands for no output. The caller holds mutex_.
    return output_ ? output_->format().sampleRate : 0.0;
}

void AudioEngine::requireAttachedLocked(const AudioNode& node) const
{
    if (node.engine() != this)
        throw misuse("NodeNotAttached", "the node is not attached to this engine");
}

void AudioEngine::attach(std::shared_ptr<AudioNode> node)
{
    if (!node)
        throw misuse("InvalidArgument", "no node to attach");
    std::lock_guard lock(mutex_);
    // Attaching a node again to the same engine does nothing.
    if (node->engine() == this)
        return;
    if (node->engine())
        throw misuse("NodeAlreadyAttached", "the node is attached to another engine");
    node->attachedTo(this);
    const double rate = rateLocked();
    // publishLocked tells the nodes about a rate only when it changes, so a node that joins later
    // is told here. Nothing is published, because a node without connections is not part of the
    // plan.
    if (rate > 0)
        node->renderRateChanged(rate);
    nodes_.push_back(std::move(node));
}

void AudioEngine::detach(AudioNode& node)
{
    // After the lock is released, another call may replace and free this plan, so the pointer is
    // only compared and must not be dereferenced.
    const RenderPlan* published = nullptr;
    std::uint32_t cycles = 0;
    {
        std::lock_guard lock(mutex_);
        if (node.engine() != this)
            return;
        if (&node == mainMixer_.get() || &node == outputNode_.get())
            throw misuse("InvalidArgument", "the engine's own nodes stay attached");
        // Connections in both directions go before the node is released, since they hold raw
        // pointers to it.
        removeConnectionsLocked([&](const Connection& c) { return c.from == &node || c.to == &node; });
        taps_.erase(&node);
        node.attachedTo(nullptr);
        // The node lives on in the plans that still hold it until they are freed.
        const auto it =
            std::find_if(nodes_.begin(), nodes_.end(), [&](const auto& held) { return held.get() == &node; });
        nodes_.erase(it);
        publishLocked();
        published = current_.get();
        // Read after the new plan is out, so any later change of the counter shows that a cycle
        // reached its end after the swap.
        cycles = tickSequence_.load(std::memory_order_acquire);
    }
    // A cycle in progress may still be rendering the node from the plan before: wait for it to
    // end, so that the node can be attached to another engine at once without two real-time
    // threads ever rendering it together. The lock is not held meanwhile: a stalled device must
    // not freeze every other call on this engine.
    waitForRenderToLeave(published, cycles);
}

void AudioEngine::waitForRenderToLeave(const RenderPlan* published, std::uint32_t cycles) const
{
    // The wait polls every 100 microseconds and gives up after one second, so a stalled device
    // delays detach but cannot block it for good.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        const RenderPlan* used = inUse_.load();
        // No cycle renders, one renders the new plan, or the cycle that was rendering when the
        // plan changed has ended (every later cycle picks up the new plan or a newer one).
        if (used == nullptr || used == published || tickSequence_.load(std::memory_order_acquire) != cycles
            || std::chrono::steady_clock::now() >= deadline)
            return;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

bool AudioEngine::isAttached(const AudioNode& node) const
{
    return node.engine() == this;
}

void AudioEngine::removeConnectionsLocked(const std::function<bool(const Connection&)>& drop)
{
    // The caller holds mutex_ and publishes afterwards; until then the render thread keeps playing
    // the old plan.
    std::erase_if(connections_, drop);
}

bool AudioEngine::leadsTo(const AudioNode& from, const AudioNode& target) const
{
    // A node has at most one outgoing connection, so following a single chain is enough. The step
    // count is bounded by the number of connections. The start counts as a hit, which also refuses
    // connecting a node to itself.
    const AudioNode* at = &from;
    for (std::size_t guard = 0; at && guard <= connections_.size(); ++guard) {
        if (at == &target)
            return true;
        const auto it =
            std::find_if(connections_.begin(), connections_.end(), [&](const Connection& c) { return c.from == at; });
        at = it == connections_.end() ? nullptr : it->to;
    }
    return false;
}

void AudioEngine::connect(AudioNode& from, AudioNode& to, int toBus, std::optional<AudioFormat> format)
{
    std::lock_guard lock(mutex_);
    // All checks run before the first change, so a refused connection leaves the graph as it was.
    requireAttachedLocked(from);
    requireAttachedLocked(to);
    if (&from == outputNode_.get())
        throw misuse("InvalidConnection", "the output node has no output");
    if (toBus < 0 || toBus >= to.inputBusLimit())
        throw misuse("InvalidBus", "input bus " + std::to_string(toBus) + " does not exist on that node");
    // If a player feeds a mixer, connecting the mixer back to the player is refused, because the
    // walk from the player reaches the mixer. The recursion in publishLocked relies on this.
    if (leadsTo(to, from))
        throw misuse("InvalidConnection", "the connection would make a loop");
    AudioFormat chosen;
    if (format) {
        if (format->channelCount < 1 || format->channelCount > kMaxGraphChannels || !std::isfinite(format->sampleRate)
            || format->sampleRate < 0)
            throw misuse("InvalidFormat", "connections carry 1 to " + std::to_string(kMaxGraphChannels)
                                              + " channels at a rate of 0 or more");
        chosen = *format;
    } else {
        // Without a given format, the node keeps the channel count of its present connection, or
        // gets 2 if it has none.
        const auto it = std::find_if(connections_.begin(), connections_.end(),
                                     [&](const Connection& c) { return c.from == &from; });
        chosen = AudioFormat{rateLocked(), it == connections_.end() ? 2 : it->format.channelCount};
    }
    // Removes the source's old output and whatever fed this bus, which keeps one output per node
    // and one source per input bus. Both leadsTo and the plan depend on that.
    removeConnectionsLocked([&](const Connection& c) { return c.from == &from || (c.to == &to && c.toBus == toBus); });
    connections_.push_back({&from, &to, toBus, chosen});
    // The node hears of its new format before the plan that uses it is published.
    from.outputFormatChanged(chosen.sampleRate, chosen.channelCount);
    publishLocked();
}

void AudioEngine::disconnectNodeOutput(AudioNode& node)
{
    std::lock_guard lock(mutex_);
    removeConnectionsLocked([&](const Connection& c) { return c.from == &node; });
    publishLocked();
}

void AudioEngine::disconnectNodeInput(AudioNode& node, int bus)
{
    std::lock_guard lock(mutex_);
    removeConnectionsLocked([&](const Connection& c) { return c.to == &node && c.toBus == bus; });
    publishLocked();
}

std::vector<AudioEngine::ConnectionPoint> AudioEngine::outputConnectionPoints(const AudioNode& node,
                                                                              int outputBus) const
{
    std::lock_guard lock(mutex_);
    std::vector<ConnectionPoint> points;
    // Bus 0 is the only output bus, so other numbers have no connections.
    if (outputBus != 0)
        return points;
    for (const Connection& c : connections_)
        if (c.from == &node)
            points.push_back({c.to, c.toBus});
    return points;
}

std::optional<AudioFormat> AudioEngine::outputFormat(const AudioNode& node) const
{
    std::lock_guard lock(mutex_);
    for (const Connection& c : connections_)
        if (c.from == &node)
            return c.format;
    return std::nullopt;
}

std::optional<AudioFormat> AudioEngine::inputFormat(const AudioNode& node, int bus) const
{
    std::lock_guard lock(mutex_);
    for (const Connection& c : connections_)
        if (c.to == &node && c.toBus == bus)
            return c.format;
    return std::nullopt;
}

void AudioEngine::setOutput(std::shared_ptr<AudioOutput> output)
{
    // The old device is stopped before it is replaced, and the engine stays stopped until start is
    // called again.
    stop();
    std::lock_guard lock(mutex_);
    if (output_)
        output_->setConfigurationChangeHandler({});
    output_ = std::move(output);
    if (output_) {
        std::weak_ptr<HandlerSlot> weak = handlerSlot_;
        output_->setConfigurationChangeHandler([weak] {
            if (const auto slot = weak.lock()) {
                std::function<void()> call;
                {
                    // The handler is copied and called after the slot's mutex is released, so it
                    // may itself install another handler without a deadlock.
                    std::lock_guard guard(slot->mutex);
                    call = slot->handler;
                }
                if (call)
                    call();
            }
        });
    }
    // The new device may run at another rate; publishing passes it to the nodes and builds a plan
    // for it.
    publishLocked();
}

std::shared_ptr<AudioOutput> AudioEngine::output() const
{
    std::lock_guard lock(mutex_);
    return output_;
}

AudioFormat AudioEngine::outputFormat() const
{
    std::lock_guard lock(mutex_);
    return output_ ? output_->format() : AudioFormat{};
}

void AudioEngine::setConfigurationChangeHandler(std::function<void()> handler)
{
    std::lock_guard guard(handlerSlot_->mutex);
    handlerSlot_->handler = std::move(handler);
}

void AudioEngine::start()
{
    std::lock_guard lock(mutex_);
    if (!output_)
        throw misuse("NoOutput", "the engine has no output device");
    // A device that stopped by itself leaves running_ set. That case falls through, and the device
    // is stopped before it starts again.
    if (running_ && output_->isRunning())
        return;
    if (running_) {
        output_->stop();
        running_ = false;
    }
    // The device's rate may have changed since the last plan, so a current plan is published
    // before the first cycle.
    publishLocked();
    // Stored before the device starts, because the first cycle may run at once and reads it as the
    // lower limit of its host time.
    startedAt_.store(hostClockSeconds());
    output_->start(*this);
    // Set last, so a start that throws does not count as running.
    running_ = true;
}

void AudioEngine::stop()
{
    std::lock_guard lock(mutex_);
    if (running_ && output_)
        output_->stop();
    running_ = false;
    // With the device stopped, plans kept back for a running cycle can be freed.
    reclaimLocked();
}

bool AudioEngine::isRunning() const
{
    std::lock_guard lock(mutex_);
    // Also asks the device, so this turns false when the device stops by itself, while isStarted
    // stays true until stop is called.
    return running_ && output_ && output_->isRunning();
}

bool AudioEngine::isStarted() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

std::optional<std::string> AudioEngine::attempt(const std::function<void()>& work)
{
    return attemptFailureText(work);
}

std::shared_ptr<MeterTap> AudioEngine::installTap(AudioNode& node, int bufferFrames, MeterTap::Callback callback,
                                                  std::optional<AudioFormat> format)
{
    std::lock_guard lock(mutex_);
    requireAttachedLocked(node);
    // Taps are keyed by node, so a node holds one tap at a time and has to lose it before getting
    // another.
    if (taps_.count(&node))
        throw misuse("TapAlreadyInstalled", "the node already has a tap");
    if (bufferFrames < 1)
        throw misuse("InvalidArgument", "a tap needs a buffer of at least one frame");
    AudioFormat chosen{rateLocked(), 2};
    for (const Connection& c : connections_)
        if (c.from == &node)
            chosen.channelCount = c.format.channelCount;
    if (format) {
        if (format->channelCount < 1 || format->channelCount > kMaxGraphChannels)
            throw misuse("InvalidFormat", "a tap carries 1 to " + std::to_string(kMaxGraphChannels) + " channels");
        // Only the channel count of the requested format is used. A request for 1 channel at 48000
        // Hz on a 44100 Hz device gives a tap of 1 channel at 44100 Hz.
        chosen.channelCount = format->channelCount;
    }
    auto tap = std::make_shared<MeterTap>(chosen, bufferFrames, std::move(callback));
    taps_[&node] = tap;
    publishLocked();
    return tap;
}

void AudioEngine::removeTap(AudioNode& node)
{
    std::lock_guard lock(mutex_);
    // Plans hold the tap as a shared pointer, so a cycle in progress may still feed it after this
    // returns; unlike detach, there is no wait.
    if (taps_.erase(&node))
        publishLocked();
}

std::optional<AudioTime> AudioEngine::lastRenderTime() const
{
    const double rate = outputFormat().sampleRate;
    const auto tick = lastRenderTick();
    if (!tick)
        return std::nullopt;
    return AudioTime{tick->sampleTime, rate, tick->hostSeconds};
}

std::optional<double> AudioEngine::startedAtHostSeconds() const noexcept
{
    const double at = startedAt_.load();
    // A negative time means that no start has been recorded.
    return at >= 0 ? std::optional<double>(at) : std::nullopt;
}

std::optional<AudioEngine::RenderTickStamp> AudioEngine::lastRenderTick() const noexcept
{
    for (;;) {
        // An odd count means renderCycle is in the middle of writing. If the count is even and
        // unchanged after the three reads, the values belong to one tick; otherwise they are read
        // again. The fence keeps those reads ahead of the second check.
        const std::uint32_t before = tickSequence_.load(std::memory_order_acquire);
        if (before & 1u)
            continue;
        const bool ticked = ticked_.load(std::memory_order_relaxed);
        const std::int64_t sample = tickSample_.load(std::memory_order_relaxed);
        const double host = tickHost_.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (tickSequence_.load(std::memory_order_relaxed) != before)
            continue;
        if (!ticked)
            return std::nullopt;
        return RenderTickStamp{sample, host};
    }
}

void AudioEngine::publishLocked()
{
    const double rate = rateLocked();
    // Nodes are told about a new rate before the plan that renders at that rate goes out.
    if (rate > 0 && rate != lastRate_) {
        for (const auto& node : nodes_)
            node->renderRateChanged(rate);
        lastRate_ = rate;
    }

    // Inputs of each node, by bus.
    std::unordered_map<const AudioNode*, std::vector<const Connection*>> inputsOf;
    for (const Connection& c : connections_)
        inputsOf[c.to].push_back(&c);
    for (auto& [node, list] : inputsOf)
        std::sort(list.begin(), list.end(),
                  [](const Connection* a, const Connection* b) { return a->toBus < b->toBus; });

    // Depth-first from the output: each node after everything that feeds it.
    std::vector<RenderPlan::Source> steps;
    std::unordered_map<const AudioNode*, int> index;
    std::unordered_map<const AudioNode*, std::shared_ptr<AudioNode>> owner;
    // The connections hold raw pointers; the plan takes shared ones from here, so a detached node
    // lives as long as a plan still uses it.
    for (const auto& node : nodes_)
        owner[node.get()] = node;
    // Inputs are visited before the node is appended, so each input index is lower than the node's
    // own. With a player feeding a mixer that feeds the output, the player is step 0 and the mixer
    // step 1. Found nodes return their existing index, so a node is rendered once per cycle.
    std::function<int(const AudioNode*, int)> visit = [&](const AudioNode* node, int channels) -> int {
        if (const auto found = index.find(node); found != index.end())
            return found->second;
        RenderPlan::Source source;
        source.node = owner[node];
        source.outChannels = channels;
        for (const Connection* c : inputsOf[node])
            source.inputs.emplace_back(visit(c->from, c->format.channelCount), c->format.channelCount);
        if (const auto tap = taps_.find(node); tap != taps_.end())
            source.tap = tap->second;
        steps.push_back(std::move(source));
        const int at = static_cast<int>(steps.size()) - 1;
        index[node] = at;
        return at;
    };
    // The output node is not a step itself: the plan names the step that feeds its bus 0, or -1 if
    // nothing does. Nodes that do not lead there are left out and not rendered.
    int outputStep = -1;
    int outputChannels = 2;
    for (const Connection* c : inputsOf[outputNode_.get()]) {
        if (c->toBus == 0) {
            outputStep = visit(c->from, c->format.channelCount);
            outputChannels = c->format.channelCount;
        }
    }

    auto plan = std::make_unique<RenderPlan>(std::move(steps), outputStep, outputChannels, rate);
    // The new pointer goes out before the old plan is retired, so a cycle that starts from now on
    // cannot pick up a plan that is about to be freed.
    plan_.store(plan.get());
    if (current_)
        retired_.push_back(std::move(current_));
    current_ = std::move(plan);
    reclaimLocked();
    // A device sleeping through a rest renders the new plan.
    wakes_.ring();
}

void AudioEngine::reclaimLocked()
{
    // A plan still claimed by a cycle stays in the list until a later publish or stop finds it
    // unclaimed. The caller holds mutex_.
    std::erase_if(retired_, [this](const std::unique_ptr<RenderPlan>& plan) { return inUse_.load() != plan.get(); });
}

double AudioEngine::hostClockSeconds() const noexcept
{
    return hostClock_ ? hostClock_() : AudioTime::hostClockSeconds();
}

// Marks the current plan in use, so that it is not reclaimed until inUse_ is cleared.
[[gnu::hot]] RenderPlan* AudioEngine::enterPlan() const noexcept
{
    RenderPlan* plan = plan_.load();
    // The plan may be replaced and freed between loading its pointer and claiming it. Reading the
    // pointer again after the claim settles this: if it is unchanged, reclaimLocked sees the
    // claim; if not, the newer plan is claimed instead. Both sides rely on the default
    // sequentially consistent order.
    for (;;) {
        inUse_.store(plan);
        RenderPlan* again = plan_.load();
        if (again == plan)
            return plan;
        plan = again;
    }
}

std::optional<std::uint64_t> AudioEngine::restingSince() const noexcept
{
    // inUse_ has room for one claim, so this must not overlap a render cycle: clearing it would
    // drop that cycle's claim.
    const RenderPlan* plan = enterPlan();
    const auto since = plan ? plan->restingSince() : std::nullopt;
    inUse_.store(nullptr);
    return since;
}

std::uint32_t AudioEngine::markTransport() noexcept
{
    // The batch goes in the upper 32 bits and the mark in the lower, so that the render reads both
    // as one pair. From batch 5 and mark 7, a call in batch 6 stores batch 6 and mark 8. A failed
    // exchange reloads the word and counts again, so concurrent callers get different marks.
    const std::uint64_t batch = static_cast<std::uint32_t>(StartBatch::current());
    std::uint64_t word = marks_.load(std::memory_order_relaxed);
    std::uint32_t mark = 0;
    do {
        mark = static_cast<std::uint32_t>(word) + 1;
    } while (!marks_.compare_exchange_weak(word, batch << 32 | mark, std::memory_order_acq_rel));
    return mark;
}

[[gnu::hot]] bool AudioEngine::renderCycle(float* const* planes, int channelCount, int frames, std::int64_t sampleTime,
                                           bool clearSilence) noexcept
{
    const FlushDenormals flush;
    RenderPlan* plan = enterPlan();
    // A cycle that began before the latest start is still of its run.
    const double host = nextHost_ && !hostClock_ ? std::max(*nextHost_, startedAt_.load(std::memory_order_relaxed))
                                                 : hostClockSeconds();
    // A given host time holds for one render only.
    nextHost_.reset();
    // Read before the nodes take their requests: a change asked for before the mark is in this
    // render. The batches first: a mark that goes out with a start batch is taken with it.
    const std::uint64_t released = StartBatch::released();
    const std::uint64_t word = marks_.load(std::memory_order_acquire);
    const auto mark = static_cast<std::uint32_t>(word);
    const auto batch = static_cast<std::uint32_t>(word >> 32);
    const std::uint32_t serverFrame = nextServerFrame_.value_or(0);
    const bool framed = nextServerFrame_.has_value();
    // The signed difference keeps the order right when the 32-bit batch number wraps. With 6
    // released, batch 5 gives -1 and is taken, while batch 7 gives 1 and waits for a later render.
    // Batch 0 belongs to no start batch and is taken at once.
    const bool fresh = mark != takenMark_
                       && (batch == 0 || static_cast<std::int32_t>(batch - static_cast<std::uint32_t>(released)) <= 0);
    // The mark `m` played from engine sample `sample` (this render's or a later one's).
    const auto markedAt = [&](std::uint32_t m, std::int64_t sample) noexcept {
        RenderStamp stamp;
        stamp.mark = m;
        stamp.markSample = sample;
        // Counts on from this render's server frame: if sample 48000 is frame 1000, sample 48100
        // is frame 1100. The unsigned sum wraps as the 32-bit frame counter does.
        stamp.markServerFrame = serverFrame + static_cast<std::uint32_t>(sample - sampleTime);
        stamp.markFramed = framed;
        stamp.markGap = sample - takenSample_;
        return stamp;
    };
    if (fresh) {
        takenMark_ = mark;
        takenSample_ = sampleTime;
        // A mark with a batch is not placed yet; the earlier mark stays in the stamp until the
        // start's position is worked out below.
        soundBatch_ = batch;
        if (batch == 0)
            marked_ = markedAt(mark, sampleTime);
    }
    // The position advances once per render, so the second publish of the same render overwrites
    // its own cell and does not use up another.
    RenderStampCell& recent = recentStamps_[recentNext_++ % recentStamps_.size()];
    const auto publish = [&] {
        const RenderStamp stamp{host,
                                sampleTime,
                                static_cast<std::uint32_t>(std::max(frames, 0)),
                                serverFrame,
                                framed,
                                marked_.mark,
                                marked_.markSample,
                                marked_.markServerFrame,
                                marked_.markFramed,
                                marked_.markGap,
                                marked_.markSettled};
        renderStamp_->write(stamp);
        recent.write(stamp);
    };
    // Published as it begins, for readers running beside it; again once a start's sound is known.
    publish();
    // Without an output the plan's rate is 0, and the cycle yields silence.
    const bool rendering = plan && plan->rate() > 0;
    if (rendering) {
        // A start waits for every lane's first audio, at most half a second: a lane that lost its
        // attack is worse than a start heard late when a busy machine keeps a reader from running
        // for tens of milliseconds, and a reader stuck on a hung disk must not keep a cue silent.
        starts_.setMaxHold(static_cast<std::int64_t>(plan->rate() / 2));
        // Runs before the start and hold queries below, which need what this render's preparation
        // found. It gets the same released count that decided whether the mark is fresh.
        plan->prepare(frames, sampleTime, host, starts_, wakes_.count(), released);
    }
    if (soundBatch_ != 0) {
        // The start the mark went out with sounds where its group does, once its hold is known.
        const auto start = rendering ? starts_.startOfBatch(soundBatch_) : std::nullopt;
        // A start at sample 48000 held for 512 samples sounds at 48512. The result is not placed
        // before this render, and a start that is not known counts as this render's first sample.
        const std::int64_t sound = start ? std::max(*start + starts_.hold(*start), sampleTime) : sampleTime;
        // A start that may be held again sounds there only if the next render does not hold it.
        const bool settled = !start || starts_.settled(*start);
        // The stamp is written again only if the mark is new or its position or settled state
        // moved, for example when a hold grew.
        if (fresh || sound != marked_.markSample || settled != marked_.markSettled) {
            marked_ = markedAt(takenMark_, sound);
            marked_.markSettled = settled;
            publish();
        }
        // Kept while the start is still ahead, so that the next render works out its position
        // again.
        if (!start || starts_.started(*start))
            soundBatch_ = 0;
    }
    // The frame number applies to this render alone; the copies taken above stay valid.
    nextServerFrame_.reset();
    const bool sounded = rendering && plan->mix(planes, channelCount, frames, sampleTime, host, starts_, clearSilence);
    // The planes are cleared here only on request; otherwise they are left as they were and the
    // false result tells the caller that nothing sounded.
    if (!rendering && clearSilence) {
        for (int c = 0; c < channelCount; ++c)
            std::fill(planes[c], planes[c] + frames, 0.0f);
    }
    // Gives up the claim, so the plan may be freed from here on and must not be touched below.
    inUse_.store(nullptr);

    // The count goes from 6 to 7 while the values change and to 8 when they are complete, which is
    // what lastRenderTick checks. Plain loads and stores are enough because one thread renders at
    // a time. The step also tells waitForRenderToLeave that this cycle has ended.
    const std::uint32_t s = tickSequence_.load(std::memory_order_relaxed);
    tickSequence_.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    tickSample_.store(sampleTime, std::memory_order_relaxed);
    tickHost_.store(host, std::memory_order_relaxed);
    ticked_.store(true, std::memory_order_relaxed);
    tickSequence_.store(s + 2, std::memory_order_release);
    return sounded;
}

[[gnu::hot]] void AudioEngine::nextRenderAtServerFrame(std::uint32_t serverFrame) noexcept
{
    // This is plain state that renderCycle reads and clears, so it has to be set on the rendering
    // thread just before the render it describes.
    nextServerFrame_ = serverFrame;
}

std::optional<std::uint32_t> AudioEngine::serverFrameOfRender(double hostSeconds) const noexcept
{
    const auto stamp = renderStampOf(hostSeconds);
    return stamp ? std::optional<std::uint32_t>(stamp->serverFrame) : std::nullopt;
}

std::optional<RenderStamp> AudioEngine::renderStampOf(double hostSeconds) const noexcept
{
    // The latest render is among the recent ones.
    RenderStamp stamp;
    // Times are compared exactly, so the caller must pass the host time of a render unchanged, as
    // lastRenderTick returns it. Cells that cannot be read are skipped. Nothing is returned for a
    // render already overwritten or one that had no server frame.
    for (const RenderStampCell& cell : recentStamps_)
        if (cell.tryRead(stamp) && stamp.hostSeconds == hostSeconds)
            return stamp.hasServerFrame ? std::optional(stamp) : std::nullopt;
    return std::nullopt;
}

} // namespace brevant
