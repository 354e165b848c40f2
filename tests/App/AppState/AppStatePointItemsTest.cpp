/*
 * Exercises edits of the timed items on a cue: MIDI and OSC triggers, notes, automation points,
 * sections and loops. TimelineRig provides a single cue of 60 seconds, and the tests make a
 * TimelineEdits on the spot for each call, since show, selection and undo history live in the
 * AppState behind it. Adding brings a time into the cue and sorts the list, while moving and
 * writing through a binding leave the order alone. Unknown ids, times that are not finite and
 * edits without effect have to leave the show as it was.
 */
#include <limits>

#include "App/AppTestSupport.h"
#include "App/AppState/NoteBodyChange.h"
#include "App/AppState/TimelineEdits.h"
#include "App/AppState/ShowSelection.h"

namespace brevant::testing {
namespace {

struct TimelineRig : AppRig {
    TimelineRig()
    {
        start();
        Show show = showWithCues({"Song"});
        // These 60 seconds are the upper limit that added items are held to in the tests.
        show.tracks.update(0, [](Track& t) { t.duration = 60; });
        edit(show);
        state->resetHistory();
        cue = state->show().tracks[0].id;
    }
    // Looks the cue up again on each call and so shows the latest edit. Take it anew after an edit
    // and do not keep the reference.
    const Track& track() const { return state->show().tracks[0]; }
    // Changes the cue directly, as a finished earlier edit.
    void prepare(const std::function<void(Track&)>& change)
    {
        Show show = state->show();
        show.tracks.update(0, change);
        edit(show);
        // Drops the undo step, so that a test counting steps does not count its own setup.
        state->resetHistory();
    }
    Uuid cue;
};

// Works for any item with a timeSeconds and keeps the stored order, so the result also shows
// whether the list is sorted.
template <typename Item>
std::vector<double> times(const std::vector<Item>& items)
{
    std::vector<double> result;
    for (const Item& item : items)
        result.push_back(item.timeSeconds);
    return result;
}

TEST(AppStatePointItems, AddingClampsNamesAndSorts)
{
    TimelineRig rig;
    AppState& state = *rig.state;
    // In a cue of 60 seconds, 75 becomes 60 and -3 becomes 0. The trigger added second therefore
    // comes first in the list.
    TimelineEdits(state).addMidiTrigger(rig.cue, 75);
    TimelineEdits(state).addMidiTrigger(rig.cue, -3);
    EXPECT_EQ(times(rig.track().midiTriggers), (std::vector<double>{0, 60}));
    // Index 1 is the trigger added first. Its name was given when it was added and does not change
    // when another is sorted in front of it.
    const MidiTrigger& trigger = rig.track().midiTriggers[1];
    EXPECT_EQ(trigger.name, "Trigger 1");
    EXPECT_EQ(trigger.type, MidiTriggerType::cc);
    EXPECT_EQ(std::make_tuple(trigger.channel, trigger.number, trigger.value), std::make_tuple(1, 60, 127));

    TimelineEdits(state).addOSCTrigger(rig.cue, 1);
    TimelineEdits(state).addOSCTrigger(rig.cue, 2);
    TimelineEdits(state).addOSCTrigger(rig.cue, 3);
    // The name counts the triggers, but the address does not: the third trigger still has
    // /cue/1/go.
    const OSCTrigger& third = rig.track().oscTriggers[2];
    EXPECT_EQ(third.name, "OSC 3");
    EXPECT_EQ(third.address, "/cue/1/go");
    EXPECT_EQ(third.argumentKind, OSCArgumentKind::none);

    // Two notes at the same time keep the order in which they were added.
    const auto first = TimelineEdits(state).addNote(rig.cue, 10);
    const auto second = TimelineEdits(state).addNote(rig.cue, 10);
    EXPECT_EQ(rig.track().timelineNotes[0].id, first);
    EXPECT_EQ(rig.track().timelineNotes[1].id, second);
    EXPECT_EQ(rig.track().timelineNotes[1].name, "Note 2");
    EXPECT_FALSE(TimelineEdits(state).addNote(Uuid::random(), 1));
    // NaN can neither be held to a range nor sorted, so the note is refused and the list stays at
    // two.
    EXPECT_FALSE(TimelineEdits(state).addNote(rig.cue, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(rig.track().timelineNotes.size(), 2u);
}

TEST(AppStatePointItems, MovingDoesNotSortAndSkipsUnchangedTimes)
{
    TimelineRig rig;
    AppState& state = *rig.state;
    const auto moved = *TimelineEdits(state).addMidiTrigger(rig.cue, 5);
    TimelineEdits(state).addMidiTrigger(rig.cue, 20);
    // The moved trigger stays at index 0 although its time is now the later one.
    TimelineEdits(state).setMidiTriggerTime(rig.cue, moved, 50);
    EXPECT_EQ(times(rig.track().midiTriggers), (std::vector<double>{50, 20}));
    // The next add sorts the whole list, including the trigger moved before.
    TimelineEdits(state).addMidiTrigger(rig.cue, 30);
    EXPECT_EQ(times(rig.track().midiTriggers), (std::vector<double>{20, 30, 50}));

    const auto note = *TimelineEdits(state).addNote(rig.cue, 7);
    rig.timers->advance(1);
    const auto depth = state.undoDepth();
    // Setting the time the note already has is no change, and an infinite time is ignored, so
    // neither adds an undo step.
    TimelineEdits(state).setNoteTime(rig.cue, note, 7);
    TimelineEdits(state).setNoteTime(rig.cue, note, std::numeric_limits<double>::infinity());
    EXPECT_EQ(state.undoDepth(), depth);
    EXPECT_EQ(rig.track().timelineNotes[0].timeSeconds, 7);
}

TEST(AppStatePointItems, DeletingClearsOnlyItsOwnSelection)
{
    TimelineRig rig;
    AppState& state = *rig.state;
    state.selection().setSelectedTrackID(rig.cue);
    const auto kept = *TimelineEdits(state).addMidiTrigger(rig.cue, 1);
    const auto other = *TimelineEdits(state).addMidiTrigger(rig.cue, 2);
    state.selection().setSelectedMidiTriggerID(kept);
    // The selected trigger is another one, so the selection has to survive this.
    TimelineEdits(state).deleteMidiTrigger(rig.cue, other);
    EXPECT_EQ(state.selection().selectedMidiTriggerID(), kept);
    TimelineEdits(state).deleteMidiTrigger(rig.cue, kept);
    EXPECT_EQ(state.selection().selectedMidiTriggerID(), std::nullopt);
    EXPECT_TRUE(rig.track().midiTriggers.empty());
}

TEST(AppStatePointItems, BindingsReplaceOrReadAPlaceholder)
{
    TimelineRig rig;
    AppState& state = *rig.state;
    const auto id = *TimelineEdits(state).addOSCTrigger(rig.cue, 4);
    // A binding is a pair of functions: get reads the item and set writes back a whole one.
    const auto binding = TimelineEdits(state).oscTriggerBinding(rig.cue, id);
    OSCTrigger edited = binding.get();
    edited.address = "/light/go";
    edited.timeSeconds = 90; // not clamped on this path
    binding.set(edited);
    EXPECT_EQ(rig.track().oscTriggers[0], edited);
    edited.timeSeconds = std::numeric_limits<double>::quiet_NaN();
    binding.set(edited);
    // The write with NaN did not get through, and the time from the write before is still there.
    EXPECT_EQ(rig.track().oscTriggers[0].timeSeconds, 90);

    const auto missing = TimelineEdits(state).midiTriggerBinding(rig.cue, Uuid::random());
    // For an id that is not found, get makes up a new placeholder each time, which is why two
    // calls give different ids.
    EXPECT_NE(missing.get().id, missing.get().id);
    EXPECT_EQ(missing.get().durationSeconds, 0.1);
    const Show before = state.show();
    // A write to an item that does not exist is dropped and adds nothing to the show.
    missing.set(MidiTrigger{});
    TimelineEdits(state).noteBinding(rig.cue, Uuid::random()).set(Note{});
    EXPECT_EQ(state.show(), before);
}

// Views that never show a note's body skip a change marked as a body edit alone: the mark must
// never cover any other change, nor a write made while the body edit is reported.
TEST(AppStatePointItems, OnlyAWriteOfANotesBodyAloneIsMarkedSo)
{
    TimelineRig rig;
    AppState& state = *rig.state;
    const auto id = *TimelineEdits(state).addNote(rig.cue, 4);
    const auto note = TimelineEdits(state).noteBinding(rig.cue, id);
    std::vector<bool> marks;
    std::function<void()> whileReported;
    // Notes the mark at the moment of each report, because it describes only the change being
    // reported at that time.
    QObject::connect(&state, &AppState::showChanged, [&] {
        marks.push_back(changeIsNoteBodyOnly(state));
        // The function is taken out before it runs. It writes the show and so leads back into this
        // handler, where it would otherwise run again without end.
        if (auto run = std::exchange(whileReported, nullptr))
            run();
    });
    // Starts from the note as it is now, so a write differs only in what the change touches.
    const auto write = [&](const std::function<void(Note&)>& change) {
        Note value = note.get();
        change(value);
        note.set(value);
    };

    write([](Note& n) { n.body = "Cue the band"; });
    write([](Note& n) { n.name = "Verse"; });
    // The body changes here too, but together with the time, so the mark has to stay off.
    write([](Note& n) {
        n.body = "Hold";
        n.timeSeconds = 8;
    });
    EXPECT_EQ(marks, (std::vector<bool>{true, false, false}));

    // A show written while the body edit is reported is reported as a change of its own.
    marks.clear();
    whileReported = [&] {
        Show show = state.show();
        show.name = "Renamed";
        state.setShow(show);
    };
    write([](Note& n) { n.body = "Hold the chord"; });
    // The outer report is noted first as a body edit, then the write made inside it as an ordinary
    // change.
    EXPECT_EQ(marks, (std::vector<bool>{true, false}));
    EXPECT_FALSE(changeIsNoteBodyOnly(state));

    // Undo and plain show writes restore or change bodies as whole shows.
    marks.clear();
    Show direct = state.show();
    direct.tracks.update(0, [](Track& t) { t.timelineNotes[0].body = "Direct"; });
    state.setShow(direct);
    // Only a body differs before and after the undo, and still both reports are unmarked.
    state.undo();
    EXPECT_EQ(marks, (std::vector<bool>{false, false}));
}

TEST(AppStatePointItems, LastFiredAndPasteOffsets)
{
    // Keeps the times in the order given, so the lookups below also run on lists that are not
    // sorted.
    const auto trackWith = [](std::vector<double> at) {
        Track track;
        for (const double t : at) {
            OSCTrigger trigger;
            trigger.timeSeconds = t;
            track.oscTriggers.push_back(trigger);
        }
        return track;
    };
    // At 10 seconds the trigger at 10.00005 already counts as fired, thanks to a small tolerance,
    // and it beats the one at 8 because it is later.
    const Track mixed = trackWith({10.00005, 8, 12});
    EXPECT_EQ(AppState::lastFiredOSCTrigger(mixed, 10)->id, mixed.oscTriggers[0].id);
    EXPECT_FALSE(AppState::lastFiredOSCTrigger(trackWith({12}), 10));
    const Track tie = trackWith({8, 8});
    // With equal times the first in the list wins.
    EXPECT_EQ(AppState::lastFiredOSCTrigger(tie, 10)->id, tie.oscTriggers[0].id);

    struct Case {
        std::vector<double> copied;
        double at;
        double offset;
    };
    // The offset brings the earliest copied item to the paste position: 10 - 30 = -20. At 59 the
    // item from 32 would land on 61, so the offset stops at 60 - 32 = 28. A position of -5 counts
    // as 0 and gives -30. Items spread over 90 seconds do not fit into 60 at all and are not
    // shifted.
    const Case cases[] = {{{30, 32}, 10, -20}, {{30, 32}, 59, 28}, {{30, 32}, -5, -30}, {{0, 90}, 20, 0}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(TimelineEdits::oscPasteOffset(trackWith(c.copied).oscTriggers, 60, c.at), c.offset) << c.at;
}

TEST(AppStateRangeDeletes, AutomationPointsFollowTheCurve)
{
    TimelineRig rig;
    AppState& state = *rig.state;
    EXPECT_EQ(state.show().tracks[0].volumeAutomation.size(), 0u);
    // Without a level the point takes the value of the curve at its time. With no points yet that
    // is 0 dB.
    TimelineEdits(state).addAutomationPoint(rig.cue, 30, std::nullopt);
    EXPECT_EQ(rig.track().volumeAutomation[0].db, 0);
    rig.prepare([](Track& t) {
        // A straight fall from 0 dB at 0 seconds to -10 dB at 10 seconds.
        t.volumeAutomation = {AutomationPoint{Uuid::random(), 0, 0}, AutomationPoint{Uuid::random(), 10, -10}};
    });
    // Halfway down the slope the curve is at -5 dB. At 20, past the last point, it holds that
    // point's -10 dB.
    TimelineEdits(state).addAutomationPoint(rig.cue, 5, std::nullopt);
    TimelineEdits(state).addAutomationPoint(rig.cue, 20, std::nullopt);
    // A given level is kept even though it is off the curve. The point shares its time with the
    // one at 10 seconds and is placed behind it, at index 4.
    const auto loud = TimelineEdits(state).addAutomationPoint(rig.cue, 10, -80);
    TimelineEdits(state).addAutomationPoint(rig.cue, -2, -1);
    std::vector<std::pair<double, double>> points;
    for (const auto& p : rig.track().volumeAutomation)
        points.emplace_back(p.timeSeconds, p.db);
    EXPECT_EQ(points,
              (std::vector<std::pair<double, double>>{{0, 0}, {0, -1}, {5, -5}, {10, -10}, {10, -80}, {20, -10}}));
    EXPECT_EQ(rig.track().volumeAutomation[4].id, loud);
    // Adding points does not switch the automation on.
    EXPECT_FALSE(rig.track().volumeAutomationEnabled);
    EXPECT_FALSE(TimelineEdits(state).addAutomationPoint(rig.cue, 1, std::numeric_limits<double>::infinity()));
}

TEST(AppStateRangeDeletes, ItemsWhollyInsideTheRangeGo)
{
    const auto section = [](double start, std::optional<double> end) {
        Section s;
        s.timeSeconds = start;
        s.endSeconds = end;
        return s;
    };
    const auto loop = [](double start, double end) {
        Loop l;
        l.startSeconds = start;
        l.endSeconds = end;
        return l;
    };
    struct Case {
        std::vector<Section> sections;
        double start, end;
        std::size_t left;
    };
    // A range may miss an edge by 0.00005 seconds and still hold the section, but not by 0.001.
    // Bounds given in reverse work the same. A section without an end reaches to the next one: the
    // first covers 0 to 30 and goes, while the second runs on past 30 and stays.
    const Case sectionCases[] = {
        {{section(10, 20.0)}, 10.00005, 19.99995, 0},
        {{section(10, 20.0)}, 19.99995, 10.00005, 0},
        {{section(10, 20.0)}, 10.001, 20, 1},
        {{section(0, std::nullopt), section(30, std::nullopt)}, 0, 30, 1},
    };
    for (const Case& c : sectionCases) {
        TimelineRig rig;
        rig.prepare([&](Track& t) { t.sections = c.sections; });
        TimelineEdits(*rig.state).deleteSectionsInRange(rig.cue, c.start, c.end);
        EXPECT_EQ(rig.track().sections.size(), c.left) << c.start << "-" << c.end;
    }

    TimelineRig rig;
    AppState& state = *rig.state;
    rig.prepare([&](Track& t) {
        t.loops = {loop(5, 15), loop(18, 25)};
        t.timelineNotes = {Note{Uuid::random(), "a", "", 10}, Note{Uuid::random(), "b", "", 20},
                           Note{Uuid::random(), "c", "", 20.5}};
    });
    // The bounds are reversed and mean 4 to 20. The loop from 5 to 15 lies inside, while the one
    // from 18 to 25 reaches beyond and stays whole.
    TimelineEdits(state).deleteLoopsInRange(rig.cue, 20, 4);
    ASSERT_EQ(rig.track().loops.size(), 1u);
    EXPECT_EQ(rig.track().loops[0].startSeconds, 18);

    state.selection().setSelectedTrackID(rig.cue);
    state.selection().setSelectedNoteID(rig.track().timelineNotes[2].id);
    // Both edges belong to the range, so the notes at 10 and at 20 go and only the one at 20.5 is
    // left.
    TimelineEdits(state).deleteNotesInRange(rig.cue, 20, 10);
    ASSERT_EQ(rig.track().timelineNotes.size(), 1u);
    EXPECT_EQ(state.selection().selectedNoteID(), rig.track().timelineNotes[0].id)
        << "the note left in place stays selected";
    // This time the selected note itself is deleted, and the selection has to go with it.
    TimelineEdits(state).deleteNotesInRange(rig.cue, 20.5, 30);
    EXPECT_EQ(state.selection().selectedNoteID(), std::nullopt);

    rig.timers->advance(1);
    const auto depth = state.undoDepth();
    TimelineEdits(state).deleteTriggersInRange(rig.cue, 0, 60);
    TimelineEdits(state).deleteOSCTriggersInRange(rig.cue, 0, 60);
    TimelineEdits(state).deleteAutomationInRange(rig.cue, 0, 60);
    EXPECT_EQ(state.undoDepth(), depth) << "nothing in the range: no step";
}

} // namespace
} // namespace brevant::testing
