#pragma once

#include <cstddef>

#include "Models/Show/Show.h"

namespace brevant {

// Whether `cues` cues of `lanesPerCue` lanes each stay within what a show document may hold, so that an
// edit never makes a show that cannot be opened again.
constexpr bool showHolds(std::size_t cues, std::size_t lanesPerCue)
{
    return cues <= Show::maxCues && lanesPerCue <= Show::maxLaneSlots && cues * lanesPerCue <= Show::maxLanes;
}

} // namespace brevant
