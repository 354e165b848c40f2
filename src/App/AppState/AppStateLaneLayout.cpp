/*
 * Adds, names, colors, moves, hides and deletes the show's lane slots, and asks before a deletion
 * takes audio with it. The layout is shared by the whole show: position i in it corresponds to
 * lane i of a track, so adding or removing a slot has to keep the tracks in line. Edits are made
 * on a copy of the Show and handed to setShow in one piece, which makes each of them one change
 * for undo. Deletion mends the selection afterwards, once the new layout is in place.
 */
#include <algorithm>

#include "App/AppState/AppState.h"
#include "App/AppState/ShowSelection.h"
#include "Models/Common/HexColor.h"
#include "Models/Common/TextTrim.h"

namespace brevant {
namespace {

// Turns a signed index into one that is valid for laneLayout, or nothing. The negative test comes
// first because the cast would turn -1 into a very large number.
std::optional<std::size_t> slotPosition(const Show& show, std::int64_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= show.laneLayout.size())
        return std::nullopt;
    return static_cast<std::size_t>(index);
}

std::string cues(std::size_t n)
{
    return std::to_string(n) + (n == 1 ? " cue" : " cues");
}

} // namespace

QColor AppState::defaultLaneColor()
{
    return QColor(191, 90, 242);
}

std::optional<Uuid> AppState::addLaneSlot(const std::string& name)
{
    // Documents with more slots are refused when read, so the layout never grows past them.
    if (show_.laneLayout.size() >= Show::maxLaneSlots
        || refusesToGrow(show_.tracks.size(), show_.laneLayout.size() + 1))
        return std::nullopt;
    Show next = show_;
    LaneSlot slot;
    slot.name = name;
    // Read before the slot is moved into the layout, so the caller can be told which lane was
    // added.
    const Uuid id = slot.id;
    next.laneLayout.push_back(std::move(slot));
    next.normalizeLanes();
    setShow(std::move(next));
    return id;
}

void AppState::setLaneName(std::int64_t index, const std::string& text)
{
    const auto p = slotPosition(show_, index);
    // The trimmed text is compared, so typing the same name with white space around it is not an
    // edit.
    if (!p || trimmedWhiteSpace(text, false) == show_.laneLayout[*p].name)
        return;
    Show next = show_;
    next.setLaneSlotName(index, text);
    setShow(std::move(next));
}

Binding<std::string> AppState::laneNameBinding(std::int64_t index)
{
    // The binding keeps a position, not an identifier. After lanes are moved or deleted it reads
    // and writes whichever lane is then at that position; past the end it reads as empty and
    // ignores writes.
    return Binding<std::string>(
        [this, index] {
            const auto p = slotPosition(show_, index);
            return p ? show_.laneLayout[*p].name : std::string();
        },
        [this, index](const std::string& text) { setLaneName(index, text); });
}

// Tries the slot's name, then the stem of the lane's file, then a number counted from one. At
// index 2, an unnamed slot holding kick.wav shows as kick, and one without a file as Lane 3.
std::string AppState::laneDisplayName(const Track& track, std::int64_t index) const
{
    if (const auto p = slotPosition(show_, index); p && !show_.laneLayout[*p].name.empty())
        return show_.laneLayout[*p].name;
    if (index >= 0 && static_cast<std::size_t>(index) < track.lanes.size()) {
        const Lane& lane = track.lanes[static_cast<std::size_t>(index)];
        if (lane.url)
            return std::filesystem::path(lane.url->path()).stem().string();
    }
    return "Lane " + std::to_string(index + 1);
}

QColor AppState::laneColor(std::int64_t index) const
{
    // The default color is used both when none is stored and when the stored text cannot be read
    // as a color.
    const auto hex = laneColorHex(index);
    const auto color = hex ? colorFromHex(*hex) : std::nullopt;
    return color ? QColor(color->red, color->green, color->blue) : defaultLaneColor();
}

std::optional<std::string> AppState::laneColorHex(std::int64_t index) const
{
    const auto p = slotPosition(show_, index);
    return p ? show_.laneLayout[*p].colorHex : std::nullopt;
}

