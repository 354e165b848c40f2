/*
 * Runs colorFromHex over a table of texts, each paired with its colour or with nothing where the
 * text is refused.
 */
#include <gtest/gtest.h>

#include "Models/Common/HexColor.h"

using brevant::colorFromHex;
using brevant::RgbColor;

TEST(HexColor, ReadsStoredColourTexts)
{
    struct Case {
        const char* text;
        std::optional<RgbColor> expected;
    };
    // A sign takes one of the six places: "+12345" reads as 0x012345, and "-00001" as minus one,
    // whose low 24 bits are all set, hence white. A trailing newline is not trimmed as spaces and
    // tabs are.
    const Case cases[] = {
        {"#FF8800", RgbColor{255, 136, 0}},
        {"ff8800", RgbColor{255, 136, 0}},
        {" \t#0a0B0c\t ", RgbColor{10, 11, 12}},
        {"\u00A0#FF3B30\u3000", RgbColor{255, 59, 48}},
        {"#FF3B30\n", std::nullopt},
        {"+12345", RgbColor{0x01, 0x23, 0x45}},
        {"-00001", RgbColor{255, 255, 255}},
        {"#-", std::nullopt},
        {"+-1234", std::nullopt},
        {"0x1234", std::nullopt},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"##FF8800", std::nullopt},
        {"#FF880", std::nullopt},
        {"#FF88001", std::nullopt},
        {"#GG8800", std::nullopt},
        {"#FF 800", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(colorFromHex(c.text), c.expected) << '"' << c.text << '"';
}
