/*
 * Copies items of one cue into a clipboard block that keeps their original times, and pastes them
 * by adding one offset to those times. Single-kind pastes work out the offset for their own list,
 * while pasteAtTime uses one for the whole block. The insert methods then give each copy a new id,
 * append it through the state's setShow and sort the list at the end. Points are clamped into the
 * cue, but loops and sections that do not fit or that overlap are left out. A paste that adds
 * exactly one selectable item selects it.
 */
#include "App/AppState/ShowClipboard.h"

#include <algorithm>
#include <cmath>

#include "App/AppState/TimelineEdits.h"
#include "App/AppState/ShowHistory.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {
namespace {

// Times within this of each other count as the same place.
constexpr double tolerance = 0.0001;
// Loops must be longer than this, sections at least this long.
constexpr double shortestSpan = 0.05;

// The time by which items are sorted and measured. Loops name theirs startSeconds and so use the
// plain overload, which is preferred to the template.
template <typename T>
double timeOf(const T& item)
{
    return item.timeSeconds;
}
double timeOf(const Loop& loop)
{
    return loop.startSeconds;
}

double endOf(const Loop& loop)
{
    return loop.endSeconds;
}
// A section with no end of its own counts as a point at its start.
double endOf(const Section& section)
{
    return section.endSeconds.value_or(section.timeSeconds);
}
template <typename T>
double endOf(const T& item)
{
    return item.timeSeconds;
}

// The range covered by the items added so far. While `any` is false nothing was added and the
// zeros mean nothing. Notes at 4 and 9 followed by a loop from 2 to 12 give first 2 and last 12.
struct Span {
    double first = 0;
    double last = 0;
    bool any = false;

    template <typename T>
    void add(const std::vector<T>& items)
    {
        for (const T& item : items) {
            first = any ? std::min(first, timeOf(item)) : timeOf(item);
            last = any ? std::max(last, endOf(item)) : endOf(item);
            any = true;
        }
    }
};

template <typename T>
Span spanOf(const std::vector<T>& items)
{
    Span span;
    span.add(items);
    return span;
}

Span spanOf(const TimelineClipboard& clip)
{
    Span span;
    span.add(clip.sections);
    span.add(clip.loops);
    span.add(clip.notes);
    span.add(clip.triggers);
    span.add(clip.oscTriggers);
    span.add(clip.automationPoints);
    return span;
}

// Both ends of the range are included, with no tolerance.
template <typename T>
bool inside(const T& item, const std::pair<double, double>& range)
{
    return range.first <= item.timeSeconds && item.timeSeconds <= range.second;
}

// The pointer leads into `items`, so use it only until the show is next assigned. An absent id and
// an id no longer in the list both give null.
template <typename T>
const T* findByID(const std::vector<T>& items, const std::optional<Uuid>& id)
{
    if (!id)
        return nullptr;
    const auto it = std::find_if(items.begin(), items.end(), [&](const T& item) { return item.id == *id; });
    return it == items.end() ? nullptr : &*it;
}

} // namespace

ShowClipboard::ShowClipboard(ShowHistory& state) : state_(state)
{}

ShowClipboard::~ShowClipboard() = default;

// Zero for an empty clipboard, which cannot be told from a block that starts at zero; check
// empty() first.
double TimelineClipboard::minTime() const
{
    return spanOf(*this).first;
}

double TimelineClipboard::maxTime() const
{
    return spanOf(*this).last;
}

// --- Copying ---

