/*
 * Builds one text from the cue values that shape a rendered click or guide, joined by "|" in a
 * fixed order. Both kinds share the grid values and the duration; a click adds its count-in and
 * rate, a guide its section names, starts and the voice's own fingerprint.
 */
#include "Models/Cue/RenderFingerprint.h"

#include <charconv>

#include "Models/Common/FixedText.h"

namespace brevant {
namespace {

std::string F(double value)
{
    return fixedText(value, 4);
}

std::string integerText(std::int64_t value)
{
    // The longest 64-bit value has 19 digits and a sign, so 24 characters hold any input and the
    // result's error code needs no check.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string clickCountPart(std::optional<std::int64_t> countInBars, bool sectionCountIns, const Track& track)
{
    // The flag wins over the bar count. Sections without bars add no entry, so "sections:" alone
    // means that none has a count-in.
    if (sectionCountIns) {
        std::string part = "sections:";
        bool first = true;
        for (const Section& section : track.sections) {
            if (!section.countInBars)
                continue;
            if (!first)
                part += ",";
            part += integerText(*section.countInBars) + "@" + F(section.timeSeconds);
            first = false;
        }
        return part;
    }
    if (countInBars) {
        // Without sections the count-in is tied to the beat offset, since front() needs a
        // non-empty list.
        const double at = track.sections.empty() ? track.beatOffsetSeconds : track.sections.front().timeSeconds;
        return integerText(*countInBars) + "@" + F(at);
    }
    return "all";
}

} // namespace

std::string renderFingerprint(GeneratedAudio::Kind kind, std::optional<std::int64_t> countInBars, bool sectionCountIns,
                              const GuideVoice& guideVoice, const Track& track)
{
    const std::string base =
        F(track.bpm) + "|" + F(track.beatOffsetSeconds) + "|4|" + (track.beatgridEnabled ? "true" : "false");
    if (kind == GeneratedAudio::Kind::click) {
        // The normal rate adds no text.
        const std::string rate = track.clickRate != 1.0 ? "|x" + F(track.clickRate) : "";
        return "click|" + base + "|" + F(track.duration) + "|" + clickCountPart(countInBars, sectionCountIns, track)
               + rate + "|r2";
    }
    std::string sectionsPart;
    for (std::size_t i = 0; i < track.sections.size(); ++i) {
        if (i > 0)
            sectionsPart += ",";
        sectionsPart += track.sections[i].name + "@" + F(track.sections[i].timeSeconds);
    }
    return "guide|" + base + "|" + F(track.duration) + "|" + sectionsPart + "|r2|g2" + guideVoice.fingerprint();
}

} // namespace brevant
