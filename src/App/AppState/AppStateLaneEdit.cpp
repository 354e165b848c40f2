/*
 * Edits the lanes of a track, handles lane selection and answers routing questions. An edit looks
 * up its track or lane by identifier, changes a copy and hands a whole new Show to setShow, so
 * that undo and change signals come from one place; an unknown identifier leaves the show alone.
 * While isDraggingLane_ is set, refreshLaneDerivedState does nothing, and endLaneEdit has to be
 * called to clear the flag and bring the track up to date.
 */
#include <algorithm>
#include <cmath>

#include "App/AppState/AppState.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {
namespace {

struct LaneAt {
    std::size_t track;
    std::size_t lane;
};

// Returns positions instead of pointers, because callers apply them to their own copy of the
// track. They hold only as long as show_ is not replaced.
std::optional<LaneAt> findLaneAt(const Show& show, const Uuid& trackID, const Uuid& laneID)
{
    const auto index = show.tracks.indexOf(trackID);
    if (!index)
        return std::nullopt;
    const auto& lanes = show.tracks[*index].lanes;
    const auto it = std::find_if(lanes.begin(), lanes.end(), [&](const Lane& lane) { return lane.id == laneID; });
    if (it == lanes.end())
        return std::nullopt;
    return LaneAt{*index, static_cast<std::size_t>(it - lanes.begin())};
}

// A value that cannot be stored: it never compares equal and cannot be written to a document.
bool hasNonFiniteNumber(const Lane& lane)
{
    return !std::isfinite(lane.fileDuration) || !std::isfinite(lane.offsetSeconds)
           || !std::isfinite(lane.trimStartSeconds) || !std::isfinite(lane.trimEndSeconds)
           || !std::isfinite(lane.volume) || !std::isfinite(lane.fade.fadeInSeconds)
           || !std::isfinite(lane.fade.fadeOutSeconds);
}

} // namespace

void AppState::refreshLaneDerivedState(Track& track) const
{
    if (isDraggingLane_)
        return;
    deriveLaneState(track);
}

std::optional<std::size_t> AppState::laneIndex(const Uuid& laneID) const
{
    const auto& layout = show_.laneLayout;
    const auto it = std::find_if(layout.begin(), layout.end(), [&](const LaneSlot& slot) { return slot.id == laneID; });
    if (it == layout.end())
        return std::nullopt;
    return static_cast<std::size_t>(it - layout.begin());
}

void AppState::commit(const Track& track, std::size_t index)
{
    // An unchanged track stops here, before the whole show is copied.
    if (index >= show_.tracks.size() || show_.tracks[index] == track)
        return;
    Show next = show_;
    next.tracks.set(index, track);
    setShow(std::move(next));
}

void AppState::setLaneOffset(const Uuid& trackID, const Uuid& laneID, double offset)
{
    const auto at = findLaneAt(show_, trackID, laneID);
    if (!at)
        return;
    Track track = show_.tracks[at->track];
    Lane& lane = track.lanes[at->lane];
    // An offset that is not a number puts the trimmed start at cue time 0; an infinite one is
    // no position at all.
    if (std::isinf(offset))
        return;
    // The trimmed start may not fall before cue time 0, so the lowest offset is minus the trim.
    // With a trim of 2 seconds, an offset of -5 becomes -2 and -1 stays. NaN is handled apart
    // because std::max would hand it back as its first argument.
    lane.offsetSeconds = std::isnan(offset) ? -lane.trimStartSeconds : std::max(offset, -lane.trimStartSeconds);
    refreshLaneDerivedState(track);
    commit(track, at->track);
}

void AppState::setLaneTrim(const Uuid& trackID, const Uuid& laneID, std::optional<double> trimStart,
                           std::optional<double> trimEnd)
{
    const auto at = findLaneAt(show_, trackID, laneID);
    if (!at)
        return;
    Track track = show_.tracks[at->track];
    Lane& lane = track.lanes[at->lane];
    // Written as a negated comparison so that a NaN duration is refused along with zero and
    // negative ones.
    if (!(lane.fileDuration > 0))
        return;
    const Lane::Trims trims = lane.clampedTrim(trimStart, trimEnd);
    lane.trimStartSeconds = trims.start;
    lane.trimEndSeconds = trims.end;
    refreshLaneDerivedState(track);
    commit(track, at->track);
}