void ShowClipboard::copySelectedItem()
{
    // The kinds are tried in a fixed order and the first selected id found in the cue is copied
    // alone. When no cue is selected or no id is found, the earlier clipboard stays and no signal
    // is sent.
    const Track* track = state_.selection().selectedTrack();
    if (!track)
        return;
    TimelineClipboard clip;
    if (const Section* section = findByID(track->sections, state_.selection().selectedSectionID())) {
        Section copy = *section;
        // The end the cue works out is written into the copy, because away from its cue the
        // section could not find it again. insertSections takes a missing end as zero length and
        // would drop the section.
        copy.endSeconds = track->endOf(*section);
        clip.anchor = copy.timeSeconds;
        clip.sections.push_back(std::move(copy));
    } else if (const Loop* loop = findByID(track->loops, state_.selection().selectedLoopID())) {
        clip.anchor = loop->startSeconds;
        clip.loops.push_back(*loop);
    } else if (const Note* note = findByID(track->timelineNotes, state_.selection().selectedNoteID())) {
        clip.anchor = note->timeSeconds;
        clip.notes.push_back(*note);
    } else if (const MidiTrigger* trigger = findByID(track->midiTriggers, state_.selection().selectedMidiTriggerID())) {
        clip.anchor = trigger->timeSeconds;
        clip.triggers.push_back(*trigger);
    } else if (const OSCTrigger* osc = findByID(track->oscTriggers, state_.selection().selectedOSCTriggerID())) {
        clip.anchor = osc->timeSeconds;
        clip.oscTriggers.push_back(*osc);
    } else {
        return;
    }
    timelineClipboard_ = std::move(clip);
    emit timelineClipboardChanged();
}

bool ShowClipboard::copyTimelineSelection(const Uuid& trackID, TimeRange loopRange, TimeRange automationRange,
                                          TimeRange noteRange, TimeRange triggerRange, TimeRange oscRange,
                                          TimeRange sectionRange)
{
    if (!loopRange && !automationRange && !noteRange && !triggerRange && !oscRange && !sectionRange) {
        copySelectedItem();
        return state_.selection().selectedSectionID() || state_.selection().selectedLoopID()
               || state_.selection().selectedNoteID() || state_.selection().selectedMidiTriggerID()
               || state_.selection().selectedOSCTriggerID();
    }
    const Track* track = state_.show().tracks.find(trackID);
    if (!track)
        return false;
    // Built aside and moved in only when something was found, so a range that catches nothing
    // leaves the earlier clipboard in place.
    TimelineClipboard clip;
    if (sectionRange) {
        for (const Section& section : track->sections) {
            const double end = track->endOf(section);
            // A section must lie wholly in the range, give or take the tolerance. For the range 10
            // to 20, a section from 10 to 20.00005 is taken and one from 10 to 20.5 is not.
            if (section.timeSeconds >= sectionRange->first - tolerance && end <= sectionRange->second + tolerance) {
                Section copy = section;
                copy.endSeconds = end;
                clip.sections.push_back(std::move(copy));
            }
        }
    }
    // Loops must also lie wholly inside, but here the limits are exact.
    if (loopRange)
        for (const Loop& loop : track->loops)
            if (loop.startSeconds >= loopRange->first && loop.endSeconds <= loopRange->second)
                clip.loops.push_back(loop);
    // Shared by the four kinds that have a single time. An absent range copies none of its kind.
    const auto take = [](const auto& items, const TimeRange& range, auto& into) {
        if (range)
            for (const auto& item : items)
                if (inside(item, *range))
                    into.push_back(item);
    };
    take(track->volumeAutomation, automationRange, clip.automationPoints);
    take(track->timelineNotes, noteRange, clip.notes);
    take(track->midiTriggers, triggerRange, clip.triggers);
    take(track->oscTriggers, oscRange, clip.oscTriggers);
    if (clip.empty())
        return false;
    clip.anchor = clip.minTime();
    timelineClipboard_ = std::move(clip);
    emit timelineClipboardChanged();
    return true;
}

// --- Placing ---

double ShowClipboard::pasteOffset(double at, double minT, double maxT, double duration)
{
    // `lo` is the offset that brings the block's start to zero, `hi` the one that brings its end
    // to the cue's end. A block from 10 to 14 pasted at 58 in a cue of 60 wants offset 48, but
    // `hi` is 46, so it lands at 56 to 60.
    const double lo = -minT;
    const double hi = duration - maxT;
    // A block as long as the cue or longer starts at zero, whatever time was asked for: 10 to 80
    // in a cue of 60 gives `lo` -10 and `hi` -20, so the offset is -10. Written as a negation so
    // that a NaN limit ends here too.
    if (!(hi > lo))
        return lo;
    return std::min(std::max(at - minT, lo), hi);
}

// --- Inserting ---

