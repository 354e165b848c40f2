/*
 * Changes how the lanes of a cue are placed, trimmed and flagged, and also handles lane selection
 * and output routing. Lane edits change a copy of the cue, refresh its derived state where the
 * edit calls for it and store the result through the show history, most of them skipping the store
 * when nothing differs. While a lane drag is under way the refresh is held back, and ending the
 * edit catches up on it. Selection changes go to the selection object and leave the show alone.
 */
#include "App/AppState/ShowLanes.h"

#include <algorithm>
#include <cmath>

#include "App/AppState/ShowHistory.h"
#include "App/AppState/PublishedValue.h"
#include "App/Support/Prompter.h"
#include "App/Support/TimerSource.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {
namespace {

struct LaneAt {
    std::size_t track;
    std::size_t lane;
};

// The position is good only until the show changes; callers use it at once on a copy of the same
// show.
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

// Changes only the cue passed in; the caller still has to store it. During a drag it does nothing,
// so shows stored meanwhile keep the earlier derived state until endLaneEdit.
void ShowLanes::refreshLaneDerivedState(Track& track) const
{
    if (isDraggingLane_)
        return;
    deriveLaneState(track);
}

// Searches the layout rather than a cue. Lane i carries slot i's identifier, so the result serves
// for the lanes of every cue.
std::optional<std::size_t> ShowLanes::laneIndex(const Uuid& laneID) const
{
    const auto& layout = state_.show().laneLayout;
    const auto it = std::find_if(layout.begin(), layout.end(), [&](const LaneSlot& slot) { return slot.id == laneID; });
    if (it == layout.end())
        return std::nullopt;
    return static_cast<std::size_t>(it - layout.begin());
}

void ShowLanes::commit(const Track& track, std::size_t index)
{
    // An equal cue returns before the whole show is copied. The index must come from the current
    // show, or another cue would be overwritten.
    if (index >= state_.show().tracks.size() || state_.show().tracks[index] == track)
        return;
    Show next = state_.show();
    next.tracks.set(index, track);
    state_.setShow(std::move(next));
}

void ShowLanes::setLaneOffset(const Uuid& trackID, const Uuid& laneID, double offset)
{
    const auto at = findLaneAt(state_.show(), trackID, laneID);
    if (!at)
        return;
    Track track = state_.show().tracks[at->track];
    Lane& lane = track.lanes[at->lane];
    // An offset that is not a number puts the trimmed start at cue time 0; an infinite one is
    // no position at all.
    if (std::isinf(offset))
        return;
    // The lower bound keeps the trimmed start from falling before cue time 0: with 2 s trimmed, an
    // offset of -5 becomes -2, while 3 stays 3. The case that is not a number needs its own branch
    // because std::max would return it unchanged.
    lane.offsetSeconds = std::isnan(offset) ? -lane.trimStartSeconds : std::max(offset, -lane.trimStartSeconds);
    refreshLaneDerivedState(track);
    commit(track, at->track);
}

void ShowLanes::setLaneTrim(const Uuid& trackID, const Uuid& laneID, std::optional<double> trimStart,
                            std::optional<double> trimEnd)
{
    const auto at = findLaneAt(state_.show(), trackID, laneID);
    if (!at)
        return;
    Track track = state_.show().tracks[at->track];
    Lane& lane = track.lanes[at->lane];
    // Without a known file length there is nothing to clamp the trims against.
    if (!(lane.fileDuration > 0))
        return;
    // Either end may be absent. Both results are stored together, since clamping settles them as a
    // pair.
    const Lane::Trims trims = lane.clampedTrim(trimStart, trimEnd);
    lane.trimStartSeconds = trims.start;
    lane.trimEndSeconds = trims.end;
    refreshLaneDerivedState(track);
    commit(track, at->track);
}

void ShowLanes::endLaneEdit(const Uuid& trackID)
{
    // Must come before the refresh, which returns at once while the flag is set. It is cleared
    // even when the cue is gone, so later edits are not held back.
    isDraggingLane_ = false;
    const auto index = state_.show().tracks.indexOf(trackID);
    if (!index)
        return;
    Track track = state_.show().tracks[*index];
    refreshLaneDerivedState(track);
    commit(track, *index);
}

Binding<Lane> ShowLanes::laneBinding(const Uuid& trackID, const Uuid& laneID)
{
    // Captures identifiers, not positions, so the binding still finds its lane after cues or lanes
    // move. It also captures this object, which has to outlive it.
    return Binding<Lane>(
        [this, trackID, laneID] {
            const auto at = findLaneAt(state_.show(), trackID, laneID);
            // A lane that is gone reads as a default lane.
            return at ? state_.show().tracks[at->track].lanes[at->lane] : Lane{};
        },
        [this, trackID, laneID](const Lane& value) {
            const auto at = findLaneAt(state_.show(), trackID, laneID);
            // One bad number drops the whole write, not just that field. A write to a lane that is
            // gone is dropped too.
            if (!at || hasNonFiniteNumber(value))
                return;
            Track track = state_.show().tracks[at->track];
            Lane& lane = track.lanes[at->lane];
            lane = value;
            // Lane i carries slot i's identifier, whatever the caller wrote.
            lane.id = laneID;
            refreshLaneDerivedState(track);
            Show next = state_.show();
            next.tracks.set(at->track, std::move(track));
            state_.setShow(std::move(next));
        });
}

// Returns the settings of the given lanes to their defaults but keeps their audio: the file, its
// length and the render mark stay.
void ShowLanes::resetLanes(const Uuid& trackID, const std::set<Uuid>& laneIDs)
{
    const auto index = state_.show().tracks.indexOf(trackID);
    if (!index)
        return;
    Track track = state_.show().tracks[*index];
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
    Show next = state_.show();
    next.tracks.set(*index, std::move(track));
    state_.setShow(std::move(next));
}

// The flag is a pointer to a member, so one method serves any bool of a lane, such as
// &Lane::muted. Every given lane is set to the value, not toggled, which brings a mixed group into
// line.
void ShowLanes::setLaneFlag(const Uuid& trackID, const std::set<Uuid>& laneIDs, bool Lane::*flag, bool value)
{
    const auto index = state_.show().tracks.indexOf(trackID);
    if (!index)
        return;
    Track track = state_.show().tracks[*index];
    bool changed = false;
    for (Lane& lane : track.lanes) {
        if (laneIDs.contains(lane.id) && lane.*flag != value) {
            lane.*flag = value;
            changed = true;
        }
    }
    // Without this a call that changes nothing would still copy and store the show.
    if (!changed)
        return;
    refreshLaneDerivedState(track);
    Show next = state_.show();
    next.tracks.set(*index, std::move(track));
    state_.setShow(std::move(next));
}

void ShowLanes::clearLaneSolo(const Uuid& trackID)
{
    const auto index = state_.show().tracks.indexOf(trackID);
    if (!index)
        return;
    const auto& lanes = state_.show().tracks[*index].lanes;
    // Checked on the current show so that a cue without a soloed lane costs no copy.
    if (std::none_of(lanes.begin(), lanes.end(), [](const Lane& lane) { return lane.soloed; }))
        return;
    Show next = state_.show();
    next.tracks.update(*index, [](Track& track) {
        for (Lane& lane : track.lanes)
            lane.soloed = false;
    });
    state_.setShow(std::move(next));
}

// --- Lane selection ---

void ShowLanes::selectLane(const Uuid& laneID, bool add, bool extend)
{
    // In show mode only one lane is selected at a time; add and extend are ignored.
    if (state_.mode() == AppMode::show) {
        state_.selection().setSelectedLaneID(laneID);
        return;
    }
    if (add) {
        // Adding can unmark other lanes but not the current one, which stays as the anchor for
        // extending.
        if (state_.selection().selectedLaneID() == laneID)
            return;
        std::set<Uuid> marked = state_.selection().selectedLaneIDs();
        // Toggles the mark: erase returns 0 when the lane was not marked, and it is then added.
        if (!marked.erase(laneID))
            marked.insert(laneID);
        state_.selection().setSelectedLaneIDs(std::move(marked));
        return;
    }
    if (extend && state_.selection().selectedLaneID()) {
        const auto a = laneIndex(*state_.selection().selectedLaneID());
        const auto b = laneIndex(laneID);
        if (a && b) {
            std::set<Uuid> marked;
            // Marks both ends and all between, in either direction: from lane 4 to lane 1 marks 1,
            // 2, 3 and 4. If either lane has left the layout, the click falls through to a plain
            // selection.
            for (std::size_t i = std::min(*a, *b); i <= std::max(*a, *b); ++i)
                marked.insert(state_.show().laneLayout[i].id);
            state_.selection().setSelectedLaneIDs(std::move(marked));
            return;
        }
    }
    // A plain click on the current lane cuts the marks down to that lane.
    if (state_.selection().selectedLaneID() == laneID)
        state_.selection().setSelectedLaneIDs({laneID});
    else
        state_.selection().setSelectedLaneID(laneID);
}

// With A and B marked, an action on A covers both, while one on C covers C alone and leaves the
// marks as they are.
std::set<Uuid> ShowLanes::laneActionTargets(const Uuid& clicked) const
{
    if (state_.selection().selectedLaneIDs().contains(clicked) && state_.selection().selectedLaneIDs().size() >= 2)
        return state_.selection().selectedLaneIDs();
    return {clicked};
}

// --- Routing views ---

const OutputRouting& ShowLanes::routingInUse() const
{
    // Worked out on first use and kept until the cache is emptied, so it has to be emptied
    // whenever the show's routing or the device in use changes. The returned reference points into
    // the cache.
    if (!cachedRoutingInUse_)
        cachedRoutingInUse_ = state_.show().routingTable().routing(state_.routingDeviceInUse());
    return *cachedRoutingInUse_;
}

std::string ShowLanes::laneRouteLabel(std::int64_t index) const
{
    const OutputRouting& routing = routingInUse();
    const std::optional<RowRoute> main = routing.mainRouted ? std::optional<RowRoute>(routing.mainRoute) : std::nullopt;
    // An index outside the routing's lanes is not an error; its label comes from a default row.
    const bool inside = index >= 0 && static_cast<std::size_t>(index) < routing.lanes.size();
    const LaneRouting row = inside ? routing.lanes[static_cast<std::size_t>(index)] : LaneRouting();
    return row.label(main);
}

std::string ShowLanes::lanePlayedRouteLabel(std::int64_t index) const
{
    return laneRouteLabel(index);
}

void ShowLanes::setPlaylistRouting(const LaneRouting& routing, const std::optional<DeviceKey>& device,
                                   bool isMainDevice)
{
    // Compares with what this device uses now, so choosing the same routing again records nothing.
    if (state_.show().routingTable().routing(device).playlist == routing)
        return;
    Show next = state_.show();
    next.setPlaylistRouting(routing, device, isMainDevice);
    state_.setShow(std::move(next));
}

void ShowLanes::adoptPendingBackupRouting()
{
    // The pending routing waits in the show until the backup device has a key; until then each
    // call returns without a change.
    if (!state_.show().pendingBackupRouting)
        return;
    const std::optional<DeviceKey> device = backupDeviceKey_();
    if (!device)
        return;
    Show next = state_.show();
    next.adoptPendingBackupRouting(*device);
    state_.setShow(std::move(next));
}

void ShowLanes::removeDeviceRouting(const DeviceKey& device)
{
    const auto index = state_.show().routingTable().deviceRoutingIndex(device);
    if (!index)
        return;
    Show next = state_.show();
    // The index was looked up in the current show and next is a copy of it, so it points at the
    // same entry.
    next.deviceRoutings.erase(next.deviceRoutings.begin() + static_cast<std::ptrdiff_t>(*index));
    state_.setShow(std::move(next));
}

} // namespace brevant
