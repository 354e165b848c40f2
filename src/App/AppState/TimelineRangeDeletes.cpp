/*
 * Adds volume automation points and removes whatever lies in a time range of a cue, one list at a
 * time. The range deletes put start and end in order, let deleteInRange erase the matches from a
 * copy of the show and assign it, and then, except for automation points, drop a selection whose
 * item has gone. That last step has to follow the deletion because carries looks in the show as it
 * then stands in the history.
 */
#include <algorithm>
#include <cmath>

#include "App/AppState/TimelineEdits.h"

#include "App/AppState/ShowHistory.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {
namespace {

// Removes the items of one list that lie in the inclusive range and assigns the show; then clears
// the selection when no item of this cue carries it any more.
template <typename Item, typename Inside>
void deleteInRange(ShowHistory& state, const Uuid& trackID, std::vector<Item> Track::*list, const Inside& inside)
{
    // The edit is made on a copy; when update returns false for this cue, the copy is dropped and
    // the history gets no new show.
    Show next = state.show();
    if (!next.tracks.update(trackID, [&](Track& t) { std::erase_if(t.*list, inside); }))
        return;
    state.setShow(std::move(next));
}

// False for an unknown cue or an empty id. The order of the tests matters, since the track and the
// id are dereferenced in the last one.
template <typename Item>
bool carries(const Show& show, const Uuid& trackID, std::vector<Item> Track::*list, const std::optional<Uuid>& id)
{
    const Track* track = show.tracks.find(trackID);
    return track && id
           && std::any_of((track->*list).begin(), (track->*list).end(), [&](const Item& i) { return i.id == *id; });
}

} // namespace

std::optional<Uuid> TimelineEdits::addAutomationPoint(const Uuid& trackID, double at, std::optional<double> db)
{
    const Track* track = history_.show().tracks.find(trackID);
    if (!track || !std::isfinite(at) || (db && !std::isfinite(*db)))
        return std::nullopt;
    AutomationPoint point;
    point.timeSeconds = clampIntoCue(*track, at);
    // Without a given level the point takes the one the existing automation yields at the clamped
    // time, read from the track before the point joins the list.
    point.db = db ? *db : VolumeAutomation::db(point.timeSeconds, track->volumeAutomation);
    const Uuid id = point.id;
    Show next = history_.show();
    next.tracks.update(trackID, [&](Track& t) {
        t.volumeAutomation.push_back(point);
        std::stable_sort(
            t.volumeAutomation.begin(), t.volumeAutomation.end(),
            [](const AutomationPoint& a, const AutomationPoint& b) { return a.timeSeconds < b.timeSeconds; });
    });
    history_.setShow(std::move(next));
    return id;
}

void TimelineEdits::deleteLoopsInRange(const Uuid& trackID, double start, double end)
{
    const double lo = std::min(start, end), hi = std::max(start, end);
    // A loop goes only when it lies wholly inside. For the range 4 to 10, a loop from 5 to 9 is
    // removed and one from 8 to 12 stays.
    deleteInRange(history_, trackID, &Track::loops,
                  [&](const Loop& l) { return lo <= l.startSeconds && l.endSeconds <= hi; });
    if (history_.selection().selectedLoopID()
        && !carries(history_.show(), trackID, &Track::loops, history_.selection().selectedLoopID()))
        history_.selection().setSelectedLoopID(std::nullopt);
}

void TimelineEdits::deleteSectionsInRange(const Uuid& trackID, double start, double end)
{
    const Track* track = history_.show().tracks.find(trackID);
    if (!track)
        return;
    const double lo = std::min(start, end), hi = std::max(start, end);
    // Ends are read on the list before anything goes.
    std::set<Uuid> removed;
    // Both edges are widened by sectionTolerance, so a section that sticks out by no more than
    // that still counts as inside. Ids are collected because the test needs the whole track, while
    // the erase sees one section at a time.
    for (const Section& section : track->sections)
        if (section.timeSeconds >= lo - sectionTolerance && track->endOf(section) <= hi + sectionTolerance)
            removed.insert(section.id);
    deleteInRange(history_, trackID, &Track::sections, [&](const Section& s) { return removed.contains(s.id); });
    if (history_.selection().selectedSectionID() && removed.contains(*history_.selection().selectedSectionID()))
        history_.selection().setSelectedSectionID(std::nullopt);
}

void TimelineEdits::deleteNotesInRange(const Uuid& trackID, double start, double end)
{
    // The range may come in either direction: 8 and 3 give lo 3 and hi 8, and notes exactly at 3
    // or 8 go too.
    const double lo = std::min(start, end), hi = std::max(start, end);
    deleteInRange(history_, trackID, &Track::timelineNotes,
                  [&](const Note& n) { return lo <= n.timeSeconds && n.timeSeconds <= hi; });
    if (history_.selection().selectedNoteID()
        && !carries(history_.show(), trackID, &Track::timelineNotes, history_.selection().selectedNoteID()))
        history_.selection().setSelectedNoteID(std::nullopt);
}

void TimelineEdits::deleteTriggersInRange(const Uuid& trackID, double start, double end)
{
    const double lo = std::min(start, end), hi = std::max(start, end);
    deleteInRange(history_, trackID, &Track::midiTriggers,
                  [&](const MidiTrigger& m) { return lo <= m.timeSeconds && m.timeSeconds <= hi; });
    if (history_.selection().selectedMidiTriggerID()
        && !carries(history_.show(), trackID, &Track::midiTriggers, history_.selection().selectedMidiTriggerID()))
        history_.selection().setSelectedMidiTriggerID(std::nullopt);
}

void TimelineEdits::deleteOSCTriggersInRange(const Uuid& trackID, double start, double end)
{
    const double lo = std::min(start, end), hi = std::max(start, end);
    deleteInRange(history_, trackID, &Track::oscTriggers,
                  [&](const OSCTrigger& o) { return lo <= o.timeSeconds && o.timeSeconds <= hi; });
    if (history_.selection().selectedOSCTriggerID()
        && !carries(history_.show(), trackID, &Track::oscTriggers, history_.selection().selectedOSCTriggerID()))
        history_.selection().setSelectedOSCTriggerID(std::nullopt);
}

void TimelineEdits::deleteAutomationInRange(const Uuid& trackID, double start, double end)
{
    const double lo = std::min(start, end), hi = std::max(start, end);
    deleteInRange(history_, trackID, &Track::volumeAutomation,
                  [&](const AutomationPoint& p) { return lo <= p.timeSeconds && p.timeSeconds <= hi; });
}

} // namespace brevant
