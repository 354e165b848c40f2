#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Models/Cue/FadeSettings.h"
#include "Models/Common/FileUrl.h"
#include "Models/Cue/GeneratedAudio.h"
#include "Models/Common/Json.h"
#include "Models/Common/Uuid.h"

namespace brevant {

// One audio lane (stem) of a cue. Lane i of a cue carries the id of lane slot i of the show.
struct Lane {
    Uuid id = Uuid::random();
    std::optional<FileUrl> url; // none: an empty lane
    std::optional<std::string> relativePath; // inside the project folder ("Media/...")
    double fileDuration = 0; // 0 when unknown
    std::int64_t channelCount = 2;
    double offsetSeconds = 0; // cue time of the file's first sample
    double trimStartSeconds = 0;
    double trimEndSeconds = 0;
    double volume = 1.0; // linear gain
    bool muted = false;
    bool soloed = false;
    bool hidden = false;
    FadeSettings fade;
    bool bypassMainAutomation = false;
    std::optional<GeneratedAudio> generated; // a click or guide render

    struct Trims {
        double start = 0;
        double end = 0;
        bool operator==(const Trims&) const = default;
    };

    bool isEmpty() const { return !url.has_value(); }
    // The lane names a file that does not exist now (asks the file system).
    bool fileMissing() const;
    // The trims the lane may take for the proposal (none keeps the current trim): at least
    // 50 ms of the file stays between them, the end trim taking precedence.
    Trims clampedTrim(std::optional<double> trimStart, std::optional<double> trimEnd) const;

    bool operator==(const Lane&) const = default;

    static Lane fromJson(const json::Json& value);
    json::Json toJson() const;
};

} // namespace brevant
