#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "App/ShowControl/OscInboundFlows.h"
#include "App/ShowControl/OscMessage.h"

namespace brevant {

// The hand-off from the listener's reading thread to the main thread. Every datagram is decoded
// on the reading thread: a message that may be a command is queued with its sender and arrival
// stamp; anything else is only counted, and its sender's activity kept (the latest per sender,
// for at most `activeSenders` senders between two takes). What the reading thread gathers is
// handed over a burst at a time, so that commands that arrived together are taken together. At
// most `capacity` commands wait: beyond it the oldest that is not stopping makes room and is
// dropped and counted, as a fresh command may still act in time where an old one would not (a
// new command finding only stopping ones waiting is dropped). The one to go is first one that a
// later command to the same address follows, so that a flood of one command never pushes out a
// different one waiting among it. The lock is held only to hand over
// or take, never while an entry is decoded or handled.
class OSCReceiveQueue {
public:
    static constexpr std::size_t capacity = 1024;
    static constexpr std::size_t activeSenders = 64;

    // What a message is to the main thread: nothing (only counted), a command, or a command
    // that is never dropped.
    enum class Kind { none, command, kept };
    // Runs on the reading thread: pure.
    using Classify = std::function<Kind(const OSCMessage&)>;

    struct Entry {
        OSCSender sender;
        std::int64_t arrivedNs = 0; // the system's real-time clock
        std::optional<OSCMessage> message; // none: activity only
        bool active = true; // false: only empty datagrams, which admit their sender
        bool kept = false;
    };
    struct Taken {
        std::vector<Entry> active; // activity only, of senders whose datagrams held no command
        std::vector<Entry> entries; // commands, oldest first
        std::int64_t malformed = 0; // not a message
        std::int64_t unmatched = 0; // a message but no command
        std::int64_t overflowed = 0; // commands dropped for a full queue
        bool more = false; // entries are left for another take
    };

    // `wake` runs on the reading thread when a burst handed over something and no take is due:
    // once until the next take that leaves nothing behind.
    OSCReceiveQueue(Classify classify, std::function<void()> wake)
        : classify_(std::move(classify)), wake_(std::move(wake))
    {}

    // Reading thread: one datagram, gathered.
    void receive(OSCSender sender, std::span<const std::uint8_t> data, std::int64_t arrivedNs);
    // Reading thread: hands over what was gathered since the last burst.
    void endBurst();
    // Main thread: up to `most` entries with the counts since the last take.
    Taken take(std::size_t most);

private:
    struct Counts {
        std::int64_t malformed = 0;
        std::int64_t unmatched = 0;
        std::int64_t overflowed = 0;
    };
    static void keepActivity(std::vector<Entry>& active, const Entry& entry);
    void add(Entry entry);
    void forget(const Entry& entry);

    const Classify classify_;
    const std::function<void()> wake_;
    // The reading thread's own, unlocked.
    std::vector<Entry> gatheredActive_;
    std::vector<Entry> gathered_;
    Counts gatheredCounts_;
    // Shared.
    std::mutex mutex_;
    std::vector<Entry> active_;
    std::deque<Entry> entries_;
    std::unordered_map<std::string, std::size_t> waitingAt_; // entries waiting per address
    Counts counts_;
    bool wakeDue_ = false;
};

} // namespace brevant
