/*
 * Converts the small timeline records to and from JSON, builds the one-line summaries of MIDI and
 * OSC triggers, and evaluates volume automation at a given time. Each reader fills missing keys
 * with defaults and its writer uses the same keys, so the two have to change together. The
 * automation lookup works on a span of points that the caller has already sorted by time.
 */
#include "Models/Timeline/TimelineItems.h"

#include <charconv>

#include "Models/Common/RecordCoding.h"

namespace brevant {
namespace {

std::string integerText(std::int64_t value)
{
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so 24 are enough and
    // the error code needs no check. to_chars writes no terminator, hence the string is built from
    // the pointer range.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

constexpr std::string_view channelSeparator = " \u00B7 Ch ";

} // namespace

Note Note::fromJson(const json::Json& value)
{
    const json::ObjectReader reader(value, "note");
    Note note;
    note.id = json::readId(reader);
    note.name = reader.value<std::string>("name", "");
    note.body = reader.value<std::string>("body", "");
    note.timeSeconds = json::readNumber(reader, "timeSeconds", 0);
    return note;
}

json::Json Note::toJson() const
{
    json::ObjectWriter writer;
    writer.set("id", id);
    writer.set("name", name);
    writer.set("body", body);
    writer.set("timeSeconds", timeSeconds);
    return writer.take();
}

std::string MidiTrigger::summary() const
{
    // The type picks both words: a control change reads "CC 7 = 100", and anything else reads
    // "Note 60 vel 127". The stored numbers are shown as they are, even when out of MIDI range.
    std::string text = type == MidiTriggerType::cc ? "CC " : "Note ";
    text += integerText(number);
    text += type == MidiTriggerType::cc ? " = " : " vel ";
    text += integerText(value);
    text += channelSeparator;
    text += integerText(channel);
    return text;
}

MidiTrigger MidiTrigger::fromJson(const json::Json& json)
{
    // The fallbacks match the member initializers in the struct: a control change on channel 1,
    // number 60, value 127.
    const json::ObjectReader reader(json, "MIDI trigger");
    MidiTrigger trigger;
    trigger.id = json::readId(reader);
    trigger.name = reader.value<std::string>("name", "");
    trigger.timeSeconds = json::readNumber(reader, "timeSeconds", 0);
    trigger.type = reader.value("type", MidiTriggerType::cc);
    trigger.channel = reader.value<std::int64_t>("channel", 1);
    trigger.number = reader.value<std::int64_t>("number", 60);
    trigger.value = reader.value<std::int64_t>("value", 127);
    trigger.durationSeconds = json::readNumber(reader, "durationSeconds", 0.1);
    return trigger;
}

json::Json MidiTrigger::toJson() const
{
    json::ObjectWriter writer;
    writer.set("id", id);
    writer.set("name", name);
    writer.set("timeSeconds", timeSeconds);
    writer.set("type", type);
    writer.set("channel", channel);
    writer.set("number", number);
    writer.set("value", value);
    writer.set("durationSeconds", durationSeconds);
    return writer.take();
}

std::string OSCTrigger::summary() const
{
    // Text left over from another kind stays stored but is not shown while the kind is none.
    if (argumentKind == OSCArgumentKind::none)
        return address;
    return address + " " + argumentText;
}

OSCTrigger OSCTrigger::fromJson(const json::Json& value)
{
    const json::ObjectReader reader(value, "OSC trigger");
    OSCTrigger trigger;
    trigger.id = json::readId(reader);
    trigger.name = reader.value<std::string>("name", "");
    trigger.timeSeconds = json::readNumber(reader, "timeSeconds", 0);
    trigger.address = reader.value<std::string>("address", "/cue/1/go");
    trigger.argumentKind = reader.value("argumentKind", OSCArgumentKind::none);
    trigger.argumentText = reader.value<std::string>("argumentText", "");
    return trigger;
}

json::Json OSCTrigger::toJson() const
{
    json::ObjectWriter writer;
    writer.set("id", id);
    writer.set("name", name);
    writer.set("timeSeconds", timeSeconds);
    writer.set("address", address);
    writer.set("argumentKind", argumentKind);
    writer.set("argumentText", argumentText);
    return writer.take();
}

AutomationPoint AutomationPoint::fromJson(const json::Json& value)
{
    const json::ObjectReader reader(value, "automation point");
    AutomationPoint point;
    point.id = json::readId(reader);
    point.timeSeconds = json::readNumber(reader, "timeSeconds", 0);
    point.db = json::readNumber(reader, "db", 0);
    return point;
}

json::Json AutomationPoint::toJson() const
{
    json::ObjectWriter writer;
    writer.set("id", id);
    writer.set("timeSeconds", timeSeconds);
    writer.set("db", db);
    return writer.take();
}

double VolumeAutomation::db(double t, std::span<const AutomationPoint> points)
{
    // The three early returns leave only times strictly between the first and last point, so the
    // level is held flat outside the points.
    if (points.empty())
        return 0;
    if (t <= points.front().timeSeconds)
        return points.front().db;
    if (t >= points.back().timeSeconds)
        return points.back().db;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const AutomationPoint& b = points[i];
        // The first point at or after t ends the segment, so the one before it lies strictly
        // earlier and the divisor is above 0, even with two points at the same time. Between -6 dB
        // at 2 s and 0 dB at 4 s, t = 3 gives -6 + 1/2 * 6 = -3 dB.
        if (b.timeSeconds >= t) {
            const AutomationPoint& a = points[i - 1];
            return a.db + (t - a.timeSeconds) / (b.timeSeconds - a.timeSeconds) * (b.db - a.db);
        }
    }
    // Only reached for a time that is not a number.
    return points.back().db;
}

} // namespace brevant
