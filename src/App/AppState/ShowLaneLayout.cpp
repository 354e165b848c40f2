/*
 * Edits the lane layout that the cues share: adding, naming, colouring, moving, hiding and
 * deleting slots, plus the rule for hiding empty lanes. A change to a slot therefore shows in the
 * whole show, not in one cue. Edits are made on a copy of the show and stored once, so a change to
 * several lanes is undone in one step. The confirming methods put the question to the user before
 * lanes with audio are deleted, and a deletion drops the lanes from the selection once the new
 * show is stored.
 */
#include "App/AppState/ShowLanes.h"

#include <algorithm>

#include "App/AppState/ShowHistory.h"
#include "App/AppState/PublishedValue.h"
#include "App/Support/Prompter.h"
#include "App/Support/TimerSource.h"
#include "App/AppState/ShowSelection.h"
#include "Models/Common/HexColor.h"
#include "Models/Common/TextTrim.h"

namespace brevant {
namespace {

// Turns a caller's signed index into a usable position: with three slots, 2 gives 2, while -1 and
// 3 give nullopt.
std::optional<std::size_t> slotPosition(const Show& show, std::int64_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= show.laneLayout.size())
        return std::nullopt;
    return static_cast<std::size_t>(index);
}

// Counts for the prompts: "1 cue", but "0 cues" and "2 cues".
std::string cues(std::size_t n)
{
    return std::to_string(n) + (n == 1 ? " cue" : " cues");
}

} // namespace

QColor ShowLanes::defaultLaneColor()
{
    return QColor(191, 90, 242);
}

// Returns the identifier of the new slot, or nullopt when the layout may not grow.
std::optional<Uuid> ShowLanes::addLaneSlot(const std::string& name)
{
    // Documents with more slots are refused when read, so the layout never grows past them.
    if (state_.show().laneLayout.size() >= Show::maxLaneSlots
        || refusesToGrow(state_.show().tracks.size(), state_.show().laneLayout.size() + 1))
        return std::nullopt;
    Show next = state_.show();
    LaneSlot slot;
    slot.name = name;
    // Read before the slot is moved into the layout.
    const Uuid id = slot.id;
    next.laneLayout.push_back(std::move(slot));
    // Brings the cues in line with the longer layout, so that each has a lane at the new position.
    next.normalizeLanes();
    state_.setShow(std::move(next));
    return id;
}

void ShowLanes::setLaneName(std::int64_t index, const std::string& text)
{
    const auto p = slotPosition(state_.show(), index);
    // Compared after trimming, so text that differs from the stored name only in the white space
    // trimmed away records nothing.
    if (!p || trimmedWhiteSpace(text, false) == state_.show().laneLayout[*p].name)
        return;
    Show next = state_.show();
    next.setLaneSlotName(index, text);
    state_.setShow(std::move(next));
}

Binding<std::string> ShowLanes::laneNameBinding(std::int64_t index)
{
    // Bound to a position, not an identifier: after lanes are moved it reads and writes whichever
    // slot now stands there. An index outside the layout reads as empty text.
    return Binding<std::string>(
        [this, index] {
            const auto p = slotPosition(state_.show(), index);
            return p ? state_.show().laneLayout[*p].name : std::string();
        },
        [this, index](const std::string& text) { setLaneName(index, text); });
}

// Takes the first that exists: the slot's name, the name of the cue's file without its extension,
// then a number counted from one, so index 2 gives "Lane 3". An unnamed lane can thus read
// differently from cue to cue.
std::string ShowLanes::laneDisplayName(const Track& track, std::int64_t index) const
{
    if (const auto p = slotPosition(state_.show(), index); p && !state_.show().laneLayout[*p].name.empty())
        return state_.show().laneLayout[*p].name;
    if (index >= 0 && static_cast<std::size_t>(index) < track.lanes.size()) {
        const Lane& lane = track.lanes[static_cast<std::size_t>(index)];
        if (lane.url)
            return std::filesystem::path(lane.url->path()).stem().string();
    }
    return "Lane " + std::to_string(index + 1);
}

QColor ShowLanes::laneColor(std::int64_t index) const
{
    const auto hex = laneColorHex(index);
    const auto color = hex ? colorFromHex(*hex) : std::nullopt;
    // The default serves both a slot without a colour and one whose text does not parse as a
    // colour.
    return color ? QColor(color->red, color->green, color->blue) : defaultLaneColor();
}

std::optional<std::string> ShowLanes::laneColorHex(std::int64_t index) const
{
    const auto p = slotPosition(state_.show(), index);
    return p ? state_.show().laneLayout[*p].colorHex : std::nullopt;
}

