/*
 * Works out the texts of the section panel from a track, the playhead and a possible pending jump.
 * A jump that lands on a section takes precedence over the section that follows in time. Without a
 * track or sections the readout stays at its defaults, with hasSections false.
 */
#include "Models/StageDisplay/StageSectionReadout.h"

#include <algorithm>
#include <cmath>

namespace brevant {
namespace {

constexpr double jumpMatchTolerance = 0.01;
constexpr double aheadTolerance = 0.0001;

std::string shownName(const Section& section)
{
    return section.name.empty() ? std::string("Section") : section.name;
}

} // namespace

StageSectionReadout StageSectionReadout::make(const Track* track, double playhead, bool loaded,
                                              std::optional<double> jumpTarget)
{
    StageSectionReadout readout;
    if (track == nullptr || track->sections.empty())
        return readout;
    readout.hasSections = true;

    if (const auto current = track->sectionAt(playhead)) {
        readout.current = shownName(*current);
        readout.currentColorHex = current->colorHex;
    }

    if (jumpTarget) {
        const Section* nearest = nullptr;
        double nearestDistance = 0;
        for (const auto& section : track->sections) {
            const double distance = std::abs(section.timeSeconds - *jumpTarget);
            if (nearest == nullptr || distance < nearestDistance) {
                nearest = &section;
                nearestDistance = distance;
            }
        }
        // A target of 30.005 matches a section at 30, but 30.5 matches none and falls through to
        // the search by time. A matched jump leaves secondsToNext empty.
        if (nearest != nullptr && nearestDistance < jumpMatchTolerance) {
            readout.next = shownName(*nearest);
            readout.nextIsJump = true;
            return readout;
        }
    }

    // Scans every section for the earliest one ahead, so the list need not be sorted. The
    // tolerance keeps a section that starts right at the playhead from counting as next.
    const Section* next = nullptr;
    for (const auto& section : track->sections)
        if (section.timeSeconds > playhead + aheadTolerance
            && (next == nullptr || section.timeSeconds < next->timeSeconds))
            next = &section;
    if (next != nullptr) {
        readout.next = shownName(*next);
        if (loaded)
            readout.secondsToNext = std::max(next->timeSeconds - playhead, 0.0);
    }
    return readout;
}

} // namespace brevant
