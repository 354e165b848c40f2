/*
 * Adds, moves, deletes and binds the notes, MIDI triggers and OSC triggers on a cue's timeline
 * through one set of templates, with PointKind supplying the list, name prefix and checks for each
 * item type. An edit copies the current show, changes the copied track and hands the result to
 * history_.setShow, so pointers into the old show are used only before that call. The
 * PublishedState lookups read a track passed in and change nothing, and oscPasteOffset works out
 * how far a group of OSC triggers shifts when pasted.
 */
#include <algorithm>
#include <cmath>

#include "App/AppState/TimelineEdits.h"

#include "App/AppState/ShowHistory.h"
#include "App/AppState/NoteBodyChange.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {
namespace {

// One list of point items on a cue's timeline: where it lives and what a new item holds.
template <typename Item>
struct PointKind;

template <>
struct PointKind<Note> {
    static std::vector<Note>& list(Track& t) { return t.timelineNotes; }
    static const std::vector<Note>& list(const Track& t) { return t.timelineNotes; }
    static constexpr const char* prefix = "Note ";
    static bool finite(const Note& n) { return std::isfinite(n.timeSeconds); }
    // True only when the text changed while id, name and time stayed the same, so a write that
    // also renames or moves the note counts as an ordinary change.
    static bool onlyBodyDiffers(const Note& stored, const Note& written)
    {
        return stored.body != written.body && stored.id == written.id && stored.name == written.name
               && stored.timeSeconds == written.timeSeconds;
    }
};

template <>
struct PointKind<MidiTrigger> {
    static std::vector<MidiTrigger>& list(Track& t) { return t.midiTriggers; }
    static const std::vector<MidiTrigger>& list(const Track& t) { return t.midiTriggers; }
    static constexpr const char* prefix = "Trigger ";
    static bool finite(const MidiTrigger& m)
    {
        return std::isfinite(m.timeSeconds) && std::isfinite(m.durationSeconds);
    }
    // Always false, so a write to a trigger through pointItemBinding never sets the body-only
    // mark.
    static bool onlyBodyDiffers(const MidiTrigger&, const MidiTrigger&) { return false; }
};

template <>
struct PointKind<OSCTrigger> {
    static std::vector<OSCTrigger>& list(Track& t) { return t.oscTriggers; }
    static const std::vector<OSCTrigger>& list(const Track& t) { return t.oscTriggers; }
    static constexpr const char* prefix = "OSC ";
    static bool finite(const OSCTrigger& o) { return std::isfinite(o.timeSeconds); }
    static bool onlyBodyDiffers(const OSCTrigger&, const OSCTrigger&) { return false; }
};

// The sort is stable, so an item appended at a time already in use lands behind the items that
// share it.
template <typename Item>
void sortByTime(std::vector<Item>& items)
{
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.timeSeconds < b.timeSeconds; });
}

// Looks the item up by id and gives null when the cue or the item is absent. The pointer leads
// into the given show's own list and holds only while that list is unchanged.
template <typename Item>
const Item* findItem(const Show& show, const Uuid& trackID, const Uuid& itemID)
{
    const Track* track = show.tracks.find(trackID);
    if (!track)
        return nullptr;
    const auto& items = PointKind<Item>::list(*track);
    const auto it = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.id == itemID; });
    return it == items.end() ? nullptr : &*it;
}

// The item must be in the track: callers look it up with findItem first, and the search result is
// dereferenced as it comes.
template <typename Item>
Item& itemIn(Track& track, const Uuid& itemID)
{
    auto& items = PointKind<Item>::list(track);
    return *std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.id == itemID; });
}

} // namespace

