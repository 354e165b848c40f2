#pragma once

#include "Models/Common/Json.h"

namespace brevant {

// Fade-in and fade-out lengths of a cue or a lane, in seconds (0 or less is no fade).
struct FadeSettings {
    double fadeInSeconds = 0;
    double fadeOutSeconds = 0;

    bool operator==(const FadeSettings&) const = default;

    static FadeSettings fromJson(const json::Json& value);
    json::Json toJson() const;
};

} // namespace brevant
