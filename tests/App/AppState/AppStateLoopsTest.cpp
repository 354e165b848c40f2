/*
 * Checks adding, deleting and changing the loops of a single 60 s cue. Each case builds a fresh
 * LoopRig with the loops it needs, edits them through a TimelineEdits made on the rig's state, and
 * reads the ranges back from the show. Because the rig clears the history after its setup,
 * canUndo() and undoDepth() reflect only the edits under test. Refused edits and edits that change
 * nothing are expected to leave no undo step.
 */
#include <limits>

#include "App/AppTestSupport.h"
#include "App/AppState/ShowSelection.h"
#include "App/AppState/TimelineEdits.h"

namespace brevant::testing {
namespace {

// An app with one cue whose loops are put straight into the show, without the checks that
// addLoop() makes. Callers must therefore pass ranges that are sorted and do not overlap.
struct LoopRig : AppRig {
    // One 60 s cue with loops at the given ranges.
    explicit LoopRig(const std::vector<std::pair<double, double>>& ranges = {})
    {
        start();
        Show show = showWithCues({"Song"});
        show.tracks.update(0, [&](Track& t) {
            t.duration = 60;
            for (const auto& [s, e] : ranges) {
                Loop loop;
                // The size is read before the push, so the names start at "Loop 1".
                loop.name = "Loop " + std::to_string(t.loops.size() + 1);
                loop.startSeconds = s;
                loop.endSeconds = e;
                t.loops.push_back(loop);
            }
        });
        edit(show);
        state->resetHistory();
        cue = state->show().tracks[0].id;
    }
    // Looks the cue up again on each call, so it reflects the latest edit.
    const Track& track() const { return state->show().tracks[0]; }
    std::vector<std::pair<double, double>> ranges() const
    {
        std::vector<std::pair<double, double>> result;
        for (const Loop& loop : track().loops)
            result.emplace_back(loop.startSeconds, loop.endSeconds);
        return result;
    }
    Uuid cue;
};

TEST(AppStateLoops, AddingClampsRefusesShortAndOverlappingLoops)
{
    using Ranges = std::vector<std::pair<double, double>>;
    struct Case {
        Ranges existing;
        double start, end;
        bool added;
        Ranges after;
    };
    // The end is cut to the cue, so 58 to 70 becomes 58 to 60. A new loop must be longer than 0.05
    // s: exactly 0.05 is refused and 0.0625 is accepted. Loops may touch at 20 but not overlap
    // from 19.9, and a loop added in front of another is stored before it, so the list stays in
    // time order.
    const Case cases[] = {
        {{}, 58, 70, true, {{58, 60}}},
        {{}, 0, 0.05, false, {}},
        {{}, 0, 0.0625, true, {{0, 0.0625}}},
        {{}, 20, 10, false, {}},
        {{{10, 20}}, 20, 30, true, {{10, 20}, {20, 30}}},
        {{{10, 20}}, 19.9, 30, false, {{10, 20}}},
        {{{10, 20}}, 0, 10, true, {{0, 10}, {10, 20}}},
        {{}, std::numeric_limits<double>::quiet_NaN(), 10, false, {}},
    };
    for (const Case& c : cases) {
        LoopRig rig(c.existing);
        const auto id = TimelineEdits(*rig.state).addLoop(rig.cue, c.start, c.end);
        EXPECT_EQ(id.has_value(), c.added) << c.start << "-" << c.end;
        EXPECT_EQ(rig.ranges(), c.after) << c.start << "-" << c.end;
        EXPECT_EQ(rig.state->canUndo(), c.added);
    }

    LoopRig rig({{0, 1}, {2, 3}});
    TimelineEdits(*rig.state).deleteLoop(rig.cue, rig.track().loops[0].id);
    const auto id = TimelineEdits(*rig.state).addLoop(rig.cue, 10, 20);
    ASSERT_TRUE(id);
    // Deleting "Loop 1" leaves one loop, still named "Loop 2". The new name is the count plus one,
    // 1 + 1 = 2, so two loops now share it.
    EXPECT_EQ(rig.track().loops.back().name, "Loop 2") << "the name counts loops, not names taken";
    EXPECT_FALSE(TimelineEdits(*rig.state).addLoop(Uuid::random(), 30, 40));
}

TEST(AppStateLoops, DeletingClearsOnlyItsOwnSelection)
{
    LoopRig rig({{0, 10}, {12, 20}});
    AppState& state = *rig.state;
    state.selection().setSelectedTrackID(rig.cue);
    // The ids are copied up front, because the deletions below change the list they are read from.
    const Uuid first = rig.track().loops[0].id, second = rig.track().loops[1].id;
    state.selection().setSelectedLoopID(first);
    TimelineEdits(state).deleteLoop(rig.cue, second);
    // Deleting the other loop must leave the selection alone; only removing the selected loop
    // clears it.
    EXPECT_EQ(state.selection().selectedLoopID(), first);
    TimelineEdits(state).deleteLoop(rig.cue, first);
    EXPECT_EQ(state.selection().selectedLoopID(), std::nullopt);
    EXPECT_TRUE(rig.track().loops.empty());
}

TEST(AppStateLoops, EdgeBindingsStayInsideTheFreeGap)
{
    struct Case {
        int loop;
        bool startEdge;
        double value;
        std::pair<double, double> want;
    };
    // With loops at 0-10 and 12-20, an edge stops at its neighbour: the second start goes no lower
    // than 10, the first end no higher than 12. An edge also stays 0.05 s from its own other end,
    // so 19.99 becomes 20 - 0.05 = 19.95. Infinity is ignored instead of being clamped, and the
    // start stays at 12.
    const Case cases[] = {
        {1, true, 5, {10, 20}},
        {1, true, 19.99, {19.95, 20}},
        {0, false, 30, {0, 12}},
        {0, false, 0, {0, 0.05}},
        {1, true, std::numeric_limits<double>::infinity(), {12, 20}},
    };
    for (const Case& c : cases) {
        LoopRig rig({{0, 10}, {12, 20}});
        const Uuid id = rig.track().loops[c.loop].id;
        auto binding = c.startEdge ? TimelineEdits(*rig.state).loopStartBinding(rig.cue, id)
                                   : TimelineEdits(*rig.state).loopEndBinding(rig.cue, id);
        binding.set(c.value);
        EXPECT_EQ(rig.ranges()[c.loop], c.want) << c.value;
        // The binding reads the show when asked, so it returns the limited value and not the one
        // passed to set().
        EXPECT_EQ(binding.get(), c.startEdge ? c.want.first : c.want.second);
    }

    LoopRig rig({{0, 10}});
    const Uuid id = rig.track().loops[0].id;
    // Writing the range a loop already has records no undo step.
    TimelineEdits(*rig.state).setLoopRange(rig.cue, id, 0, 10);
    EXPECT_FALSE(rig.state->canUndo());
    const auto missing = TimelineEdits(*rig.state).loopStartBinding(rig.cue, Uuid::random());
    // A binding to a loop that does not exist ignores writes and reads as 0.
    missing.set(3);
    EXPECT_EQ(missing.get(), 0);
    EXPECT_FALSE(rig.state->canUndo());
}

TEST(AppStateLoops, WholeLoopBindingReplacesOrReadsAPlaceholder)
{
    LoopRig rig({{0, 10}});
    const Uuid id = rig.track().loops[0].id;
    const auto binding = TimelineEdits(*rig.state).loopBinding(rig.cue, id);
    Loop edited = binding.get();
    edited.playCountEnabled = true;
    edited.reduceVolumeDb = 3;
    binding.set(edited);
    EXPECT_EQ(rig.track().loops[0], edited);

    // The NaN is replaced by a finite value before storing, and the two writes together still
    // leave a single undo step.
    edited.fadeInSeconds = std::numeric_limits<double>::quiet_NaN();
    binding.set(edited);
    EXPECT_EQ(rig.track().loops[0].fadeInSeconds, 1) << "a number that is not finite is never stored";
    EXPECT_EQ(rig.state->undoDepth(), 1u);

    const auto missing = TimelineEdits(*rig.state).loopBinding(rig.cue, Uuid::random());
    // Each read of a missing loop builds a new placeholder with its own id and default settings,
    // so two reads never compare as the same loop.
    const Loop a = missing.get(), b = missing.get();
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.playCount, 2);
    EXPECT_EQ(a.reduceVolumeDb, 6);
    EXPECT_TRUE(a.enabled);
    // Writing the placeholder back must not add it to the cue.
    missing.set(a);
    EXPECT_EQ(rig.track().loops.size(), 1u);
}

} // namespace
} // namespace brevant::testing