void ShowLanes::setLaneColor(std::int64_t index, const std::optional<std::string>& hex)
{
    const auto p = slotPosition(state_.show(), index);
    if (!p)
        return;
    Show next = state_.show();
    // A null colour takes the slot back to the default one.
    next.laneLayout[*p].colorHex = hex;
    state_.setShow(std::move(next));
}

void ShowLanes::setLaneColor(const std::set<Uuid>& laneIDs, const std::optional<std::string>& hex)
{
    // Identifiers that are not in the layout are dropped. The positions found stay right in the
    // copy, since colouring moves no slot.
    std::vector<std::size_t> found;
    for (const Uuid& id : laneIDs)
        if (const auto p = laneIndex(id))
            found.push_back(*p);
    if (found.empty())
        return;
    Show next = state_.show();
    for (std::size_t p : found)
        next.laneLayout[p].colorHex = hex;
    state_.setShow(std::move(next));
}

void ShowLanes::moveLane(const Uuid& laneID, const Uuid& toIndexOf)
{
    // The destination is named by the lane that stands there now. Dropping a lane on itself is no
    // move.
    if (laneID == toIndexOf)
        return;
    const auto from = laneIndex(laneID);
    const auto to = laneIndex(toIndexOf);
    if (!from || !to)
        return;
    Show next = state_.show();
    next.moveLaneSlot(static_cast<std::int64_t>(*from), static_cast<std::int64_t>(*to));
    state_.setShow(std::move(next));
}

void ShowLanes::setLaneHiddenInShowMode(const std::set<Uuid>& laneIDs, bool hidden)
{
    Show next = state_.show();
    bool changed = false;
    for (const Uuid& id : laneIDs) {
        const auto p = laneIndex(id);
        // Only a real difference counts, so hiding lanes that are already hidden stores nothing.
        if (p && next.laneLayout[*p].hiddenInShowMode != hidden) {
            next.laneLayout[*p].hiddenInShowMode = hidden;
            changed = true;
        }
    }
    if (changed)
        state_.setShow(std::move(next));
}

bool ShowLanes::hidesEmptyLanesInShowMode(const Uuid& trackID) const
{
    // A cue that is gone gives false, even when the setting belongs to the whole show.
    const Track* track = state_.show().tracks.find(trackID);
    if (!track)
        return false;
    // The scope decides whose setting counts: the show's for all cues, or the cue's own.
    return state_.show().emptyLaneHidingScope == EmptyLaneHidingScope::show ? state_.show().hideEmptyLanesInShowMode
                                                                            : track->hideEmptyLanesInShowMode;
}

void ShowLanes::setHideEmptyLanesInShowMode(bool hide, const Uuid& trackID)
{
    Show next = state_.show();
    next.setHideEmptyLanesInShowMode(hide, trackID);
    // The show decides itself where the setting is written, so the whole copy is compared to see
    // whether anything changed.
    if (!(next == state_.show()))
        state_.setShow(std::move(next));
}

void ShowLanes::setEmptyLaneHidingScope(EmptyLaneHidingScope scope)
{
    Show next = state_.show();
    next.setEmptyLaneHidingScope(scope);
    if (!(next == state_.show()))
        state_.setShow(std::move(next));
}

// Counts cues with a file on the lane. A cue with fewer lanes than the index counts as not using
// it, and a negative index gives 0.
std::size_t ShowLanes::cueCountUsingLane(std::int64_t index) const
{
    if (index < 0)
        return 0;
    const auto i = static_cast<std::size_t>(index);
    return static_cast<std::size_t>(
        std::count_if(state_.show().tracks.begin(), state_.show().tracks.end(),
                      [&](const Track& track) { return i < track.lanes.size() && track.lanes[i].url; }));
}

// Call it after the show without the lanes is stored. Lanes that were marked and still exist stay
// marked.
void ShowLanes::dropDeletedLanesFromSelection(const std::set<Uuid>& deleted)
{
    std::set<Uuid> marked = state_.selection().selectedLaneIDs();
    for (const Uuid& id : deleted)
        marked.erase(id);
    state_.selection().setSelectedLaneIDs(marked);
    // If the current lane was deleted, the first remaining mark takes over, in identifier order
    // and not layout order; with no marks left nothing is selected.
    if (state_.selection().selectedLaneID() && deleted.contains(*state_.selection().selectedLaneID()))
        state_.selection().setSelectedLaneID(marked.empty() ? std::nullopt : std::optional<Uuid>(*marked.begin()));
}

