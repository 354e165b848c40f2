#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "Models/Common/Json.h"
#include "Models/Common/Uuid.h"

// Reading and writing the link's JSON values: the link's readers take most keys as optional
// (missing or null gives the default) and refuse a value of the wrong kind.
namespace brevant::linkjson {

using Json = nlohmann::json;

inline Json encode(double value)
{
    return value;
}
inline Json encode(bool value)
{
    return value;
}
inline Json encode(const Uuid& value)
{
    return value.toString();
}

// Whether the key is present with a value other than null.
bool has(const Json& object, std::string_view key);

std::optional<double> optionalNumber(const Json& object, std::string_view key);
std::optional<bool> optionalBool(const Json& object, std::string_view key);
std::optional<Uuid> optionalUuid(const Json& object, std::string_view key);
std::optional<std::string> optionalString(const Json& object, std::string_view key);
// A whole number: JSON integers, and numbers with a zero fraction inside the 64-bit range.
std::optional<std::int64_t> optionalInteger(const Json& object, std::string_view key);

double requiredNumber(const Json& object, std::string_view key);
std::int64_t requiredInteger(const Json& object, std::string_view key);
std::string requiredString(const Json& object, std::string_view key);
Uuid requiredUuid(const Json& object, std::string_view key);
const Json& requiredObject(const Json& object, std::string_view key);

// Whether any number in the value is not finite (such a value must not be sent).
bool holdsNonFinite(const Json& value);

// Seconds as a whole 64-bit count, none when the value is not finite or out of range.
std::optional<std::int64_t> wholeSeconds(double seconds);

} // namespace brevant::linkjson