void AppState::setLaneColor(std::int64_t index, const std::optional<std::string>& hex)
{
    const auto p = slotPosition(show_, index);
    if (!p)
        return;
    Show next = show_;
    // Passing no value clears the stored color, and laneColor then falls back to the default.
    next.laneLayout[*p].colorHex = hex;
    setShow(std::move(next));
}

void AppState::setLaneColor(const std::set<Uuid>& laneIDs, const std::optional<std::string>& hex)
{
    // Positions are gathered first, so a set of unknown identifiers ends before the show is
    // copied.
    std::vector<std::size_t> found;
    for (const Uuid& id : laneIDs)
        if (const auto p = laneIndex(id))
            found.push_back(*p);
    if (found.empty())
        return;
    Show next = show_;
    for (std::size_t p : found)
        next.laneLayout[p].colorHex = hex;
    setShow(std::move(next));
}

void AppState::moveLane(const Uuid& laneID, const Uuid& toIndexOf)
{
    if (laneID == toIndexOf)
        return;
    const auto from = laneIndex(laneID);
    const auto to = laneIndex(toIndexOf);
    if (!from || !to)
        return;
    Show next = show_;
    next.moveLaneSlot(static_cast<std::int64_t>(*from), static_cast<std::int64_t>(*to));
    setShow(std::move(next));
}

void AppState::setLaneHiddenInShowMode(const std::set<Uuid>& laneIDs, bool hidden)
{
    Show next = show_;
    bool changed = false;
    for (const Uuid& id : laneIDs) {
        // The position is looked up in show_ but used in next. This holds because the loop changes
        // only a flag and not the order of the slots.
        const auto p = laneIndex(id);
        if (p && next.laneLayout[*p].hiddenInShowMode != hidden) {
            next.laneLayout[*p].hiddenInShowMode = hidden;
            changed = true;
        }
    }
    if (changed)
        setShow(std::move(next));
}

bool AppState::hidesEmptyLanesInShowMode(const Uuid& trackID) const
{
    // An unknown track gives false, even when the scope is the whole show and its own flag is set.
    const Track* track = show_.tracks.find(trackID);
    if (!track)
        return false;
    return show_.emptyLaneHidingScope == EmptyLaneHidingScope::show ? show_.hideEmptyLanesInShowMode
                                                                    : track->hideEmptyLanesInShowMode;
}

void AppState::setHideEmptyLanesInShowMode(bool hide, const Uuid& trackID)
{
    Show next = show_;
    next.setHideEmptyLanesInShowMode(hide, trackID);
    if (!(next == show_))
        setShow(std::move(next));
}

void AppState::setEmptyLaneHidingScope(EmptyLaneHidingScope scope)
{
    Show next = show_;
    next.setEmptyLaneHidingScope(scope);
    if (!(next == show_))
        setShow(std::move(next));
}

// Counts cues with audio in this lane. A track may have fewer lanes than the layout, so its size
// is checked first, and a missing lane counts as empty.
std::size_t AppState::cueCountUsingLane(std::int64_t index) const
{
    if (index < 0)
        return 0;
    const auto i = static_cast<std::size_t>(index);
    return static_cast<std::size_t>(std::count_if(show_.tracks.begin(), show_.tracks.end(), [&](const Track& track) {
        return i < track.lanes.size() && track.lanes[i].url;
    }));
}

void AppState::dropDeletedLanesFromSelection(const std::set<Uuid>& deleted)
{
    std::set<Uuid> marked = selection_->selectedLaneIDs();
    for (const Uuid& id : deleted)
        marked.erase(id);
    selection_->setSelectedLaneIDs(marked);
    // Only a deleted selected lane is replaced. Its successor is the first remaining mark in the
    // order of the identifiers, not of the layout; with no marks left, nothing is selected.
    if (selection_->selectedLaneID() && deleted.contains(*selection_->selectedLaneID()))
        selection_->setSelectedLaneID(marked.empty() ? std::nullopt : std::optional<Uuid>(*marked.begin()));
}

