/*
 * Derives usable ranges from a strip's two dragged ends: ends 5.0 and 2.0 give the range 2.0 to
 * 5.0 and a duration of 3.0, while 2.0 and 2.0005 give none.
 */
#include "App/ShowControl/StripSelection.h"

#include <algorithm>
#include <cmath>

namespace brevant {

std::optional<StripSelection::Range> StripSelection::range() const
{
    if (!start || !end || !(std::fabs(*start - *end) > minimumSpan)) // NaN ends make no selection either
        return std::nullopt;
    return Range{std::min(*start, *end), std::max(*start, *end)};
}

std::optional<double> StripSelection::duration() const
{
    if (const auto r = range())
        return r->second - r->first;
    return std::nullopt;
}

std::optional<StripSelection::Range> StripSelection::ends() const
{
    if (start && end)
        return Range{*start, *end};
    return std::nullopt;
}

} // namespace brevant
