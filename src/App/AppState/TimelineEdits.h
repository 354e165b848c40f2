#pragma once

#include <optional>
#include <string>
#include <vector>

#include "App/Support/Binding.h"
#include "Models/Cue/Track.h"
#include "Models/Common/Uuid.h"

namespace brevant {

class ShowHistory;
class ShowSelection;

// The editing of the items on a cue's timeline: loops, sections, notes, MIDI and OSC triggers and
// automation points. Each change is one assignment of the history's show; an item deleted leaves
// the selection. Holds nothing but the history, so it is made where it is used; the bindings it
// hands out keep only the history.
class TimelineEdits {
public:
    explicit TimelineEdits(ShowHistory& history) : history_(history) {}

    // A time brought into the cue: max(0, min(t, duration)).
    static double clampIntoCue(const Track& track, double time);

    // --- Loops (TimelineLoops.cpp): times are clamped into the cue; loops never overlap ---
    // The new loop's identifier; none when the cue is missing, the loop too short or overlapping.
    std::optional<Uuid> addLoop(const Uuid& trackID, double start, double end);
    void deleteLoop(const Uuid& trackID, const Uuid& loopID);
    // Writes the range as given; callers pass values inside the loop's free gap.
    void setLoopRange(const Uuid& trackID, const Uuid& loopID, double start, double end);
    void setLoopStart(const Uuid& trackID, const Uuid& loopID, double value);
    void setLoopEnd(const Uuid& trackID, const Uuid& loopID, double value);
    // A missing loop reads as a default loop with a fresh identifier and ignores writes.
    Binding<Loop> loopBinding(const Uuid& trackID, const Uuid& loopID);
    Binding<double> loopStartBinding(const Uuid& trackID, const Uuid& loopID);
    Binding<double> loopEndBinding(const Uuid& trackID, const Uuid& loopID);

    // --- Sections (TimelineSections.cpp): sorted by start, at least 0.05 s long ---
    // Adds a section outside every other one; none when refused.
    std::optional<Uuid> addSection(const Uuid& trackID, double at, std::optional<double> end,
                                   const std::optional<std::string>& name);
    // Moves or resizes the section within its free gap.
    void setSectionRange(const Uuid& trackID, const Uuid& sectionID, double start, double end);
    void setSectionColor(const Uuid& trackID, const Uuid& sectionID, const std::optional<std::string>& hex);
    void deleteSection(const Uuid& trackID, const Uuid& sectionID);
    // Writes normalize the jump key and take it from the cue's other sections.
    Binding<Section> sectionBinding(const Uuid& trackID, const Uuid& sectionID);
    static std::string suggestedSectionName(const std::optional<Section>& after);

    // --- Notes, MIDI and OSC triggers (TimelinePointItems.cpp): each list sorted on adding ---
    std::optional<Uuid> addNote(const Uuid& trackID, double at);
    std::optional<Uuid> addMidiTrigger(const Uuid& trackID, double at);
    std::optional<Uuid> addOSCTrigger(const Uuid& trackID, double at);
    void setNoteTime(const Uuid& trackID, const Uuid& noteID, double time);
    void setMidiTriggerTime(const Uuid& trackID, const Uuid& triggerID, double time);
    void setOSCTriggerTime(const Uuid& trackID, const Uuid& triggerID, double time);
    void deleteNote(const Uuid& trackID, const Uuid& noteID);
    void deleteMidiTrigger(const Uuid& trackID, const Uuid& triggerID);
    void deleteOSCTrigger(const Uuid& trackID, const Uuid& triggerID);
    // A missing item reads as a default item with a fresh identifier and ignores writes.
    Binding<Note> noteBinding(const Uuid& trackID, const Uuid& noteID);
    Binding<MidiTrigger> midiTriggerBinding(const Uuid& trackID, const Uuid& triggerID);
    Binding<OSCTrigger> oscTriggerBinding(const Uuid& trackID, const Uuid& triggerID);
    // The shift that lands pasted triggers' earliest at `at`, the block kept inside the cue.
    static double oscPasteOffset(const std::vector<OSCTrigger>& triggers, double duration, double at);

    // --- Automation points and range deletes (TimelineRangeDeletes.cpp); bounds inclusive, either order ---
    // Without a level the point takes the curve's level there, so the curve does not change.
    std::optional<Uuid> addAutomationPoint(const Uuid& trackID, double at, std::optional<double> db);
    void deleteLoopsInRange(const Uuid& trackID, double start, double end);
    void deleteSectionsInRange(const Uuid& trackID, double start, double end);
    void deleteNotesInRange(const Uuid& trackID, double start, double end);
    void deleteTriggersInRange(const Uuid& trackID, double start, double end);
    void deleteOSCTriggersInRange(const Uuid& trackID, double start, double end);
    void deleteAutomationInRange(const Uuid& trackID, double start, double end);

private:
    const Loop* loop(const Uuid& trackID, const Uuid& loopID) const;
    const Section* section(const Uuid& trackID, const Uuid& sectionID) const;
    template <typename Item>
    std::optional<Uuid> addPointItem(const Uuid& trackID, double at);
    template <typename Item>
    void setPointItemTime(const Uuid& trackID, const Uuid& itemID, double time);
    template <typename Item>
    void deletePointItem(const Uuid& trackID, const Uuid& itemID,
                         const std::optional<Uuid>& (ShowSelection::*selected)() const,
                         void (ShowSelection::*select)(const std::optional<Uuid>&));
    template <typename Item>
    Binding<Item> pointItemBinding(const Uuid& trackID, const Uuid& itemID);

    ShowHistory& history_;
};

} // namespace brevant
