#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Models/Common/Json.h"
#include "Models/Common/Uuid.h"

namespace brevant {

// A named span of a song (intro, verse, chorus).
struct Section {
    Uuid id = Uuid::random();
    std::string name;
    double timeSeconds = 0;
    std::optional<double> endSeconds; // none: runs to the next section or the cue's end
    std::optional<std::string> colorHex; // "#RRGGBB"; text that is no colour counts as none
    std::optional<std::string> hotkey; // key token; normalized while reading
    std::optional<std::int64_t> countInBars; // never 0 or less after reading

    bool operator==(const Section&) const = default;

    static Section fromJson(const json::Json& value);
    json::Json toJson() const;
};

} // namespace brevant
