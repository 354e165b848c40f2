/*
 * Edits the lane layout of a show and answers which slots are click and guide and which lanes show
 * mode displays. Slots and lanes are tied by position, so an edit that removes or moves a slot
 * does the same to the lanes of each cue and then calls normalizeLanes, which pads, cuts and sets
 * identifiers to match. Click and guide are looked up through slotIndex on each request, so a
 * changed role or name takes effect at once.
 */
#include "Models/Show/Show.h"

#include <algorithm>

#include "Models/Show/ShowMigration.h"
#include "Models/Common/TextTrim.h"

namespace brevant {
namespace {

std::string_view roleName(GeneratedAudio::Kind kind)
{
    return kind == GeneratedAudio::Kind::click ? "Click" : "Guide";
}

// With three slots, 2 passes while -1 and 3 give none; an empty layout refuses every position.
std::optional<std::size_t> positionIn(std::int64_t at, std::size_t count)
{
    if (at < 0 || static_cast<std::uint64_t>(at) >= count)
        return std::nullopt;
    return static_cast<std::size_t>(at);
}

} // namespace

// ---- click and guide slots ------------------------------------------------------------------

std::optional<std::size_t> Show::slotIndex(GeneratedAudio::Kind kind) const
{
    // A slot with the role wins over one found by name, even when the named one comes first: a
    // role-less "Click" at 0 and the click role at 2 give 2.
    for (std::size_t i = 0; i < laneLayout.size(); ++i)
        if (laneLayout[i].role == kind)
            return i;
    for (std::size_t i = 0; i < laneLayout.size(); ++i)
        if (!laneLayout[i].role && equalsIgnoringAsciiCase(laneLayout[i].name, roleName(kind)))
            return i;
    return std::nullopt;
}

std::set<Uuid> Show::specialLaneIDs() const
{
    std::set<Uuid> ids;
    for (const auto kind : allCases<GeneratedAudio::Kind>())
        if (const auto index = slotIndex(kind))
            ids.insert(laneLayout[*index].id);
    return ids;
}

std::optional<GeneratedAudio::Kind> Show::specialLaneKind(std::int64_t index) const
{
    for (const auto kind : allCases<GeneratedAudio::Kind>())
        if (const auto slot = slotIndex(kind); slot && static_cast<std::int64_t>(*slot) == index)
            return kind;
    return std::nullopt;
}

void Show::stampLaneRoles()
{
    for (const auto kind : allCases<GeneratedAudio::Kind>())
        if (const auto index = slotIndex(kind); index && !laneLayout[*index].role)
            laneLayout[*index].role = kind;
}

bool Show::offersHideInShowMode(const Uuid& slotID) const
{
    const auto it =
        std::find_if(laneLayout.begin(), laneLayout.end(), [&](const LaneSlot& s) { return s.id == slotID; });
    if (it == laneLayout.end())
        return false;
    const auto index = static_cast<std::size_t>(it - laneLayout.begin());
    // Click and guide slots are offered whatever their flag; another slot only while its flag is
    // set. An empty slotIndex result equals no position.
    if (slotIndex(GeneratedAudio::Kind::click) == index || slotIndex(GeneratedAudio::Kind::guide) == index)
        return true;
    return it->hiddenInShowMode;
}

// ---- lane layout ----------------------------------------------------------------------------

std::string Show::laneName(std::int64_t at) const
{
    if (const auto p = positionIn(at, laneLayout.size()))
        return laneLayout[*p].displayName(at);
    return "Lane " + std::to_string(at + 1);
}

void Show::setLaneSlotName(std::int64_t at, std::string_view text)
{
    const auto p = positionIn(at, laneLayout.size());
    if (!p)
        return;
    // A slot that is the click or guide slot by its name keeps that role under a new name.
    stampLaneRoles();
    laneLayout[*p].name = std::string(trimmedWhiteSpace(text, false));
}

void Show::removeLaneSlot(std::int64_t at)
{
    const auto p = positionIn(at, laneLayout.size());
    if (!p)
        return;
    laneLayout.erase(laneLayout.begin() + static_cast<std::ptrdiff_t>(*p));
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].lanes.size() <= *p)
            continue;
        // Erased at the slot's own position so that later lanes move up with their slots;
        // normalizeLanes alone would cut the last lane instead.
        tracks.update(i,
                      [&](Track& track) { track.lanes.erase(track.lanes.begin() + static_cast<std::ptrdiff_t>(*p)); });
    }
    normalizeLanes();
}

