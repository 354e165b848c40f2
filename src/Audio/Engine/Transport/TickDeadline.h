#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace brevant {

// The deadlines of a repeating timer, kept on a fixed grid of a monotonic clock: every firing
// aims at the next grid point, so a firing that comes late (or early, from rounding to whole
// milliseconds) never shifts the ones after it and the count of firings per second stays one per
// period. Grid points already past are skipped rather than made up in a burst.
class TickDeadline {
public:
    TickDeadline(double periodSeconds, double start) : period_(periodSeconds), start_(start) {}

    // Seconds from `now` to the first deadline, one period after the start.
    double first(double now) const { return std::max(0.0, at(1) - now); }

    // After a firing at `now`: seconds until the next one.
    double next(double now)
    {
        std::int64_t target = aimed_ + 1;
        if (at(target) <= now) {
            target = static_cast<std::int64_t>(std::floor((now - start_) / period_)) + 1;
            while (at(target) <= now) {
                ++target;
            }
        }
        aimed_ = target;
        return at(target) - now;
    }

    double period() const { return period_; }

private:
    double at(std::int64_t index) const { return start_ + static_cast<double>(index) * period_; }

    double period_;
    double start_;
    std::int64_t aimed_ = 1; // the grid point the timer is set for
};

} // namespace brevant
