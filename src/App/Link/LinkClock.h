#pragma once

#include <optional>
#include <vector>

namespace brevant {

// The main's clock as seen from a backup, from ping and pong exchanges: the exchange with the
// shortest round trip among the newest 32 is trusted. Both clocks are monotonic seconds.
struct LinkClock {
    struct Sample {
        double offset = 0;
        double roundTrip = 0;
        double at = 0;
        bool operator==(const Sample&) const = default;
    };

    static constexpr double maxRoundTrip = 0.5;
    static constexpr std::size_t capacity = 32;

    std::vector<Sample> samples;

    void add(double t0, double t1, double t2);
    std::optional<double> roundTrip() const;
    std::optional<double> mainTime(double local) const;

private:
    const Sample* best() const;
};

} // namespace brevant
