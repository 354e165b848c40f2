/*
 * Checks how a Loop is read from and written to JSON, and the stored names of JumpQuantize that
 * its exit setting uses. Missing keys take defaults, while a present value of the wrong form
 * throws. The unset exit is left out when writing, so a round trip gives an equal loop.
 */
#include <gtest/gtest.h>

#include "Models/Timeline/JumpQuantize.h"
#include "Models/Timeline/Loop.h"

using namespace brevant;
using json::Json;
using json::parseDocument;

TEST(Loop, ReadsDefaultsAndWritesEveryKeyButTheUnsetExit)
{
    const Loop loop = Loop::fromJson(Json::object());
    EXPECT_FALSE(loop.id.isNull());
    EXPECT_EQ(loop.name, "");
    EXPECT_TRUE(loop.enabled);
    EXPECT_EQ(loop.startSeconds, 0);
    EXPECT_EQ(loop.endSeconds, 0);
    EXPECT_FALSE(loop.playCountEnabled);
    EXPECT_EQ(loop.playCount, 2);
    EXPECT_FALSE(loop.reduceVolumeEnabled);
    EXPECT_EQ(loop.reduceVolumeDb, 6);
    EXPECT_EQ(loop.fadeInSeconds, 1);
    EXPECT_EQ(loop.fadeOutSeconds, 1);
    EXPECT_EQ(loop.exitQuantize, std::nullopt);

    const Json written = loop.toJson();
    // The eleven members checked above other than the exit, which is the twelfth.
    EXPECT_EQ(written.size(), 11u);
    EXPECT_FALSE(written.contains("exitQuantize"));
    EXPECT_EQ(Loop::fromJson(written), loop);
}

TEST(Loop, ExitQuantizeIsReadExactly)
{
    // A wrong capital is an error and not an unset exit, whereas null does mean unset.
    EXPECT_THROW(Loop::fromJson(parseDocument(R"({"exitQuantize": "Bar"})")), json::DecodeError);
    EXPECT_EQ(Loop::fromJson(parseDocument(R"({"exitQuantize": null})")).exitQuantize, std::nullopt);
    const Loop loop = Loop::fromJson(parseDocument(R"({"exitQuantize": "beat", "playCount": 4})"));
    EXPECT_EQ(loop.exitQuantize, JumpQuantize::beat);
    EXPECT_EQ(loop.toJson()["exitQuantize"], "beat");
    EXPECT_EQ(Loop::fromJson(loop.toJson()), loop);
    // A fraction is not rounded to a count, and 1 does not stand for true.
    EXPECT_THROW(Loop::fromJson(parseDocument(R"({"playCount": 2.5})")), json::DecodeError);
    EXPECT_THROW(Loop::fromJson(parseDocument(R"({"enabled": 1})")), json::DecodeError);
}

TEST(Loop, WholeCueIdentifierIsFixedVersionFour)
{
    const Uuid& id = Loop::cueLoopID();
    // Both calls return the same object, not just equal ids.
    EXPECT_EQ(&id, &Loop::cueLoopID());
    const std::string text = id.toString();
    // In the 8-4-4-4-12 text form, position 14 holds the version digit and position 19 the variant
    // digit.
    EXPECT_EQ(text[14], '4');
    EXPECT_EQ(text[19], '8');
    EXPECT_EQ(text, "C0E1C0E1-C0E1-4C0E-8C0E-C0E1C0E1C0E1");
}

TEST(JumpQuantize, StoredTextsAndCases)
{
    EXPECT_EQ(enumFromName<JumpQuantize>("Immediate"), std::nullopt);
    EXPECT_EQ(enumFromName<JumpQuantize>("immediate"), JumpQuantize::immediate);
    // Braces do not shield commas from a macro, so the array needs its own parentheses.
    EXPECT_EQ((allCases<JumpQuantize>()),
              (std::array{JumpQuantize::section, JumpQuantize::bar, JumpQuantize::beat, JumpQuantize::immediate}));
    EXPECT_EQ(enumName(JumpQuantize::section), "section");
}
