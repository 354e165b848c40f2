/*
 * Sorts datagrams as they are read and hands them to a taker through a bounded queue. receive
 * collects into the gathered_ members without a lock, endBurst moves them under the mutex into the
 * shared ones, and take empties those in batches. receive and endBurst must therefore not run
 * concurrently with each other, and nothing reaches the taker until endBurst is called. Queued
 * entries hold a message, and waitingAt_ counts them by address.
 */
#include "App/ShowControl/OscReceiveQueue.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace brevant {

// Keeps one entry per sender with its latest arrival, and stays active once one datagram was not
// empty. When the list is full, new senders are dropped while known ones are still updated.
void OSCReceiveQueue::keepActivity(std::vector<Entry>& active, const Entry& entry)
{
    const auto known =
        std::find_if(active.begin(), active.end(), [&](const Entry& e) { return e.sender == entry.sender; });
    if (known != active.end()) {
        known->arrivedNs = entry.arrivedNs;
        known->active = known->active || entry.active;
    } else if (active.size() < activeSenders) {
        active.push_back(entry);
    }
}

namespace {

// The address a datagram starts with, undecoded; empty when it has none.
std::string_view leadingAddress(std::span<const std::uint8_t> data)
{
    const auto* begin = reinterpret_cast<const char*>(data.data());
    const auto* zero = static_cast<const char*>(std::memchr(begin, 0, data.size()));
    return zero ? std::string_view(begin, std::size_t(zero - begin)) : std::string_view();
}

} // namespace

// Suppose behindNs is 10, lateNs 100 and backlogNs 50. Datagrams that arrived at 160, 190 and 210
// and are read at 200, 230 and 250 each waited 40: behind, but not late. The streak starts at 200,
// so the third read makes 50 and counts as backlog. From then on a datagram is left unread unless
// mustRead_ accepts its address.
bool OSCReceiveQueue::leftUnread(std::span<const std::uint8_t> data, std::int64_t arrivedNs, std::int64_t readNs)
{
    const std::int64_t waited = readNs - arrivedNs;
    // Behind without a break: each one read had arrived before the one before it was read.
    const bool queuedBehind = lastReadNs_ && arrivedNs <= *lastReadNs_;
    lastReadNs_ = readNs;
    if (waited <= shedding_.behindNs) {
        behindSinceNs_.reset();
        backlogged_ = false;
        return false;
    }
    if (!behindSinceNs_ || !queuedBehind)
        behindSinceNs_ = readNs;
    backlogged_ = readNs - *behindSinceNs_ >= shedding_.backlogNs;
    if (waited <= shedding_.lateNs && !backlogged_)
        return false;
    return !mustRead_(leadingAddress(data));
}

void OSCReceiveQueue::receive(OSCSender sender, std::span<const std::uint8_t> data, std::int64_t arrivedNs,
                              std::int64_t readNs)
{
    // Shedding comes before decoding, so a datagram left unread costs no more than a look at its
    // address. The sender still counts as active.
    if (!data.empty() && leftUnread(data, arrivedNs, readNs)) {
        ++gatheredCounts_.unread;
        keepActivity(gatheredActive_, {std::move(sender), arrivedNs, std::nullopt, true, false});
        return;
    }
    auto message = data.empty() ? std::nullopt : OSCMessage::decode(data);
    const Kind kind = message ? classify_(*message) : Kind::none;
    if (!data.empty() && !message)
        ++gatheredCounts_.malformed;
    else if (message && kind == Kind::none)
        ++gatheredCounts_.unmatched;
    if (kind == Kind::none)
        keepActivity(gatheredActive_, {std::move(sender), arrivedNs, std::nullopt, !data.empty(), false});
    else
        gathered_.push_back({std::move(sender), arrivedNs, std::move(message), true, kind == Kind::kept});
}

void OSCReceiveQueue::endBurst()
{
    bool wake = false;
    {
        const std::lock_guard lock(mutex_);
        for (auto& entry : gathered_)
            add(std::move(entry));
        for (const auto& entry : gatheredActive_)
            keepActivity(active_, entry);
        counts_.malformed += gatheredCounts_.malformed;
        counts_.unmatched += gatheredCounts_.unmatched;
        counts_.unread += gatheredCounts_.unread;
        wake = !wakeDue_;
        wakeDue_ = true;
    }
    gathered_.clear();
    gatheredActive_.clear();
    gatheredCounts_ = {};
    // Called after the lock is released, so a wake_ that leads straight to take does not deadlock.
    // While a wake is due, further bursts add none.
    if (wake && wake_)
        wake_();
}

OSCReceiveQueue::Taken OSCReceiveQueue::take(std::size_t most)
{
    Taken taken;
    const std::lock_guard lock(mutex_);
    const std::size_t count = std::min(most, entries_.size());
    taken.entries.assign(std::make_move_iterator(entries_.begin()),
                         std::make_move_iterator(entries_.begin() + std::ptrdiff_t(count)));
    entries_.erase(entries_.begin(), entries_.begin() + std::ptrdiff_t(count));
    // Has to read the taken entries, as the originals were moved from.
    for (const auto& entry : taken.entries)
        forget(entry);
    taken.active.swap(active_);
    taken.malformed = std::exchange(counts_.malformed, 0);
    taken.unmatched = std::exchange(counts_.unmatched, 0);
    taken.overflowed = std::exchange(counts_.overflowed, 0);
    taken.unread = std::exchange(counts_.unread, 0);
    taken.more = !entries_.empty();
    active_.reserve(activeSenders);
    // With entries left the taker comes back by itself; otherwise the next burst wakes it.
    wakeDue_ = taken.more;
    return taken;
}

void OSCReceiveQueue::forget(const Entry& entry)
{
    const auto waiting = waitingAt_.find(entry.message->address);
    if (waiting != waitingAt_.end() && --waiting->second == 0)
        waitingAt_.erase(waiting);
}

void OSCReceiveQueue::add(Entry entry)
{
    if (entries_.size() >= capacity) {
        ++counts_.overflowed;
        // When full, the oldest message that is not kept and whose address waits more than once
        // goes first: of /a, /b, /a the first /a. Failing that, the oldest not kept goes. If all
        // are kept, the new entry is dropped, even a kept one.
        const auto followed = [this](const Entry& e) { return !e.kept && waitingAt_.at(e.message->address) > 1; };
        auto victim = std::find_if(entries_.begin(), entries_.end(), followed);
        if (victim == entries_.end())
            victim = std::find_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.kept; });
        if (victim == entries_.end())
            return;
        // Must precede the erase, since it reads the victim's address.
        forget(*victim);
        entries_.erase(victim);
    }
    ++waitingAt_[entry.message->address];
    entries_.push_back(std::move(entry));
}

} // namespace brevant
