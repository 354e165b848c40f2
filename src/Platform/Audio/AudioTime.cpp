/*
 * Converts sample counts between rates, saturating near the 64-bit limits, and reads the monotonic
 * clock in seconds.
 */
#include "Platform/Audio/AudioTime.h"

#include <cmath>
#include <ctime>

namespace brevant {

std::int64_t rescaleSamples(std::int64_t x, double from, double to) noexcept
{
    // A source rate of zero or less cannot scale, so the count comes back unchanged.
    if (from == to || from <= 0)
        return x;
    const long double scaled = static_cast<long double>(x) * to / from;
    // Beyond the 64-bit range (or not a number) the conversion has no value: saturate.
    constexpr long double kLimit = 9.2e18L;
    // Negated so that NaN enters too; it then fails the second comparison and gives 0.
    if (!(scaled > -kLimit))
        return scaled < 0 ? -static_cast<std::int64_t>(kLimit) : 0;
    if (scaled > kLimit)
        return static_cast<std::int64_t>(kLimit);
    return static_cast<std::int64_t>(std::llroundl(scaled));
}

std::int64_t AudioTime::sampleTimeAt(double rate) const
{
    return rescaleSamples(sampleTime, sampleRate, rate);
}

double AudioTime::hostClockSeconds() noexcept
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

} // namespace brevant
