#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Models/Common/FileUrl.h"
#include "Models/Common/Json.h"
#include "Models/Show/LaneSlot.h"
#include "Models/Show/Routing.h"
#include "Models/Cue/Track.h"

// Conversion of older show documents while a show is read. Private to the show's reading.
namespace brevant::showmigration {

// A cue as older documents wrote it: one file, and lane names inside the cue.
struct LegacyTrack {
    std::optional<FileUrl> url;
    std::optional<std::string> relativePath;
    std::vector<std::string> laneNames;
    bool savedLiveClick = false; // the cue object has "liveClickEnabled", whatever its value

    static LegacyTrack fromJson(const json::Json& value);
};

// Digit keys stored as numbers: 0-9 become "0"-"9", anything else is dropped.
std::map<std::string, std::string> keyMappingsFromNumberMappings(const std::map<std::string, std::int64_t>& numbers);

// Refuses a document whose cues and layout would need more lanes than a show may hold,
// before any cue is decoded.
void checkLaneBudget(const json::Json& root);
// The same on the document's text, before any value is built, and bounded by its size too: a
// document asks for lanes it does not hold when its cues are padded to the layout. Malformed or
// too deep text passes here, to be refused by the full reading.
void checkDocumentLanes(std::string_view document, int maxDepth);
// `cues` cues of `rows` lanes each, from a document of `documentBytes` when it is known.
void checkLaneBudget(std::size_t cues, std::size_t rows, std::optional<std::size_t> documentBytes);

// Refuses more cues than a show may hold.
void checkCueCount(std::size_t cues);
// Refuses a document with more cues or timeline items than a show may hold, before any cue is
// decoded.
void checkCueBudget(const json::Json& root);

// Gives single-file cues their lane and completes the layout (names from the older cues,
// lane routing by row number). The cues are not yet in step with the layout.
void migrate(const std::vector<std::shared_ptr<Track>>& tracks, const std::vector<LegacyTrack>& legacy,
             std::vector<LaneSlot>& layout, const std::map<std::string, std::int64_t>& laneRouting);

// The name older cues most often gave lane `at`; ties go to the name met first.
std::string dominantName(std::size_t at, const std::vector<LegacyTrack>& legacy);

// The backup device's routing of an older document, when it did not follow the show routing.
std::optional<StoredRouting> legacyBackupRouting(const json::ObjectReader& root, const std::vector<LaneSlot>& layout);

// Pads or cuts the cue's lanes to one per slot with the slots' identifiers; false when
// nothing had to change.
bool fitLanesToLayout(Track& track, const std::vector<LaneSlot>& layout);

} // namespace brevant::showmigration
