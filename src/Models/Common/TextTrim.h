#pragma once

#include <string_view>

namespace brevant {

// Trims Unicode white space from both ends of UTF-8 text; line breaks too when asked.
std::string_view trimmedWhiteSpace(std::string_view text, bool includingLineBreaks);

// Equal ignoring the case of ASCII letters.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

} // namespace brevant
