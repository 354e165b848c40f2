/*
 * Reads a colour from six hex digits of either case, with an optional single # and surrounding
 * whitespace, and gives nullopt for other forms.
 */
#include <gtest/gtest.h>

#include "Models/HexColor.h"

using brevant::RgbColor;
using brevant::colorFromHex;

TEST(HexColor, ReadsStoredColourTexts)
{
    struct Case {
        const char* text;
        std::optional<RgbColor> expected;
    };
    const Case cases[] = {
        {"#FF8800", RgbColor{255, 136, 0}},
        {"ff8800", RgbColor{255, 136, 0}},
        {"  #0a0B0c \n", RgbColor{10, 11, 12}},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"##FF8800", std::nullopt},
        {"#FF880", std::nullopt},
        {"#FF88001", std::nullopt},
        {"#GG8800", std::nullopt},
        {"#FF 800", std::nullopt},
    };
    // The quotes make empty and blank texts visible in a failure message.
    for (const Case& c : cases)
        EXPECT_EQ(colorFromHex(c.text), c.expected) << '"' << c.text << '"';
}
