#include "Platform/Audio/PlayerCore.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <deque>
#include <new>
#include <numeric>
#include <type_traits>

#include <sys/mman.h>

#include "Platform/Audio/PlayerFileCache.h"
#include "Platform/Media/AudioFile.h"
#include "Platform/Media/SampleRateConverter.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace brevant::player {

Block::Block(int channelCount, float* storage) noexcept : channels(channelCount)
{
    for (int c = 0; c < channelCount; ++c)
        planes[static_cast<std::size_t>(c)] = storage + static_cast<std::size_t>(c) * kBlockFrames;
}

void RequestCell::Slot::store(const Value& value) noexcept
{
    number.store(value.number, std::memory_order_relaxed);
    epoch.store(value.epoch, std::memory_order_relaxed);
    request.store(static_cast<int>(value.request), std::memory_order_relaxed);
    at.store(value.at, std::memory_order_relaxed);
    batch.store(value.batch, std::memory_order_relaxed);
    hostAt.store(value.hostAt, std::memory_order_relaxed);
    keepsTime.store(value.keepsTime, std::memory_order_relaxed);
}

RequestCell::Value RequestCell::Slot::load() const noexcept
{
    Value value;
    value.number = number.load(std::memory_order_relaxed);
    value.epoch = epoch.load(std::memory_order_relaxed);
    value.request = static_cast<Request>(request.load(std::memory_order_relaxed));
    value.at = at.load(std::memory_order_relaxed);
    value.batch = batch.load(std::memory_order_relaxed);
    value.hostAt = hostAt.load(std::memory_order_relaxed);
    value.keepsTime = keepsTime.load(std::memory_order_relaxed);
    return value;
}

void RequestCell::ask(const Value& value) noexcept
{
    if (value.batch == 0 || value.batch != asked_.batch)
        askedBefore_ = asked_;
    asked_ = value;
    const std::uint32_t s = sequence_.load(std::memory_order_relaxed);
    sequence_.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    latest_.store(value);
    earlier_.store(askedBefore_);
    sequence_.store(s + 2, std::memory_order_release);
}

bool RequestCell::tryRead(Value& value) const noexcept
{
    Value earlier;
    return tryRead(value, earlier);
}

bool RequestCell::tryRead(Value& value, Value& earlier) const noexcept
{
    const std::uint32_t before = sequence_.load(std::memory_order_acquire);
    if (before & 1u)
        return false;
    const Value latest = latest_.load();
    const Value prior = earlier_.load();
    std::atomic_thread_fence(std::memory_order_acquire);
    if (sequence_.load(std::memory_order_relaxed) != before)
        return false;
    value = latest;
    earlier = prior;
    return true;
}

namespace {

// Room in a player's lead that is worth waking its reader thread for: the lead never falls more
// than this below kLeadSeconds, and one wake-up tops up every player of the thread.
constexpr double kRefillSeconds = 0.1;
// Engine frames one player gets per turn of its reader thread: every player on a thread has its
// first audio ready after one short turn each, however many of them start together.
constexpr std::int64_t kTurnFrames = 2048;
constexpr int kConvertChunk = 128;
// Silence fed through the converter after the last queued audio, enough to drain its filter
// (more where its filter needs it).
constexpr std::int64_t kQuietFrames = 2048;

// Every player's blocks, carved from runs of 2 MiB the kernel is asked to back with huge pages:
// the real-time thread reads a block of every lane each cycle, which with a hundred lanes is
// hundreds of small pages (and misses of the address cache) a cycle, and a handful of huge ones.
// Reader threads only. A block given back waits for the next player of its width; the runs stay
// for the life of the process. Trivially destructible, so that a player letting go of its blocks
// while the program exits still finds it.
class BlockArena {
public:
    Block* take(int channels)
    {
        const std::lock_guard lock(mutex_);
        Block*& head = free_[static_cast<std::size_t>(channels)];
        if (Block* block = head) {
            head = block->nextFree;
            block->nextFree = nullptr;
            setUsable(samplesOf(*block), sampleBytes(channels), true);
            return block;
        }
        const std::size_t bytes = slotBytes(channels);
        if (static_cast<std::size_t>(end_ - next_) < bytes)
            addRun();
        std::byte* const slot = next_;
        next_ += bytes;
        setUsable(slot, bytes - kGuardBytes, true);
        return ::new (slot) Block(channels, reinterpret_cast<float*>(slot + sizeof(Block)));
    }

