/*
 * Works out what a pointer drag does to the time range of a loop or section, without changing the
 * track itself. The first change for a bar records its mode and starting range; later calls
 * measure from that record, so errors do not add up from move to move. The result is a step with
 * either a live range for one bar or a start for a group move. end must follow each drag, as the
 * record and group flag persist between calls.
 */
#include "Views/Strips/BarStripDrag.h"

#include <algorithm>

#include "Models/Cue/Track.h"
#include "Views/Timeline/TimelineGeometry.h"

namespace brevant {

namespace {

// Returns a pointer into the list itself, valid only while the list is unchanged; null if the id
// is absent.
template <class Items>
auto findItem(Items& items, const Uuid& id) -> decltype(&items.front())
{
    for (auto& item : items)
        if (item.id == id)
            return &item;
    return nullptr;
}

} // namespace

BarDragMode BarDragMachine::modeFor(double pressOffset, double barWidth)
{
    // Bars too narrow for two edge zones can only be moved. The negated test sends a NaN width the
    // same way.
    if (!(barWidth >= edgeZoneMinWidth))
        return BarDragMode::move;
    if (pressOffset < edgeZone)
        return BarDragMode::resizeStart;
    if (pressOffset > barWidth - edgeZone)
        return BarDragMode::resizeEnd;
    return BarDragMode::move;
}

BarDragMachine::Step BarDragMachine::change(const Track& cue, const Uuid& id, const Pointer& pointer, bool liveHeld,
                                            const std::optional<WaveformController::Range>& selection)
{
    double itemStart = 0;
    double itemEnd = 0;
    if (kind_ == Kind::loop) {
        const Loop* loop = findItem(cue.loops, id);
        if (loop == nullptr)
            return {};
        itemStart = loop->startSeconds;
        itemEnd = loop->endSeconds;
    } else {
        const Section* section = findItem(cue.sections, id);
        if (section == nullptr)
            return {};
        itemStart = section->timeSeconds;
        itemEnd = cue.endOf(*section);
    }
    const double d = std::max(cue.duration, TimelineGeometry::minimumSpan);
    const double cw = std::max(pointer.contentWidth, 1.0);
    // A record left behind (its live bar committed by the release monitor) starts over.
    if (!record_ || record_->id != id || (!liveHeld && !group_)) {
        group_ = false;
        // Distance from the bar's left edge to the press in content pixels: with 100 s over 1000
        // px, a start of 20 s lies at 200, so a press at 205 gives 5.
        const double offset = pointer.pressX - pointer.contentWidth * itemStart / d;
        record_ = Record{id, modeFor(offset, pointer.barWidth), itemStart, itemEnd};
    }
    const Record r = *record_;
    const auto snap = [&](double t) { return gridSnap(t, cue, pointer.snapSuppressed); };
    // Time under the pointer, held within the track before snapping; resizes use it directly.
    const auto absolute = [&] { return snap(std::max(std::min(pointer.x / cw * d, cue.duration), 0.0)); };

    Step step;
    std::optional<TimeSpan> span;
    switch (r.mode) {
    case BarDragMode::move: {
        // Shifts the recorded start by the pointer's travel, which keeps the grabbed spot under
        // the pointer: from 20 s, 50 px at 1000 px per 100 s proposes 25 s.
        const double proposed = r.start + d * (pointer.x - pointer.pressX) / cw;
        // The choice falls only while no live bar is held, so a drag that began alone stays alone
        // even if the selection changes.
        if (!group_ && !liveHeld && selection) {
            const double slack = kind_ == Kind::section ? sectionSelectionSlack : 0;
            if (selection->first - slack <= r.start && r.end <= selection->second + slack) {
                group_ = true;
                step.beginsGroup = true;
            }
        }
        if (group_) {
            step.what = Step::What::group;
            // Snapped but not limited here; the caller clamps the group as a whole.
            step.groupStart = snap(proposed);
            return step;
        }
        span =
            kind_ == Kind::loop ? cue.clampedLoopMove(id, snap(proposed)) : cue.clampedSectionMove(id, snap(proposed));
        break;
    }
    case BarDragMode::resizeStart:
        if (kind_ == Kind::loop) {
            span = cue.clampedLoopStart(id, absolute());
        } else {
            const TimeBounds gap = cue.sectionGap(id);
            // The start stays inside the gap and leaves room for shortestSection before its upper
            // end.
            const double s = std::max(gap.lower, std::min(gap.upper - shortestSection, absolute()));
            // The end stays put until the start comes closer than shortestSection, and is then
            // pushed along.
            span = TimeSpan{s, std::max(std::min(gap.upper, r.end), s + shortestSection)};
        }
        break;
    case BarDragMode::resizeEnd:
        if (kind_ == Kind::loop) {
            span = cue.clampedLoopEnd(id, absolute());
        } else {
            const TimeBounds gap = cue.sectionGap(id);
            const double s = std::max(gap.lower, std::min(gap.upper - shortestSection, r.start));
            // Pulling the end back past the start stops at shortestSection instead of turning the
            // range round.
            span = TimeSpan{s, std::max(std::min(gap.upper, absolute()), s + shortestSection)};
        }
        break;
    }
    // A clamp that finds no range gives no live step.
    if (!span)
        return {};
    step.what = Step::What::live;
    step.start = span->start;
    step.end = span->end;
    return step;
}

void BarDragMachine::end()
{
    record_.reset();
    group_ = false;
}

} // namespace brevant
