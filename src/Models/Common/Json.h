#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Models/Common/Uuid.h"

// Tolerant JSON coding of the show document. Reading tells a missing key, a null and a value
// of the wrong form apart: missing and null give the caller's default, a wrong form throws
// DecodeError (the whole document fails) unless the caller reads the key tolerantly.
namespace brevant::json {

using Json = nlohmann::json;

// The document, or a record in it, cannot be read. The text names where and why.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text is not JSON. `offset` is the byte at which reading stopped, counted from the start of
// the text given; at the text's size when the text ends before its value does.
class SyntaxError : public DecodeError {
public:
    explicit SyntaxError(std::size_t offset)
        : DecodeError("the document is not valid JSON (at byte " + std::to_string(offset) + ")"), offset_(offset)
    {}
    std::size_t offset() const { return offset_; }

private:
    std::size_t offset_;
};

// A value cannot be written (a time or level that is not finite, for example).
class EncodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How one type is read and written. Records provide `static T fromJson(const Json&)` and
// `Json toJson() const`; enumerations and other leaf types specialise Coding.
template <class T, class Enable = void>
struct Coding {
    static T decode(const Json& value) { return T::fromJson(value); }
    static Json encode(const T& value) { return value.toJson(); }
};

template <>
struct Coding<bool> {
    static bool decode(const Json& value)
    {
        if (!value.is_boolean())
            throw DecodeError("expected a Boolean, found " + std::string(value.type_name()));
        return value.get<bool>();
    }
    static Json encode(bool value) { return value; }
};

template <>
struct Coding<std::int64_t> {
    static std::int64_t decode(const Json& value)
    {
        if (value.is_number_integer() && !value.is_number_unsigned())
            return value.get<std::int64_t>();
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(INT64_MAX))
                return static_cast<std::int64_t>(u);
        } else if (value.is_number_float()) {
            // A whole number written with a fraction part ("3.0") still reads as an integer.
            const double d = value.get<double>();
            if (std::isfinite(d) && d == std::trunc(d) && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
                return static_cast<std::int64_t>(d);
        }
        throw DecodeError("expected an integer, found " + value.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    static Json encode(std::int64_t value) { return value; }
};

template <>
struct Coding<int> {
    static int decode(const Json& value)
    {
        const std::int64_t wide = Coding<std::int64_t>::decode(value);
        if (wide < INT32_MIN || wide > INT32_MAX)
            throw DecodeError("integer out of range: " + std::to_string(wide));
        return static_cast<int>(wide);
    }
    static Json encode(int value) { return value; }
};

template <>
struct Coding<double> {
    static double decode(const Json& value)
    {
        if (!value.is_number())
            throw DecodeError("expected a number, found " + std::string(value.type_name()));
        return value.get<double>();
    }
    static Json encode(double value)
    {
        if (!std::isfinite(value))
            throw EncodeError("a number that is not finite cannot be written");
        return value;
    }
};

template <>
struct Coding<std::string> {
    static std::string decode(const Json& value)
    {
        if (!value.is_string())
            throw DecodeError("expected a string, found " + std::string(value.type_name()));
        return value.get<std::string>();
    }
    static Json encode(const std::string& value) { return value; }
};

template <>
struct Coding<Uuid> {
    static Uuid decode(const Json& value)
    {
        const std::string text = Coding<std::string>::decode(value);
        if (auto id = Uuid::parse(text))
            return *id;
        throw DecodeError("not an identifier: \"" + text + "\"");
    }
    static Json encode(const Uuid& value) { return value.toString(); }
};

template <class T>
struct Coding<std::vector<T>> {
    static std::vector<T> decode(const Json& value)
    {
        if (!value.is_array())
            throw DecodeError("expected an array, found " + std::string(value.type_name()));
        std::vector<T> result;
        result.reserve(value.size());
        for (const Json& element : value)
            result.push_back(Coding<T>::decode(element));
        return result;
    }
    static Json encode(const std::vector<T>& values)
    {
        Json array = Json::array();
        for (const T& element : values)
            array.push_back(Coding<T>::encode(element));
        return array;
    }
};

template <class T>
struct Coding<std::map<std::string, T>> {
    static std::map<std::string, T> decode(const Json& value)
    {
        if (!value.is_object())
            throw DecodeError("expected an object, found " + std::string(value.type_name()));
        std::map<std::string, T> result;
        for (auto it = value.begin(); it != value.end(); ++it)
            result.emplace(it.key(), Coding<T>::decode(it.value()));
        return result;
    }
    static Json encode(const std::map<std::string, T>& values)
    {
        Json object = Json::object();
        for (const auto& [key, element] : values)
            object[key] = Coding<T>::encode(element);
        return object;
    }
};

template <class T>
T decode(const Json& value)
{
    return Coding<T>::decode(value);
}

template <class T>
Json encode(const T& value)
{
    return Coding<T>::encode(value);
}

// Reads the keys of one JSON object.
class ObjectReader {
public:
    // `what` names the record in error texts ("cue", "lane slot").
    ObjectReader(const Json& value, std::string what) : value_(value), what_(std::move(what))
    {
        if (!value_.is_object())
            throw DecodeError(what_ + ": expected an object, found " + std::string(value_.type_name()));
    }

    // Present and not null.
    bool has(std::string_view key) const
    {
        const Json* v = raw(key);
        return v && !v->is_null();
    }
    bool contains(std::string_view key) const { return raw(key) != nullptr; }
    const Json* raw(std::string_view key) const
    {
        const auto it = value_.find(key);
        return it == value_.end() ? nullptr : &*it;
    }
    const Json& object() const { return value_; }

    // Missing or null give none; a wrong form throws.
    template <class T>
    std::optional<T> optional(std::string_view key) const
    {
        const Json* v = raw(key);
        if (!v || v->is_null())
            return std::nullopt;
        try {
            return Coding<T>::decode(*v);
        } catch (const DecodeError& error) {
            throw DecodeError(what_ + " \"" + std::string(key) + "\": " + error.what());
        } catch (const Json::exception& error) {
            throw DecodeError(what_ + " \"" + std::string(key) + "\": " + error.what());
        }
    }

    // Missing or null give the fallback; a wrong form throws.
    template <class T>
    T value(std::string_view key, T fallback) const
    {
        if (auto v = optional<T>(key))
            return std::move(*v);
        return fallback;
    }

    // Any failure gives none: for the keys that must not fail the document.
    template <class T>
    std::optional<T> tolerant(std::string_view key) const
    {
        try {
            return optional<T>(key);
        } catch (const DecodeError&) {
            return std::nullopt;
        }
    }

private:
    const Json& value_;
    std::string what_;
};

// Builds one JSON object.
class ObjectWriter {
public:
    template <class T>
    void set(const std::string& key, const T& value)
    {
        object_[key] = Coding<T>::encode(value);
    }
    // Leaves the key out when there is no value.
    template <class T>
    void setIfPresent(const std::string& key, const std::optional<T>& value)
    {
        if (value)
            set(key, *value);
    }
    Json take() { return std::move(object_); }

private:
    Json object_ = Json::object();
};

// Parses document bytes; nesting deeper than the limit or malformed text throws DecodeError.
Json parseDocument(std::string_view bytes, int maxDepth = 256);
// Pretty-printed UTF-8 with sorted keys; invalid UTF-8 in texts is replaced, never fails.
std::string writeDocument(const Json& value);

} // namespace brevant::json
