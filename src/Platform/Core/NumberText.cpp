/*
 * Formats numbers the same way whatever locale the user has set, so the decimal separator stays a
 * point. formatFixed() relies on std::to_chars, which ignores locales; formatC() takes printf
 * formats and switches the calling thread to the C locale while it runs.
 */
#include "Platform/Core/NumberText.h"

#include <array>
#include <charconv>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <locale.h>
#include <stdexcept>

namespace brevant {

std::string formatFixed(double value, int places)
{
    // Negative places count as 0: 2.7 with -1 gives "3".
    if (places < 0)
        places = 0;
    // Enough for the largest double in fixed notation (309 digits) plus sign, point and places.
    std::string text(330 + static_cast<std::size_t>(places), '\0');
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, places);
    // Cuts the unused tail: 1.5 with 3 places fills 5 of the 333 characters, "1.500".
    text.resize(static_cast<std::size_t>(result.ptr - text.data()));
    return text;
}

namespace {

locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Switches the calling thread to the C locale for as long as it lives.
class CLocaleScope {
public:
    // uselocale changes this thread only and returns the locale it replaces, which the destructor
    // puts back, also when formatC() throws.
    CLocaleScope() : previous_(uselocale(cLocale())) {}
    ~CLocaleScope() { uselocale(previous_); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
};

} // namespace

std::string formatC(const char* format, ...)
{
    const CLocaleScope scope;
    std::array<char, 256> small{};
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up `args`, so a second pass needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(small.data(), small.size(), format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        throw std::invalid_argument("formatC: bad format");
    }
    std::string text;
    // `length` leaves out the closing null: 255 characters fit in the array, 256 do not.
    if (static_cast<std::size_t>(length) < small.size()) {
        text.assign(small.data(), static_cast<std::size_t>(length));
    } else {
        // Makes room for the null that vsnprintf writes, then drops it: 300 characters take 301,
        // cut back to 300.
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(again);
    return text;
}

} // namespace brevant
