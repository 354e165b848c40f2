#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Models/Timeline/JumpQuantize.h"
#include "Models/Common/Json.h"
#include "Models/Common/Uuid.h"

namespace brevant {

// A region of a cue that playback repeats.
struct Loop {
    Uuid id = Uuid::random();
    std::string name;
    bool enabled = true;
    double startSeconds = 0;
    double endSeconds = 0;
    bool playCountEnabled = false; // off: repeats until GO leaves it
    std::int64_t playCount = 2;
    bool reduceVolumeEnabled = false;
    double reduceVolumeDb = 6; // positive dB taken off while inside
    double fadeInSeconds = 1;
    double fadeOutSeconds = 1;
    std::optional<JumpQuantize> exitQuantize; // none: at the end of the current pass

    // The identifier the whole-cue loop carries in plans and reports; never stored.
    static const Uuid& cueLoopID();

    bool operator==(const Loop&) const = default;

    static Loop fromJson(const json::Json& value);
    json::Json toJson() const;
};

} // namespace brevant
