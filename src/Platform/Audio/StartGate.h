#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

namespace brevant {

// The plays, pauses and stops asked for on one thread while a batch is open reach the real-time
// thread together, when the batch ends: a start of many players (the lanes of a cue) then arms all
// of them in one cycle, however long the asking thread is kept from running between two of its
// plays. Without it, players asked for after their start came due would join it late and lose
// their attack. A stop or a seek goes out in the same cycle as the transport mark given with it.
// Batches of different threads follow one another; nested ones are part of the outermost.
class StartBatch {
public:
    StartBatch();
    ~StartBatch();
    StartBatch(const StartBatch&) = delete;
    StartBatch& operator=(const StartBatch&) = delete;

    // The batch a play asked for on this thread belongs to (0: none, it goes out at once).
    static std::uint64_t current() noexcept;
    // Every batch up to this one has ended (real-time safe).
    static std::uint64_t released() noexcept;

private:
    std::unique_lock<std::mutex> turn_;
    bool outermost_ = false;
};

// Holds starts whose first audio is not ready: players that start at one sample of an engine
// (the lanes of a cue) form a group, and when any of them cannot sound in full when the start is
// due, the whole group starts a cycle later, so no lane loses its attack and none starts apart.
// A group is held for at most `maxHold` frames, then starts as it is. A group whose start had
// already passed when it came due (asked for too late) begins with the cycle, when it is less than
// `maxHold` late. A player that joins a group after it started takes the group's hold and stays
// in step with it. A group in step with other engines' players keeps its time: never held, and
// late, it loses what is past.
// Real-time thread only; one per engine.
class StartGate {
public:
    void setMaxHold(std::int64_t frames) noexcept { maxHold_ = frames; }

    // Each cycle, before any node renders. Takes the batches released by now (see StartBatch), or
    // by the time given: the plays of one batch are armed in the same cycle by every player of
    // the engine.
    void beginCycle(std::int64_t cycleStart, int frames) noexcept
    {
        beginCycle(cycleStart, frames, StartBatch::released());
    }
    void beginCycle(std::int64_t cycleStart, int frames, std::uint64_t released) noexcept;
    std::uint64_t releasedBatches() const noexcept { return released_; }
    // A player whose start `key` is due in this cycle (its start falls before the cycle's end):
    // whether the audio it needs this cycle is ready.
    void report(std::int64_t key, bool ready) noexcept;
    // A player whose start `key` falls due in the next cycle (of this one's length): whether it
    // already has the audio it needs then.
    void reportAhead(std::int64_t key, bool ready) noexcept;
    // Once every player has reported: holds the groups that are due and not ready.
    void resolve() noexcept;
    // A player armed a play of batch `batch` (not 0) to start at `key`.
    void armed(std::uint64_t batch, std::int64_t key) noexcept;
    // A player armed a start at `key` that must keep its time (see above).
    void keepTime(std::int64_t key) noexcept;
    // The earliest start armed by the latest batch that armed any, if that is `batch` (compared
    // in its low 32 bits).
    std::optional<std::int64_t> startOfBatch(std::uint32_t batch) const noexcept;
    // Frames the start `key` has been held by (0 for a start never held).
    std::int64_t hold(std::int64_t key) const noexcept;
    // Whether the group `key` has started (a member joining now must not hold it again).
    bool started(std::int64_t key) const noexcept;
    // Whether the group `key` can no longer be held: it started, or every member reported this
    // cycle that it has what the next cycle needs.
    bool settled(std::int64_t key) const noexcept;
    // Groups that started without all their audio after the longest hold (a stuck disk); read
    // from any thread.
    std::uint64_t givenUp() const noexcept { return givenUp_.load(std::memory_order_relaxed); }

private:
    struct Group {
        std::int64_t key = 0;
        std::int64_t hold = 0;
        std::uint64_t used = 0; // cycle count when last touched; 0: free
        bool due = false;
        bool ready = true;
        bool started = false;
        bool keepsTime = false;
        std::uint64_t aheadCycle = 0; // cycle count of the latest reportAhead
        bool readyAhead = false;
    };
    Group* find(std::int64_t key) noexcept;
    Group& findOrTake(std::int64_t key) noexcept;
    const Group* find(std::int64_t key) const noexcept;

    std::array<Group, 64> groups_{};
    std::int64_t maxHold_ = 48000;
    std::int64_t cycleStart_ = 0;
    int frames_ = 0;
    std::uint64_t cycle_ = 0;
    std::uint64_t released_ = 0;
    std::uint64_t lastBatch_ = 0;
    std::int64_t lastBatchStart_ = 0;
    std::atomic<std::uint64_t> givenUp_{0};
};

} // namespace brevant