void AppState::endLaneEdit(const Uuid& trackID)
{
    // Cleared first, since the refresh below would otherwise return at once and leave nothing to
    // commit. It is cleared even when the track no longer exists, so a drag cannot stay open.
    isDraggingLane_ = false;
    const auto index = show_.tracks.indexOf(trackID);
    if (!index)
        return;
    Track track = show_.tracks[*index];
    refreshLaneDerivedState(track);
    commit(track, *index);
}

Binding<Lane> AppState::laneBinding(const Uuid& trackID, const Uuid& laneID)
{
    // Both functions look the lane up again on each call, because positions can change after the
    // binding is made. A lane that has gone reads as a default Lane and ignores writes. They
    // capture this, so the binding must not be used after the state is destroyed.
    return Binding<Lane>(
        [this, trackID, laneID] {
            const auto at = findLaneAt(show_, trackID, laneID);
            return at ? show_.tracks[at->track].lanes[at->lane] : Lane{};
        },
        [this, trackID, laneID](const Lane& value) {
            const auto at = findLaneAt(show_, trackID, laneID);
            // One bad number refuses the whole value: with a NaN volume, a new offset in the same
            // Lane is not stored either.
            if (!at || hasNonFiniteNumber(value))
                return;
            Track track = show_.tracks[at->track];
            Lane& lane = track.lanes[at->lane];
            lane = value;
            // Lane i carries slot i's identifier, whatever the caller wrote.
            lane.id = laneID;
            refreshLaneDerivedState(track);
            Show next = show_;
            next.tracks.set(at->track, std::move(track));
            setShow(std::move(next));
        });
}

// Puts placement, trims, fades, volume and flags back to their defaults and keeps the lane's audio
// and identifier. If the lanes already had these values, setShow finds no change and records no
// step.
void AppState::resetLanes(const Uuid& trackID, const std::set<Uuid>& laneIDs)
{
    const auto index = show_.tracks.indexOf(trackID);
    if (!index)
        return;
    Track track = show_.tracks[*index];
    for (Lane& lane : track.lanes) {
        if (!laneIDs.contains(lane.id))
            continue;
        lane.offsetSeconds = 0;
        lane.trimStartSeconds = 0;
        lane.trimEndSeconds = 0;
        lane.fade.fadeInSeconds = 0;
        lane.fade.fadeOutSeconds = 0;
        lane.volume = 1.0;
        lane.muted = false;
        lane.soloed = false;
        // Rendered click and guide lanes ignore the cue's volume automation by default.
        lane.bypassMainAutomation = lane.generated.has_value();
    }
    refreshLaneDerivedState(track);
    Show next = show_;
    next.tracks.set(*index, std::move(track));
    setShow(std::move(next));
}

// The flag is a pointer to a bool member of Lane, so the same code serves any such member. If two
// of three lanes already have the value, one is written; if all three do, the show is not copied.
void AppState::setLaneFlag(const Uuid& trackID, const std::set<Uuid>& laneIDs, bool Lane::*flag, bool value)
{
    const auto index = show_.tracks.indexOf(trackID);
    if (!index)
        return;
    Track track = show_.tracks[*index];
    bool changed = false;
    for (Lane& lane : track.lanes) {
        if (laneIDs.contains(lane.id) && lane.*flag != value) {
            lane.*flag = value;
            changed = true;
        }
    }
    if (!changed)
        return;
    refreshLaneDerivedState(track);
    Show next = show_;
    next.tracks.set(*index, std::move(track));
    setShow(std::move(next));
}

void AppState::clearLaneSolo(const Uuid& trackID)
{
    const auto index = show_.tracks.indexOf(trackID);
    if (!index)
        return;
    const auto& lanes = show_.tracks[*index].lanes;
    // Checked before the show is copied, so clearing without a soloed lane costs little.
    if (std::none_of(lanes.begin(), lanes.end(), [](const Lane& lane) { return lane.soloed; }))
        return;
    Show next = show_;
    next.tracks.update(*index, [](Track& track) {
        for (Lane& lane : track.lanes)
            lane.soloed = false;
    });
    setShow(std::move(next));
}

// --- Lane selection ---

