/*
 * Holds the file check, trim limits and JSON form of one audio lane. Reading replaces missing or
 * non-finite numbers with defaults and limits the volume, but takes the trims as stored.
 * clampedTrim computes trims without changing the lane, so the caller has to store the result.
 */
#include "Models/Cue/Lane.h"

#include <algorithm>
#include <cmath>

#include "Models/Common/Constraint.h"
#include "Models/Common/RecordCoding.h"

namespace brevant {

bool Lane::fileMissing() const
{
    // An empty lane is not missing a file; only a lane with a URL can be.
    return url && !url->exists();
}

Lane::Trims Lane::clampedTrim(std::optional<double> trimStart, std::optional<double> trimEnd) const
{
    // Without a known duration there is nothing to clamp against, so the current trims are
    // returned and the proposal is ignored. Written as a negation, the test also catches NaN.
    if (!(fileDuration > 0))
        return {trimStartSeconds, trimEndSeconds};
    // A proposal that is not a number keeps the current trim.
    const double s = (trimStart && std::isfinite(*trimStart)) ? *trimStart : trimStartSeconds;
    const double e = (trimEnd && std::isfinite(*trimEnd)) ? *trimEnd : trimEndSeconds;
    const double room = fileDuration - 0.05;
    // The start gives way first, which is what gives the end trim precedence. With a 10 s file,
    // room is 9.95; a proposed start of 8 and end of 3 give 6.95 and 3.
    double start = s;
    if (start > room - std::max(e, 0.0))
        start = room - std::max(e, 0.0);
    if (start < 0)
        start = 0;
    // The end is cut only when it exceeds the room by itself: an end of 12 on that file gives
    // start 0 and end 9.95. For files shorter than 50 ms room is negative, and the floors at 0
    // make both trims 0.
    double end = e;
    if (end > room - start)
        end = room - start;
    if (end < 0)
        end = 0;
    return {start, end};
}

Lane Lane::fromJson(const json::Json& value)
{
    const json::ObjectReader reader(value, "lane");
    Lane lane;
    // Lanes are matched to the show's lane slots by id, so a stored id has to survive the round
    // trip.
    lane.id = json::readId(reader);
    lane.url = reader.optional<FileUrl>("url");
    if (auto path = reader.optional<std::string>("relativePath"))
        lane.relativePath = safeRelativePath(*path);
    lane.fileDuration = json::readNumber(reader, "fileDuration", 0);
    lane.channelCount = reader.value<std::int64_t>("channelCount", 2);
    lane.offsetSeconds = json::readNumber(reader, "offsetSeconds", 0);
    lane.trimStartSeconds = json::readNumber(reader, "trimStartSeconds", 0);
    lane.trimEndSeconds = json::readNumber(reader, "trimEndSeconds", 0);
    // A document cannot raise a lane above the highest level the forms allow.
    lane.volume = std::clamp(json::readNumber(reader, "volume", 1.0), 0.0, Constraint::maxTrackAmplitude);
    lane.muted = reader.value("muted", false);
    lane.soloed = reader.value("soloed", false);
    lane.hidden = reader.value("hidden", false);
    lane.fade = reader.value("fade", FadeSettings{});
    lane.bypassMainAutomation = reader.value("bypassMainAutomation", false);
    lane.generated = reader.optional<GeneratedAudio>("generated");
    return lane;
}

json::Json Lane::toJson() const
{
    json::ObjectWriter writer;
    // Keys must match those in fromJson, or a saved value would come back as its default.
    writer.set("id", id);
    writer.setIfPresent("url", url);
    writer.setIfPresent("relativePath", relativePath);
    writer.set("fileDuration", fileDuration);
    writer.set("channelCount", channelCount);
    writer.set("offsetSeconds", offsetSeconds);
    writer.set("trimStartSeconds", trimStartSeconds);
    writer.set("trimEndSeconds", trimEndSeconds);
    writer.set("volume", volume);
    writer.set("muted", muted);
    writer.set("soloed", soloed);
    writer.set("hidden", hidden);
    writer.set("fade", fade);
    writer.set("bypassMainAutomation", bypassMainAutomation);
    writer.setIfPresent("generated", generated);
    return writer.take();
}

} // namespace brevant
