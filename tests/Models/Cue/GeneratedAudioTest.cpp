/*
 * Checks how GuideVoice and the GeneratedAudio that may hold one are read from JSON and written
 * back. Missing keys take defaults, and a value of the wrong form throws, except that
 * GeneratedAudio drops an unreadable voice. Optional keys are written only when set, so the round
 * trips compare whole values.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Models/Cue/GeneratedAudio.h"

using namespace brevant;
using json::Json;
using json::parseDocument;

TEST(GuideVoice, UnusableRatesBecomeTheDefault)
{
    for (const char* text : {R"({})", R"({"rate": 0})", R"({"rate": -2})", R"({"rate": null})"})
        EXPECT_EQ(GuideVoice::fromJson(parseDocument(text)).rate, 1.05) << text;
    for (const double rate : {std::numeric_limits<double>::infinity(), std::nan("")}) {
        // JSON text has no form for infinity or NaN, so these rates are put into the document in
        // memory.
        Json doc = Json::object();
        doc["rate"] = rate;
        EXPECT_EQ(GuideVoice::fromJson(doc).rate, 1.05);
    }
    EXPECT_EQ(GuideVoice::fromJson(parseDocument(R"({"rate": 0.8})")).rate, 0.8);
    // A text is a wrong form, not an unusable number, so it throws instead of falling back to
    // 1.05.
    EXPECT_THROW(GuideVoice::fromJson(parseDocument(R"({"rate": "fast"})")), json::DecodeError);
}

TEST(GuideVoice, RoundTripsWithOptionalKeysOnlyWhenSet)
{
    GuideVoice voice;
    EXPECT_EQ(voice.toJson(), parseDocument(R"({"rate": 1.05})"));
    voice.identifier = "en-us+f3";
    voice.name = "English (America)";
    voice.language = "en-US";
    voice.rate = 1.2;
    EXPECT_EQ(GuideVoice::fromJson(voice.toJson()), voice);
}

TEST(GeneratedAudio, ReadingRules)
{
    const GeneratedAudio empty = GeneratedAudio::fromJson(Json::object());
    EXPECT_EQ(empty, GeneratedAudio{});
    EXPECT_EQ(empty.kind, GeneratedAudio::Kind::click);

    EXPECT_THROW(GeneratedAudio::fromJson(parseDocument(R"({"kind": "Click"})")), json::DecodeError);
    EXPECT_THROW(GeneratedAudio::fromJson(parseDocument(R"({"standIn": "no"})")), json::DecodeError);

    // A voice that cannot be read is dropped; the rest stands.
    const GeneratedAudio guide = GeneratedAudio::fromJson(
        parseDocument(R"({"kind": "guide", "fingerprint": "f", "voice": {"rate": "x"}, "standIn": true})"));
    EXPECT_EQ(guide.kind, GeneratedAudio::Kind::guide);
    EXPECT_EQ(guide.voice, std::nullopt);
    EXPECT_EQ(guide.fingerprint, "f");
    EXPECT_TRUE(guide.standIn);
    // A voice that is not even an object is dropped in the same way.
    EXPECT_EQ(GeneratedAudio::fromJson(parseDocument(R"({"voice": 3})")).voice, std::nullopt);
}

TEST(GeneratedAudio, WritesOptionalKeysOnlyWhenSet)
{
    GeneratedAudio click;
    click.fingerprint = "click|x";
    // The bar count and the voice are unset and leave no key, while both flags are written even
    // when false.
    EXPECT_EQ(
        click.toJson(),
        parseDocument(R"({"kind": "click", "sectionCountIns": false, "fingerprint": "click|x", "standIn": false})"));
    click.countInBars = 2;
    click.sectionCountIns = true;
    EXPECT_EQ(GeneratedAudio::fromJson(click.toJson()), click);

    // Values go in by field order; if the two flags changed places in the struct, this would still
    // compile with their meanings swapped.
    GeneratedAudio guide{GeneratedAudio::Kind::guide,         std::nullopt, false, "g",
                         GuideVoice{"v1", "Anna", "de", 1.1}, true};
    EXPECT_EQ(GeneratedAudio::fromJson(parseDocument(json::writeDocument(guide.toJson()))), guide);

    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ((allCases<GeneratedAudio::Kind>()),
              (std::array{GeneratedAudio::Kind::click, GeneratedAudio::Kind::guide}));
}
