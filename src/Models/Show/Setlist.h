#pragma once

#include <string>
#include <vector>

#include "Models/Common/Json.h"
#include "Models/Common/Uuid.h"

namespace brevant {

// A named, ordered selection of the show's cues by identifier. Identifiers of cues that no
// longer exist are kept and skipped by whoever looks cues up.
struct Setlist {
    Uuid id = Uuid::random();
    std::string name;
    std::vector<Uuid> trackIDs;

    bool operator==(const Setlist&) const = default;

    // Repeated identifiers keep only their first occurrence.
    static Setlist fromJson(const json::Json& value);
    json::Json toJson() const;
};

} // namespace brevant
