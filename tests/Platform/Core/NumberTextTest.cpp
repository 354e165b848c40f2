/*
 * Checks that formatFixed and formatC write numbers with a point while the calling thread runs
 * under a locale that writes a comma. Each test first makes sure the comma locale really took
 * effect, since the checks would prove nothing without it. The formatted texts are then compared
 * with exact strings, and formatFixed also with formatC.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Support/CommaLocale.h"
#include "Platform/Core/NumberText.h"

using brevant::formatC;
using brevant::formatFixed;

TEST(NumberText, FixedTextsUseAPointWhateverTheLocale)
{
    const CommaLocale comma;
    ASSERT_TRUE(comma.active()) << "de_DE.UTF-8 missing: run scripts/install-deps";
    struct Case {
        double value;
        int places;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {1.5, 4, "1.5000"},
        {-0.25, 1, "-0.2"}, // ties to even, as printf
        {2.675, 2, "2.67"}, // 2.675 is just below the tie in binary
        {1234567.891, 3, "1234567.891"},
        {0.5, 0, "0"},
        {1.5, 0, "2"},
        {1e21, 1, "1000000000000000000000.0"},
        {std::nan(""), 2, "nan"},
        {-inf, 3, "-inf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatFixed(c.value, c.places), c.text) << c.value;
        // Ties the two functions together: the same value and places must give the same text, nan
        // and infinities included.
        EXPECT_EQ(formatFixed(c.value, c.places), formatC("%.*f", c.places, c.value)) << c.value;
    }
}

TEST(NumberText, FormatTextsUseAPointWhateverTheLocale)
{
    const CommaLocale comma;
    ASSERT_TRUE(comma.active()) << "de_DE.UTF-8 missing: run scripts/install-deps";
    EXPECT_EQ(formatC("count-in done at %.3f (target %.3f) after %.3f s", 1.5, 2.0, 0.25),
              "count-in done at 1.500 (target 2.000) after 0.250 s");
    // The ' flag asks for the locale's thousands separators, so a plain 1234567 shows that
    // grouping is off too.
    EXPECT_EQ(formatC("%'d|%g", 1234567, 0.5), "1234567|0.5");
    const std::string longText(1000, 'x');
    // The result has 1004 characters, so it shows whether long output is cut.
    EXPECT_EQ(formatC("%s %.1f", longText.c_str(), 2.5), longText + " 2.5");
    // The thread's own locale is back afterwards.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.1f", 2.5);
    EXPECT_STREQ(buffer, "2,5");
}