void ShowLanes::deleteLaneSlot(std::int64_t index)
{
    const auto p = slotPosition(state_.show(), index);
    // The last lane is never removed, as a cue needs somewhere to put its audio.
    if (!p || state_.show().laneLayout.size() < 2)
        return;
    // Taken before the removal, while the index still points at this slot.
    const Uuid id = state_.show().laneLayout[*p].id;
    Show next = state_.show();
    next.removeLaneSlot(index);
    // The slot leaves every cue, so the derived state of each is worked out again.
    for (std::size_t i = 0; i < next.tracks.size(); ++i)
        next.tracks.update(i, [this](Track& track) { refreshLaneDerivedState(track); });
    state_.setShow(std::move(next));
    dropDeletedLanesFromSelection({id});
}

void ShowLanes::confirmDeleteLaneSlot(std::int64_t index)
{
    if (!slotPosition(state_.show(), index))
        return;
    // Tells the user why nothing happens; deleteLaneSlot would refuse without a word.
    if (state_.show().laneLayout.size() < 2) {
        prompter_.alert({"This is the show's only lane",
                         "A cue needs somewhere to put its audio. Add another lane before removing this one.",
                         {}});
        return;
    }
    const std::size_t used = cueCountUsingLane(index);
    // A lane without audio in any cue is deleted without a question.
    if (used > 0) {
        const int answer =
            prompter_.alert({"Delete lane \u201c" + state_.show().laneName(index) + "\u201d from the whole show?",
                             "Lanes are the same in every cue. This removes its audio from " + cues(used)
                                 + ". Undo (Ctrl+Z) reverts it.",
                             {"Delete Lane", "Cancel"},
                             Prompter::Style::warning});
        // Answer 0 is the first button, the one that deletes; any other answer keeps the lane.
        if (answer != 0)
            return;
    }
    deleteLaneSlot(index);
}

void ShowLanes::confirmDeleteLaneSlots(const std::set<Uuid>& laneIDs)
{
    std::vector<std::size_t> indexes;
    for (const Uuid& id : laneIDs)
        if (const auto p = laneIndex(id))
            indexes.push_back(*p);
    // The set is in identifier order. Sorting by position lists the names as the lanes stand and
    // lets the removal below run from the back.
    std::sort(indexes.begin(), indexes.end());
    if (indexes.empty())
        return;
    if (indexes.size() == 1) {
        // One lane gets the single-lane wording, and no question if it is unused.
        confirmDeleteLaneSlot(static_cast<std::int64_t>(indexes.front()));
        return;
    }
    // Deleting every lane is refused as a whole rather than sparing one of them.
    if (indexes.size() >= state_.show().laneLayout.size()) {
        prompter_.alert({"A cue needs at least one lane", "Leave at least one lane for the cue's audio.", {}});
        return;
    }
    std::string names;
    std::set<Uuid> ids;
    for (std::size_t i : indexes) {
        const LaneSlot& slot = state_.show().laneLayout[i];
        names += (names.empty() ? "\u201c" : ", \u201c") + slot.displayName(static_cast<std::int64_t>(i)) + "\u201d";
        ids.insert(slot.id);
    }
    // Counts a cue once however many of the lanes it uses. Adding up the counts per lane would
    // give 2 for one cue with audio on two of them.
    const auto used = static_cast<std::size_t>(
        std::count_if(state_.show().tracks.begin(), state_.show().tracks.end(), [&](const Track& t) {
            return std::any_of(indexes.begin(), indexes.end(),
                               [&](std::size_t i) { return i < t.lanes.size() && t.lanes[i].url; });
        }));
    const int answer = prompter_.alert({"Delete " + std::to_string(indexes.size()) + " lanes from the whole show?",
                                        "Lanes are the same in every cue. This removes " + names
                                            + " and their audio from " + cues(used) + ". Undo (Ctrl+Z) reverts it.",
                                        {"Delete Lanes", "Cancel"},
                                        Prompter::Style::warning});
    if (answer != 0)
        return;
    Show next = state_.show();
    // Runs from the highest position down, because an erase shifts only what comes after it.
    // Deleting 1 and 3 takes 3 first and 1 is still right; the other way round, the lane at 3
    // would have slid to 2.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
        const auto at = static_cast<std::ptrdiff_t>(*it);
        next.laneLayout.erase(next.laneLayout.begin() + at);
        for (std::size_t i = 0; i < next.tracks.size(); ++i)
            if (*it < next.tracks[i].lanes.size())
                next.tracks.update(i, [&](Track& track) { track.lanes.erase(track.lanes.begin() + at); });
    }
    next.normalizeLanes();
    for (std::size_t i = 0; i < next.tracks.size(); ++i)
        next.tracks.update(i, [this](Track& track) { refreshLaneDerivedState(track); });
    // Stored once after all the removals, so a single undo brings back every lane with its audio.
    state_.setShow(std::move(next));
    dropDeletedLanesFromSelection(ids);
}

} // namespace brevant
