/*
 * Finds the sample times at which lanes must start to sound together. laneStarts() sorts the lanes
 * into groups that share an engine and a rate, plan() projects one start per group from its newest
 * render tick, and each lane then gets its group's start. A single unusable input makes the whole
 * result none, so lanes are never started on a partial plan.
 */
#include "Audio/Scheduler/SharedStart.h"

#include <cmath>

namespace brevant::SharedStart {

namespace {

// The bound keeps the cast defined and leaves room in 64 bits to add the sample time; NaN and
// infinity are refused as well.
std::optional<std::int64_t> projected(std::int64_t sampleTime, double frames)
{
    const double rounded = std::round(frames);
    if (!std::isfinite(rounded) || std::fabs(rounded) > 4.0e18) {
        return std::nullopt;
    }
    return sampleTime + static_cast<std::int64_t>(rounded);
}

} // namespace

std::optional<std::vector<std::int64_t>> plan(const std::vector<std::vector<Tick>>& groups, double now, double cushion,
                                              double maxAge)
{
    if (groups.empty()) {
        return std::nullopt;
    }
    std::vector<Tick> references;
    references.reserve(groups.size());
    for (const auto& group : groups) {
        // The tick with the highest sample time is the group's latest render; projecting from an
        // older one could put the start too early.
        const Tick* best = nullptr;
        for (const auto& tick : group) {
            if (tick.sampleRate > 0 && (best == nullptr || tick.sampleTime > best->sampleTime)) {
                best = &tick;
            }
        }
        if (best == nullptr) {
            return std::nullopt;
        }
        references.push_back(*best);
    }
    for (const auto& tick : references) {
        if (!tick.hostSeconds) {
            continue;
        }
        const double age = now - *tick.hostSeconds;
        // A tick of exactly maxAge already counts as too old. A tick without host time skips these
        // checks.
        if (age >= 0 && age >= maxAge) {
            return std::nullopt;
        }
        if (age < 0 && maxAge <= 0) {
            return std::nullopt;
        }
        if (std::isnan(age)) {
            return std::nullopt;
        }
    }
    std::vector<std::int64_t> starts;
    if (references.size() == 1) {
        const auto& tick = references.front();
        double age = 0;
        // With one group there is no other clock to meet, so a missing or future host time just
        // counts as age 0. At 48000, sample 96000, cushion 0.05 and age 0.01 give 96000 + 2880 =
        // 98880.
        if (tick.hostSeconds && now - *tick.hostSeconds >= 0) {
            age = now - *tick.hostSeconds;
        }
        const auto start = projected(tick.sampleTime, tick.sampleRate * (cushion + age));
        if (!start) {
            return std::nullopt;
        }
        starts.push_back(*start);
        return starts;
    }
    for (const auto& tick : references) {
        if (!tick.hostSeconds) {
            return std::nullopt;
        }
        // Several clocks can meet only through host time, so here it is required. The target is
        // now + cushion for every group, and a tick slightly in the future simply gets a shorter
        // distance.
        const auto start = projected(tick.sampleTime, tick.sampleRate * (now + cushion - *tick.hostSeconds));
        if (!start) {
            return std::nullopt;
        }
        starts.push_back(*start);
    }
    return starts;
}

std::optional<std::vector<LaneStart>> laneStarts(const std::vector<LaneClock>& clocks, double now, double cushion,
                                                 double maxAge)
{
    struct Group {
        const void* engine;
        double rate;
        std::vector<Tick> ticks;
    };
    std::vector<Group> groups;
    std::vector<std::size_t> groupOfLane;
    groupOfLane.reserve(clocks.size());
    for (const auto& clock : clocks) {
        if (!clock.tick) {
            return std::nullopt;
        }
        // The lane's own rate wins over the tick's; a rate of zero or below falls back to the
        // tick.
        const double rate = clock.rate && *clock.rate > 0 ? *clock.rate : clock.tick->sampleRate;
        if (!(rate > 0)) {
            return std::nullopt;
        }
        std::size_t index = 0;
        // Lanes on one engine but with different rates form separate groups, because their sample
        // numbers do not count the same length of time.
        while (index < groups.size() && !(groups[index].engine == clock.engine && groups[index].rate == rate)) {
            ++index;
        }
        if (index == groups.size()) {
            groups.push_back(Group{clock.engine, rate, {}});
        }
        Tick tick = *clock.tick;
        tick.sampleRate = rate;
        groups[index].ticks.push_back(tick);
        groupOfLane.push_back(index);
    }
    std::vector<std::vector<Tick>> tickGroups;
    tickGroups.reserve(groups.size());
    for (const auto& group : groups) {
        tickGroups.push_back(group.ticks);
    }
    const auto starts = plan(tickGroups, now, cushion, maxAge);
    if (!starts) {
        return std::nullopt;
    }
    std::vector<LaneStart> out;
    out.reserve(clocks.size());
    for (const auto index : groupOfLane) {
        // starts has the order of groups, so one index serves both.
        out.push_back(LaneStart{(*starts)[index], groups[index].rate});
    }
    return out;
}

} // namespace brevant::SharedStart
