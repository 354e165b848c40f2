#include "App/ShowControl/OscReceiveQueue.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace brevant {

void OSCReceiveQueue::receive(OSCSender sender, std::span<const std::uint8_t> data, std::int64_t arrivedNs)
{
    auto message = data.empty() ? std::nullopt : OSCMessage::decode(data);
    const Kind kind = message ? classify_(*message) : Kind::none;
    bool wake = false;
    {
        const std::lock_guard lock(mutex_);
        if (!data.empty() && !message)
            ++malformed_;
        else if (message && kind == Kind::none)
            ++unmatched_;
        if (kind == Kind::none) {
            const auto known =
                std::find_if(active_.begin(), active_.end(), [&](const Entry& e) { return e.sender == sender; });
            if (known != active_.end()) {
                known->arrivedNs = arrivedNs;
                known->active = known->active || !data.empty();
            } else if (active_.size() < activeSenders) {
                active_.push_back({std::move(sender), arrivedNs, std::nullopt, !data.empty(), false});
            }
        } else {
            add({std::move(sender), arrivedNs, std::move(message), true, kind == Kind::kept});
        }
        wake = !wakeDue_;
        wakeDue_ = true;
    }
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
    taken.active.swap(active_);
    taken.malformed = std::exchange(malformed_, 0);
    taken.unmatched = std::exchange(unmatched_, 0);
    taken.overflowed = std::exchange(overflowed_, 0);
    taken.more = !entries_.empty();
    active_.reserve(activeSenders);
    // With entries left the taker comes back by itself; otherwise the next datagram wakes it.
    wakeDue_ = taken.more;
    return taken;
}

void OSCReceiveQueue::add(Entry entry)
{
    if (entries_.size() >= capacity) {
        if (!entry.kept) {
            ++overflowed_;
            return;
        }
        const auto victim = std::find_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.kept; });
        ++overflowed_;
        if (victim == entries_.end())
            return;
        entries_.erase(victim);
    }
    entries_.push_back(std::move(entry));
}

} // namespace brevant
