/*
 * Creates, parses, prints and hashes 128-bit identifiers held as 16 bytes. Parsing and printing
 * both take the bytes in text order, two hex digits each, so a parsed id prints as the same text
 * in upper case. The hash reads those same bytes, so equal ids hash equally.
 */
#include "Models/Common/Uuid.h"

#include "Models/Common/HexDigit.h"

#include <random>

namespace brevant {
namespace {

constexpr bool isDashPosition(std::size_t i)
{
    return i == 8 || i == 13 || i == 18 || i == 23;
}

} // namespace

Uuid Uuid::random()
{
    // One engine per thread, seeded from the system's entropy source.
    thread_local std::mt19937_64 engine = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < 16; i += 8) {
        // Each engine call supplies eight bytes, lowest first, so two calls fill the id.
        const std::uint64_t word = engine();
        for (std::size_t b = 0; b < 8; ++b)
            bytes[i + b] = static_cast<std::uint8_t>(word >> (8 * b));
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text)
{
    // The fixed length also keeps text[i + 1] in range below, since the last pair starts at 34.
    // Braces, surrounding spaces or missing dashes give none.
    if (text.size() != 36)
        return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    std::size_t byte = 0;
    for (std::size_t i = 0; i < 36;) {
        if (isDashPosition(i)) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexDigitValue(text[i]);
        const int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0 || isDashPosition(i + 1))
            return std::nullopt;
        bytes[byte++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return Uuid(bytes);
}

std::string Uuid::toString() const
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        // These are byte indexes, not text positions: four bytes make eight digits, so the first
        // dash lands at text position 8, where parse expects it.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(digits[bytes_[i] >> 4]);
        text.push_back(digits[bytes_[i] & 0x0F]);
    }
    return text;
}

bool Uuid::isNull() const
{
    // An id from random() is never null, because its version and variant bits are set.
    for (const std::uint8_t b : bytes_)
        if (b != 0)
            return false;
    return true;
}

} // namespace brevant

std::size_t std::hash<brevant::Uuid>::operator()(const brevant::Uuid& id) const noexcept
{
    std::size_t h = 1469598103934665603ull;
    // XOR comes before the multiplication so that each byte affects the product; overflow simply
    // wraps in unsigned arithmetic.
    for (const std::uint8_t b : id.bytes())
        h = (h ^ b) * 1099511628211ull;
    return h;
}
