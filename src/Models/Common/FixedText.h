#pragma once

#include <charconv>
#include <string>

namespace brevant {

// A number with a fixed count of decimals and "." as separator whatever the locale, as
// printf's "%.Nf" writes it in the C locale. For texts that are hashed or compared.
inline std::string fixedText(double value, int decimals)
{
    char buffer[512]; // the largest double in fixed notation needs 309 digits before the point
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

} // namespace brevant