    void give(Block* block) noexcept
    {
        const std::lock_guard lock(mutex_);
        Block*& head = free_[static_cast<std::size_t>(block->channels)];
        block->nextFree = head;
        head = block;
        setUsable(samplesOf(*block), sampleBytes(block->channels), false);
    }

private:
    static constexpr std::size_t kRunBytes = std::size_t{2} << 20;
#if defined(__SANITIZE_ADDRESS__)
    // Out of bounds to the sanitizer build after every slot, so that a block overrun is caught
    // here as it would be between two allocations.
    static constexpr std::size_t kGuardBytes = 64;
#else
    static constexpr std::size_t kGuardBytes = 0;
#endif
    static_assert(sizeof(Block) + std::size_t{kMaxGraphChannels} * kBlockFrames * sizeof(float) + kGuardBytes
                  <= kRunBytes);
    static_assert((kBlockFrames * sizeof(float) + kGuardBytes) % alignof(Block) == 0,
                  "every slot starts on a block's alignment");

    static std::size_t sampleBytes(int channels) noexcept
    {
        return static_cast<std::size_t>(channels) * kBlockFrames * sizeof(float);
    }
    static std::size_t slotBytes(int channels) noexcept
    {
        return sizeof(Block) + sampleBytes(channels) + kGuardBytes;
    }
    static std::byte* samplesOf(Block& block) noexcept
    {
        return reinterpret_cast<std::byte*>(&block) + sizeof(Block);
    }

    // Memory not carved yet, and a block's samples while it waits here, are out of bounds to the
    // sanitizer build, which would otherwise no longer see a block used after it was given back.
    static void setUsable([[maybe_unused]] std::byte* at, [[maybe_unused]] std::size_t bytes,
                          [[maybe_unused]] bool usable) noexcept
    {
#if defined(__SANITIZE_ADDRESS__)
        if (usable)
            __asan_unpoison_memory_region(at, bytes);
        else
            __asan_poison_memory_region(at, bytes);
#endif
    }

    void addRun()
    {
        // Twice the run, trimmed to a run's alignment: a huge page maps only an aligned 2 MiB.
        void* const mapped = ::mmap(nullptr, 2 * kRunBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        auto* const start = static_cast<std::byte*>(mapped);
        const auto address = reinterpret_cast<std::uintptr_t>(start);
        std::byte* const run = start + ((kRunBytes - address % kRunBytes) % kRunBytes);
        if (run > start)
            ::munmap(start, static_cast<std::size_t>(run - start));
        if (std::byte* const tail = run + kRunBytes; tail < start + 2 * kRunBytes)
            ::munmap(tail, static_cast<std::size_t>(start + 2 * kRunBytes - tail));
        // Where huge pages are refused the run is ordinary memory, still one block after another.
        ::madvise(run, kRunBytes, MADV_HUGEPAGE);
        setUsable(run, kRunBytes, false);
        next_ = run;
        end_ = run + kRunBytes;
    }

    std::mutex mutex_;
    std::array<Block*, kMaxGraphChannels + 1> free_{};
    std::byte* next_ = nullptr;
    std::byte* end_ = nullptr;
};
static_assert(std::is_trivially_destructible_v<BlockArena>);
static_assert(std::is_trivially_destructible_v<Block>, "a block given back is not destroyed");
static_assert(sizeof(Block) % 64 == 0, "the samples after a block's header start on a cache line");

constinit BlockArena blockArena;

struct GiveBlock {
    void operator()(Block* block) const noexcept { blockArena.give(block); }
};
using HeldBlock = std::unique_ptr<Block, GiveBlock>;

// A damaged file or buffer (not a number, infinities) must never reach the converter or the
// mix, where one such sample poisons everything it is summed with.
void zeroNonFinite(float* const* planes, int channels, std::int64_t frames)
{
    for (int c = 0; c < channels; ++c)
        for (std::int64_t i = 0; i < frames; ++i)
            if (!std::isfinite(planes[c][i]))
                planes[c][i] = 0.0f;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

} // namespace

// The reader side of one player: turns the queued regions into blocks at the engine's rate.
class Feed {
public:
    explicit Feed(Core& core) : core_(core) {}