void Show::moveLaneSlot(std::int64_t from, std::int64_t to)
{
    const auto a = positionIn(from, laneLayout.size());
    const auto b = positionIn(to, laneLayout.size());
    if (!a || !b || *a == *b)
        return;
    LaneSlot slot = std::move(laneLayout[*a]);
    laneLayout.erase(laneLayout.begin() + static_cast<std::ptrdiff_t>(*a));
    // The target counts in the layout after the removal: moving 0 to 2 in A B C D leaves B C D,
    // then gives B C A D.
    laneLayout.insert(laneLayout.begin() + static_cast<std::ptrdiff_t>(*b), std::move(slot));
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].lanes.size() <= *a)
            continue;
        tracks.update(i, [&](Track& track) {
            Lane lane = std::move(track.lanes[*a]);
            track.lanes.erase(track.lanes.begin() + static_cast<std::ptrdiff_t>(*a));
            // A cue may hold fewer lanes than the layout, so the lane then goes to its end.
            const std::size_t target = std::min(*b, track.lanes.size());
            track.lanes.insert(track.lanes.begin() + static_cast<std::ptrdiff_t>(target), std::move(lane));
        });
    }
    normalizeLanes();
}

void Show::ensureLaneCount(std::int64_t count)
{
    const auto wanted =
        static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(maxLaneSlots)));
    // A negative count has become a huge size by now, so the test on count itself is what stops
    // it. The layout only grows here: asking for 2000 gives 1024, and asking for fewer than it has
    // changes nothing.
    if (count <= 0 || wanted <= laneLayout.size())
        return;
    laneLayout.resize(wanted);
    normalizeLanes();
}

void Show::normalizeLanes()
{
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        // Fitted on a copy and stored only if something changed, so a cue already in step is not
        // replaced.
        Track track = tracks[i];
        if (showmigration::fitLanesToLayout(track, laneLayout))
            tracks.set(i, std::move(track));
    }
}

void Show::setHideEmptyLanesInShowMode(bool hide, const Uuid& trackID)
{
    if (emptyLaneHidingScope == EmptyLaneHidingScope::show) {
        hideEmptyLanesInShowMode = hide;
        return;
    }
    tracks.update(trackID, [&](Track& track) { track.hideEmptyLanesInShowMode = hide; });
}

void Show::setEmptyLaneHidingScope(EmptyLaneHidingScope scope)
{
    if (scope == emptyLaneHidingScope)
        return;
    // Each cue takes over the show's flag, so that the switch alone does not change what is
    // displayed. Going back to the show scope leaves the cues' flags as they are.
    if (scope == EmptyLaneHidingScope::cue) {
        for (std::size_t i = 0; i < tracks.size(); ++i)
            if (tracks[i].hideEmptyLanesInShowMode != hideEmptyLanesInShowMode)
                tracks.update(i, [&](Track& track) { track.hideEmptyLanesInShowMode = hideEmptyLanesInShowMode; });
    }
    emptyLaneHidingScope = scope;
}

std::vector<Lane> Show::showModeLanes(const Track& track) const
{
    const bool hiding =
        emptyLaneHidingScope == EmptyLaneHidingScope::cue ? track.hideEmptyLanesInShowMode : hideEmptyLanesInShowMode;
    const auto clickSlot = slotIndex(GeneratedAudio::Kind::click);
    std::vector<Lane> visible = track.visibleLanes();
    std::vector<Lane> shown;
    for (const Lane& lane : visible) {
        if (laneIsHiddenInShowMode(lane.id))
            continue;
        if (!hiding || !lane.isEmpty() || track.playsLiveClick(lane, clickSlot))
            shown.push_back(lane);
    }
    // When every lane was dropped, the visible ones come back, those with a hidden flag included.
    return shown.empty() ? visible : shown;
}

} // namespace brevant
