#include "Platform/Audio/AudioTime.h"

#include <cmath>
#include <ctime>

namespace brevant {

std::int64_t rescaleSamples(std::int64_t x, double from, double to) noexcept
{
    if (from == to || from <= 0)
        return x;
    return static_cast<std::int64_t>(std::llroundl(static_cast<long double>(x) * to / from));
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
