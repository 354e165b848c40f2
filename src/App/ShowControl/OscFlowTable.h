#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace brevant {

// Activity bookkeeping of inbound flows: eviction beyond a capacity and expiry of idle flows,
// except for the most recently active few. Times are seconds on one clock. Keys need `<`.
template <typename Key>
struct OSCFlowTable {
    struct Activity {
        double at = 0;
        std::int64_t order = 0;
        bool operator==(const Activity&) const = default;
    };

    double idleTimeout = 30;
    std::int64_t keptWhenQuiet = 8;
    std::int64_t capacity = 32;
    std::map<Key, Activity> lastActive;
    std::int64_t stamps = 0;

    // Records a new or renewed flow; returns the flows evicted to stay within capacity, least
    // recently active first. The admitted flow itself is never evicted by its own admission.
    std::vector<Key> admit(const Key& key, double now)
    {
        lastActive[key] = Activity{now, ++stamps};
        const std::int64_t limit = std::max<std::int64_t>(capacity, 1);
        const auto overflow = static_cast<std::int64_t>(lastActive.size()) - limit;
        if (overflow <= 0)
            return {};
        auto others = byRecency(false, &key);
        others.resize(static_cast<std::size_t>(std::min<std::int64_t>(overflow, std::ssize(others))));
        for (const auto& k : others)
            lastActive.erase(k);
        return others;
    }

    // Activity of a known flow; an unknown key takes no stamp and creates nothing.
    void touch(const Key& key, double now)
    {
        if (auto it = lastActive.find(key); it != lastActive.end())
            it->second = Activity{now, ++stamps};
    }

    // Removes and returns the idle flows beyond the kept ones, most recent first.
    std::vector<Key> expire(double now)
    {
        auto all = byRecency(true, nullptr);
        const auto kept = static_cast<std::size_t>(std::clamp<std::int64_t>(keptWhenQuiet, 0, std::ssize(all)));
        std::vector<Key> expired;
        for (std::size_t i = kept; i < all.size(); ++i)
            if (now - lastActive.at(all[i]).at >= idleTimeout)
                expired.push_back(all[i]);
        for (const auto& k : expired)
            lastActive.erase(k);
        return expired;
    }

    void remove(const Key& key) { lastActive.erase(key); }

private:
    std::vector<Key> byRecency(bool mostRecentFirst, const Key* except) const
    {
        std::vector<Key> keys;
        keys.reserve(lastActive.size());
        for (const auto& [k, activity] : lastActive)
            if (!except || k != *except)
                keys.push_back(k);
        std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
            const auto& x = lastActive.at(a);
            const auto& y = lastActive.at(b);
            const bool older = x.at < y.at || (x.at == y.at && x.order < y.order);
            return mostRecentFirst ? (y.at < x.at || (x.at == y.at && y.order < x.order)) : older;
        });
        return keys;
    }
};

} // namespace brevant
