#pragma once

#include <cstdint>
#include <optional>

namespace brevant {

// A moment on a sample clock: a sample time at a rate, and optionally the monotonic clock
// (CLOCK_MONOTONIC, seconds) at that sample. Player nodes count their own time at the rate of
// what they play; an engine counts at its output's rate.
struct AudioTime {
    std::int64_t sampleTime = 0;
    double sampleRate = 0;
    std::optional<double> hostSeconds;

    bool operator==(const AudioTime&) const = default;

    static AudioTime atSample(std::int64_t sampleTime, double sampleRate)
    {
        return {sampleTime, sampleRate, std::nullopt};
    }

    bool isSampleTimeValid() const { return sampleRate > 0; }
    bool isHostTimeValid() const { return hostSeconds.has_value(); }

    // The same moment counted at another rate, to the nearest sample (halves away from zero).
    std::int64_t sampleTimeAt(double rate) const;

    // The monotonic clock now, in the seconds that hostSeconds holds.
    static double hostClockSeconds() noexcept;
};

// x * to / from to the nearest whole number, halves away from zero, for sample counts of
// any size a show can have (long double keeps them exact).
std::int64_t rescaleSamples(std::int64_t x, double from, double to) noexcept;

} // namespace brevant