namespace {

// Appends one item to the cue's list, assigning the show so later checks see it.
template <typename T>
void appendItem(ShowHistory& state, std::size_t index, std::vector<T> Track::*list, T item)
{
    // Each item is an assignment of its own, which ShowHistory merges into one undo step while its
    // window is open. Pointers and references into the show taken before this call must be fetched
    // again after it.
    Show next = state.show();
    next.tracks.update(index, [&](Track& track) { (track.*list).push_back(std::move(item)); });
    state.setShow(std::move(next));
}

// Stable, so a pasted item at the same time as an existing one stays behind it. When the order is
// already right the show compares equal and setShow records nothing.
template <typename T>
void sortByTime(ShowHistory& state, std::size_t index, std::vector<T> Track::*list)
{
    Show next = state.show();
    next.tracks.update(index, [&](Track& track) {
        std::stable_sort((track.*list).begin(), (track.*list).end(),
                         [](const T& a, const T& b) { return timeOf(a) < timeOf(b); });
    });
    state.setShow(std::move(next));
}

// Inserts items that have a single time. None is dropped for lying outside the cue; it is moved to
// the nearer end instead: with offset 55 in a cue of 60, a note at 10 would fall at 65 and is put
// at 60. Returns the new ids in the order of `items`, or none for a bad index or offset.
template <typename T>
std::vector<Uuid> insertPoints(ShowHistory& state, const std::vector<T>& items, std::size_t index, double offset,
                               std::vector<T> Track::*list)
{
    if (items.empty() || index >= state.show().tracks.size() || !std::isfinite(offset))
        return {};
    const double duration = state.show().tracks[index].duration;
    std::vector<Uuid> inserted;
    for (const T& item : items) {
        const double t = offset + item.timeSeconds;
        // The item's own time may not be finite, and a sum of finite numbers can overflow.
        if (!std::isfinite(t))
            continue;
        T copy = item;
        // A fresh id lets the same clipboard be pasted repeatedly without two items sharing one.
        copy.id = Uuid::random();
        copy.timeSeconds = std::max(std::min(t, duration), 0.0);
        inserted.push_back(copy.id);
        appendItem(state, index, list, std::move(copy));
    }
    // Sorted once after the last append, as the loop adds at the end of the list.
    sortByTime(state, index, list);
    return inserted;
}

} // namespace

// The point kinds differ only in the list they are put in; insertPoints does the work for each.
std::vector<Uuid> ShowClipboard::insertNotes(const std::vector<Note>& items, std::size_t intoTrack, double offset)
{
    return insertPoints(state_, items, intoTrack, offset, &Track::timelineNotes);
}

std::vector<Uuid> ShowClipboard::insertTriggers(const std::vector<MidiTrigger>& items, std::size_t intoTrack,
                                                double offset)
{
    return insertPoints(state_, items, intoTrack, offset, &Track::midiTriggers);
}

std::vector<Uuid> ShowClipboard::insertOSCTriggers(const std::vector<OSCTrigger>& items, std::size_t intoTrack,
                                                   double offset)
{
    return insertPoints(state_, items, intoTrack, offset, &Track::oscTriggers);
}

// The new ids are dropped, since pasting does not select automation points.
void ShowClipboard::insertAutomationPoints(const std::vector<AutomationPoint>& items, std::size_t intoTrack,
                                           double offset)
{
    insertPoints(state_, items, intoTrack, offset, &Track::volumeAutomation);
}

std::vector<Uuid> ShowClipboard::insertLoops(const std::vector<Loop>& items, std::size_t intoTrack, double offset)
{
    if (items.empty() || intoTrack >= state_.show().tracks.size() || !std::isfinite(offset))
        return {};
    // Sorted by start so that, when loops in `items` overlap each other, the earlier one is placed
    // and the later one is refused.
    std::vector<Loop> ordered = items;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Loop& a, const Loop& b) { return a.startSeconds < b.startSeconds; });
    const double duration = state_.show().tracks[intoTrack].duration;
    std::vector<Uuid> inserted;
    for (const Loop& loop : ordered) {
        const double s = offset + loop.startSeconds;
        const double e = offset + loop.endSeconds;
        // A loop reaching outside the cue by more than the tolerance is skipped, not shortened: 58
        // to 62 in a cue of 60 is left out. The negated tests also skip NaN times.
        if (!(s >= -tolerance) || !(e <= duration + tolerance) || !(e - s > shortestSpan))
            continue;
        // Read anew on each pass, because appendItem replaces the show and loops added on earlier
        // passes must count. Loops that only touch are allowed: beside an existing 5 to 8, a new 8
        // to 10 passes.
        const auto& existing = state_.show().tracks[intoTrack].loops;
        if (std::any_of(existing.begin(), existing.end(),
                        [&](const Loop& x) { return e > x.startSeconds && x.endSeconds > s; }))
            continue;
        Loop copy = loop;
        copy.id = Uuid::random();
        // Cuts off the small excess the tolerance let through, so stored loops stay within the
        // cue.
        copy.startSeconds = std::max(s, 0.0);
        copy.endSeconds = std::min(e, duration);
        inserted.push_back(copy.id);
        appendItem(state_, intoTrack, &Track::loops, std::move(copy));
    }
    sortByTime(state_, intoTrack, &Track::loops);
    return inserted;
}

