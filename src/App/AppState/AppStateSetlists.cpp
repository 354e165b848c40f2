/*
 * Edits setlists and the play order by copying show_, changing the copy and handing it to setShow
 * in one piece. A return before setShow therefore leaves the show as it was. Views reorder cues
 * through playOrderBinding, whose writes end in setPlayOrder and go either to the active setlist
 * or to the show's own cue list. Changes to the selection follow setShow, so they work against the
 * new show.
 */
#include <algorithm>
#include <unordered_map>

#include "App/AppState/AppState.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {
namespace {

// The pointer leads into the given show's vector, so it is valid only until that vector grows or
// shrinks.
Setlist* findSetlist(Show& show, const Uuid& id)
{
    const auto it =
        std::find_if(show.setlists.begin(), show.setlists.end(), [&](const Setlist& s) { return s.id == id; });
    return it == show.setlists.end() ? nullptr : &*it;
}

} // namespace

Uuid AppState::createSetlist(const std::optional<std::string>& name)
{
    Show next = show_;
    Setlist setlist;
    // Without a name, the number is one more than the current count: with two setlists present the
    // new one is "Setlist 3".
    setlist.name = name ? *name : "Setlist " + std::to_string(next.setlists.size() + 1);
    // Fewer than two selected cues count as no choice, so the whole play order is taken. With two
    // or more, just those are taken, in play order rather than in the order of the selection set.
    for (const Track& track : next.playOrder())
        if (selection_->selectedTrackIDs().size() < 2 || selection_->selectedTrackIDs().contains(track.id))
            setlist.trackIDs.push_back(track.id);
    const Uuid id = setlist.id;
    next.setlists.push_back(std::move(setlist));
    next.activeSetlistID = id;
    setShow(std::move(next));
    return id;
}

void AppState::activateSetlist(const std::optional<Uuid>& id)
{
    // Activating the setlist that is already active also keeps the preselected cue.
    if (show_.activeSetlistID == id)
        return;
    Show next = show_;
    next.activeSetlistID = id;
    setShow(std::move(next));
    selection_->setPreselectedTrackID(std::nullopt);
}

void AppState::renameSetlist(const Uuid& id, const std::string& name)
{
    Show next = show_;
    Setlist* setlist = findSetlist(next, id);
    if (!setlist || setlist->name == name)
        return;
    setlist->name = name;
    setShow(std::move(next));
}

void AppState::duplicateSetlist(const Uuid& id)
{
    Show next = show_;
    const Setlist* source = findSetlist(next, id);
    if (!source)
        return;
    // Copied by value, since the push_back below may reallocate the vector that source points
    // into.
    Setlist copy = *source;
    copy.id = Uuid::random();
    copy.name += " Copy";
    next.activeSetlistID = copy.id;
    next.setlists.push_back(std::move(copy));
    setShow(std::move(next));
}

void AppState::deleteSetlist(const Uuid& id)
{
    Show next = show_;
    std::erase_if(next.setlists, [&](const Setlist& s) { return s.id == id; });
    // Deleting another setlist leaves the active one in place.
    if (next.activeSetlistID == id)
        next.activeSetlistID.reset();
    setShow(std::move(next));
}

void AppState::toggleInSetlist(const Uuid& id, const std::vector<Uuid>& trackIDs)
{
    Show next = show_;
    Setlist* setlist = findSetlist(next, id);
    if (!setlist || trackIDs.empty())
        return;
    auto& members = setlist->trackIDs;
    const auto holds = [&](const Uuid& cue) { return std::find(members.begin(), members.end(), cue) != members.end(); };
    // Removes the cues only when every one is already a member; otherwise it adds those missing.
    // With members A, B, toggling B, C gives A, B, C, and toggling B, C again leaves A.
    if (std::all_of(trackIDs.begin(), trackIDs.end(), holds)) {
        std::erase_if(members, [&](const Uuid& cue) {
            return std::find(trackIDs.begin(), trackIDs.end(), cue) != trackIDs.end();
        });
    } else {
        // holds looks at the growing list, so an id given twice is added once.
        for (const Uuid& cue : trackIDs)
            if (!holds(cue))
                members.push_back(cue);
    }
    setShow(std::move(next));
}

void AppState::removeFromActiveSetlist(const std::set<Uuid>& trackIDs)
{
    if (!show_.activeSetlistID)
        return;
    Show next = show_;
    Setlist* setlist = findSetlist(next, *show_.activeSetlistID);
    if (!setlist)
        return;
    std::erase_if(setlist->trackIDs, [&](const Uuid& cue) { return trackIDs.contains(cue); });
    setShow(std::move(next));
    // Losing the selected cue moves the selection to the first cue of the new play order, or to
    // none. setSelectedTrackID handles the multiple selection itself, hence the return.
    if (selection_->selectedTrackID() && trackIDs.contains(*selection_->selectedTrackID())) {
        const TrackList order = show_.playOrder();
        selection_->setSelectedTrackID(order.empty() ? std::nullopt : std::optional<Uuid>(order.front().id));
        return;
    }
    std::set<Uuid> selected = selection_->selectedTrackIDs();
    std::erase_if(selected, [&](const Uuid& cue) { return trackIDs.contains(cue); });
    selection_->setSelectedTrackIDs(std::move(selected));
}

Binding<TrackList> AppState::playOrderBinding()
{
    return Binding<TrackList>([this] { return show_.playOrder(); },
                              [this](const TrackList& written) { setPlayOrder(written); });
}

void AppState::setPlayOrder(const TrackList& written)
{
    Show next = show_;
    // With an active setlist, the written ids replace its members outright. If the active id
    // matches no setlist, the code falls through to reordering the show's cues.
    if (show_.activeSetlistID) {
        if (Setlist* setlist = findSetlist(next, *show_.activeSetlistID)) {
            setlist->trackIDs.clear();
            for (const Track& track : written)
                setlist->trackIDs.push_back(track.id);
            setShow(std::move(next));
            return;
        }
    }
    // Only the order is taken: a view holding an older copy of the cues must not write it back.
    // A list that is not a reordering of the current cues is refused.
    if (written.size() != show_.tracks.size())
        return;
    std::unordered_map<Uuid, std::vector<std::size_t>> positions;
    // Filled from the last index down, so back() is the lowest unused index of an id. For cues A,
    // B, A this gives A: 2, 0 and B: 1.
    for (std::size_t i = show_.tracks.size(); i-- > 0;)
        positions[show_.tracks[i].id].push_back(i);
    TrackList reordered;
    reordered.reserve(written.size());
    for (const Track& track : written) {
        auto it = positions.find(track.id);
        // An unknown id, or one written more often than the show holds it, refuses the whole list.
        // Together with the equal sizes this means each current cue is used exactly once.
        if (it == positions.end() || it->second.empty())
            return;
        // Takes the show's own entry; the written track supplies nothing but its id.
        reordered.pushShared(show_.tracks.shared(it->second.back()));
        it->second.pop_back();
    }
    next.tracks = std::move(reordered);
    setShow(std::move(next));
}

} // namespace brevant
