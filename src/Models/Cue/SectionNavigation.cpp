/*
 * Answers where a time lies among a cue's sections and how far a section may move. Nearly all of
 * it rests on endOf, which works out the end of a section that stores none, so a section's length
 * can change when another one moves. Lookups by time use sectionAt, and drags go through
 * sectionGap for their limits. The list may be in any order, and tau absorbs small rounding
 * differences between times.
 */
#include <algorithm>

#include "Models/Cue/SectionNavigation.h"
#include "Models/Cue/Track.h"

namespace brevant {
namespace {

constexpr double tau = sectionTolerance;

const Section* findSection(const std::vector<Section>& sections, const Uuid& id)
{
    const auto it = std::find_if(sections.begin(), sections.end(), [&](const Section& s) { return s.id == id; });
    return it == sections.end() ? nullptr : &*it;
}

} // namespace

double Track::endOf(const Section& section) const
{
    // A stored end before the start gives an empty section, not a negative length.
    if (section.endSeconds)
        return std::max(section.timeSeconds, *section.endSeconds);
    std::optional<double> next;
    // Takes the nearest later start, whatever the list order. With starts 0, 10 and 20 and a
    // duration of 30, the section at 10 ends at 20 and the one at 20 ends at 30.
    for (const Section& other : sections)
        if (other.timeSeconds > section.timeSeconds + tau && (!next || other.timeSeconds < *next))
            next = other.timeSeconds;
    return next ? *next : std::max(duration, section.timeSeconds);
}

std::optional<Section> Track::sectionAt(double t) const
{
    // Both edges shift down by tau, so a section from 10 to 20 holds 9.9999 but no longer 19.9999,
    // where the next may begin. Where sections overlap, the later one in the list wins.
    for (auto it = sections.rbegin(); it != sections.rend(); ++it)
        if (it->timeSeconds - tau <= t && t < endOf(*it) - tau)
            return *it;
    return std::nullopt;
}

std::optional<Section> Track::sectionBefore(double t) const
{
    const Section* best = nullptr;
    for (const Section& section : sections)
        if (section.timeSeconds <= t + tau && (!best || section.timeSeconds > best->timeSeconds))
            best = &section;
    return best ? std::optional<Section>(*best) : std::nullopt;
}

std::size_t Track::sectionNumber(double t) const
{
    const auto current = sectionAt(t);
    if (!current)
        return 0;
    for (std::size_t i = 0; i < sections.size(); ++i)
        if (sections[i].id == current->id)
            return i + 1;
    return 0;
}

std::optional<double> Track::sectionStep(double from, std::int64_t direction, double restartWindow) const
{
    std::vector<double> starts;
    starts.reserve(sections.size());
    for (const Section& section : sections)
        starts.push_back(section.timeSeconds);
    if (starts.empty())
        return std::nullopt;
    // The forward search returns its first match and lastBefore keeps its last, so both need
    // ascending starts.
    std::sort(starts.begin(), starts.end());

    // The greatest start below `limit`.
    const auto lastBefore = [&](double limit) -> std::optional<double> {
        std::optional<double> found;
        for (const double start : starts)
            if (start < limit)
                found = start;
        return found;
    };

    if (direction >= 1) {
        for (const double start : starts)
            if (start > from + tau)
                return start;
        return std::nullopt;
    }
    const auto current = sectionAt(from);
    if (!current)
        return lastBefore(from - tau);
    // With a start at 10 and a window of 3, stepping back from 12 goes to the previous start,
    // while from 14 it returns 10. Early in the first section there is no previous start, so the
    // result is empty.
    if (from - current->timeSeconds <= restartWindow)
        return lastBefore(current->timeSeconds - tau);
    return current->timeSeconds;
}

std::optional<TimeBounds> Track::sectionRoom(double t) const
{
    if (sectionAt(t))
        return std::nullopt;
    double lower = 0;
    double upper = duration;
    bool haveUpper = false;
    for (const Section& section : sections) {
        if (section.timeSeconds <= t)
            lower = std::max(lower, endOf(section));
        else if (!haveUpper || section.timeSeconds < upper) {
            upper = section.timeSeconds;
            haveUpper = true;
        }
    }
    return TimeBounds{lower, upper};
}

TimeBounds Track::sectionGap(const std::optional<Uuid>& sectionID) const
{
    const Section* self = sectionID ? findSection(sections, *sectionID) : nullptr;
    const double start = self ? self->timeSeconds : 0;
    std::optional<double> lower;
    std::optional<double> upper;
    for (const Section& other : sections) {
        if (sectionID && other.id == *sectionID)
            continue;
        // A neighbour without a stored end normally runs up to this section's start, which leaves
        // no room on that side. Without a known id the reference start is 0.
        if (other.timeSeconds < start) {
            const double end = endOf(other);
            if (!lower || end > *lower)
                lower = end;
        } else if (!upper || other.timeSeconds < *upper) {
            upper = other.timeSeconds;
        }
    }
    TimeBounds gap{lower.value_or(0), upper.value_or(duration)};
    // Overlapping neighbours can cross the bounds; the gap then shrinks to a point at its lower
    // edge.
    if (gap.upper < gap.lower)
        gap.upper = gap.lower;
    return gap;
}

std::optional<TimeSpan> Track::clampedSectionMove(const Uuid& sectionID, double toStart) const
{
    const Section* section = findSection(sections, sectionID);
    if (!section)
        return std::nullopt;
    const double length = endOf(*section) - section->timeSeconds;
    const TimeBounds gap = sectionGap(sectionID);
    // Keeps the length while it fits: in a gap of 10 to 20, a section of 4 moved to 18 lands on 16
    // to 20. In a gap of 10 to 12 it starts at 10 and is cut to end at 12.
    const double start1 = std::max(gap.lower, std::min(toStart, gap.upper - length));
    const double end1 = start1 + length;
    const double start = std::max(gap.lower, std::min(start1, gap.upper - minimumSectionLength));
    const double end = std::max(start + minimumSectionLength, std::min(gap.upper, end1));
    return TimeSpan{start, end};
}

} // namespace brevant
