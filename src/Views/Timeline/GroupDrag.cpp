/*
 * Moves the selected items of a timeline together by one offset. Capturing copies the items inside
 * each strip's selection, plus the loops and sections left outside as obstacles. The clamp works
 * from that snapshot alone and returns the permitted offset; applying writes snapshot time plus
 * offset into the live track and the controller's selections. Items are matched by id, so the live
 * lists may be re-sorted between steps. Applying does not limit the offset itself, so the clamp
 * has to come first.
 */
#include "Views/Timeline/GroupDrag.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "App/ShowControl/WaveformController.h"
#include "Models/Cue/SectionNavigation.h"
#include "Models/Cue/Track.h"

namespace brevant {

namespace {

using Strip = WaveformController::Strip;
// Seconds by which a section's edge may lie outside the selection and still count as inside: with
// a selection starting at 2, a section at 1.99995 is taken.
constexpr double sectionSlack = 0.0001;
constexpr double neighbourTolerance = 0.001;

std::optional<GroupDrag::Sel> readSel(const WaveformController& controller, Strip strip)
{
    if (const auto ends = controller.selection(strip).ends())
        return GroupDrag::Sel{ends->first, ends->second};
    return std::nullopt;
}

double lo(const GroupDrag::Sel& s)
{
    return std::min(s.start, s.end);
}

double hi(const GroupDrag::Sel& s)
{
    return std::max(s.start, s.end);
}

// Both bounds are inclusive, so a point exactly on the selection's edge moves too. Without a
// selection nothing is added.
template <typename Item>
void capturePoints(const std::vector<Item>& items, const std::optional<GroupDrag::Sel>& sel, std::vector<Item>& out)
{
    if (!sel)
        return;
    for (const auto& item : items) {
        if (lo(*sel) <= item.timeSeconds && item.timeSeconds <= hi(*sel))
            out.push_back(item);
    }
}

// Finds items by id; captured items come in cue order, so each search starts where the last
// one ended and a whole step stays linear.
template <typename Item>
class Finder {
public:
    explicit Finder(std::vector<Item>& items) : items_(items) {}
    // The modulo wraps the search past the end of the list, so an id lying before the last hit is
    // still found, at the cost of up to one full pass. The returned pointer goes straight into the
    // list and holds only until that list is resized or sorted.
    Item* operator()(const Uuid& id)
    {
        const std::size_t n = items_.size();
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t i = (next_ + k) % n;
            if (items_[i].id == id) {
                next_ = i + 1;
                return &items_[i];
            }
        }
        return nullptr;
    }

private:
    std::vector<Item>& items_;
    std::size_t next_ = 0;
};

// Assigns the captured time plus the offset instead of adding to the live time. An item whose id
// is no longer in the live list is skipped.
template <typename Item>
void movePoints(const std::vector<Item>& captured, double delta, std::vector<Item>& items)
{
    Finder<Item> find(items);
    for (const auto& item : captured) {
        if (auto* target = find(item.id))
            target->timeSeconds = item.timeSeconds + delta;
    }
}

// Each section's effective end, as the cue reads it, without a scan per section.
std::vector<double> effectiveEnds(const Track& track)
{
    std::vector<double> starts;
    starts.reserve(track.sections.size());
    for (const auto& s : track.sections)
        starts.push_back(s.timeSeconds);
    std::sort(starts.begin(), starts.end());
    std::vector<double> ends;
    ends.reserve(track.sections.size());
    for (const auto& s : track.sections) {
        if (s.endSeconds) {
            ends.push_back(track.endOf(s));
            continue;
        }
        // An open section ends at the next start that lies more than the tolerance after its own,
        // so sections sharing a start don't end each other. With starts 0, 10 and 20 and a
        // duration of 30, the ends are 10, 20 and 30. The maximum keeps a section that starts
        // beyond the duration from ending before it starts.
        const auto later = std::upper_bound(starts.begin(), starts.end(), s.timeSeconds + sectionTolerance);
        ends.push_back(later != starts.end() ? *later : std::max(track.duration, s.timeSeconds));
    }
    return ends;
}

template <typename Item>
void sortByTime(std::vector<Item>& items)
{
    const auto earlier = [](const Item& a, const Item& b) { return a.timeSeconds < b.timeSeconds; };
    // Most steps keep the order; a stable sort of a sorted list changes nothing.
    if (!std::is_sorted(items.begin(), items.end(), earlier))
        std::stable_sort(items.begin(), items.end(), earlier);
}

// Both ends shift alike, so a selection whose start lies after its end keeps that direction.
void shiftSel(WaveformController& controller, Strip strip, const std::optional<GroupDrag::Sel>& sel, double delta)
{
    if (!sel)
        return;
    controller.setSelection(strip, sel->start + delta, sel->end + delta);
}

} // namespace