void AppState::deleteLaneSlot(std::int64_t index)
{
    const auto p = slotPosition(show_, index);
    if (!p || show_.laneLayout.size() < 2)
        return;
    // Read before the removal, after which the same index names another lane or none.
    const Uuid id = show_.laneLayout[*p].id;
    Show next = show_;
    next.removeLaneSlot(index);
    // Derived state is refreshed in the same copy, so undo reverts the deletion and its effects
    // together.
    for (std::size_t i = 0; i < next.tracks.size(); ++i)
        next.tracks.update(i, [this](Track& track) { refreshLaneDerivedState(track); });
    setShow(std::move(next));
    dropDeletedLanesFromSelection({id});
}

void AppState::confirmDeleteLaneSlot(std::int64_t index)
{
    if (!slotPosition(show_, index))
        return;
    if (show_.laneLayout.size() < 2) {
        prompter_.alert({"This is the show's only lane",
                         "A cue needs somewhere to put its audio. Add another lane before removing this one.",
                         {}});
        return;
    }
    // A lane without audio in any cue is deleted without a question.
    const std::size_t used = cueCountUsingLane(index);
    if (used > 0) {
        const int answer =
            prompter_.alert({"Delete lane \u201c" + show_.laneName(index) + "\u201d from the whole show?",
                             "Lanes are the same in every cue. This removes its audio from " + cues(used)
                                 + ". Undo (Ctrl+Z) reverts it.",
                             {"Delete Lane", "Cancel"},
                             Prompter::Style::warning});
        if (answer != 0)
            return;
    }
    deleteLaneSlot(index);
}

void AppState::confirmDeleteLaneSlots(const std::set<Uuid>& laneIDs)
{
    std::vector<std::size_t> indexes;
    for (const Uuid& id : laneIDs)
        if (const auto p = laneIndex(id))
            indexes.push_back(*p);
    // The set is ordered by identifier. Sorting the positions lists the names in layout order and
    // lets the removal below run from the end.
    std::sort(indexes.begin(), indexes.end());
    if (indexes.empty())
        return;
    // A single lane takes the other path, which asks only if audio would be lost. Several lanes
    // are asked about even when all of them are empty.
    if (indexes.size() == 1) {
        confirmDeleteLaneSlot(static_cast<std::int64_t>(indexes.front()));
        return;
    }
    // At least one lane has to remain: of three lanes two may go, but not all three.
    if (indexes.size() >= show_.laneLayout.size()) {
        prompter_.alert({"A cue needs at least one lane", "Leave at least one lane for the cue's audio.", {}});
        return;
    }
    std::string names;
    std::set<Uuid> ids;
    for (std::size_t i : indexes) {
        const LaneSlot& slot = show_.laneLayout[i];
        names += (names.empty() ? "\u201c" : ", \u201c") + slot.displayName(static_cast<std::int64_t>(i)) + "\u201d";
        ids.insert(slot.id);
    }
    // A cue counts once however many of these lanes it uses. Adding up cueCountUsingLane would
    // count a cue with audio in two of them twice.
    const auto used =
        static_cast<std::size_t>(std::count_if(show_.tracks.begin(), show_.tracks.end(), [&](const Track& t) {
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
    Show next = show_;
    // Runs from the highest position down, so that an erase does not shift those still to come.
    // Removing 1 and 3 from A, B, C, D takes D and then B. In rising order, position 3 would lie
    // past the end once B had gone.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
        const auto at = static_cast<std::ptrdiff_t>(*it);
        next.laneLayout.erase(next.laneLayout.begin() + at);
        // The same position is erased from each track long enough to have it, which keeps the
        // remaining lanes under their own slots.
        for (std::size_t i = 0; i < next.tracks.size(); ++i)
            if (*it < next.tracks[i].lanes.size())
                next.tracks.update(i, [&](Track& track) { track.lanes.erase(track.lanes.begin() + at); });
    }
    next.normalizeLanes();
    for (std::size_t i = 0; i < next.tracks.size(); ++i)
        next.tracks.update(i, [this](Track& track) { refreshLaneDerivedState(track); });
    setShow(std::move(next));
    // Uses the identifiers gathered before the question, since the positions no longer name the
    // deleted lanes.
    dropDeletedLanesFromSelection(ids);
}

} // namespace brevant