// Follows the same steps as insertLoops, with two differences: neighbours may overlap by up to the
// tolerance, and a hotkey already in use is not carried over.
std::vector<Uuid> ShowClipboard::insertSections(const std::vector<Section>& items, std::size_t intoTrack, double offset)
{
    if (items.empty() || intoTrack >= state_.show().tracks.size() || !std::isfinite(offset))
        return {};
    std::vector<Section> ordered = items;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Section& a, const Section& b) { return a.timeSeconds < b.timeSeconds; });
    std::vector<Uuid> inserted;
    for (const Section& section : ordered) {
        // Fetched on each pass and not used after appendItem, which replaces the show it refers
        // to.
        const Track& track = state_.show().tracks[intoTrack];
        const double duration = track.duration;
        const double s = offset + section.timeSeconds;
        const double e = offset + section.endSeconds.value_or(section.timeSeconds);
        if (!(s >= -tolerance) || !(e <= duration + tolerance) || !(e - s >= shortestSpan))
            continue;
        // With an existing section from 10 to 20, a new one starting at 19.99995 counts as
        // touching and is placed, while one starting at 19.5 is refused.
        if (std::any_of(track.sections.begin(), track.sections.end(), [&](const Section& x) {
                return e > x.timeSeconds + tolerance && s < track.endOf(x) - tolerance;
            }))
            continue;
        Section copy = section;
        copy.id = Uuid::random();
        copy.timeSeconds = std::max(s, 0.0);
        copy.endSeconds = std::min(e, duration);
        // Keeps a hotkey from being given twice in the cue: the section already there keeps it and
        // the copy comes in without one. Sections added earlier in this call count as already
        // there.
        if (copy.hotkey && std::any_of(track.sections.begin(), track.sections.end(), [&](const Section& x) {
                return x.hotkey == copy.hotkey;
            }))
            copy.hotkey.reset();
        inserted.push_back(copy.id);
        appendItem(state_, intoTrack, &Track::sections, std::move(copy));
    }
    sortByTime(state_, intoTrack, &Track::sections);
    return inserted;
}

// --- Pasting ---

namespace {

// Finds the cue's index and the offset for pasting one kind alone. Only `items` is measured, so
// other kinds on the clipboard do not shift it. With a section at 10 and a note at 12 copied, and
// room in the cue, pasteNote at 30 puts the note at 30, while pasteAtTime puts it at 32. Gives
// nothing for an empty list, a time that is not finite or an unknown cue.
template <typename T>
std::optional<std::pair<std::size_t, double>> placement(const Show& show, const Uuid& toTrack, double at,
                                                        const std::vector<T>& items)
{
    if (items.empty() || !std::isfinite(at))
        return std::nullopt;
    const auto index = show.tracks.indexOf(toTrack);
    if (!index)
        return std::nullopt;
    const Span span = spanOf(items);
    return std::pair{*index, ShowClipboard::pasteOffset(at, span.first, span.last, show.tracks[*index].duration)};
}

} // namespace

void ShowClipboard::pasteLoop(const Uuid& toTrack, double at)
{
    if (!timelineClipboard_)
        return;
    const auto items = timelineClipboard_->loops;
    // The selection goes by what was inserted, not by what was copied: of two loops, one refused
    // for overlap, the other is selected. With none or several inserted, the selection is left
    // alone.
    if (const auto place = placement(state_.show(), toTrack, at, items))
        if (const auto ids = insertLoops(items, place->first, place->second); ids.size() == 1)
            state_.selection().setSelectedLoopID(ids.front());
}

