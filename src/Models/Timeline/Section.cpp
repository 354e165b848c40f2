/*
 * Converts a song section to and from its JSON object. Reading also tidies two fields, the hotkey
 * and the count-in, so a section that is read and written again can differ from its source text.
 */
#include "Models/Timeline/Section.h"

#include "Models/ShowControl/KeyStroke.h"
#include "Models/Common/RecordCoding.h"

namespace brevant {

Section Section::fromJson(const json::Json& value)
{
    const json::ObjectReader reader(value, "section");
    Section section;
    section.id = json::readId(reader);
    section.name = reader.value<std::string>("name", "");
    section.timeSeconds = json::readNumber(reader, "timeSeconds", 0);
    section.endSeconds = json::readOptionalNumber(reader, "endSeconds");
    section.colorHex = reader.optional<std::string>("colorHex");
    // The token is normalized on reading only; toJson writes whatever the field holds.
    if (auto hotkey = reader.optional<std::string>("hotkey"))
        section.hotkey = KeyStroke::normalizedToken(*hotkey);
    // A count of 0 or -2 leaves the field empty, while 4 is kept.
    if (auto bars = reader.optional<std::int64_t>("countInBars"); bars && *bars > 0)
        section.countInBars = bars;
    return section;
}

json::Json Section::toJson() const
{
    json::ObjectWriter writer;
    writer.set("id", id);
    writer.set("name", name);
    writer.set("timeSeconds", timeSeconds);
    writer.setIfPresent("endSeconds", endSeconds);
    writer.setIfPresent("colorHex", colorHex);
    writer.setIfPresent("hotkey", hotkey);
    writer.setIfPresent("countInBars", countInBars);
    return writer.take();
}

} // namespace brevant
