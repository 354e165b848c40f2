#pragma once

#include <vector>

#include "Models/Timeline/Loop.h"
#include "Models/Timeline/Section.h"
#include "Models/Timeline/TimelineItems.h"

namespace brevant {

// Timeline items copied from a cue, held in memory only. Every copied section carries its
// effective end in the source cue.
struct TimelineClipboard {
    std::vector<Section> sections;
    std::vector<Loop> loops;
    std::vector<Note> notes;
    std::vector<MidiTrigger> triggers;
    std::vector<OSCTrigger> oscTriggers;
    std::vector<AutomationPoint> automationPoints;
    // Where the copy was taken; pasting places by the items themselves.
    double anchor = 0;

    bool empty() const
    {
        return sections.empty() && loops.empty() && notes.empty() && triggers.empty() && oscTriggers.empty()
               && automationPoints.empty();
    }
    // The earliest and latest time over every item; 0 when there is none.
    double minTime() const;
    double maxTime() const;

    bool operator==(const TimelineClipboard&) const = default;
};

} // namespace brevant
