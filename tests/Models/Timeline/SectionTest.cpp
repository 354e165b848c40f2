/*
 * Checks how a Section is cleaned while it is read and which keys it writes. Count-in bars and
 * hotkeys are brought into a usable form or dropped, so the rest of the program never meets a zero
 * count-in or a blank hotkey from a document. Values of the wrong JSON type throw instead.
 */
#include <gtest/gtest.h>

#include "Models/Timeline/Section.h"

using namespace brevant;
using json::Json;
using json::parseDocument;

TEST(Section, CountInBarsAreCleanedWhileReading)
{
    struct Case {
        const char* json;
        std::optional<std::int64_t> bars;
    };
    // Zero and negative counts become unset, and the key is then missing from the written form
    // too.
    for (const Case& c : {Case{R"({"countInBars": 0})", std::nullopt}, Case{R"({"countInBars": -2})", std::nullopt},
                          Case{R"({"countInBars": 3})", 3}, Case{R"({"countInBars": null})", std::nullopt}}) {
        const Section section = Section::fromJson(parseDocument(c.json));
        EXPECT_EQ(section.countInBars, c.bars) << c.json;
        EXPECT_EQ(section.toJson().contains("countInBars"), c.bars.has_value()) << c.json;
    }
    EXPECT_THROW(Section::fromJson(parseDocument(R"({"countInBars": 1.5})")), json::DecodeError);
}

TEST(Section, HotkeysAreNormalizedWhileReading)
{
    struct Case {
        const char* json;
        std::optional<std::string> hotkey;
    };
    // The hotkey is trimmed and lower-cased, and text with nothing left becomes unset.
    for (const Case& c : {Case{R"({"hotkey": " F5 "})", "f5"}, Case{R"({"hotkey": "A"})", "a"},
                          Case{R"({"hotkey": "   "})", std::nullopt}, Case{R"({"hotkey": ""})", std::nullopt}})
        EXPECT_EQ(Section::fromJson(parseDocument(c.json)).hotkey, c.hotkey) << c.json;
    EXPECT_THROW(Section::fromJson(parseDocument(R"({"hotkey": 5})")), json::DecodeError);
}

TEST(Section, WritesOptionalKeysOnlyWhenSet)
{
    Section section;
    section.name = "Verse";
    section.timeSeconds = 12.5;
    Json written = section.toJson();
    // Three keys are written regardless; the four optional members set below bring the total to 7.
    EXPECT_EQ(written.size(), 3u);
    EXPECT_FALSE(written.contains("endSeconds"));

    section.endSeconds = 30;
    section.colorHex = "#FF3B30";
    section.hotkey = "v";
    section.countInBars = 2;
    written = section.toJson();
    EXPECT_EQ(written.size(), 7u);
    // Going through document text, and not just the Json value, also tests the number and string
    // formatting.
    EXPECT_EQ(Section::fromJson(parseDocument(json::writeDocument(written))), section);

    // The colour text is kept as stored, even when it is no colour.
    EXPECT_EQ(Section::fromJson(parseDocument(R"({"colorHex": "blue"})")).colorHex, "blue");
}
