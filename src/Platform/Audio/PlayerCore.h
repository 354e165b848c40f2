#pragma once

// The parts of a player node that its reader thread and the real-time thread share. Internal to
// the audio graph.

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/Audio/AudioFileHandle.h"
#include "Platform/Audio/ChannelFold.h"
#include "Platform/Audio/InheritingMutex.h"
#include "Platform/Audio/SeqLockCell.h"
#include "Platform/Audio/SpscQueue.h"
#include "Platform/Audio/WakeSignal.h"
#include "Platform/Media/AudioFormat.h"

namespace brevant::player {

inline constexpr int kBlockFrames = 256;
inline constexpr std::size_t kBlocksInFlight = 1024;
// How far ahead of the real-time thread the reader decodes (seconds).
inline constexpr double kLeadSeconds = 0.75;
// What every player of a reader thread gets first, before any is topped up to the full lead.
inline constexpr double kUrgentSeconds = 0.05;
// How much of a file a player keeps read from a pinned frame (see Core::pinnedFile).
inline constexpr double kPinnedSeconds = 0.1;

// Rendered audio of the player's timeline at the engine's rate, `frames` samples from `start`
// (engine samples since the player's timeline 0). Made by the reader's block arena, with its
// samples (`channels` planes of kBlockFrames) right after it.
struct alignas(64) Block {
    Block(int channels, float* storage) noexcept;
    std::int64_t start = 0;
    std::uint32_t epoch = 0;
    int frames = 0;
    int channels = 0;
    std::array<float*, kMaxGraphChannels> planes{};
    Block* nextFree = nullptr; // the arena's, while nobody holds the block
};

// One queued item: a region of a file or a whole buffer, at a sample of the player's timeline.
struct Region {
    std::uint32_t epoch = 0;
    std::shared_ptr<const AudioFileHandle> file;
    std::shared_ptr<const PcmBuffer> buffer;
    std::int64_t sourceStart = 0;
    std::int64_t frames = 0;
    std::int64_t at = 0;
    bool started = false; // reader only: some of it went out
};

// What the control side asks of the real-time thread; read there without waiting (sequence lock,
// a torn read is simply retried next cycle).
enum class Request : int { stop = 0, play = 1, pause = 2 };
inline constexpr std::int64_t kNow = INT64_MIN;
// A start at a moment of the monotonic clock (`hostAt`), placed on the engine's clock by the
// first cycle that takes it.
inline constexpr std::int64_t kAtHost = INT64_MIN + 1;

// Sample times handed in are held within ±2^58 (tens of thousands of years at any rate), so that
// the sums, differences and rate conversions of timeline arithmetic can never wrap.
inline constexpr std::int64_t kTimeLimit = std::int64_t{1} << 58;
inline std::int64_t clampTime(std::int64_t time) noexcept
{
    return time < -kTimeLimit ? -kTimeLimit : (time > kTimeLimit ? kTimeLimit : time);
}

class RequestCell {
public:
    struct Value {
        std::uint32_t number = 0;
        std::uint32_t epoch = 0;
        Request request = Request::stop;
        std::int64_t at = kNow;
        std::uint64_t batch = 0; // the StartBatch a play belongs to (0: none)
        double hostAt = 0; // with at == kAtHost
        bool keepsTime = false; // a start in step with other engines' players
    };
    // One writer at a time (the control mutex). Publishes the request with the latest one asked
    // before its batch: batches follow one another, so that one was released with its own batch,
    // and a batch still open must not keep it back.
    void ask(const Value& value) noexcept;
    // Real-time thread. `earlier`: the latest request asked before the batch of `value` (number 0:
    // none).
    bool tryRead(Value& value) const noexcept;
    bool tryRead(Value& value, Value& earlier) const noexcept;

private:
    struct Slot {
        std::atomic<std::uint32_t> number{0};
        std::atomic<std::uint32_t> epoch{0};
        std::atomic<int> request{0};
        std::atomic<std::int64_t> at{kNow};
        std::atomic<std::uint64_t> batch{0};
        std::atomic<double> hostAt{0};
        std::atomic<bool> keepsTime{false};
        void store(const Value& value) noexcept;
        Value load() const noexcept;
    };
    std::atomic<std::uint32_t> sequence_{0};
    Slot latest_;
    Slot earlier_;
    Value asked_; // the writer's own copies
    Value askedBefore_;
};

enum class Mode : int { stopped = 0, playing = 1, paused = 2 };

// Where the real-time thread has the player: written there, read anywhere (the writer never
// waits, readers retry).
struct PlayerState {
    Mode mode = Mode::stopped;
    std::int64_t anchorEngine = 0; // engine sample at which the timeline reads anchorTimeline
    std::int64_t anchorTimeline = 0;
    std::int64_t pausedTimeline = 0;
    std::int64_t lastCycle = 0;
    std::int64_t previousCycle = 0; // the cycle before lastCycle
    double lastHostSeconds = 0;
    bool rendered = false;
    std::uint32_t epoch = 0; // the queue that render played
};
using StateCell = SeqLockCell<PlayerState>;

class Feed;

// Shared by the node (control and real-time side) and the reader thread.
class Core {
public:
    Core();
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // Control side -> reader.
    InheritingMutex incomingMutex;
    std::vector<Region> incoming;
    std::uint64_t regionsQueued = 0; // under incomingMutex
    // Under incomingMutex: a file whose first moments from `pinnedFrame` stay read whatever is
    // queued (where a later queue is likely to begin); `pinNumber` counts the changes.
    std::shared_ptr<const AudioFileHandle> pinnedFile;
    std::int64_t pinnedFrame = 0;
    std::uint64_t pinNumber = 0;
    // Under incomingMutex: the count of regions queued when the reader last had made everything
    // it will make of them (the converter's tail included); -1 while it has more to do.
    std::int64_t drainedAt = -1;
    std::atomic<std::uint32_t> epoch{0};
    std::atomic<double> timelineRate{0};
    std::atomic<double> renderRate{0};
    std::atomic<int> outputChannels{2};
    RequestCell requests;
    // Engine samples of the timeline queued so far, for the epoch given.
    std::atomic<std::int64_t> queuedEnd{0};
    std::atomic<std::uint32_t> queuedEndEpoch{0};

