/*
 * Lets players that share a start key begin on the same sample, by delaying the whole group while
 * a reporting player is not ready, and numbers the batches in which starts are made. In each cycle
 * beginCycle() comes first, the reports then gather readiness per key, and resolve() turns it into
 * a start or a longer hold. hold(), started() and settled() read the outcome. The groups take no
 * lock; only batches do, and their released number is read through an atomic.
 */
#include "Platform/Audio/StartGate.h"

#include <algorithm>
#include <atomic>

namespace brevant {

namespace {

std::mutex batchTurn;
std::atomic<std::uint64_t> batchesReleased{0};
std::uint64_t batchesOpened = 0; // under batchTurn
thread_local std::uint64_t currentBatch = 0;

} // namespace

StartBatch::StartBatch()
{
    // A batch opened inside another on the same thread joins it; taking the mutex again would
    // deadlock.
    if (currentBatch != 0)
        return;
    turn_ = std::unique_lock(batchTurn);
    outermost_ = true;
    currentBatch = ++batchesOpened;
}

StartBatch::~StartBatch()
{
    if (!outermost_)
        return;
    // Published while turn_ still holds the mutex, which it gives up only after this body, so
    // released numbers never go backwards.
    batchesReleased.store(currentBatch, std::memory_order_release);
    currentBatch = 0;
}

std::uint64_t StartBatch::current() noexcept
{
    return currentBatch;
}

[[gnu::hot]] std::uint64_t StartBatch::released() noexcept
{
    return batchesReleased.load(std::memory_order_acquire);
}

StartGate::Group* StartGate::find(std::int64_t key) noexcept
{
    for (Group& group : groups_)
        if (group.used != 0 && group.key == key)
            return &group;
    return nullptr;
}

const StartGate::Group* StartGate::find(std::int64_t key) const noexcept
{
    for (const Group& group : groups_)
        if (group.used != 0 && group.key == key)
            return &group;
    return nullptr;
}

void StartGate::beginCycle(std::int64_t cycleStart, int frames, std::uint64_t released) noexcept
{
    // A restarted output counts from 0 again: its starts have nothing to do with earlier ones.
    if (cycleStart < cycleStart_)
        groups_.fill(Group{});
    cycleStart_ = cycleStart;
    frames_ = frames;
    ++cycle_;
    released_ = released;
}

void StartGate::armed(std::uint64_t batch, std::int64_t key) noexcept
{
    // Keeps only the newest batch's earliest key: keys 900, then 700, leave 700.
    if (batch != lastBatch_) {
        lastBatch_ = batch;
        lastBatchStart_ = key;
    } else {
        lastBatchStart_ = std::min(lastBatchStart_, key);
    }
}

void StartGate::keepTime(std::int64_t key) noexcept
{
    Group& group = findOrTake(key);
    if (!group.started)
        group.keepsTime = true;
    group.used = cycle_;
}

std::optional<std::int64_t> StartGate::startOfBatch(std::uint32_t batch) const noexcept
{
    // Compares the low 32 bits only; 0 stands for no batch yet and must not match.
    if (lastBatch_ == 0 || static_cast<std::uint32_t>(lastBatch_) != batch)
        return std::nullopt;
    return lastBatchStart_;
}

StartGate::Group& StartGate::findOrTake(std::int64_t key) noexcept
{
    if (Group* group = find(key))
        return *group;
    // The least recently used slot: groups long started are only kept for late joiners.
    Group& group = *std::min_element(groups_.begin(), groups_.end(),
                                     [](const Group& a, const Group& b) { return a.used < b.used; });
    // Unused slots have `used` 0 and so go first. A group evicted here loses its hold and started
    // state.
    group = Group{};
    group.key = key;
    group.used = cycle_;
    return group;
}

void StartGate::reportAhead(std::int64_t key, bool ready) noexcept
{
    Group& group = findOrTake(key);
    if (group.started)
        return;
    // The first report of a cycle replaces the last cycle's answer, later ones can only lower it:
    // true, false, true gives false.
    group.readyAhead = (group.aheadCycle != cycle_ || group.readyAhead) && ready;
    group.aheadCycle = cycle_;
    group.used = cycle_;
}

void StartGate::report(std::int64_t key, bool ready) noexcept
{
    Group* group = &findOrTake(key);
    if (group->started)
        return;
    // resolve() clears `due`, so readiness is gathered afresh each cycle.
    if (!group->due) {
        group->due = true;
        group->ready = true;
    }
    group->ready = group->ready && ready;
    group->used = cycle_;
}

void StartGate::resolve() noexcept
{
    const std::int64_t cycleEnd = cycleStart_ + frames_;
    for (Group& group : groups_) {
        if (!group.due)
            continue;
        group.due = false;
        // With key 1000 and a cycle of 512 frames from 1024, a ready group gets hold 24 and sounds
        // at 1024, if maxHold_ allows.
        const std::int64_t at = group.key + group.hold;
        if (group.keepsTime) {
            group.started = true;
        } else if (group.ready) {
            // A start already past when its group first came due (asked for a little too late)
            // sounds from this cycle's first sample, attack and all; one long past is over.
            if (at < cycleStart_ && cycleStart_ - group.key <= maxHold_)
                group.hold = cycleStart_ - group.key;
            group.started = true;
        } else if (cycleEnd - group.key <= maxHold_) {
            // Moves the start to the next cycle's first sample: in that same cycle, hold 536 gives
            // 1536. The hold never shrinks.
            group.hold = std::max(group.hold, cycleEnd - group.key);
        } else {
            group.started = true; // held as long as it may: it starts with what there is
            givenUp_.fetch_add(1, std::memory_order_relaxed);
        }
    }
}

std::int64_t StartGate::hold(std::int64_t key) const noexcept
{
    const Group* group = find(key);
    return group ? group->hold : 0;
}

bool StartGate::started(std::int64_t key) const noexcept
{
    const Group* group = find(key);
    return group != nullptr && group->started;
}

bool StartGate::settled(std::int64_t key) const noexcept
{
    const Group* group = find(key);
    // Readiness reported ahead counts only in the cycle it was reported in.
    return group != nullptr && (group->started || (group->aheadCycle == cycle_ && group->readyAhead));
}

} // namespace brevant
