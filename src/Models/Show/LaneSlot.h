#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Models/Cue/GeneratedAudio.h"
#include "Models/Common/Json.h"
#include "Models/Show/Routing.h"
#include "Models/Common/Uuid.h"

namespace brevant {

// One row of the show-wide lane layout: row i describes lane i of every cue.
struct LaneSlot {
    Uuid id = Uuid::random();
    std::string name;
    std::optional<std::string> colorHex;
    LaneRouting routing; // main mix by default
    bool hiddenInShowMode = false;
    std::optional<double> matchTargetLufs;
    std::optional<GeneratedAudio::Kind> role; // the click or guide row

    // The name, or "Lane " and the position plus one when the name is empty.
    std::string displayName(std::int64_t index) const;

    bool operator==(const LaneSlot&) const = default;

    // "role" never fails; the older "route" key is read when "routing" is missing.
    static LaneSlot fromJson(const json::Json& value);
    json::Json toJson() const;
};

} // namespace brevant