void AppState::selectLane(const Uuid& laneID, bool add, bool extend)
{
    // In show mode a click selects a single lane, whatever add and extend say.
    if (mode_ == AppMode::show) {
        selection_->setSelectedLaneID(laneID);
        return;
    }
    if (add) {
        // An add click on the selected lane is ignored, so that lane cannot be toggled out of its
        // own selection.
        if (selection_->selectedLaneID() == laneID)
            return;
        std::set<Uuid> marked = selection_->selectedLaneIDs();
        // erase returns the number removed; zero means the lane was not marked, so it is added.
        // This makes the click a toggle.
        if (!marked.erase(laneID))
            marked.insert(laneID);
        selection_->setSelectedLaneIDs(std::move(marked));
        return;
    }
    // Marks the range between the selected and the clicked lane in layout order, in either
    // direction: from position 4 to 2 it marks 2, 3 and 4. If either lane is not in the layout,
    // the click falls through to a plain selection.
    if (extend && selection_->selectedLaneID()) {
        const auto a = laneIndex(*selection_->selectedLaneID());
        const auto b = laneIndex(laneID);
        if (a && b) {
            std::set<Uuid> marked;
            for (std::size_t i = std::min(*a, *b); i <= std::max(*a, *b); ++i)
                marked.insert(show_.laneLayout[i].id);
            selection_->setSelectedLaneIDs(std::move(marked));
            return;
        }
    }
    // Clicking the lane that is already selected reduces the marks to that lane alone.
    if (selection_->selectedLaneID() == laneID)
        selection_->setSelectedLaneIDs({laneID});
    else
        selection_->setSelectedLaneID(laneID);
}

// With A and B marked, an action on A applies to both, while an action on an unmarked C applies to
// C alone and leaves the marks as they are.
std::set<Uuid> AppState::laneActionTargets(const Uuid& clicked) const
{
    if (selection_->selectedLaneIDs().contains(clicked) && selection_->selectedLaneIDs().size() >= 2)
        return selection_->selectedLaneIDs();
    return {clicked};
}

// --- Routing views ---

const OutputRouting& AppState::routingInUse() const
{
    // Filled on first use and reset by setShow. The reference returned refers to the cache, so it
    // must not be kept across a change of the show.
    if (!cachedRoutingInUse_)
        cachedRoutingInUse_ = show_.routingTable().routing(routingDeviceInUse_);
    return *cachedRoutingInUse_;
}

std::string AppState::laneRouteLabel(std::int64_t index) const
{
    const OutputRouting& routing = routingInUse();
    // Without a routed main output the label is built from no main route at all, not from a stale
    // one. An index outside the table uses a default LaneRouting, so it still gives a label.
    const std::optional<RowRoute> main = routing.mainRouted ? std::optional<RowRoute>(routing.mainRoute) : std::nullopt;
    const bool inside = index >= 0 && static_cast<std::size_t>(index) < routing.lanes.size();
    const LaneRouting row = inside ? routing.lanes[static_cast<std::size_t>(index)] : LaneRouting();
    return row.label(main);
}

std::string AppState::lanePlayedRouteLabel(std::int64_t index) const
{
    return laneRouteLabel(index);
}

void AppState::setPlaylistRouting(const LaneRouting& routing, const std::optional<DeviceKey>& device, bool isMainDevice)
{
    // Compares with what the table resolves for this device, so choosing the routing already in
    // effect records no undo step.
    if (show_.routingTable().routing(device).playlist == routing)
        return;
    Show next = show_;
    next.setPlaylistRouting(routing, device, isMainDevice);
    setShow(std::move(next));
}

void AppState::adoptPendingBackupRouting()
{
    if (!show_.pendingBackupRouting)
        return;
    const std::optional<DeviceKey> device = backupDeviceKey_();
    // The pending routing stays in the show while no backup device is known, so a later call can
    // still adopt it.
    if (!device)
        return;
    Show next = show_;
    next.adoptPendingBackupRouting(*device);
    setShow(std::move(next));
}

void AppState::removeDeviceRouting(const DeviceKey& device)
{
    const auto index = show_.routingTable().deviceRoutingIndex(device);
    if (!index)
        return;
    Show next = show_;
    // The index was found in show_ and is valid in next because next is an unmodified copy.
    next.deviceRoutings.erase(next.deviceRoutings.begin() + static_cast<std::ptrdiff_t>(*index));
    setShow(std::move(next));
}

} // namespace brevant
