/*
 * Reads a MIDI key from a JSON object and writes it back under the same three names. Nothing here
 * checks the ranges: a channel of 16 is stored as read, and only isValid() tells it apart.
 */
#include "Models/ShowControl/MidiKey.h"

namespace brevant {
namespace {

template <class T>
T required(const json::ObjectReader& reader, std::string_view key)
{
    if (auto value = reader.optional<T>(key))
        return *value;
    throw json::DecodeError("MIDI key: \"" + std::string(key) + "\" is missing");
}

} // namespace

MidiKey MidiKey::fromJson(const json::Json& value)
{
    const json::ObjectReader reader(value, "MIDI key");
    MidiKey key;
    key.kind = required<Kind>(reader, "kind");
    key.channel = required<std::int64_t>(reader, "channel");
    key.number = required<std::int64_t>(reader, "number");
    return key;
}

json::Json MidiKey::toJson() const
{
    json::ObjectWriter writer;
    writer.set("kind", kind);
    writer.set("channel", channel);
    writer.set("number", number);
    return writer.take();
}

} // namespace brevant
