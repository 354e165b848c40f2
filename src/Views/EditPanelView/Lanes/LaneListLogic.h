#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "Models/Cue/Lane.h"
#include "Models/Cue/Track.h"
#include "Models/Common/Uuid.h"

namespace brevant {

// What a lane row and the lane form derive from one lane of one cue; no widgets.
namespace lanerules {

// The facts about a lane that depend on the show around it.
struct LaneFacts {
    bool isClickLane = false; // the show's click slot, in this cue
    bool isGuideLane = false; // the show's guide slot
    bool liveClick = false; // the cue's live click plays on this lane
    bool clickEnabled = false; // the cue's liveClickEnabled
    bool guideEnabled = true; // the cue's guideEnabled
    bool dragging = false; // this lane's row is being dragged
    bool operator==(const LaneFacts&) const = default;
};

// "Click off", "Guide off", "Live click", "No audio" or none.
std::optional<QString> stateText(const Lane& lane, const LaneFacts& facts);
// The level badge label, or none when the lane plays at unity.
std::optional<QString> levelBadge(double volume);
// Where the audio starts and what is trimmed; none when nothing is.
std::optional<QString> placementSummary(const Lane& lane);
// True when the placement badge shows scissors rather than the start arrow.
bool placementIsTrimmed(const Lane& lane);
std::optional<QString> fadeSummary(const Lane& lane);

struct MuteChip {
    QString tooltip;
    bool outlined = false;
};
MuteChip muteChip(const Lane& lane, const LaneFacts& facts);
QString soloTooltip(const Lane& lane);
QString excludeTooltip(const Lane& lane);
double rowOpacity(const Lane& lane, const LaneFacts& facts);

// The full name when it fits in `available` pixels, else the compact layout.
enum class NameLayout { full, compact };
NameLayout nameLayout(int fullWidth, int available);

// The Start row: a typed cue time snapped to the beat grid when there is one; the offset to store.
double startOffset(const Track& cue, const Lane& lane, double typed);
// The fades: each kept within what the other leaves of the played length.
double playedLength(const Lane& lane);
double fadeInFor(const Lane& lane, double typed);
double fadeOutFor(const Lane& lane, double typed);

struct MuteCaptions {
    std::optional<QString> first;
    std::optional<QString> second;
};
MuteCaptions muteCaptions(const Lane& lane, const LaneFacts& facts);

// The "Update All Guide Lanes" button: shown unless nothing, or only this cue, is stale.
bool showsUpdateAll(const std::vector<Uuid>& stale, const Uuid& cueID);
QString updateAllTitle(std::size_t count, bool rendering);

// The count-in caption under the Click group and its tooltip; none without one.
struct Caption {
    QString text;
    QString tooltip;
    bool operator==(const Caption&) const = default;
};
std::optional<Caption> countInCaption(const Track& cue);

// A render's status row.
enum class RenderStatus { notCreated, upToDate, needsUpdate };
RenderStatus renderStatus(const Lane* lane, bool outOfDate);
QString statusWord(RenderStatus status);
QString statusSymbol(RenderStatus status);
QString statusTooltip(RenderStatus status);

// The page's texts.
QString laneCountNote(std::size_t slotCount);
QString laneCaption(std::size_t cues);

} // namespace lanerules

// Live reordering while a lane is dragged over the rows: entering a row moves the dragged lane to
// that row's place. Knows nothing of widgets.
class LaneReorderDropDelegate {
public:
    using Move = std::function<void(const Uuid& laneID, const Uuid& toIndexOf)>;

    LaneReorderDropDelegate(Uuid target, std::optional<Uuid>& dragging, Move move);

    // A drag of `dragged` (none: not a lane of ours, e.g. files) entered the target row.
    void entered(const std::optional<Uuid>& dragged);
    // Whether the target takes the drop at all.
    bool accepts(const std::optional<Uuid>& dragged) const;
    void dropped();

private:
    Uuid target_;
    std::optional<Uuid>& dragging_;
    Move move_;
};

} // namespace brevant
