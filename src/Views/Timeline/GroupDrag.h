#pragma once

#include <optional>
#include <vector>

#include "Models/Timeline/Loop.h"
#include "Models/Timeline/Section.h"
#include "Models/Timeline/TimelineItems.h"

namespace brevant {

struct Track;
class WaveformController;

// Everything selected on a cue's timeline, taken when a drag starts, moved by one offset on
// each drag step. Every step computes from the snapshot, so steps never add up and an offset
// of 0 puts every item back exactly as it was taken.
struct GroupDrag {
    // A strip's selection bounds as read; `start` may lie after `end`.
    struct Sel {
        double start = 0;
        double end = 0;
        bool operator==(const Sel&) const = default;
    };

    std::vector<Loop> loops;
    // Sections carry their effective end; `storedEnds` keeps what each had before.
    std::vector<Section> sections;
    std::vector<Section> otherSections;
    std::vector<AutomationPoint> automation;
    std::vector<Note> notes;
    std::vector<MidiTrigger> triggers;
    std::vector<OSCTrigger> oscTriggers;
    std::vector<Loop> otherLoops;
    std::optional<Sel> loopSel;
    std::optional<Sel> sectionSel;
    std::optional<Sel> waveSel;
    std::optional<Sel> noteSel;
    std::optional<Sel> midiSel;
    std::optional<Sel> oscSel;
    std::vector<std::optional<double>> storedEnds; // one per entry of `sections`
    // The unmoved neighbours' starts and ends, sorted at capture, so each step's limit is found
    // by search instead of over every pair.
    std::vector<double> otherLoopStarts, otherLoopEnds, otherSectionStarts, otherSectionEnds;

    static GroupDrag capture(const Track& track, const WaveformController& controller);
    // The offset allowed: nothing leaves 0 ... duration and no moved loop or section runs over
    // one that is not moved.
    double clampedDelta(double delta, double duration) const;
    void apply(double delta, Track& track, WaveformController& controller) const;

    bool operator==(const GroupDrag&) const = default;
};

} // namespace brevant