// Names the item after the current list length, so with two notes present the new one is "Note 3",
// clamps its time into the cue and inserts it in time order. Returns the new id, or nothing when
// the cue is unknown or the time is not finite.
template <typename Item>
std::optional<Uuid> TimelineEdits::addPointItem(const Uuid& trackID, double at)
{
    const Track* track = history_.show().tracks.find(trackID);
    if (!track || !std::isfinite(at))
        return std::nullopt;
    Item added;
    added.name = PointKind<Item>::prefix + std::to_string(PointKind<Item>::list(*track).size() + 1);
    added.timeSeconds = clampIntoCue(*track, at);
    const Uuid id = added.id;
    Show next = history_.show();
    next.tracks.update(trackID, [&](Track& t) {
        auto& items = PointKind<Item>::list(t);
        items.push_back(added);
        sortByTime(items);
    });
    history_.setShow(std::move(next));
    return id;
}

template <typename Item>
void TimelineEdits::setPointItemTime(const Uuid& trackID, const Uuid& itemID, double time)
{
    const Item* item = findItem<Item>(history_.show(), trackID, itemID);
    if (!item || !std::isfinite(time))
        return;
    const double t = clampIntoCue(*history_.show().tracks.find(trackID), time);
    // The clamped time is compared, not the requested one, so dragging further past a limit the
    // item already sits at assigns no new show.
    if (item->timeSeconds == t)
        return;
    Show next = history_.show();
    next.tracks.update(trackID, [&](Track& cue) { itemIn<Item>(cue, itemID).timeSeconds = t; });
    history_.setShow(std::move(next));
}

template <typename Item>
void TimelineEdits::deletePointItem(const Uuid& trackID, const Uuid& itemID,
                                    const std::optional<Uuid>& (ShowSelection::*selected)() const,
                                    void (ShowSelection::*select)(const std::optional<Uuid>&))
{
    if (!history_.show().tracks.find(trackID))
        return;
    Show next = history_.show();
    next.tracks.update(trackID, [&](Track& t) {
        std::erase_if(PointKind<Item>::list(t), [&](const Item& i) { return i.id == itemID; });
    });
    history_.setShow(std::move(next));
    // Runs after the deletion, and an empty selection never equals an id, so only a selection of
    // the deleted item is cleared.
    if ((history_.selection().*selected)() == itemID)
        (history_.selection().*select)(std::nullopt);
}

// Both closures hold the ids and a reference to the history, not the item, so each read and write
// looks the item up afresh and the history must outlive the binding. A read of a deleted item
// gives a default Item, and a write to one is dropped.
template <typename Item>
Binding<Item> TimelineEdits::pointItemBinding(const Uuid& trackID, const Uuid& itemID)
{
    return Binding<Item>(
        [&history = history_, trackID, itemID] {
            const Item* found = findItem<Item>(history.show(), trackID, itemID);
            return found ? *found : Item{};
        },
        [&history = history_, trackID, itemID](const Item& value) {
            const Item* stored = findItem<Item>(history.show(), trackID, itemID);
            if (!stored || !PointKind<Item>::finite(value))
                return;
            const bool bodyOnly = PointKind<Item>::onlyBodyDiffers(*stored, value);
            Show next = history.show();
            next.tracks.update(trackID, [&](Track& cue) { itemIn<Item>(cue, itemID) = value; });
            if (bodyOnly)
                markNextChangeNoteBodyOnly(history);
            history.setShow(std::move(next));
        });
}

std::optional<Uuid> TimelineEdits::addNote(const Uuid& trackID, double at)
{
    return addPointItem<Note>(trackID, at);
}
std::optional<Uuid> TimelineEdits::addMidiTrigger(const Uuid& trackID, double at)
{
    return addPointItem<MidiTrigger>(trackID, at);
}
std::optional<Uuid> TimelineEdits::addOSCTrigger(const Uuid& trackID, double at)
{
    return addPointItem<OSCTrigger>(trackID, at);
}

