/*
 * Checks how a cue is read from and written to JSON. Reading fills absent keys with defaults,
 * corrects a few values and throws DecodeError for a value of the wrong type; writing leaves out
 * unset optionals and the older crossfade key. The tests go from an empty object through the
 * special rules to full round trips, and end with numbers that no valid document text can hold.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Models/Common/Constraint.h"
#include "Models/Cue/Track.h"

using namespace brevant;
using json::Json;
using json::parseDocument;

namespace {

Track read(const char* text)
{
    return Track::fromJson(parseDocument(text));
}

} // namespace

TEST(Track, EmptyObjectReadsAsANewCue)
{
    const Track cue = read("{}");
    EXPECT_FALSE(cue.id.isNull());
    EXPECT_EQ(cue.name, "");
    EXPECT_TRUE(cue.lanes.empty());
    EXPECT_EQ(cue.volume, 1.0);
    EXPECT_TRUE(cue.guideEnabled);
    EXPECT_TRUE(cue.midiTriggersEnabled);
    EXPECT_TRUE(cue.oscTriggersEnabled);
    EXPECT_EQ(cue.bpm, 120);
    EXPECT_EQ(cue.beatgridBars, 0.25);
    EXPECT_EQ(cue.timecodeStartSeconds, 3600);
    EXPECT_EQ(cue.timecodePreRollSeconds, 2.0);
    EXPECT_FALSE(cue.timecodePreRollEnabled);
    EXPECT_FALSE(cue.crossfadeEnabled);
    EXPECT_EQ(cue.crossfadeInSeconds, 3.0);
    EXPECT_EQ(cue.clickRate, 1.0);
    EXPECT_EQ(cue.sectionJumpQuantize, JumpQuantize::section);
    EXPECT_EQ(cue.preRollMidiTrigger.summary(), "CC 60 = 127 \u00B7 Ch 1");
    EXPECT_EQ(cue.preRollOSCTrigger.address, "/cue/1/go");

    // Apart from the identifiers, it equals a new cue.
    Track fresh;
    // Equality includes these identifiers, and each reading creates new ones, so they are aligned
    // before the comparison.
    fresh.id = cue.id;
    fresh.preRollMidiTrigger.id = cue.preRollMidiTrigger.id;
    fresh.preRollOSCTrigger.id = cue.preRollOSCTrigger.id;
    EXPECT_EQ(cue, fresh);

    const Track again = read("{}");
    EXPECT_NE(cue.id, again.id);
    EXPECT_NE(cue.preRollMidiTrigger.id, again.preRollMidiTrigger.id);
    EXPECT_NE(cue.preRollOSCTrigger.id, again.preRollOSCTrigger.id);
}

// A positive crossfadeInSeconds is used first; with that key absent or null, the older
// crossfadeOutSeconds supplies the length. An explicit crossfadeEnabled decides the switch;
// without one, a usable length turns it on. For example, 2 and 7 together give 2 s and enabled,
// while a lone 0 gives the default 3 s and disabled.
TEST(Track, CrossfadeRule)
{
    struct Case {
        const char* json;
        bool enabled;
        double seconds;
    };
    const Case cases[] = {
        {R"({"crossfadeOutSeconds": 5})", true, 5},
        {R"({"crossfadeOutSeconds": 5, "crossfadeEnabled": false})", false, 5},
        {R"({"crossfadeInSeconds": 2, "crossfadeOutSeconds": 7})", true, 2},
        {R"({"crossfadeInSeconds": 0})", false, 3.0},
        {R"({"crossfadeInSeconds": -1, "crossfadeEnabled": true})", true, 3.0},
        {R"({"crossfadeOutSeconds": "long"})", false, 3.0},
        {R"({"crossfadeInSeconds": null, "crossfadeOutSeconds": 4})", true, 4},
        {R"({"crossfadeEnabled": true})", true, 3.0},
    };
    for (const Case& c : cases) {
        const Track cue = read(c.json);
        EXPECT_EQ(cue.crossfadeEnabled, c.enabled) << c.json;
        EXPECT_EQ(cue.crossfadeInSeconds, c.seconds) << c.json;
    }
    // Text in the current key is an error, whereas text in the older key above is passed over.
    EXPECT_THROW(read(R"({"crossfadeInSeconds": "2"})"), json::DecodeError);
}

// Of the rates tried, 0.5 and 2 are kept, while 1.5 and 0 become 1. A number outside the accepted
// rates is replaced, but a value of the wrong type throws.
TEST(Track, ClickRateRule)
{
    struct Case {
        const char* json;
        double rate;
    };
    for (const Case& c :
         {Case{R"({"clickRate": 1.5})", 1.0}, Case{R"({"clickRate": 0})", 1.0}, Case{R"({"clickRate": 0.5})", 0.5},
          Case{R"({"clickRate": 2})", 2.0}, Case{R"({"clickRate": null})", 1.0}})
        EXPECT_EQ(read(c.json).clickRate, c.rate) << c.json;
    EXPECT_THROW(read(R"({"clickRate": "2"})"), json::DecodeError);
}

// One wrong value deep inside, such as a lane's volume or a section's countInBars, makes the whole
// cue unreadable. Enum texts are case-sensitive, and a bar count must be a whole number.
TEST(Track, WrongFormsMakeTheCueUnreadable)
{
    for (const char* text :
         {R"({"bpm": "fast"})", R"({"lanes": {}})", R"({"lanes": [{"volume": "loud"}]})",
          R"({"sectionJumpQuantize": "Bar"})", R"({"sections": [{"countInBars": "2"}]})", R"({"playlist": []})",
          R"({"timecodePreRollBars": 1.5})", R"({"preRollOSCTrigger": 3})", R"({"colorHex": 7})", "[]"})
        EXPECT_THROW(read(text), json::DecodeError) << text;
    // Null counts as absent here, not as a wrong type.
    EXPECT_EQ(read(R"({"bpm": null})").bpm, 120);
    // Values are read as they stand.
    const Track odd = read(R"({"bpm": 0, "startSeconds": -4, "sections": [{"timeSeconds": 9}, {"timeSeconds": 2}]})");
    EXPECT_EQ(odd.bpm, 0);
    EXPECT_EQ(odd.startSeconds, -4);
    // The sections stay in the order of the document and are not sorted by time.
    EXPECT_EQ(odd.sections[0].timeSeconds, 9);
}

TEST(Track, WritesFortyKeysWithoutOptionalsAndNeverTheLegacyKey)
{
    Track cue;
    cue.crossfadeInSeconds = 5;
    Json written = cue.toJson();
    // A new key that is written unconditionally changes this count and the 43 below, which adds
    // playlist, colorHex and timecodePreRollBars.
    EXPECT_EQ(written.size(), 40u);
    EXPECT_FALSE(written.contains("crossfadeOutSeconds"));
    EXPECT_FALSE(written.contains("playlist"));
    cue.playlist = Playlist{};
    cue.colorHex = "#FF3B30";
    cue.timecodePreRollBars = 2;
    EXPECT_EQ(cue.toJson().size(), 43u);
}

TEST(Track, RoundTripsExceptForTheTwoCorrections)
{
    // A field left at its default could be lost on the way without failing the comparison, so a
    // new field needs a different value here.
    Track cue;
    cue.name = "Opener";
    Lane lane;
    lane.url = FileUrl::fromPath("/Media/Opener.wav");
    lane.fileDuration = 210;
    cue.lanes = {lane, Lane{}};
    cue.duration = 210;
    cue.volume = 0.8;
    cue.startSeconds = 1;
    cue.endSeconds = 200;
    cue.fade = {2, 4};
    cue.volumeAutomationEnabled = true;
    cue.volumeAutomation = {AutomationPoint{Uuid::random(), 1, -3}, AutomationPoint{Uuid::random(), 5, 0}};
    cue.loops = {Loop{}};
    cue.timelineNotes = {Note{Uuid::random(), "Lights", "Blackout", 12}};
    Section verse;
    verse.name = "Verse";
    verse.countInBars = 2;
    verse.hotkey = "v";
    cue.sections = {verse};
    cue.sectionJumpQuantize = JumpQuantize::bar;
    cue.crossfadeEnabled = true;
    cue.crossfadeInSeconds = 4;
    cue.hideEmptyLanesInShowMode = true;
    cue.timecodePreRollBars = 2;
    cue.preRollClickEnabled = true;
    cue.liveClickEnabled = true;
    cue.guideEnabled = false;
    cue.clickRate = 0.5;
    cue.notes = "Watch the drummer";
    cue.autoplay = true;
    cue.skip = true;
    cue.loopCue = true;
    cue.colorHex = "#00FF00";
    cue.beatgridEnabled = true;
    cue.bpm = 98.5;
    cue.beatOffsetSeconds = 0.125;
    cue.beatgridBars = 1;
    cue.midiTriggers = {MidiTrigger{}};
    cue.midiTriggersEnabled = false;
    cue.preRollMidiTriggerEnabled = true;
    cue.oscTriggers = {OSCTrigger{}};
    cue.oscTriggersEnabled = false;
    cue.preRollOSCTriggerEnabled = true;
    cue.timecodeStartSeconds = 7200;
    cue.timecodePreRollEnabled = true;
    cue.timecodePreRollSeconds = 3.5;
    // This trip goes through document text, so number and string formatting is covered as well;
    // the playlist trip below stays with the JSON value.
    EXPECT_EQ(Track::fromJson(parseDocument(json::writeDocument(cue.toJson()))), cue);

    Track withPlaylist = cue;
    withPlaylist.playlist = Playlist{};
    withPlaylist.playlist->titles = {PlaylistTitle{}};
    EXPECT_EQ(Track::fromJson(withPlaylist.toJson()), withPlaylist);

    Track corrected = cue;
    // These two values do not survive: a length of 0 is read as 3 s and a rate of 1.5 as 1. The
    // crossfade stays enabled because its switch is written explicitly.
    corrected.crossfadeInSeconds = 0;
    corrected.clickRate = 1.5;
    const Track back = Track::fromJson(corrected.toJson());
    EXPECT_EQ(back.crossfadeInSeconds, 3.0);
    EXPECT_TRUE(back.crossfadeEnabled);
    EXPECT_EQ(back.clickRate, 1.0);
}

TEST(Track, EqualityCoversNestedIdentifiers)
{
    Track a;
    // The copy shares all identifiers with the original, so the one replaced below is the sole
    // difference.
    Track b = a;
    EXPECT_EQ(a, b);
    b.preRollOSCTrigger.id = Uuid::random();
    EXPECT_NE(a, b);
}

// Documents from disk or the network cannot put non-finite numbers or out-of-range levels into
// a cue, and a cue read from them can always be written back.
TEST(Track, HostileNumbersAreMended)
{
    // The document is built in code because JSON text has no form for infinity or NaN.
    Json doc = Json::object();
    doc["volume"] = 1e12;
    doc["bpm"] = std::numeric_limits<double>::infinity();
    doc["duration"] = std::nan("");
    doc["lanes"] = Json::array({Json{{"volume", -3.0}, {"offsetSeconds", std::nan("")}}});
    const Track cue = Track::fromJson(doc);
    // Levels are limited to their range, so 1e12 becomes the maximum and -3 becomes 0, while
    // non-finite numbers give way to the field's default, as with bpm and 120.
    EXPECT_EQ(cue.volume, Constraint::maxTrackAmplitude);
    EXPECT_EQ(cue.bpm, 120);
    EXPECT_EQ(cue.duration, 0);
    EXPECT_EQ(cue.lanes[0].volume, 0);
    EXPECT_EQ(cue.lanes[0].offsetSeconds, 0);
    EXPECT_NO_THROW(json::writeDocument(cue.toJson()));
}
