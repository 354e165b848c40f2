#include <gtest/gtest.h>

#include "App/AppTestSupport.h"
#include "Models/Cue/Track.h"
#include "Views/Timeline/GroupDrag.h"
#include "Views/Timeline/TimelineTestSupport.h"

using namespace brevant;
using namespace brevant::testing;

namespace {

Loop loop(double start, double end)
{
    Loop l;
    l.startSeconds = start;
    l.endSeconds = end;
    return l;
}

Section section(double time, std::optional<double> end = std::nullopt)
{
    Section s;
    s.timeSeconds = time;
    s.endSeconds = end;
    return s;
}

Note note(double time)
{
    Note n;
    n.timeSeconds = time;
    return n;
}

struct DragRig {
    WidgetApplication application;
    DragRig()
    {
        ensureWidgetApplication();
        track.duration = 60;
    }
    WaveformController c;
    Track track;
};

} // namespace

TEST(GroupDrag, WorkedExample)
{
    DragRig r;
    r.track.loops = {loop(10, 20), loop(25, 30)};
    r.c.setSelection(WaveformController::Strip::loops, 8, 22);
    const auto drag = GroupDrag::capture(r.track, r.c);
    ASSERT_EQ(drag.loops.size(), 1u);
    ASSERT_EQ(drag.otherLoops.size(), 1u);
    struct Case {
        double requested;
        double allowed;
    };
    for (const auto& k : {Case{7, 5}, Case{-10, -8}, Case{-3, -3}})
        EXPECT_DOUBLE_EQ(drag.clampedDelta(k.requested, 60), k.allowed) << k.requested;
    Track moved = r.track;
    drag.apply(5, moved, r.c);
    EXPECT_EQ(moved.loops[0].startSeconds, 15);
    EXPECT_EQ(moved.loops[0].endSeconds, 25);
    EXPECT_EQ(moved.loops[1], r.track.loops[1]);
    EXPECT_EQ(r.c.loopSelectionStart(), 13);
    EXPECT_EQ(r.c.loopSelectionEnd(), 27);
    // Steps never add up: the same offset again gives the same cue.
    Track again = r.track;
    drag.apply(5, again, r.c);
    EXPECT_EQ(again, moved);
}

TEST(GroupDrag, LimitsEdgeCases)
{
    {
        DragRig r; // nothing selected: 0 for every request, and apply only sorts
        r.track.timelineNotes = {note(5), note(2)};
        const auto drag = GroupDrag::capture(r.track, r.c);
        EXPECT_EQ(drag.clampedDelta(10, 60), 0);
        drag.apply(3, r.track, r.c);
        EXPECT_EQ(r.track.timelineNotes[0].timeSeconds, 2);
        EXPECT_FALSE(r.c.noteSelectionStart());
    }
    {
        DragRig r; // an empty selection still moves and stays inside the cue; right to left kept
        r.c.setSelection(WaveformController::Strip::notes, 50, 40);
        const auto drag = GroupDrag::capture(r.track, r.c);
        EXPECT_EQ(drag.clampedDelta(30, 60), 10);
        EXPECT_EQ(drag.clampedDelta(-50, 60), -40);
        drag.apply(10, r.track, r.c);
        EXPECT_EQ(r.c.noteSelectionStart(), 60);
        EXPECT_EQ(r.c.noteSelectionEnd(), 50);
    }
    {
        DragRig r; // a loop half inside is an obstacle; one touching the end blocks moving right
        r.track.loops = {loop(10, 20), loop(18, 24), loop(5, 9)};
        r.c.setSelection(WaveformController::Strip::loops, 10, 21);
        const auto drag = GroupDrag::capture(r.track, r.c);
        EXPECT_EQ(drag.loops.size(), 1u);
        EXPECT_EQ(drag.otherLoops.size(), 2u);
        EXPECT_EQ(drag.clampedDelta(3, 60), 3) << "overlapping at both ends: no limit";
        r.track.loops = {loop(10, 20), loop(20, 24), loop(12, 14)};
        r.c.setSelection(WaveformController::Strip::loops, 10, 20);
        const auto touching = GroupDrag::capture(r.track, r.c);
        EXPECT_EQ(touching.loops.size(), 2u) << "neighbours inside do not block each other";
        EXPECT_EQ(touching.clampedDelta(3, 60), 0);
        EXPECT_EQ(touching.clampedDelta(-3, 60), -3);
    }
    {
        DragRig r; // section slack: 0.00005 before the start is in, 0.0002 is out
        r.track.sections = {section(9.99995, 12), section(20), section(29.9998, 32)};
        r.c.setSelection(WaveformController::Strip::sections, 10, 15);
        EXPECT_EQ(GroupDrag::capture(r.track, r.c).sections.size(), 1u);
        r.c.setSelection(WaveformController::Strip::sections, 30, 35);
        EXPECT_EQ(GroupDrag::capture(r.track, r.c).sections.size(), 0u);
    }
    {
        DragRig r; // an open last section ends at the cue's end: no move right
        r.track.sections = {section(40)};
        r.c.setSelection(WaveformController::Strip::sections, 39, 60);
        const auto drag = GroupDrag::capture(r.track, r.c);
        EXPECT_EQ(drag.clampedDelta(5, 60), 0);
        EXPECT_EQ(drag.clampedDelta(-5, 60), -5);
    }
    {
        DragRig r; // crossing limits: the lower one wins
        r.track.timelineNotes = {note(-2), note(70)};
        r.c.setSelection(WaveformController::Strip::notes, -5, 80);
        EXPECT_EQ(GroupDrag::capture(r.track, r.c).clampedDelta(0, 60), 5);
    }
    {
        DragRig r; // an item deleted during the drag is skipped
        r.track.timelineNotes = {note(1), note(2)};
        r.c.setSelection(WaveformController::Strip::notes, 0, 3);
        const auto drag = GroupDrag::capture(r.track, r.c);
        r.track.timelineNotes.erase(r.track.timelineNotes.begin());
        drag.apply(1, r.track, r.c);
        ASSERT_EQ(r.track.timelineNotes.size(), 1u);
        EXPECT_EQ(r.track.timelineNotes[0].timeSeconds, 3);
    }
}

