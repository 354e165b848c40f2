#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace brevant {

// An opaque sRGB colour as stored in show documents ("#RRGGBB").
struct RgbColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const RgbColor&) const = default;
};

// Reads a stored colour text: surrounding white space and one leading "#" are dropped, then six
// hexadecimal digits give the colour; anything else gives none (and counts as no colour).
std::optional<RgbColor> colorFromHex(std::string_view text);

} // namespace brevant
