#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Models/Common/EnumText.h"
#include "Models/Common/Json.h"

namespace brevant {

// The speech voice of guide lanes.
struct GuideVoice {
    static constexpr double defaultRate = 1.05;

    std::optional<std::string> identifier; // platform voice identifier
    std::optional<std::string> name; // with language, finds an equivalent voice
    std::optional<std::string> language;
    double rate = defaultRate; // factor on the default speaking rate

    // "|v:" + identifier (or "-") + "@" + rate with two decimals.
    std::string fingerprint() const;

    bool operator==(const GuideVoice&) const = default;

    static GuideVoice fromJson(const json::Json& value);
    json::Json toJson() const;
};

// The record of a rendered click or guide lane.
struct GeneratedAudio {
    enum class Kind { click, guide };

    Kind kind = Kind::click;
    std::optional<std::int64_t> countInBars; // click only
    bool sectionCountIns = false; // click only: sounds only in section count-ins
    std::string fingerprint; // see renderFingerprint (RenderFingerprint.h)
    std::optional<GuideVoice> voice; // guide only
    bool standIn = false; // guide only: a substitute voice spoke

    bool operator==(const GeneratedAudio&) const = default;

    static GeneratedAudio fromJson(const json::Json& value);
    json::Json toJson() const;
};

template <>
struct EnumText<GeneratedAudio::Kind> {
    static constexpr std::array<std::pair<GeneratedAudio::Kind, std::string_view>, 2> names{{
        {GeneratedAudio::Kind::click, "click"},
        {GeneratedAudio::Kind::guide, "guide"},
    }};
};

} // namespace brevant