GroupDrag GroupDrag::capture(const Track& track, const WaveformController& controller)
{
    GroupDrag drag;
    drag.loopSel = readSel(controller, Strip::loops);
    if (drag.loopSel) {
        std::set<Uuid> taken;
        for (const auto& loop : track.loops) {
            // A loop has to lie wholly inside the selection; one that only overlaps it stays put
            // and becomes an obstacle.
            if (lo(*drag.loopSel) <= loop.startSeconds && loop.endSeconds <= hi(*drag.loopSel)) {
                drag.loops.push_back(loop);
                taken.insert(loop.id);
            }
        }
        for (const auto& loop : track.loops) {
            if (!taken.contains(loop.id))
                drag.otherLoops.push_back(loop);
        }
    }
    drag.sectionSel = readSel(controller, Strip::sections);
    if (drag.sectionSel) {
        std::set<Uuid> taken;
        const auto ends = effectiveEnds(track);
        for (std::size_t i = 0; i < track.sections.size(); ++i) {
            const Section& section = track.sections[i];
            Section copy = section;
            // The copy gets a concrete end even where the section is open, so it can be tested
            // against the selection and later limited like a loop. The original, possibly empty,
            // end is kept beside it at the same index.
            copy.endSeconds = ends[i];
            if (lo(*drag.sectionSel) - sectionSlack <= copy.timeSeconds
                && *copy.endSeconds <= hi(*drag.sectionSel) + sectionSlack) {
                drag.sections.push_back(copy);
                drag.storedEnds.push_back(section.endSeconds);
                taken.insert(section.id);
            }
        }
        for (std::size_t i = 0; i < track.sections.size(); ++i) {
            if (!taken.contains(track.sections[i].id)) {
                Section copy = track.sections[i];
                copy.endSeconds = ends[i];
                drag.otherSections.push_back(copy);
            }
        }
    }
    for (const auto& o : drag.otherLoops) {
        drag.otherLoopStarts.push_back(o.startSeconds);
        drag.otherLoopEnds.push_back(o.endSeconds);
    }
    for (const auto& o : drag.otherSections) {
        drag.otherSectionStarts.push_back(o.timeSeconds);
        drag.otherSectionEnds.push_back(o.endSeconds.value_or(o.timeSeconds));
    }
    // Starts and ends are sorted independently for the binary searches, so equal indexes no longer
    // belong to the same item.
    for (auto* list : {&drag.otherLoopStarts, &drag.otherLoopEnds, &drag.otherSectionStarts, &drag.otherSectionEnds})
        std::sort(list->begin(), list->end());
    drag.waveSel = readSel(controller, Strip::waveform);
    capturePoints(track.volumeAutomation, drag.waveSel, drag.automation);
    drag.noteSel = readSel(controller, Strip::notes);
    capturePoints(track.timelineNotes, drag.noteSel, drag.notes);
    drag.midiSel = readSel(controller, Strip::midiTriggers);
    capturePoints(track.midiTriggers, drag.midiSel, drag.triggers);
    drag.oscSel = readSel(controller, Strip::oscTriggers);
    capturePoints(track.oscTriggers, drag.oscSel, drag.oscTriggers);
    return drag;
}

