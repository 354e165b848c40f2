/*
 * Checks that random Uuids are distinct, written in upper case and read back unchanged, and that
 * parse takes the hyphenated form in either case but refuses other spellings.
 */
#include <gtest/gtest.h>

#include <set>

#include "Models/Common/Uuid.h"

using brevant::Uuid;

TEST(Uuid, RandomIsVersion4AndWrittenUpperCase)
{
    std::set<Uuid> seen;
    for (int i = 0; i < 200; ++i) {
        const Uuid id = Uuid::random();
        const std::string text = id.toString();
        ASSERT_EQ(text.size(), 36u);
        // Index 14 opens the third group (8+1+4+1) and holds the version; index 19 opens the
        // fourth, where the variant bits leave only 8, 9, A or B.
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
        for (char c : text)
            EXPECT_FALSE(c >= 'a' && c <= 'z') << text;
        EXPECT_EQ(Uuid::parse(text), id);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(Uuid, ParsesOnlyCanonicalForm)
{
    const auto lower = Uuid::parse("1b4e28ba-2fa1-11d2-883f-0016d3cca427");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->toString(), "1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
    // The braced text still has 36 characters with hyphens in place, so a check of length and
    // hyphens alone would accept it.
    for (const char* bad : {"", "1B4E28BA2FA111D2883F0016D3CCA427", "1B4E28BA-2FA1-11D2-883F-0016D3CCA42",
                            "1B4E28BA-2FA1-11D2-883F-0016D3CCA4277", "1B4E28BA-2FA1-11D2-883F_0016D3CCA427",
                            "1B4E28BA-2FA1-11D2-883G-0016D3CCA427", "{B4E28BA-2FA1-11D2-883F-0016D3CCA42}"})
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
}
