/*
 * Reads a six-digit hex color, with optional surrounding white space and one optional leading "#",
 * into three bytes.
 */
#include "Models/HexColor.h"

namespace brevant {
namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<RgbColor> colorFromHex(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    // Exactly six characters must remain, which also keeps every index in the loop inside the
    // text.
    if (text.size() != 6)
        return std::nullopt;
    std::uint8_t bytes[3] = {};
    for (int i = 0; i < 3; ++i) {
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // Two digits make one byte: in "FF8000" the middle pair "80" gives 8 * 16 + 0 = 128.
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return RgbColor{bytes[0], bytes[1], bytes[2]};
}

} // namespace brevant
