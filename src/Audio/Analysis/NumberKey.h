#pragma once

#include <string>

namespace brevant {

// A 64-bit float as the shortest text that reads back as the same value, always with a digit
// after the point ("0.0", "12.5", "7.0") and in exponent form when very large
// ("1.7976931348623157e+308"). Locale-free; used inside cache and memo keys.
std::string shortestDecimal(double value);

} // namespace brevant
