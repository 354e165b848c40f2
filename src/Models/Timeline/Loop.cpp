/*
 * Converts a cue's loop region to and from a JSON object, and supplies the one fixed identifier
 * that stands for looping a whole cue. Reading and writing use the same keys, so a new field has
 * to be added on both sides to survive a save and reload.
 */
#include "Models/Timeline/Loop.h"

#include "Models/Common/RecordCoding.h"

namespace brevant {

// The literal is parsed on the first call and shared afterwards. It has to stay a valid UUID,
// because the parse result is dereferenced without a check.
const Uuid& Loop::cueLoopID()
{
    // Version-4 layout with a fixed, recognisable pattern instead of random digits.
    static const Uuid id = *Uuid::parse("C0E1C0E1-C0E1-4C0E-8C0E-C0E1C0E1C0E1");
    return id;
}

Loop Loop::fromJson(const json::Json& value)
{
    // The fallbacks below repeat the member initializers of the struct, so change both together.
    const json::ObjectReader reader(value, "loop");
    Loop loop;
    loop.id = json::readId(reader);
    loop.name = reader.value<std::string>("name", "");
    loop.enabled = reader.value("enabled", true);
    loop.startSeconds = json::readNumber(reader, "startSeconds", 0);
    loop.endSeconds = json::readNumber(reader, "endSeconds", 0);
    loop.playCountEnabled = reader.value("playCountEnabled", false);
    loop.playCount = reader.value<std::int64_t>("playCount", 2);
    loop.reduceVolumeEnabled = reader.value("reduceVolumeEnabled", false);
    loop.reduceVolumeDb = json::readNumber(reader, "reduceVolumeDb", 6);
    loop.fadeInSeconds = json::readNumber(reader, "fadeInSeconds", 1);
    loop.fadeOutSeconds = json::readNumber(reader, "fadeOutSeconds", 1);
    loop.exitQuantize = reader.optional<JumpQuantize>("exitQuantize");
    return loop;
}

json::Json Loop::toJson() const
{
    json::ObjectWriter writer;
    writer.set("id", id);
    writer.set("name", name);
    writer.set("enabled", enabled);
    writer.set("startSeconds", startSeconds);
    writer.set("endSeconds", endSeconds);
    writer.set("playCountEnabled", playCountEnabled);
    writer.set("playCount", playCount);
    writer.set("reduceVolumeEnabled", reduceVolumeEnabled);
    writer.set("reduceVolumeDb", reduceVolumeDb);
    writer.set("fadeInSeconds", fadeInSeconds);
    writer.set("fadeOutSeconds", fadeOutSeconds);
    // Left out when unset, so that an absent key reads back as no quantize.
    writer.setIfPresent("exitQuantize", exitQuantize);
    return writer.take();
}

} // namespace brevant
