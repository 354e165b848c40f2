#pragma once

#include <cmath>
#include <optional>
#include <string_view>

#include "Models/Common/Json.h"
#include "Models/Common/Uuid.h"

// Reading helpers shared by the records of a cue.
namespace brevant::json {

// A number that is missing, null or not finite gives the fallback: a non-finite time or
// level must never enter a show (it could not be written back and poisons arithmetic).
inline double readNumber(const ObjectReader& reader, std::string_view key, double fallback)
{
    const double value = reader.value<double>(key, fallback);
    return std::isfinite(value) ? value : fallback;
}

// As readNumber, for optional numbers: non-finite gives none.
inline std::optional<double> readOptionalNumber(const ObjectReader& reader, std::string_view key)
{
    const auto value = reader.optional<double>(key);
    if (value && !std::isfinite(*value))
        return std::nullopt;
    return value;
}

// A record without an id gets a fresh one on every read.
inline Uuid readId(const ObjectReader& reader)
{
    if (auto id = reader.optional<Uuid>("id"))
        return *id;
    return Uuid::random();
}

} // namespace brevant::json