    // Reader -> real-time thread, and the spent blocks back.
    SpscQueue<Block*> ready{kBlocksInFlight};
    SpscQueue<Block*> spent{kBlocksInFlight};

    // Real-time thread -> everyone. Lines apart from what the other threads write, so that the
    // real-time thread's stores each cycle do not have to fetch a line another core just wrote.
    alignas(64) StateCell state;
    alignas(64) std::atomic<std::int64_t> consumed{0};
    std::atomic<std::uint32_t> consumedEpoch{0};
    std::atomic<int> cycleFrames{0};
    std::atomic<std::uint64_t> underruns{0};
    std::atomic<std::uint64_t> lateFrames{0};
    // Reader -> everyone: engine samples of the timeline made ready, for the current epoch.
    alignas(64) std::atomic<std::int64_t> prepared{0};
    std::atomic<std::uint32_t> preparedEpoch{0};
    std::atomic<std::uint64_t> readFailures{0};
    // Reader -> real-time thread: once `consumed` reaches this (for preparedEpoch), the reader has
    // room to fill and the real-time thread posts `signal`.
    std::atomic<std::int64_t> refillAt{std::numeric_limits<std::int64_t>::max()};
    std::atomic<WakeSignal*> signal{nullptr};
    // Never blocks: the real-time thread calls it too.
    void wakeReader() const noexcept
    {
        if (WakeSignal* reader = signal.load(std::memory_order_acquire))
            reader->post();
    }
    // The real-time thread's way: within the cycle's allowance of system calls (see postWithin).
    void wakeReader(int& calls) const noexcept
    {
        if (WakeSignal* reader = signal.load(std::memory_order_acquire))
            reader->postWithin(calls);
    }

    // Reader thread only: prepares up to the urgent lead or the full one (and reads files ahead);
    // false when there was nothing to do.
    bool service(bool urgentOnly);

private:
    std::unique_ptr<Feed> feed_;
};

// The reader threads: decode and convert ahead for every player.
class Reader {
public:
    // The one every player uses unless given another.
    static Reader& shared();
    // `threads` 0: a reader that works only when asked (serviceAll()), for a player whose audio
    // must be late on purpose.
    explicit Reader(unsigned threads);
    void add(const std::shared_ptr<Core>& core);
    void remove(const Core* core);
    // Never blocks: the control side (the scheduler's real-time fill among it) calls it.
    void wake() noexcept;
    // Rounds begun by the reader threads after sleeping, and whether all of them sleep now.
    std::uint64_t wakeups() const noexcept;
    bool asleep() const noexcept;
    // One full round for every player, on the calling thread (a reader without threads only).
    void serviceAll();

    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader();

private:
    struct Worker;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::atomic<std::size_t> next_{0};
};

} // namespace brevant::player
