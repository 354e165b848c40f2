#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "App/ShowControl/OscInboundFlows.h"
#include "App/ShowControl/OscMessage.h"

namespace brevant {

// When the reading thread leaves a datagram unread (see OSCReceiveQueue).
struct OSCReceiveShedding {
    std::int64_t lateNs; // waited this long to be read: it cannot act in time
    std::int64_t behindNs; // waited this long: the reading is behind
    std::int64_t backlogNs; // behind for this long of reading: a backlog
};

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
//
// A reading thread that falls behind catches up by leaving datagrams unread (counted, their
// senders' activity kept): those read too late to act in time, and, once it has stayed behind for
// a while, those that waited more than a little, so that what comes next is read in time. A
// datagram to an address that must always be read (a stop, a switch whose release depends on its
// press) is decoded however late.
class OSCReceiveQueue {
public:
    static constexpr std::size_t capacity = 1024;
    static constexpr std::size_t activeSenders = 64;
    using Shedding = OSCReceiveShedding;

    // What a message is to the main thread: nothing (only counted), a command, or a command
    // that is never dropped.
    enum class Kind { none, command, kept };
    // Runs on the reading thread: pure.
    using Classify = std::function<Kind(const OSCMessage&)>;
    // Runs on the reading thread: pure. Whether an address is decoded however late it is read.
    using MustRead = std::function<bool(std::string_view address)>;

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
        std::int64_t unread = 0; // left unread: read too long after arrival
        bool more = false; // entries are left for another take
    };

    // `wake` runs on the reading thread when a burst handed over something and no take is due:
    // once until the next take that leaves nothing behind.
    OSCReceiveQueue(Classify classify, MustRead mustRead, std::function<void()> wake, Shedding shedding)
        : classify_(std::move(classify)), mustRead_(std::move(mustRead)), wake_(std::move(wake)), shedding_(shedding)
    {}

    // Reading thread: one datagram, gathered. Both stamps on one clock.
    void receive(OSCSender sender, std::span<const std::uint8_t> data, std::int64_t arrivedNs, std::int64_t readNs);
    // Reading thread: the reading has stayed behind long enough to be a backlog.
    bool backlogged() const { return backlogged_; }
    // Reading thread: hands over what was gathered since the last burst.
    void endBurst();
    // Main thread: up to `most` entries with the counts since the last take.
    Taken take(std::size_t most);

private:
    struct Counts {
        std::int64_t malformed = 0;
        std::int64_t unmatched = 0;
        std::int64_t overflowed = 0;
        std::int64_t unread = 0;
    };
    static void keepActivity(std::vector<Entry>& active, const Entry& entry);
    void add(Entry entry);
    void forget(const Entry& entry);
    bool leftUnread(std::span<const std::uint8_t> data, std::int64_t arrivedNs, std::int64_t readNs);

    const Classify classify_;
    const MustRead mustRead_;
    const std::function<void()> wake_;
    const Shedding shedding_;
    // The reading thread's own, unlocked.
    std::optional<std::int64_t> behindSinceNs_;
    std::optional<std::int64_t> lastReadNs_;
    bool backlogged_ = false;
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