// Gathers the outermost times of all that moves, then narrows the range by the neighbours. For a
// selected loop from 10 to 20 in a duration of 100 the range is -10 to 80; an unmoved loop
// starting at 25 cuts the right limit to 5, so an offset of 8 comes back as 5.
double GroupDrag::clampedDelta(double delta, double duration) const
{
    constexpr double none = std::numeric_limits<double>::infinity();
    double smallestStart = none;
    double largestEnd = -none;
    const auto start = [&](double t) { smallestStart = std::min(smallestStart, t); };
    const auto end = [&](double t) { largestEnd = std::max(largestEnd, t); };
    // The selection bounds count as well as the items, so an empty stretch at a selection's edge
    // can't leave the timeline either.
    for (const auto* sel : {&loopSel, &sectionSel, &waveSel, &noteSel, &midiSel, &oscSel}) {
        if (*sel) {
            start(lo(**sel));
            end(hi(**sel));
        }
    }
    for (const auto& s : sections) {
        start(s.timeSeconds);
        if (s.endSeconds)
            end(*s.endSeconds);
    }
    for (const auto& l : loops) {
        start(l.startSeconds);
        end(l.endSeconds);
    }
    const auto point = [&](double t) {
        start(t);
        end(t);
    };
    for (const auto& p : automation)
        point(p.timeSeconds);
    for (const auto& n : notes)
        point(n.timeSeconds);
    for (const auto& t : triggers)
        point(t.timeSeconds);
    for (const auto& t : oscTriggers)
        point(t.timeSeconds);

    // With nothing captured both limits are 0, so the result is 0.
    double lower = smallestStart == none ? 0 : -smallestStart;
    double upper = largestEnd == -none ? 0 : duration - largestEnd;
    // An unmoved item starting after a moved one's end limits the move right by the gap to the
    // nearest such start; one ending before its start limits the move left likewise.
    const auto neighbours = [&](double movedStart, double movedEnd, const std::vector<double>& starts,
                                const std::vector<double>& ends) {
        // The tolerance also finds a neighbour that slightly overlaps. For a moved end at 20 and a
        // neighbour starting at 19.9995 the gap is negative, and the maximum with 0 turns it into
        // "no move right" instead of a push to the left.
        const auto after = std::lower_bound(starts.begin(), starts.end(), movedEnd - neighbourTolerance);
        if (after != starts.end())
            upper = std::min(upper, std::max(0.0, *after - movedEnd));
        const auto before = std::upper_bound(ends.begin(), ends.end(), movedStart + neighbourTolerance);
        if (before != ends.begin())
            lower = std::max(lower, std::min(0.0, *std::prev(before) - movedStart));
    };
    for (const auto& l : loops)
        neighbours(l.startSeconds, l.endSeconds, otherLoopStarts, otherLoopEnds);
    for (const auto& s : sections)
        neighbours(s.timeSeconds, s.endSeconds.value_or(s.timeSeconds), otherSectionStarts, otherSectionEnds);
    if (!std::isfinite(delta))
        delta = 0;
    // If the limits cross, the lower one wins: a selection from 0 to 120 in a duration of 100
    // gives 0 and -20, and the result is 0, so no start falls below 0.
    return std::max(lower, std::min(delta, upper));
}

void GroupDrag::apply(double delta, Track& track, WaveformController& controller) const
{
    if (!std::isfinite(delta))
        return;
    Finder<Loop> findLoop(track.loops);
    for (const auto& loop : loops) {
        if (auto* target = findLoop(loop.id)) {
            target->startSeconds = loop.startSeconds + delta;
            target->endSeconds = loop.endSeconds + delta;
        }
    }
    Finder<Section> findSection(track.sections);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const auto& section = sections[i];
        if (auto* target = findSection(section.id)) {
            // Any offset other than 0 writes an explicit end. An open section at 10 whose next one
            // starts at 20 becomes 13 to 23 at an offset of 3.
            target->timeSeconds = section.timeSeconds + delta;
            // Back at the start an open section stays open, so it keeps following the next one.
            if (delta == 0)
                target->endSeconds = i < storedEnds.size() ? storedEnds[i] : section.endSeconds;
            else if (section.endSeconds)
                target->endSeconds = *section.endSeconds + delta;
        }
    }
    movePoints(automation, delta, track.volumeAutomation);
    movePoints(notes, delta, track.timelineNotes);
    movePoints(triggers, delta, track.midiTriggers);
    movePoints(oscTriggers, delta, track.oscTriggers);
    // Sorting waits until every item is written, because the lookups above point into these lists
    // and rely on their order for speed. Moved points may have passed unmoved ones, which the
    // clamp doesn't prevent for points.
    sortByTime(track.sections);
    sortByTime(track.volumeAutomation);
    sortByTime(track.timelineNotes);
    sortByTime(track.midiTriggers);
    sortByTime(track.oscTriggers);

    // The selections follow from their captured bounds, so they keep enclosing the moved items; a
    // strip that had none is left alone.
    shiftSel(controller, Strip::loops, loopSel, delta);
    shiftSel(controller, Strip::sections, sectionSel, delta);
    shiftSel(controller, Strip::waveform, waveSel, delta);
    shiftSel(controller, Strip::notes, noteSel, delta);
    shiftSel(controller, Strip::midiTriggers, midiSel, delta);
    shiftSel(controller, Strip::oscTriggers, oscSel, delta);
}

} // namespace brevant
