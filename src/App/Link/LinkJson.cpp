/*
 * Reads typed values out of JSON objects and checks numbers before they are sent or converted. The
 * optional readers look a key up through one helper that treats null as missing, and throw a
 * DecodeError for a value of the wrong kind. The required readers build on them and throw for a
 * missing key as well, so callers need a catch around a whole message rather than a check per
 * field.
 */
#include "App/Link/LinkJson.h"

#include <cmath>

namespace brevant::linkjson {
namespace {

// The pointer leads into the object and holds as long as that object lives unchanged.
const Json* find(const Json& object, std::string_view key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

// Marked as not returning, which lets the readers end in this call without a return value.
[[noreturn]] void wrongKind(std::string_view key, std::string_view expected)
{
    throw json::DecodeError("\"" + std::string(key) + "\" is not " + std::string(expected));
}

[[noreturn]] void missing(std::string_view key)
{
    throw json::DecodeError("\"" + std::string(key) + "\" is missing");
}

std::int64_t wholeNumber(const Json& value, std::string_view key)
{
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX))
            wrongKind(key, "a 64-bit integer");
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_float()) {
        // A float passes if it has no fraction: 3.0 gives 3, 3.5 is refused. The upper bound is
        // exclusive because 2^63 does not fit in the signed type, whereas -2^63 does.
        const double d = value.get<double>();
        // Range checked before the conversion, which would be undefined outside it.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
            return static_cast<std::int64_t>(d);
    }
    wrongKind(key, "an integer");
}

} // namespace

bool has(const Json& object, std::string_view key)
{
    return find(object, key) != nullptr;
}

std::optional<double> optionalNumber(const Json& object, std::string_view key)
{
    const Json* v = find(object, key);
    if (!v)
        return std::nullopt;
    // A number too large for a double reads as infinite: never a time or a position.
    if (!v->is_number() || !std::isfinite(v->get<double>()))
        wrongKind(key, "a finite number");
    return v->get<double>();
}

std::optional<bool> optionalBool(const Json& object, std::string_view key)
{
    const Json* v = find(object, key);
    if (!v)
        return std::nullopt;
    if (!v->is_boolean())
        wrongKind(key, "a Boolean");
    return v->get<bool>();
}

std::optional<Uuid> optionalUuid(const Json& object, std::string_view key)
{
    const Json* v = find(object, key);
    if (!v)
        return std::nullopt;
    // The kind is checked first, as get_ref on another kind would throw the library's own
    // exception instead of a DecodeError naming the key.
    if (!v->is_string())
        wrongKind(key, "a UUID");
    const auto id = Uuid::parse(v->get_ref<const std::string&>());
    if (!id)
        wrongKind(key, "a UUID");
    return id;
}

std::optional<std::string> optionalString(const Json& object, std::string_view key)
{
    const Json* v = find(object, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        wrongKind(key, "a text");
    return v->get<std::string>();
}

std::optional<std::int64_t> optionalInteger(const Json& object, std::string_view key)
{
    const Json* v = find(object, key);
    if (!v)
        return std::nullopt;
    return wholeNumber(*v, key);
}

double requiredNumber(const Json& object, std::string_view key)
{
    // Null ends up here as missing too, while a value of the wrong kind has already thrown inside
    // the optional reader.
    if (auto v = optionalNumber(object, key))
        return *v;
    missing(key);
}

std::int64_t requiredInteger(const Json& object, std::string_view key)
{
    if (auto v = optionalInteger(object, key))
        return *v;
    missing(key);
}

std::string requiredString(const Json& object, std::string_view key)
{
    if (auto v = optionalString(object, key))
        return std::move(*v);
    missing(key);
}

Uuid requiredUuid(const Json& object, std::string_view key)
{
    if (auto v = optionalUuid(object, key))
        return *v;
    missing(key);
}

// Returns a reference into the given object, so the caller has to keep that object alive while
// using it.
const Json& requiredObject(const Json& object, std::string_view key)
{
    const Json* v = find(object, key);
    if (!v)
        missing(key);
    if (!v->is_object())
        wrongKind(key, "an object");
    return *v;
}

// Walks nested objects and lists and stops at the first hit. Integers need no test, since they
// cannot hold infinity or NaN.
bool holdsNonFinite(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::number_float:
        return !std::isfinite(value.get<double>());
    case Json::value_t::object:
    case Json::value_t::array:
        for (const auto& element : value)
            if (holdsNonFinite(element))
                return true;
        return false;
    default:
        return false;
    }
}

std::optional<std::int64_t> wholeSeconds(double seconds)
{
    if (!std::isfinite(seconds))
        return std::nullopt;
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The range is tested on the
    // rounded value, the one that gets converted.
    const double rounded = std::round(seconds);
    if (rounded < -9.2233720368547758e18 || rounded >= 9.2233720368547758e18)
        return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

} // namespace brevant::linkjson