TEST(GroupDrag, BackToTheStartRestoresOpenSections)
{
    DragRig r;
    r.track.sections = {section(10), section(20, 25), section(40)};
    r.c.setSelection(WaveformController::Strip::sections, 5, 30);
    const auto drag = GroupDrag::capture(r.track, r.c);
    ASSERT_EQ(drag.sections.size(), 2u);
    Track moved = r.track;
    drag.apply(2, moved, r.c);
    EXPECT_EQ(moved.sections[0].endSeconds, 22) << "moved: its end at capture plus the offset";
    EXPECT_EQ(moved.sections[1].endSeconds, 27);
    // Back at 0 every item is exactly as taken: the open section still follows the next one.
    drag.apply(0, moved, r.c);
    EXPECT_EQ(moved, r.track);
    EXPECT_FALSE(moved.sections[0].endSeconds);
    EXPECT_EQ(r.c.sectionSelectionStart(), 5);
}

TEST(GroupDrag, OneDragIsOneUndoStep)
{
    ensureWidgetApplication();
    AppRig rig;
    AppState& state = rig.start();
    Show show = state.show();
    Track track;
    track.duration = 60;
    track.sections = {section(10), section(30)};
    track.timelineNotes = {note(12)};
    show.tracks.push_back(track);
    rig.edit(show);
    state.resetHistory();

    WaveformController c;
    c.setSelection(WaveformController::Strip::sections, 5, 20);
    c.setSelection(WaveformController::Strip::notes, 5, 20);
    const auto drag = GroupDrag::capture(track, c);
    const auto step = [&](double delta) {
        Show next = state.show();
        Track moved = track;
        drag.apply(drag.clampedDelta(delta, track.duration), moved, c);
        next.tracks.set(0, moved);
        state.setShow(next);
    };
    {
        // Press to release, with a 0.8 s pause while the button is held.
        AppState::MergeHold hold(state);
        step(1);
        rig.timers->advance(0.8);
        step(3);
        rig.timers->advance(0.1);
    }
    rig.timers->advance(0.6);
    step(0); // a later drag starts a step of its own
    rig.timers->advance(0.6);
    state.undo();
    state.undo();
    EXPECT_EQ(state.show().tracks[0], track);
    EXPECT_FALSE(state.canUndo()) << "the first drag made one step";

    // A drag that ends where it began leaves the show untouched: no step to undo.
    state.resetHistory();
    {
        AppState::MergeHold hold(state);
        step(0);
    }
    EXPECT_EQ(state.show().tracks[0], track);
    EXPECT_FALSE(state.canUndo());
}
