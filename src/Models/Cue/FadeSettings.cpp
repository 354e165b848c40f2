/*
 * Converts fade lengths to and from JSON, replacing missing or non-finite lengths with 0.
 */
#include "Models/Cue/FadeSettings.h"

#include "Models/Common/RecordCoding.h"

namespace brevant {

FadeSettings FadeSettings::fromJson(const json::Json& value)
{
    const json::ObjectReader reader(value, "fade");
    FadeSettings fade;
    // Negative lengths are kept as read, since 0 or less already means no fade.
    fade.fadeInSeconds = json::readNumber(reader, "fadeInSeconds", 0);
    fade.fadeOutSeconds = json::readNumber(reader, "fadeOutSeconds", 0);
    return fade;
}

json::Json FadeSettings::toJson() const
{
    json::ObjectWriter writer;
    writer.set("fadeInSeconds", fadeInSeconds);
    writer.set("fadeOutSeconds", fadeOutSeconds);
    return writer.take();
}

} // namespace brevant