    bool service(bool urgentOnly);

private:
    void restart(std::uint32_t epoch);
    Block* takeBlock();
    void release(Block* block);
    void recycle();
    void readRegion(const Region& region, std::int64_t offset, std::int64_t frames, float* const* dst);
    FileCache& cacheFor(const std::shared_ptr<const AudioFileHandle>& file);
    void countLate(std::int64_t frames);
    bool renderDirect(std::int64_t consumed, double lead);
    bool renderConverted(std::int64_t consumed, double lead, bool playing, bool following);
    bool jumpTo(std::int64_t timeline);
    std::int64_t quietFrames() const
    {
        return converter_ ? std::max(kQuietFrames, converter_->drainFrames()) : kQuietFrames;
    }
    void convert(float* const* planes, int frames, bool silentInput);
    void pushFilling();
    void pushFillingToCycle();
    std::int64_t readyThrough() const;
    std::int64_t tailMargin() const;
    std::int64_t holdLead() const;
    std::int64_t refillAt(bool playing) const;

    Core& core_;
    std::uint32_t epoch_ = 0;
    double timelineRate_ = 0;
    double renderRate_ = 0;
    int channels_ = 0;
    std::deque<Region> regions_;
    std::vector<Region> arrivals_; // taken from the core's incoming list
    // Every block lives here; the queues and the free list only point at them.
    std::vector<HeldBlock> owned_;
    std::vector<Block*> free_;
    std::size_t inFlight_ = 0;
    std::deque<std::unique_ptr<FileCache>> caches_;
    std::uint64_t pinNumber_ = 0;

    // Without conversion: the next engine sample to render.
    std::int64_t cursor_ = 0;
    // With conversion: the next timeline sample fed in, the next engine sample that comes out.
    std::unique_ptr<SampleRateConverter> converter_;
    std::int64_t fedTimeline_ = 0;
    std::int64_t produced_ = 0;
    std::int64_t silenceFed_ = kQuietFrames;
    // The block the converter writes into, not yet handed over: it goes out when it reaches the
    // next multiple of kBlockFrames, as the blocks of unconverted audio do, so that every lane
    // changes block on the same cycle boundaries instead of in the middle of a cycle.
    Block* filling_ = nullptr;

