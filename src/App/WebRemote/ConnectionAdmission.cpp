#include "App/WebRemote/ConnectionAdmission.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace brevant {

double ConnectionAdmission::decayed(const Record& record, double now)
{
    return record.count * std::exp2(-std::max(0.0, now - record.at) / halfLifeSeconds);
}

double ConnectionAdmission::ends(const std::string& key, double now) const
{
    const auto it = ends_.find(key);
    return it == ends_.end() ? 0 : decayed(it->second, now);
}

void ConnectionAdmission::endedUnsigned(const std::string& key, double now)
{
    Record& record = ends_[key];
    record.count = decayed(record, now) + 1;
    record.at = now;
    if (ends_.size() <= memory)
        return;
    const auto least = std::min_element(ends_.begin(), ends_.end(), [now](const auto& a, const auto& b) {
        return decayed(a.second, now) < decayed(b.second, now);
    });
    ends_.erase(least);
}

ConnectionAdmission::Choice ConnectionAdmission::makeRoom(const std::vector<Waiting>& waiting, const std::string& key,
                                                          bool tableFull, double now) const
{
    std::map<std::string, std::size_t> held;
    for (const auto& w : waiting)
        ++held[w.key];
    // The newcomer counts for its own address.
    ++held[key];
    const auto oldestOf = [&](const std::string& address) {
        return std::find_if(waiting.begin(), waiting.end(), [&](const Waiting& w) { return w.key == address; });
    };
    if (held[key] > perAddress)
        return {oldestOf(key)->id, false};
    if (!tableFull)
        return {};
    if (waiting.empty())
        return {std::nullopt, true};
    // The newcomer's own address is weighed like the others, but only its waiting connections
    // can go: a new one is never turned away while an older unsigned one holds a place. Among
    // equals the address that came last goes, so that a flood's first wave cannot push out a
    // phone that was there before it.
    struct Address {
        std::uint64_t oldest = 0;
        std::size_t latest = 0; // place of its newest connection in `waiting`
    };
    std::map<std::string, Address> addresses;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        auto [it, added] = addresses.try_emplace(waiting[i].key, Address{waiting[i].id, i});
        it->second.latest = i;
    }
    const auto weight = [&](const auto& item) {
        return std::tuple(held[item.first], ends(item.first, now), item.second.latest);
    };
    const auto chosen = std::max_element(addresses.begin(), addresses.end(),
                                         [&](const auto& a, const auto& b) { return weight(a) < weight(b); });
    return {chosen->second.oldest, false};
}

} // namespace brevant
