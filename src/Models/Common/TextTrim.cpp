/*
 * Trims white space from both ends of UTF-8 text by decoding one code point at a time, first from
 * the front, then from the back. decodeAt reads forward, and previousStart tells it where to begin
 * when walking backward, so both ends apply the same tests. The ASCII comparison is independent of
 * this and works byte by byte.
 */
#include "Models/Common/TextTrim.h"

#include <cstdint>

namespace brevant {
namespace {

bool isLineBreak(std::uint32_t c)
{
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isSpace(std::uint32_t c)
{
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F
           || c == 0x205F || c == 0x3000;
}

// Decodes the code point starting at `pos`; returns its byte length (1 for a malformed byte).
std::size_t decodeAt(std::string_view text, std::size_t pos, std::uint32_t& c)
{
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 1;
    if (lead >= 0xC0 && lead < 0xE0)
        length = 2;
    else if (lead >= 0xE0 && lead < 0xF0)
        length = 3;
    else if (lead >= 0xF0 && lead < 0xF8)
        length = 4;
    // A sequence cut short by the end of the text counts as malformed, which keeps the loop below
    // inside the text.
    if (length == 1 || pos + length > text.size()) {
        c = lead;
        return 1;
    }
    // Masks off the length marker of the lead byte: for E2 80 89, c goes 0x2, 0x80, 0x2009, which
    // isSpace accepts.
    c = lead & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) {
            c = lead;
            return 1;
        }
        c = (c << 6) | (next & 0x3F);
    }
    return length;
}

// Start of the code point that ends at `end` (exclusive).
std::size_t previousStart(std::string_view text, std::size_t end)
{
    // Needs end > 0. Steps back over at most three continuation bytes, as many as the longest
    // sequence has.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    return start;
}

} // namespace

std::string_view trimmedWhiteSpace(std::string_view text, bool includingLineBreaks)
{
    const auto trimmable = [&](std::uint32_t c) { return isSpace(c) || (includingLineBreaks && isLineBreak(c)); };
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::uint32_t c = 0;
        const std::size_t length = decodeAt(text, begin, c);
        if (!trimmable(c))
            break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t start = previousStart(text, end);
        std::uint32_t c = 0;
        // The code point must end exactly at end: a truncated E2 80 at the tail decodes as 1 byte,
        // not 2, and stops the trim.
        if (decodeAt(text, start, c) != end - start || !trimmable(c))
            break;
        end = start;
    }
    // The view points into the caller's text, so it must not outlive it.
    return text.substr(begin, end - begin);
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

} // namespace brevant
