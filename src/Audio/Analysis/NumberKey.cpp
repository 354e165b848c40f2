/*
 * Formats a double with std::to_chars and appends ".0" when the text would otherwise look like an
 * integer.
 */
#include "Audio/Analysis/NumberKey.h"

#include <charconv>

namespace brevant {

std::string shortestDecimal(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // The letters also catch exponents, "inf" and "nan", which stay as they are.
    if (text.find_first_of(".eni") == std::string::npos)
        text += ".0";
    return text;
}

} // namespace brevant
