#pragma once

#include <optional>
#include <string>

#include "Models/Cue/Track.h"

namespace brevant {

// What the stage display's section panel shows: the section at the playhead, the one that
// comes next (or the target of a pending jump) and the time until it starts.
struct StageSectionReadout {
    std::optional<std::string> current;
    std::optional<std::string> currentColorHex;
    std::optional<std::string> next;
    std::optional<double> secondsToNext;
    bool nextIsJump = false;
    bool hasSections = false;

    bool operator==(const StageSectionReadout&) const = default;

    // `loaded`: the cue is the one in the engine (only then is the time to the next section
    // shown). `jumpTarget`: where a pending jump lands, none when no jump waits.
    static StageSectionReadout make(const Track* track, double playhead, bool loaded, std::optional<double> jumpTarget);
};

} // namespace brevant