void TimelineEdits::setNoteTime(const Uuid& trackID, const Uuid& noteID, double time)
{
    setPointItemTime<Note>(trackID, noteID, time);
}
void TimelineEdits::setMidiTriggerTime(const Uuid& trackID, const Uuid& triggerID, double time)
{
    setPointItemTime<MidiTrigger>(trackID, triggerID, time);
}
void TimelineEdits::setOSCTriggerTime(const Uuid& trackID, const Uuid& triggerID, double time)
{
    setPointItemTime<OSCTrigger>(trackID, triggerID, time);
}

void TimelineEdits::deleteNote(const Uuid& trackID, const Uuid& noteID)
{
    deletePointItem<Note>(trackID, noteID, &ShowSelection::selectedNoteID, &ShowSelection::setSelectedNoteID);
}
void TimelineEdits::deleteMidiTrigger(const Uuid& trackID, const Uuid& triggerID)
{
    deletePointItem<MidiTrigger>(trackID, triggerID, &ShowSelection::selectedMidiTriggerID,
                                 &ShowSelection::setSelectedMidiTriggerID);
}
void TimelineEdits::deleteOSCTrigger(const Uuid& trackID, const Uuid& triggerID)
{
    deletePointItem<OSCTrigger>(trackID, triggerID, &ShowSelection::selectedOSCTriggerID,
                                &ShowSelection::setSelectedOSCTriggerID);
}

Binding<Note> TimelineEdits::noteBinding(const Uuid& trackID, const Uuid& noteID)
{
    return pointItemBinding<Note>(trackID, noteID);
}
Binding<MidiTrigger> TimelineEdits::midiTriggerBinding(const Uuid& trackID, const Uuid& triggerID)
{
    return pointItemBinding<MidiTrigger>(trackID, triggerID);
}
Binding<OSCTrigger> TimelineEdits::oscTriggerBinding(const Uuid& trackID, const Uuid& triggerID)
{
    return pointItemBinding<OSCTrigger>(trackID, triggerID);
}

namespace {

// The latest item at or before `at` (within a tenth of a millisecond); the first among equal times.
template <typename T>
std::optional<T> latestAt(const std::vector<T>& items, double at)
{
    const T* best = nullptr;
    // Scans the whole list instead of stopping at the first later item, because setPointItemTime
    // changes a time without sorting again. Only a strictly later time replaces the best, which
    // keeps the first of equals.
    for (const T& item : items)
        if (item.timeSeconds <= at + 0.0001 && (!best || item.timeSeconds > best->timeSeconds))
            best = &item;
    return best ? std::optional<T>(*best) : std::nullopt;
}

} // namespace

std::optional<Note> PublishedState::activeNote(const Track& track, double at)
{
    return latestAt(track.timelineNotes, at);
}

std::optional<MidiTrigger> PublishedState::lastFiredTrigger(const Track& track, double at)
{
    return latestAt(track.midiTriggers, at);
}

std::optional<OSCTrigger> PublishedState::lastFiredOSCTrigger(const Track& track, double at)
{
    return latestAt(track.oscTriggers, at);
}

// The offset puts the earliest trigger at `at`, held between -lo, which brings that trigger to 0,
// and duration - hi, which brings the last one to the end. Triggers at 2 and 5 pasted at 8 into a
// cue of 10 would shift by 6 but are held to 5 and land at 7 and 10.
double TimelineEdits::oscPasteOffset(const std::vector<OSCTrigger>& triggers, double duration, double at)
{
    if (triggers.empty())
        return 0;
    const auto [lowest, highest] =
        std::minmax_element(triggers.begin(), triggers.end(),
                            [](const OSCTrigger& a, const OSCTrigger& b) { return a.timeSeconds < b.timeSeconds; });
    const double lo = lowest->timeSeconds;
    const double hi = highest->timeSeconds;
    // False when the group spans the cue's length or more; the earliest trigger then goes to 0 and
    // later ones may pass the end.
    if (-lo < duration - hi)
        return std::min(std::max(at - lo, -lo), duration - hi);
    return -lo;
}

} // namespace brevant
