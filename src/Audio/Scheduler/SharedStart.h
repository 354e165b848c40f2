#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace brevant {

// One start sample time per lane so that lanes on different audio engines (each with its own
// sample clock) begin at one common host instant, projected from each engine's last render tick.
namespace SharedStart {

// The last render of one player.
struct Tick {
    std::int64_t sampleTime = 0;
    std::optional<double> hostSeconds; // none: the engine gave no valid host time
    double sampleRate = 0;
    bool operator==(const Tick&) const = default;
};

// The inputs for one lane. `engine` is compared by identity only.
struct LaneClock {
    const void* engine = nullptr;
    std::optional<Tick> tick;
    std::optional<double> rate; // the lane's own sample rate
};

struct LaneStart {
    std::int64_t sampleTime = 0;
    double rate = 0;
    bool operator==(const LaneStart&) const = default;
};

// One start per group of ticks, or none when no common start can be given.
std::optional<std::vector<std::int64_t>> plan(const std::vector<std::vector<Tick>>& groups, double now, double cushion,
                                              double maxAge);

// One (sample time, rate) per lane clock, in order, or none.
std::optional<std::vector<LaneStart>> laneStarts(const std::vector<LaneClock>& clocks, double now, double cushion,
                                                 double maxAge);

} // namespace SharedStart

} // namespace brevant
