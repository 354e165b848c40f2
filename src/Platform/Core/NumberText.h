#pragma once

#include <string>

namespace brevant {

// Number texts that are stored, hashed, compared or sent: "." is the decimal point and nothing
// is grouped, whatever the process locale.

// `value` with exactly `places` fraction digits, rounded to nearest ("%.4f" for places 4).
// Not-a-number and infinities give "nan", "inf" and "-inf".
std::string formatFixed(double value, int places);

// printf-style formatting in the C locale, for texts built from a format ("%.3f s").
// Thread-safe: the locale is switched for the calling thread only.
std::string formatC(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace brevant