    std::vector<float> sourceScratch_;
    std::vector<float> planeScratch_;
    std::vector<float> converted_;
};

void Feed::restart(std::uint32_t epoch)
{
    epoch_ = epoch;
    regions_.clear();
    if (filling_) {
        free_.push_back(filling_); // its audio belongs to the queue just dropped
        filling_ = nullptr;
    }
    cursor_ = 0;
    fedTimeline_ = 0;
    produced_ = 0;
    silenceFed_ = quietFrames();
    if (converter_)
        converter_->reset();
}

void Feed::recycle()
{
    Block* block = nullptr;
    while (core_.spent.pop(block)) {
        --inFlight_;
        if (block->channels == channels_ && free_.size() < 64)
            free_.push_back(block);
        else
            release(block);
    }
}

void Feed::release(Block* block)
{
    std::erase_if(owned_, [block](const HeldBlock& held) { return held.get() == block; });
}

Block* Feed::takeBlock()
{
    if (inFlight_ >= kBlocksInFlight)
        return nullptr;
    Block* block = nullptr;
    if (!free_.empty()) {
        block = free_.back();
        free_.pop_back();
    } else {
        HeldBlock held(blockArena.take(channels_));
        block = held.get();
        owned_.push_back(std::move(held));
    }
    block->epoch = epoch_;
    return block;
}

void Feed::countLate(std::int64_t frames)
{
    if (frames <= 0)
        return;
    core_.underruns.fetch_add(1, std::memory_order_relaxed);
    core_.lateFrames.fetch_add(static_cast<std::uint64_t>(frames), std::memory_order_relaxed);
}

FileCache& Feed::cacheFor(const std::shared_ptr<const AudioFileHandle>& file)
{
    for (auto it = caches_.begin(); it != caches_.end(); ++it) {
        if ((*it)->handle() == file.get()) {
            // Most recently used first.
            std::rotate(caches_.begin(), it, it + 1);
            return *caches_.front();
        }
    }
    if (caches_.size() >= 2)
        caches_.pop_back();
    caches_.push_front(std::make_unique<FileCache>(file));
    return *caches_.front();
}

void Feed::readRegion(const Region& region, std::int64_t offset, std::int64_t frames, float* const* dst)
{
    const float* in[64] = {};
    int inChannels = 0;
    if (region.buffer) {
        inChannels = std::min(region.buffer->channelCount(), 64);
        for (int c = 0; c < inChannels; ++c)
            in[c] = region.buffer->channel(c) + region.sourceStart + offset;
    } else {
        FileCache& cache = cacheFor(region.file);
        inChannels = std::min(cache.channels(), 64);
        sourceScratch_.resize(static_cast<std::size_t>(inChannels) * static_cast<std::size_t>(frames));
        float* planes[64] = {};
        for (int c = 0; c < inChannels; ++c) {
            planes[c] = sourceScratch_.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(frames);
            in[c] = planes[c];
        }
        cache.read(region.sourceStart + offset, frames, planes, core_.readFailures);
    }
    foldChannels(in, inChannels, dst, channels_, static_cast<int>(frames), 1.0f, false);
    zeroNonFinite(dst, channels_, frames);
}

bool Feed::renderDirect(std::int64_t consumed, double lead)
{
    const auto limit = consumed + static_cast<std::int64_t>(lead * renderRate_);
    bool worked = false;
    for (std::int64_t made = 0; !regions_.empty() && cursor_ < limit && made < kTurnFrames;) {
        const Region& region = regions_.front();
        const std::int64_t end = region.at + region.frames;
        std::int64_t from = std::max(region.at, cursor_);
        if (from < consumed) {
            countLate(std::min(end, consumed) - from);
            from = consumed;
        }
        if (from >= end) {
            cursor_ = std::max(cursor_, end);
            regions_.pop_front();
            continue;
        }
        Block* block = takeBlock();
        if (!block)
            break;
        const int n = static_cast<int>(std::min<std::int64_t>(kBlockFrames, end - from));
        readRegion(region, from - region.at, n, block->planes.data());
        block->start = from;
        block->frames = n;
        core_.ready.push(block);
        ++inFlight_;
        cursor_ = from + n;
        made += n;
        worked = true;
        if (cursor_ >= end)
            regions_.pop_front();
    }
    return worked;
}

bool Feed::jumpTo(std::int64_t timeline)
{
    const double fi = std::round(timelineRate_);
    const double ei = std::round(renderRate_);
    if (fi != timelineRate_ || ei != renderRate_)
        return false;
    const auto f = static_cast<std::int64_t>(fi);
    const auto e = static_cast<std::int64_t>(ei);
    const std::int64_t g = std::gcd(f, e);
    const std::int64_t stepIn = f / g;
    const std::int64_t stepOut = e / g;
    const std::int64_t to = floorDiv(timeline, stepIn) * stepIn;
    if (to <= fedTimeline_)
        return false;
    pushFilling();
    converter_->reset();
    fedTimeline_ = to;
    produced_ = to / stepIn * stepOut;
    silenceFed_ = quietFrames();
    return true;
}

void Feed::pushFilling()
{
    if (!filling_ || filling_->frames == 0)
        return;
    core_.ready.push(filling_);
    ++inFlight_;
    filling_ = nullptr;
}

// Hands over the block being filled up to the last cycle boundary in it and goes on filling a
// new one with the rest: the real-time thread still changes block between two cycles only.
void Feed::pushFillingToCycle()
{
    const std::int64_t cycle = core_.cycleFrames.load(std::memory_order_relaxed);
    if (!filling_ || filling_->frames == 0 || cycle <= 0)
        return pushFilling();
    const std::int64_t end = filling_->start + filling_->frames;
    const auto rest = static_cast<int>(end - floorDiv(end, cycle) * cycle);
    if (rest == 0)
        return pushFilling();
    if (rest >= filling_->frames)
        return; // no cycle boundary in it yet
    Block* next = takeBlock();
    if (!next)
        return pushFilling();
    filling_->frames -= rest;
    for (int c = 0; c < channels_; ++c) {
        const auto channel = static_cast<std::size_t>(c);
        std::copy_n(filling_->planes[channel] + filling_->frames, rest, next->planes[channel]);
    }
    next->start = end - rest;
    next->frames = rest;
    pushFilling();
    filling_ = next;
}

// The end of the converted audio handed to the real-time thread.
std::int64_t Feed::readyThrough() const
{
    return filling_ && filling_->frames > 0 ? filling_->start : produced_;
}

// How close the real-time thread may come to the end of the converted audio before the
// converter's held-back tail is let out.
std::int64_t Feed::tailMargin() const
{
    return static_cast<std::int64_t>(0.01 * renderRate_) + 2 * core_.cycleFrames.load(std::memory_order_relaxed);
}

// How close the real-time thread may come to a block still being filled before what of it ends
// on a cycle boundary goes out: well inside the lead, in case its reader is slow to come back.
std::int64_t Feed::holdLead() const
{
    return 2 * static_cast<std::int64_t>(kUrgentSeconds * renderRate_) + tailMargin();
}

void Feed::convert(float* const* planes, int frames, bool silentInput)
{
    float* out[kMaxGraphChannels] = {};
    const float* in[kMaxGraphChannels] = {};
    std::int64_t used = 0;
    while (true) {
        if (!filling_) {
            filling_ = takeBlock();
            if (filling_)
                filling_->frames = 0;
        }
        if (filling_ && filling_->frames == 0)
            filling_->start = produced_;
        const auto room = static_cast<int>((floorDiv(produced_, kBlockFrames) + 1) * kBlockFrames - produced_);
        if (filling_) {
            for (int c = 0; c < channels_; ++c)
                out[c] = filling_->planes[static_cast<std::size_t>(c)] + filling_->frames;
        } else {
            // No block to spare: this output is lost, as the real-time thread will find.
            converted_.resize(static_cast<std::size_t>(kBlockFrames) * static_cast<std::size_t>(channels_));
            for (int c = 0; c < channels_; ++c)
                out[c] = converted_.data() + static_cast<std::size_t>(c) * kBlockFrames;
        }
        for (int c = 0; c < channels_; ++c)
            in[c] = planes[c] + used;
        const SampleRateConverter::Progress progress = converter_->process(in, frames - used, out, room);
        const auto made = static_cast<int>(progress.outputFramesGenerated);
        // Silence in, silence out (past the filter's tail): no block is needed for it, and one
        // made lazily after the end of the audio could only arrive late and count as lost.
        const bool silentOutput = silentInput && std::all_of(out, out + channels_, [made](const float* plane) {
                                      return std::all_of(plane, plane + made, [](float s) { return s == 0.0f; });
                                  });
        if (made > 0 && filling_) {
            if (silentOutput)
                pushFilling(); // what came before the silence; the next block starts after it
            else
                filling_->frames += made;
        }
        produced_ += made;
        if (made == room)
            pushFilling();
        used += progress.inputFramesUsed;
        // A full block may leave more converted audio behind: take it out before returning.
        if ((used >= frames && made < room) || (made == 0 && progress.inputFramesUsed == 0))
            return;
    }
}

bool Feed::renderConverted(std::int64_t consumed, double lead, bool playing, bool following)
{
    const double ratio = renderRate_ / timelineRate_;
    const auto limit = consumed + static_cast<std::int64_t>(lead * renderRate_);
    // The filter holds back a few samples until it sees what follows; that tail goes out as
    // silence follows only when the real-time thread is about to need it, since audio queued
    // back to back a moment later would lose what was committed as silence.
    // `playing` counts a play already asked for: a short region's tail held back in the
    // converter's filter block must come out before the first cycle renders it.
    const std::int64_t margin = tailMargin();
    const int chunk = std::clamp(static_cast<int>((kBlockFrames - 8) / ratio), 1, kConvertChunk);
    bool worked = false;

    if (produced_ < consumed) {
        // Behind the real-time thread: what it has passed is lost; go on from where it is.
        const auto target = static_cast<std::int64_t>(std::floor(static_cast<long double>(consumed) / ratio));
        std::int64_t lost = 0;
        for (const Region& region : regions_)
            lost += std::max<std::int64_t>(0, std::min(region.at + region.frames, target)
                                                  - std::max(region.at, fedTimeline_));
        if (jumpTo(target)) {
            countLate(static_cast<std::int64_t>(std::llround(static_cast<double>(lost) * ratio)));
            worked = true;
        }
    }

    planeScratch_.resize(static_cast<std::size_t>(channels_) * kConvertChunk);
    float* planes[kMaxGraphChannels] = {};
    for (int c = 0; c < channels_; ++c)
        planes[c] = planeScratch_.data() + static_cast<std::size_t>(c) * kConvertChunk;

    const std::int64_t turnEnd = produced_ + kTurnFrames;
    while (produced_ < limit && produced_ < turnEnd && inFlight_ + 4 < kBlocksInFlight) {
        while (!regions_.empty() && regions_.front().at + regions_.front().frames <= fedTimeline_)
            regions_.pop_front();
        int n = 0;
        bool silent = true;
        if (!regions_.empty()) {
            const Region& region = regions_.front();
            if (region.at > fedTimeline_) {
                const std::int64_t gap = region.at - fedTimeline_;
                if (silenceFed_ >= quietFrames() && gap > 2 * quietFrames() && jumpTo(region.at)) {
                    worked = true;
                    continue;
                }
                n = static_cast<int>(std::min<std::int64_t>(chunk, gap));
            } else {
                if (!region.started && region.at < fedTimeline_) // queued after its start went out as silence
                    countLate(
                        static_cast<std::int64_t>(std::llround(static_cast<double>(fedTimeline_ - region.at) * ratio)));
                regions_.front().started = true;
                n = static_cast<int>(std::min<std::int64_t>(chunk, region.at + region.frames - fedTimeline_));
                readRegion(region, fedTimeline_ - region.at, n, planes);
                silent = false;
            }
        } else if (playing && produced_ - consumed < margin && silenceFed_ < quietFrames()) {
            n = chunk; // nothing more is queued: let the filter give out the end of what was
        } else {
            break;
        }
        if (silent)
            for (int c = 0; c < channels_; ++c)
                std::fill(planes[c], planes[c] + n, 0.0f);
        convert(planes, n, silent);
        fedTimeline_ += n;
        silenceFed_ = silent ? silenceFed_ + n : 0;
        worked = true;
    }
    // A block still being filled waits for the rest of its audio only while the real-time thread
    // plays this queue and is far from it: a start, a play asked for or a pause must find
    // everything made so far. Nearer, what ends on a cycle boundary goes out, and the rest too
    // once it is about to be needed.
    const std::int64_t ahead = readyThrough() - consumed;
    if (!following || ahead <= tailMargin())
        pushFilling();
    else if (ahead <= holdLead())
        pushFillingToCycle();
    return worked;
}

std::int64_t Feed::refillAt(bool playing) const
{
    constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();
    if (!(timelineRate_ > 0 && renderRate_ > 0))
        return never;
    const auto room = static_cast<std::int64_t>((kLeadSeconds - kRefillSeconds) * renderRate_);
    if (timelineRate_ == renderRate_)
        return regions_.empty() ? never : cursor_ - room;
    if (!converter_)
        return never;
    // A block still being filled must go out before the real-time thread reaches it.
    const std::int64_t held = filling_ && filling_->frames > 0 ? filling_->start - tailMargin() : never;
    if (!regions_.empty())
        return std::min(held, produced_ - room);
    // The converter's tail goes out only just before it is needed (renderConverted()).
    if (playing && silenceFed_ < quietFrames())
        return std::min(held, produced_ - tailMargin());
    return held;
}

bool Feed::service(bool urgentOnly)
{
    // Read before the queue is taken: everything queued before a play was asked for is then in
    // hand, and the converter's tail is let out only when nothing queued is still to come.
    const bool playingNow = core_.state.read().mode == Mode::playing;
    RequestCell::Value request;
    const bool playAsked = !playingNow && core_.requests.tryRead(request) && request.request == Request::play;
    std::uint64_t taken = 0;
    std::shared_ptr<const AudioFileHandle> pinned;
    std::int64_t pinnedFrame = 0;
    {
        // Only a swap under the lock: the control side (the scheduler's real-time fill among
        // them) must not wait while this thread moves, allocates or frees.
        std::lock_guard lock(core_.incomingMutex);
        arrivals_.swap(core_.incoming);
        taken = core_.regionsQueued;
        if (core_.pinNumber != pinNumber_) {
            pinNumber_ = core_.pinNumber;
            pinned = core_.pinnedFile;
            pinnedFrame = core_.pinnedFrame;
        }
    }
    if (pinned)
        cacheFor(pinned).pin(pinnedFrame);
    // The epoch is read after the swap: a stop and a new queue can land between a read before it
    // and the swap, and the new queue's regions would then be thrown away as stale.
    const std::uint32_t epoch = core_.epoch.load(std::memory_order_acquire);
    if (epoch != epoch_)
        restart(epoch);
    const bool playing = playingNow || (playAsked && request.epoch == epoch);
    for (Region& region : arrivals_)
        if (region.epoch == epoch_)
            regions_.push_back(std::move(region));
    arrivals_.clear();
    recycle();

    const double timelineRate = core_.timelineRate.load(std::memory_order_relaxed);
    const double renderRate = core_.renderRate.load(std::memory_order_relaxed);
    const int channels = std::clamp(core_.outputChannels.load(std::memory_order_relaxed), 1, kMaxGraphChannels);
    bool worked = false;
    if (timelineRate > 0 && renderRate > 0) {
        const bool converting = timelineRate != renderRate;
        if (channels != channels_ || timelineRate != timelineRate_ || renderRate != renderRate_) {
            pushFilling();
            if (filling_) {
                free_.push_back(filling_);
                filling_ = nullptr;
            }
            for (Block* block : free_)
                release(block);
            free_.clear();
            channels_ = channels;
            timelineRate_ = timelineRate;
            renderRate_ = renderRate;
        }
        if (converting
            && (!converter_ || converter_->channelCount() != channels_ || converter_->inputRate() != timelineRate_
                || converter_->outputRate() != renderRate_)) {
            converter_.reset();
            try {
                converter_ = std::make_unique<SampleRateConverter>(channels_, timelineRate_, renderRate_,
                                                                   SampleRateConverter::Quality::medium);
            } catch (const MediaError&) {
                // Rates too far apart: the player stays silent, as for any audio it cannot read.
            }
        }
        const std::uint32_t consumedEpoch = core_.consumedEpoch.load(std::memory_order_acquire);
        const std::int64_t consumed = consumedEpoch == epoch_ ? core_.consumed.load(std::memory_order_relaxed) : 0;
        if (!converting)
            worked = renderDirect(consumed, urgentOnly ? kUrgentSeconds : kLeadSeconds);
        else if (converter_)
            worked = renderConverted(consumed, urgentOnly ? kUrgentSeconds : kLeadSeconds, playing,
                                     playingNow && consumedEpoch == epoch_);
    }
    core_.prepared.store(timelineRate_ != renderRate_ ? readyThrough() : cursor_, std::memory_order_relaxed);
    core_.refillAt.store(refillAt(playing), std::memory_order_relaxed);
    core_.preparedEpoch.store(epoch_, std::memory_order_release);
    {
        const bool converting = timelineRate_ != renderRate_;
        const bool drained =
            regions_.empty()
            && (!converting || !converter_ || (silenceFed_ >= quietFrames() && readyThrough() == produced_));
        std::lock_guard lock(core_.incomingMutex);
        core_.drainedAt = drained ? static_cast<std::int64_t>(taken) : -1;
    }
    if (!urgentOnly)
        for (const auto& cache : caches_)
            worked = cache->prefetch(core_.readFailures) || worked;
    return worked;
}

Core::Core() : feed_(std::make_unique<Feed>(*this))
{}

Core::~Core() = default;

bool Core::service(bool urgentOnly)
{
    return feed_->service(urgentOnly);
}

} // namespace brevant::player
