#pragma once

#include <set>
#include <string>
#include <vector>

#include "Platform/Midi/MidiDestinations.h"

namespace brevant {

// The lines of a MIDI destination check list: every listed destination (checked when its name
// is selected), then the selected names no listed destination carries, in plain character order.
struct MidiDestinationList {
    struct Line {
        std::string name;
        bool checked = false;
        bool connected = true;
        bool operator==(const Line&) const = default;
    };

    static std::vector<Line> lines(const std::vector<MidiDestination>& destinations,
                                   const std::set<std::string>& selected);
};

} // namespace brevant
