/*
 * Checks the small records placed on a cue's timeline, the fade settings and the evaluation of
 * volume automation. The records share one reading rule: a missing or null member takes its
 * default, unknown keys are skipped, and a value of the wrong form throws DecodeError. Summaries
 * are built from the stored values as they are. Automation is a separate calculation that turns a
 * time and a list of points into decibels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Models/Cue/FadeSettings.h"
#include "Models/Timeline/TimelineItems.h"

using namespace brevant;
using json::Json;
using json::parseDocument;

TEST(MidiTrigger, ReadsDefaultsFromAnEmptyObject)
{
    const MidiTrigger trigger = MidiTrigger::fromJson(Json::object());
    EXPECT_FALSE(trigger.id.isNull());
    EXPECT_EQ(trigger.name, "");
    EXPECT_EQ(trigger.timeSeconds, 0);
    EXPECT_EQ(trigger.type, MidiTriggerType::cc);
    EXPECT_EQ(trigger.channel, 1);
    EXPECT_EQ(trigger.number, 60);
    EXPECT_EQ(trigger.value, 127);
    EXPECT_EQ(trigger.durationSeconds, 0.1);
    EXPECT_EQ(trigger.summary(), "CC 60 = 127 \u00B7 Ch 1");

    // Only the type is given, so number, value and channel keep their defaults while the summary
    // switches to the note wording.
    const MidiTrigger note = MidiTrigger::fromJson(parseDocument(R"({"type": "noteOn"})"));
    EXPECT_EQ(note.type, MidiTriggerType::noteOn);
    EXPECT_EQ(note.summary(), "Note 60 vel 127 \u00B7 Ch 1");
}

TEST(MidiTrigger, ReadingFailsOnlyOnAWrongForm)
{
    struct Case {
        const char* json;
        bool fails;
    };
    // The failing cases are a wrong capital, a wrong JSON type, a fraction, a number in quotes and
    // a malformed id. Null and unknown keys do not fail.
    const Case cases[] = {
        {R"({"type": "NoteOn"})", true},
        {R"({"type": 1})", true},
        {R"({"channel": 2.5})", true},
        {R"({"channel": "2"})", true},
        {R"({"id": "not-an-id"})", true},
        {R"({"channel": null})", false},
        {R"({"timeSeconds": null, "other": [1, 2]})", false},
    };
    // The lambda turns throwing or not into a bool, so that one comparison covers both outcomes.
    for (const Case& c : cases)
        EXPECT_EQ(
            [&] {
                try {
                    MidiTrigger::fromJson(parseDocument(c.json));
                    return false;
                } catch (const json::DecodeError&) {
                    return true;
                }
            }(),
            c.fails)
            << c.json;
    // Null reads like a missing key and gives the default channel.
    EXPECT_EQ(MidiTrigger::fromJson(parseDocument(R"({"channel": null})")).channel, 1);
}

TEST(MidiTrigger, SummaryShowsStoredValuesUnlimited)
{
    MidiTrigger trigger;
    trigger.type = MidiTriggerType::cc;
    trigger.number = 7;
    trigger.value = 100;
    trigger.channel = 16;
    EXPECT_EQ(trigger.summary(), "CC 7 = 100 \u00B7 Ch 16");
    // These values lie outside what MIDI allows and must appear unchanged; the summary neither
    // limits nor hides them.
    trigger.number = -3;
    trigger.value = 300;
    trigger.channel = 12345;
    EXPECT_EQ(trigger.summary(), "CC -3 = 300 \u00B7 Ch 12345");
}

TEST(OSCTrigger, DefaultsAndSummary)
{
    OSCTrigger trigger = OSCTrigger::fromJson(Json::object());
    EXPECT_EQ(trigger.address, "/cue/1/go");
    EXPECT_EQ(trigger.argumentKind, OSCArgumentKind::none);
    EXPECT_EQ(trigger.argumentText, "");
    EXPECT_EQ(trigger.summary(), "/cue/1/go");
    trigger.argumentKind = OSCArgumentKind::int32;
    // Any kind but none adds a space and the text, so an empty text leaves a trailing space.
    EXPECT_EQ(trigger.summary(), "/cue/1/go ");
    trigger.argumentKind = OSCArgumentKind::float32;
    trigger.argumentText = " 0.5 ";
    // The text is not trimmed: the separator and its own leading space make two in a row.
    EXPECT_EQ(trigger.summary(), "/cue/1/go  0.5 ");
    EXPECT_EQ(OSCTrigger::fromJson(parseDocument(R"({"argumentKind": "string"})")).argumentKind,
              OSCArgumentKind::string);
    // The match is case-sensitive, as with the trigger types.
    EXPECT_THROW(OSCTrigger::fromJson(parseDocument(R"({"argumentKind": "Int"})")), json::DecodeError);
}

TEST(TimelineItems, EnumerationsListTheirCasesInOrder)
{
    EXPECT_EQ((allCases<MidiTriggerType>()), (std::array{MidiTriggerType::noteOn, MidiTriggerType::cc}));
    EXPECT_EQ((allCases<OSCArgumentKind>()), (std::array{OSCArgumentKind::none, OSCArgumentKind::int32,
                                                         OSCArgumentKind::float32, OSCArgumentKind::string}));
    // The stored name is float, not the enumerator's name, so renaming the enumerator must not
    // change what documents contain.
    EXPECT_EQ(enumName(OSCArgumentKind::float32), "float");
}

TEST(Note, RoundTripsAndWritesEveryKey)
{
    Note note;
    note.name = "";
    note.body = "";
    note.timeSeconds = 4.5;
    const Json written = note.toJson();
    // Empty texts are written too; a key is not left out because its value is empty.
    for (const char* key : {"id", "name", "body", "timeSeconds"})
        EXPECT_TRUE(written.contains(key)) << key;
    EXPECT_EQ(Note::fromJson(written), note);
    EXPECT_EQ(written["id"].get<std::string>(), note.id.toString());

    const Json withoutId = parseDocument(R"({"name": "Cue the band", "timeSeconds": 3})");
    // Reading without an id creates a new one each time, so two reads of the same text are not
    // equal.
    EXPECT_NE(Note::fromJson(withoutId), Note::fromJson(withoutId));
}

TEST(TimelineItems, RecordsRoundTrip)
{
    MidiTrigger midi;
    midi.name = "Lights";
    midi.type = MidiTriggerType::noteOn;
    midi.channel = 10;
    midi.number = 36;
    midi.value = 90;
    midi.durationSeconds = 0.25;
    midi.timeSeconds = 12.75;
    // Written out to text and parsed again, which exercises the formatting as well as the members.
    EXPECT_EQ(MidiTrigger::fromJson(parseDocument(json::writeDocument(midi.toJson()))), midi);

    OSCTrigger osc;
    osc.address = "/video/play";
    osc.argumentKind = OSCArgumentKind::string;
    // The accented letter shows that text beyond ASCII survives the trip.
    osc.argumentText = "intro \u00E9";
    EXPECT_EQ(OSCTrigger::fromJson(parseDocument(json::writeDocument(osc.toJson()))), osc);

    AutomationPoint point{Uuid::random(), 2.5, -6.25};
    EXPECT_EQ(AutomationPoint::fromJson(point.toJson()), point);

    AutomationPoint notANumber{Uuid::random(), std::nan(""), 0};
    // JSON has no way to write NaN, so encoding must throw and not store something else.
    EXPECT_THROW(notANumber.toJson(), json::EncodeError);
    // NaN differs from itself, which makes the whole point unequal to itself. A round trip of such
    // a point could not be checked with equality.
    EXPECT_NE(notANumber, notANumber);
}

TEST(TimelineItems, NonFiniteNumbersFallBackToDefaults)
{
    Json doc = Json::object();
    // JSON text cannot hold infinity or NaN, so the values are put straight into the Json object.
    doc["timeSeconds"] = std::numeric_limits<double>::infinity();
    doc["durationSeconds"] = std::nan("");
    const MidiTrigger trigger = MidiTrigger::fromJson(doc);
    // Both fall back to the member's own default, 0 for the time and 0.1 for the duration, without
    // throwing.
    EXPECT_EQ(trigger.timeSeconds, 0);
    EXPECT_EQ(trigger.durationSeconds, 0.1);
}

TEST(FadeSettings, DefaultsAndWritesBothKeys)
{
    EXPECT_EQ(FadeSettings::fromJson(Json::object()), (FadeSettings{0, 0}));
    // Both keys are written even though the values are the defaults.
    const Json written = FadeSettings{}.toJson();
    EXPECT_TRUE(written.contains("fadeInSeconds"));
    EXPECT_TRUE(written.contains("fadeOutSeconds"));
    const FadeSettings fade{1.5, 2};
    EXPECT_EQ(FadeSettings::fromJson(fade.toJson()), fade);
    EXPECT_THROW(FadeSettings::fromJson(parseDocument(R"({"fadeInSeconds": "1"})")), json::DecodeError);
    // The top-level value must be an object; an empty array is not read as an empty record.
    EXPECT_THROW(FadeSettings::fromJson(parseDocument("[]")), json::DecodeError);
}

TEST(VolumeAutomation, EvaluatesLinearlyInDecibels)
{
    // The random ids play no part in the result, which depends on time and level only.
    const auto point = [](double t, double db) { return AutomationPoint{Uuid::random(), t, db}; };
    // With no points the level is 0 dB, which leaves the volume as it is.
    EXPECT_EQ(VolumeAutomation::db(3, {}), 0);

    const std::vector<AutomationPoint> single{point(2, -6)};
    // One point sets the same level for all times, before it as well as after.
    for (const double t : {-5.0, 2.0, 100.0})
        EXPECT_EQ(VolumeAutomation::db(t, single), -6);

    const std::vector<AutomationPoint> ramp{point(0, 0), point(10, -20)};
    struct Case {
        double t;
        double db;
    };
    // The level is interpolated in decibels, not in gain: a quarter of the way, at 2.5, gives -20
    // * 0.25 = -5. Outside the ramp the nearest end point holds.
    for (const Case c : {Case{5, -10}, Case{-1, 0}, Case{10, -20}, Case{12, -20}, Case{2.5, -5}})
        EXPECT_DOUBLE_EQ(VolumeAutomation::db(c.t, ramp), c.db) << c.t;
    // Comparisons with NaN are false, and the result here is the level of the last point.
    EXPECT_EQ(VolumeAutomation::db(std::nan(""), ramp), -20);

    // Two points at one time make a step.
    const std::vector<AutomationPoint> step{point(0, 0), point(5, 0), point(5, -12), point(10, -12)};
    EXPECT_DOUBLE_EQ(VolumeAutomation::db(4.999, step), 0);
    // At exactly 5 the earlier of the two points applies, so the drop to -12 begins just after it.
    // The pair spans no time, so it must not be used as a divisor.
    EXPECT_DOUBLE_EQ(VolumeAutomation::db(5, step), 0);
    EXPECT_DOUBLE_EQ(VolumeAutomation::db(5.001, step), -12);
}