void ShowClipboard::pasteSection(const Uuid& toTrack, double at)
{
    if (!timelineClipboard_)
        return;
    const auto items = timelineClipboard_->sections;
    if (const auto place = placement(state_.show(), toTrack, at, items))
        if (const auto ids = insertSections(items, place->first, place->second); ids.size() == 1)
            state_.selection().setSelectedSectionID(ids.front());
}

void ShowClipboard::pasteNote(const Uuid& toTrack, double at)
{
    if (!timelineClipboard_)
        return;
    const auto items = timelineClipboard_->notes;
    // insertNotes moves notes into the cue instead of refusing them, so a single copied note with
    // a finite time is placed and selected.
    if (const auto place = placement(state_.show(), toTrack, at, items))
        if (const auto ids = insertNotes(items, place->first, place->second); ids.size() == 1)
            state_.selection().setSelectedNoteID(ids.front());
}

void ShowClipboard::pasteTrigger(const Uuid& toTrack, double at)
{
    if (!timelineClipboard_)
        return;
    const auto items = timelineClipboard_->triggers;
    if (const auto place = placement(state_.show(), toTrack, at, items))
        if (const auto ids = insertTriggers(items, place->first, place->second); ids.size() == 1)
            state_.selection().setSelectedMidiTriggerID(ids.front());
}

void ShowClipboard::pasteOSCTrigger(const Uuid& toTrack, double at)
{
    // These checks stand in for placement, which is not used here because the offset comes from
    // TimelineEdits.
    if (!timelineClipboard_ || timelineClipboard_->oscTriggers.empty() || !std::isfinite(at))
        return;
    const auto index = state_.show().tracks.indexOf(toTrack);
    if (!index)
        return;
    const auto items = timelineClipboard_->oscTriggers;
    const double offset = TimelineEdits::oscPasteOffset(items, state_.show().tracks[*index].duration, at);
    if (const auto ids = insertOSCTriggers(items, *index, offset); ids.size() == 1)
        state_.selection().setSelectedOSCTriggerID(ids.front());
}

void ShowClipboard::pasteAtTime(const Uuid& toTrack, double at)
{
    if (!timelineClipboard_ || timelineClipboard_->empty() || !std::isfinite(at))
        return;
    const auto index = state_.show().tracks.indexOf(toTrack);
    if (!index)
        return;
    // The show may be replaced while pasting; the clipboard itself never changes here.
    const TimelineClipboard clip = *timelineClipboard_;
    // One offset for the whole block keeps the distances between kinds. A section from 10 to 20
    // with a note at 12, pasted at 30 in a long enough cue, gets offset 20 and lands at 30 to 40
    // with the note at 32.
    const double offset = pasteOffset(at, clip.minTime(), clip.maxTime(), state_.show().tracks[*index].duration);
    const auto sections = insertSections(clip.sections, *index, offset);
    const auto loops = insertLoops(clip.loops, *index, offset);
    const auto notes = insertNotes(clip.notes, *index, offset);
    const auto triggers = insertTriggers(clip.triggers, *index, offset);
    const auto oscs = insertOSCTriggers(clip.oscTriggers, *index, offset);
    insertAutomationPoints(clip.automationPoints, *index, offset);
    // Automation points are not counted, so one note pasted together with several of them is still
    // selected.
    if (sections.size() + loops.size() + notes.size() + triggers.size() + oscs.size() != 1)
        return;
    // The sum is exactly one here, so one list holds a single id and the last branch can only be
    // the OSC trigger.
    if (!sections.empty())
        state_.selection().setSelectedSectionID(sections.front());
    else if (!loops.empty())
        state_.selection().setSelectedLoopID(loops.front());
    else if (!notes.empty())
        state_.selection().setSelectedNoteID(notes.front());
    else if (!triggers.empty())
        state_.selection().setSelectedMidiTriggerID(triggers.front());
    else
        state_.selection().setSelectedOSCTriggerID(oscs.front());
}

} // namespace brevant
