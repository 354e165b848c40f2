#include "Models/Common/HexColor.h"

#include "Models/Common/HexDigit.h"

#include <array>
#include <cstdint>

namespace brevant {
namespace {

// Unicode space separators (general category Zs) other than the ASCII space, in UTF-8.
constexpr std::array<std::string_view, 17> unicodeSpaces = {"\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
                                                            "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009",
                                                            "\u200A", "\u202F", "\u205F", "\u3000", "\t"};

// Length of the space at the front (or back) of the text, 0 when there is none. Line breaks
// are not spaces here: a stored colour followed by a line break is no colour.
std::size_t leadingSpace(std::string_view text)
{
    if (!text.empty() && text.front() == ' ')
        return 1;
    for (const std::string_view space : unicodeSpaces)
        if (text.starts_with(space))
            return space.size();
    return 0;
}

std::size_t trailingSpace(std::string_view text)
{
    if (!text.empty() && text.back() == ' ')
        return 1;
    for (const std::string_view space : unicodeSpaces)
        if (text.ends_with(space))
            return space.size();
    return 0;
}

} // namespace

std::optional<RgbColor> colorFromHex(std::string_view text)
{
    while (const std::size_t n = leadingSpace(text))
        text.remove_prefix(n);
    while (const std::size_t n = trailingSpace(text))
        text.remove_suffix(n);
    if (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    if (text.size() != 6)
        return std::nullopt;

    // Six characters read as a signed base-16 number; a sign counts among the six.
    bool negative = false;
    std::string_view digits = text;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    std::int64_t value = 0;
    for (const char c : digits) {
        const int digit = hexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + digit;
    }
    if (negative)
        value = -value;
    const auto bits = static_cast<std::uint64_t>(value);
    return RgbColor{static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 8),
                    static_cast<std::uint8_t>(bits)};
}

} // namespace brevant
