#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "Models/Common/Json.h"

// Enumerations stored by name: each one specialises EnumText with its table of cases in
// declaration order, and gets its text, its parsing, its list of cases and its JSON coding.
namespace brevant {

template <class E>
struct EnumText; // specialise: static constexpr std::array<std::pair<E, std::string_view>, N> names{...};

template <class E, class = void>
inline constexpr bool hasEnumText = false;
template <class E>
inline constexpr bool hasEnumText<E, std::void_t<decltype(EnumText<E>::names)>> = true;

// The stored text of a case.
template <class E>
requires hasEnumText<E>
constexpr std::string_view enumName(E value)
{
    for (const auto& [e, name] : EnumText<E>::names)
        if (e == value)
            return name;
    return {};
}

// The case whose stored text is exactly `text` (case counts), none for any other text.
template <class E>
requires hasEnumText<E>
constexpr std::optional<E> enumFromName(std::string_view text)
{
    for (const auto& [e, name] : EnumText<E>::names)
        if (name == text)
            return e;
    return std::nullopt;
}

// Every case in declaration order.
template <class E>
requires hasEnumText<E>
constexpr auto allCases()
{
    constexpr auto& names = EnumText<E>::names;
    std::array<E, names.size()> cases{};
    for (std::size_t i = 0; i < names.size(); ++i)
        cases[i] = names[i].first;
    return cases;
}

} // namespace brevant

namespace brevant::json {

template <class E>
struct Coding<E, std::enable_if_t<hasEnumText<E>>> {
    static E decode(const Json& value)
    {
        const std::string text = Coding<std::string>::decode(value);
        if (auto e = enumFromName<E>(text))
            return *e;
        throw DecodeError("not a known value: \"" + text + "\"");
    }
    static Json encode(E value) { return std::string(enumName(value)); }
};

} // namespace brevant::json
