#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Models/Cue/GeneratedAudio.h"
#include "Models/Cue/Track.h"

namespace brevant {

// The text that says whether a click or guide render of a cue is current: equal texts, same
// render. Numbers use "." whatever the locale. The voice is read for guide renders only; the
// bar count and the flag for click renders only.
std::string renderFingerprint(GeneratedAudio::Kind kind, std::optional<std::int64_t> countInBars, bool sectionCountIns,
                              const GuideVoice& guideVoice, const Track& track);

} // namespace brevant
