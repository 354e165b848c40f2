/*
 * Keeps one clock offset per accepted exchange; both readings come from the sample best() picks,
 * and are empty until one is accepted.
 */
#include "App/Link/LinkClock.h"

#include <cmath>

namespace brevant {

void LinkClock::add(double t0, double t1, double t2)
{
    const double roundTrip = t2 - t0;
    // NaN fails both tests; a non-finite main clock would poison every later reading.
    if (!(roundTrip >= 0 && roundTrip <= maxRoundTrip) || !std::isfinite(t1))
        return;
    // The main's reading is matched to the midpoint: t0 10, t1 110.5, t2 10.2 give offset 100.4.
    samples.push_back({t1 - (t0 + t2) / 2, roundTrip, t2});
    if (samples.size() > capacity)
        samples.erase(samples.begin(), samples.end() - static_cast<std::ptrdiff_t>(capacity));
}

const LinkClock::Sample* LinkClock::best() const
{
    const Sample* best = nullptr;
    // On equal round trips the older sample stays.
    for (const Sample& s : samples)
        if (!best || s.roundTrip < best->roundTrip)
            best = &s;
    return best;
}

std::optional<double> LinkClock::roundTrip() const
{
    if (const Sample* s = best())
        return s->roundTrip;
    return std::nullopt;
}

std::optional<double> LinkClock::mainTime(double local) const
{
    if (const Sample* s = best())
        return local + s->offset;
    return std::nullopt;
}

} // namespace brevant
