#pragma once

#include <cstddef>
#include <string>

#include "Models/Show/Show.h"

namespace brevant {

// Why a click or guide render was refused or failed; the flows hand the operator its message.
struct GeneratedLaneError {
    enum class Case { laneHoldsAudio, noCue, noBeatGrid, noSections, noSectionCountIns, writeFailed, layoutFull };

    Case kind = Case::noCue;
    std::string name; // laneHoldsAudio: the slot's display name; layoutFull: the kind's slot name

    std::string message() const
    {
        switch (kind) {
        case Case::laneHoldsAudio:
            return "The " + name + " lane of this cue already holds audio.";
        case Case::noCue:
            return "No cue to render for.";
        case Case::noBeatGrid:
            return "Switch the beat grid on and set the tempo first.";
        case Case::noSections:
            return "Add song sections first — the guide announces them.";
        case Case::noSectionCountIns:
            return "No section counts in yet — set a count-in on a section first.";
        case Case::writeFailed:
            return "The audio file could not be written.";
        case Case::layoutFull:
            return "No room for a " + name + " lane: a show holds at most " + std::to_string(Show::maxLaneSlots)
                   + " lane rows, and " + std::to_string(Show::maxLanes) + " lanes in all its cues.";
        }
        return {};
    }

    bool operator==(const GeneratedLaneError&) const = default;
};

} // namespace brevant
