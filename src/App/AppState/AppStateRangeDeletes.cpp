/*
 * Deletes the timeline items of one cue that lie within a time range, and adds volume automation
 * points. The range methods order their two ends, hand a test to the shared deleteInRange, and
 * where the item type can be selected, clear the selection if the selected item went. Because the
 * deletion assigns the show first, the selection checks that follow read the list as it is
 * afterwards.
 */
#include <algorithm>
#include <cmath>

#include "App/AppState/AppState.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {
namespace {

// Removes the items of one list that lie in the inclusive range and assigns the show; then clears
// the selection when no item of this cue carries it any more.
template <typename Item, typename Inside>
void deleteInRange(AppState& state, const Uuid& trackID, std::vector<Item> Track::*list, const Inside& inside)
{
    Show next = state.show();
    // When update returns false there was no track to edit, and the unchanged copy is dropped
    // without assigning the show.
    if (!next.tracks.update(trackID, [&](Track& t) { std::erase_if(t.*list, inside); }))
        return;
    state.setShow(std::move(next));
}

// Tells whether the cue's list still holds the given id. A missing track or an empty id gives
// false.
template <typename Item>
bool carries(const Show& show, const Uuid& trackID, std::vector<Item> Track::*list, const std::optional<Uuid>& id)
{
    const Track* track = show.tracks.find(trackID);
    return track && id
           && std::any_of((track->*list).begin(), (track->*list).end(), [&](const Item& i) { return i.id == *id; });
}

} // namespace

std::optional<Uuid> AppState::addAutomationPoint(const Uuid& trackID, double at, std::optional<double> db)
{
    const Track* track = show_.tracks.find(trackID);
    // A NaN or infinite time has no place on the timeline, and NaN would also break the ordering
    // the sort below relies on, so the point is refused.
    if (!track || !std::isfinite(at) || (db && !std::isfinite(*db)))
        return std::nullopt;
    AutomationPoint point;
    point.timeSeconds = clampIntoCue(*track, at);
    // Without a given level the point takes what the existing automation yields at that moment.
    // The clamped time is used, so the level belongs to where the point really lands.
    point.db = db ? *db : VolumeAutomation::db(point.timeSeconds, track->volumeAutomation);
    const Uuid id = point.id;
    Show next = show_;
    next.tracks.update(trackID, [&](Track& t) {
        t.volumeAutomation.push_back(point);
        // Keeps the points in time order. The sort is stable and the new point was appended, so it
        // lands after existing ones at the same time: adding 2 to points at 2 and 5 puts it
        // second.
        std::stable_sort(
            t.volumeAutomation.begin(), t.volumeAutomation.end(),
            [](const AutomationPoint& a, const AutomationPoint& b) { return a.timeSeconds < b.timeSeconds; });
    });
    setShow(std::move(next));
    return id;
}

void AppState::deleteLoopsInRange(const Uuid& trackID, double start, double end)
{
    // The ends may come in either order. A loop goes only if it lies wholly inside: for 20 and 10,
    // a loop from 12 to 18 is deleted and one from 8 to 15 stays.
    const double lo = std::min(start, end), hi = std::max(start, end);
    deleteInRange(*this, trackID, &Track::loops,
                  [&](const Loop& l) { return lo <= l.startSeconds && l.endSeconds <= hi; });
    if (selection_->selectedLoopID() && !carries(show_, trackID, &Track::loops, selection_->selectedLoopID()))
        selection_->setSelectedLoopID(std::nullopt);
}

void AppState::deleteSectionsInRange(const Uuid& trackID, double start, double end)
{
    const Track* track = show_.tracks.find(trackID);
    if (!track)
        return;
    const double lo = std::min(start, end), hi = std::max(start, end);
    // Ends are read on the list before anything goes.
    std::set<Uuid> removed;
    // A section must start and end within the range, with sectionTolerance allowed at both edges
    // so that small rounding differences do not keep it. Its end comes from the track, not from
    // the section alone, which is why the ids are collected first.
    for (const Section& section : track->sections)
        if (section.timeSeconds >= lo - sectionTolerance && track->endOf(section) <= hi + sectionTolerance)
            removed.insert(section.id);
    deleteInRange(*this, trackID, &Track::sections, [&](const Section& s) { return removed.contains(s.id); });
    // The collected ids answer this directly, so the list need not be searched again.
    if (selection_->selectedSectionID() && removed.contains(*selection_->selectedSectionID()))
        selection_->setSelectedSectionID(std::nullopt);
}

void AppState::deleteNotesInRange(const Uuid& trackID, double start, double end)
{
    // A note is a single moment and both edges count: for a range of 10 to 20, notes at exactly 10
    // and 20 are deleted too.
    const double lo = std::min(start, end), hi = std::max(start, end);
    deleteInRange(*this, trackID, &Track::timelineNotes,
                  [&](const Note& n) { return lo <= n.timeSeconds && n.timeSeconds <= hi; });
    if (selection_->selectedNoteID() && !carries(show_, trackID, &Track::timelineNotes, selection_->selectedNoteID()))
        selection_->setSelectedNoteID(std::nullopt);
}

void AppState::deleteTriggersInRange(const Uuid& trackID, double start, double end)
{
    const double lo = std::min(start, end), hi = std::max(start, end);
    deleteInRange(*this, trackID, &Track::midiTriggers,
                  [&](const MidiTrigger& m) { return lo <= m.timeSeconds && m.timeSeconds <= hi; });
    // Asked after the deletion, so a selected trigger outside the range is still found and stays
    // selected.
    if (selection_->selectedMidiTriggerID()
        && !carries(show_, trackID, &Track::midiTriggers, selection_->selectedMidiTriggerID()))
        selection_->setSelectedMidiTriggerID(std::nullopt);
}

void AppState::deleteOSCTriggersInRange(const Uuid& trackID, double start, double end)
{
    const double lo = std::min(start, end), hi = std::max(start, end);
    deleteInRange(*this, trackID, &Track::oscTriggers,
                  [&](const OSCTrigger& o) { return lo <= o.timeSeconds && o.timeSeconds <= hi; });
    if (selection_->selectedOSCTriggerID()
        && !carries(show_, trackID, &Track::oscTriggers, selection_->selectedOSCTriggerID()))
        selection_->setSelectedOSCTriggerID(std::nullopt);
}

void AppState::deleteAutomationInRange(const Uuid& trackID, double start, double end)
{
    // Both edges are inclusive here as well. No selection is adjusted afterwards, unlike in the
    // other range deletions.
    const double lo = std::min(start, end), hi = std::max(start, end);
    deleteInRange(*this, trackID, &Track::volumeAutomation,
                  [&](const AutomationPoint& p) { return lo <= p.timeSeconds && p.timeSeconds <= hi; });
}

} // namespace brevant
