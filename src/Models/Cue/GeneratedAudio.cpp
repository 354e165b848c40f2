/*
 * Reads and writes the record of a rendered click or guide lane, along with the voice that speaks
 * a guide. Reading fills gaps with defaults, so a sparse record still loads. GuideVoice also
 * condenses itself into a short text for fingerprints.
 */
#include "Models/Cue/GeneratedAudio.h"

#include <cmath>

#include "Models/Common/FixedText.h"
#include "Models/Common/RecordCoding.h"

namespace brevant {

std::string GuideVoice::fingerprint() const
{
    // Name and language stay out of the text, so changing them alone leaves it the same. Without
    // an identifier and at the default rate it is "|v:-@1.05".
    return "|v:" + identifier.value_or("-") + "@" + fixedText(rate, 2);
}

GuideVoice GuideVoice::fromJson(const json::Json& value)
{
    const json::ObjectReader reader(value, "guide voice");
    GuideVoice voice;
    voice.identifier = reader.optional<std::string>("identifier");
    voice.name = reader.optional<std::string>("name");
    voice.language = reader.optional<std::string>("language");
    const double rate = reader.value("rate", defaultRate);
    // Unlike readNumber, this also rejects zero and negative rates, because the rate is a factor
    // on speaking speed: 0 becomes 1.05, while 0.8 is kept.
    voice.rate = (std::isfinite(rate) && rate > 0) ? rate : defaultRate;
    return voice;
}

json::Json GuideVoice::toJson() const
{
    json::ObjectWriter writer;
    writer.setIfPresent("identifier", identifier);
    writer.setIfPresent("name", name);
    writer.setIfPresent("language", language);
    writer.set("rate", rate);
    return writer.take();
}

GeneratedAudio GeneratedAudio::fromJson(const json::Json& value)
{
    const json::ObjectReader reader(value, "generated audio");
    GeneratedAudio generated;
    // A record that does not name its kind is read as a click.
    generated.kind = reader.value("kind", Kind::click);
    generated.countInBars = reader.optional<std::int64_t>("countInBars");
    generated.sectionCountIns = reader.value("sectionCountIns", false);
    generated.fingerprint = reader.value<std::string>("fingerprint", "");
    // A voice that cannot be read is dropped; the render record stands.
    generated.voice = reader.tolerant<GuideVoice>("voice");
    generated.standIn = reader.value("standIn", false);
    return generated;
}

json::Json GeneratedAudio::toJson() const
{
    json::ObjectWriter writer;
    writer.set("kind", kind);
    writer.setIfPresent("countInBars", countInBars);
    writer.set("sectionCountIns", sectionCountIns);
    writer.set("fingerprint", fingerprint);
    writer.setIfPresent("voice", voice);
    writer.set("standIn", standIn);
    return writer.take();
}

} // namespace brevant
