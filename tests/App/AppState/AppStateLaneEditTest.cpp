/*
 * Tests edits to the settings of single lanes: offsets, trims, flags, reset, routing, and the
 * selection made by clicks on lane headers. A LaneRig loads a show, clears the history and
 * remembers the first cue and its first lane, so undo depths count from zero. Tests call the
 * lanes() operations and read the result back from the state's show. Changes made without
 * advancing the timers merge into one step, so a test that needs a separate step first moves past
 * the merge window.
 */
#include <limits>

#include "App/AppState/ShowLanes.h"
#include "App/AppTestSupport.h"
#include "App/AppState/ShowSelection.h"

namespace brevant::testing {
namespace {

// A cue of 8 s whose first lane holds an 8 s file.
Show showWithAudio()
{
    Show show = showWithCues({"A", "B"});
    show.tracks.update(0, [](Track& track) {
        Lane& lane = track.lanes[0];
        lane.url = FileUrl::fromPath("/media/a.wav");
        lane.fileDuration = 8;
        // Limits how far the start trim can go later, but does not shorten the cue, which still
        // counts the full 8 s of the file.
        lane.trimEndSeconds = 1;
        track.duration = 8;
        track.endSeconds = 8;
    });
    return show;
}

// The order of the members matters: the state reference is set by starting the rig, so the rig has
// to be declared before it.
struct LaneRig {
    AppRig rig;
    AppState& state = rig.start();
    Uuid cue;
    Uuid lane;

    explicit LaneRig(Show show = showWithAudio())
    {
        rig.edit(std::move(show));
        // Drops the step that loaded the show, so canUndo() is false until a test makes its own
        // change.
        state.resetHistory();
        // The ids are read from the state after the edit, the same show the operations will
        // search.
        cue = state.show().tracks[0].id;
        lane = state.show().tracks[0].lanes[0].id;
    }
    const Lane& firstLane() const { return state.show().tracks[0].lanes[0]; }
    const Track& cueValue() const { return state.show().tracks[0]; }
};

TEST(AppStateLaneEdit, OffsetsAndTrimsAreClampedNeverRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // With an offset given, only setLaneOffset is called and the trims are ignored; otherwise
    // setLaneTrim gets both trims, and an empty one means "leave this trim alone".
    struct Case {
        const char* what;
        double startTrim;
        std::optional<double> offset, trimStart, trimEnd;
        double wantOffset, wantStart, wantEnd;
    };
    // With 2 s trimmed from the start the offset can go down to -2, where the audible part begins
    // at the cue's zero; -5 and NaN end there, infinity at 0. A start trim of 10 is cut to 8 - 1 -
    // 0.05 = 6.95, which leaves 0.05 s between the two trims. A NaN trim keeps the old 2 s while
    // the end trim passed with it still applies.
    const Case cases[] = {
        {"offset before the trimmed start", 2, -5.0, {}, {}, -2, 2, 1},
        {"offset not a number", 2, nan, {}, {}, -2, 2, 1},
        {"offset infinite", 2, inf, {}, {}, 0, 2, 1},
        {"start trim past the room", 0, {}, 10.0, {}, 0, 6.95, 1},
        {"negative trims", 0, {}, -1.0, -3.0, 0, 0, 0},
        {"trim not a number keeps it", 2, {}, nan, 0.5, 0, 2, 0.5},
    };
    for (const Case& c : cases) {
        Show show = showWithAudio();
        // The starting trim goes in with the loaded show, not through setLaneTrim, so each case
        // calls just one operation.
        show.tracks.update(0, [&](Track& t) { t.lanes[0].trimStartSeconds = c.startTrim; });
        LaneRig rig(show);
        if (c.offset)
            rig.state.lanes().setLaneOffset(rig.cue, rig.lane, *c.offset);
        else
            rig.state.lanes().setLaneTrim(rig.cue, rig.lane, c.trimStart, c.trimEnd);
        EXPECT_DOUBLE_EQ(rig.firstLane().offsetSeconds, c.wantOffset) << c.what;
        EXPECT_DOUBLE_EQ(rig.firstLane().trimStartSeconds, c.wantStart) << c.what;
        EXPECT_DOUBLE_EQ(rig.firstLane().trimEndSeconds, c.wantEnd) << c.what;
    }
}

TEST(AppStateLaneEdit, UnknownTargetsEmptyLanesAndUnchangedValuesRecordNothing)
{
    LaneRig rig;
    const Show before = rig.state.show();
    // The second lane has no file, so there is nothing to trim.
    const Uuid emptyLane = rig.cueValue().lanes[1].id;
    rig.state.lanes().setLaneTrim(rig.cue, emptyLane, 1.0, 1.0);
    rig.state.lanes().setLaneOffset(Uuid::random(), rig.lane, 3);
    rig.state.lanes().setLaneOffset(rig.cue, Uuid::random(), 3);
    // The lane is already at offset 0 and, in the next call, already not muted: equal values make
    // no step.
    rig.state.lanes().setLaneOffset(rig.cue, rig.lane, 0);
    rig.state.lanes().setLaneFlag(rig.cue, {rig.lane}, &Lane::muted, false);
    rig.state.lanes().endLaneEdit(rig.cue);
    rig.state.lanes().clearLaneSolo(rig.cue);
    EXPECT_FALSE(rig.state.canUndo());
    EXPECT_EQ(rig.state.show(), before);
}

TEST(AppStateLaneEdit, ADragSettlesTheCueLengthAtItsEndInOneStep)
{
    LaneRig rig;
    // While the drag flag is set, an offset change moves the lane but leaves the cue's duration
    // and end alone.
    rig.state.lanes().setDraggingLane(true);
    rig.state.lanes().setLaneOffset(rig.cue, rig.lane, 5);
    EXPECT_DOUBLE_EQ(rig.firstLane().offsetSeconds, 5);
    EXPECT_DOUBLE_EQ(rig.cueValue().duration, 8);
    EXPECT_DOUBLE_EQ(rig.cueValue().endSeconds, 8);
    rig.state.lanes().endLaneEdit(rig.cue);
    EXPECT_FALSE(rig.state.lanes().isDraggingLane());
    // The end of the drag settles the length: offset 5 plus file length 8 makes 13. The 1 s end
    // trim is not taken off.
    EXPECT_DOUBLE_EQ(rig.cueValue().duration, 13);
    EXPECT_DOUBLE_EQ(rig.cueValue().endSeconds, 13);
    // No time passes between the offset change and the end of the drag, so both are in one step
    // and a single undo takes back the offset and the length.
    rig.rig.timers->advance(AppState::mergeWindowSeconds + 0.1);
    rig.state.undo();
    EXPECT_DOUBLE_EQ(rig.firstLane().offsetSeconds, 0);
    EXPECT_DOUBLE_EQ(rig.cueValue().duration, 8);
    EXPECT_FALSE(rig.state.canUndo());
}

TEST(AppStateLaneEdit, ResettingKeepsFileAndExclusionAndBypassesRenders)
{
    Show show = showWithAudio();
    show.tracks.update(0, [](Track& t) {
        // Gives every lane values unlike the defaults, so a setting the reset forgets will show
        // up.
        for (Lane& lane : t.lanes) {
            lane.offsetSeconds = 2;
            lane.volume = 0.3;
            lane.muted = true;
            lane.soloed = true;
            lane.hidden = true;
            lane.fade = {1, 2};
            // Neither the file nor the generated mark of the second lane is set yet, so this turns
            // the bypass off for the first lane and on for the second.
            lane.bypassMainAutomation = !lane.url;
        }
        t.lanes[1].url = FileUrl::fromPath("/media/guide.caf");
        t.lanes[1].fileDuration = 4;
        t.lanes[1].generated = GeneratedAudio{};
        t.lanes[1].generated->kind = GeneratedAudio::Kind::guide;
    });
    LaneRig rig(show);
    const Uuid guide = rig.cueValue().lanes[1].id;
    rig.state.lanes().resetLanes(rig.cue, {rig.lane, guide});
    // The cue has two lanes and both were reset, so the checks can run over all of them. File and
    // hidden flag survive; the bypass ends up on for the rendered guide and off for the plain
    // file.
    for (const Lane& lane : rig.cueValue().lanes) {
        EXPECT_DOUBLE_EQ(lane.offsetSeconds, 0);
        EXPECT_DOUBLE_EQ(lane.volume, 1);
        EXPECT_FALSE(lane.muted);
        EXPECT_FALSE(lane.soloed);
        EXPECT_TRUE(lane.hidden);
        EXPECT_EQ(lane.fade, FadeSettings{});
        EXPECT_TRUE(lane.url);
        EXPECT_EQ(lane.bypassMainAutomation, lane.generated.has_value());
    }
}

TEST(AppStateLaneEdit, FlagsAndSoloChangeOnlyWhatDiffers)
{
    LaneRig rig;
    const Uuid second = rig.cueValue().lanes[1].id;
    // The flag is passed as a pointer to a member, so one method serves every boolean of a lane.
    // Both lanes change in a single step.
    rig.state.lanes().setLaneFlag(rig.cue, {rig.lane, second}, &Lane::soloed, true);
    EXPECT_TRUE(rig.cueValue().lanes[0].soloed);
    EXPECT_TRUE(rig.cueValue().lanes[1].soloed);
    EXPECT_EQ(rig.state.undoDepth(), 1u);
    // Closes the first step; without it, clearing the solo would merge into it and the depth would
    // stay 1.
    rig.rig.timers->advance(AppState::mergeWindowSeconds + 0.1);
    rig.state.lanes().clearLaneSolo(rig.cue);
    EXPECT_FALSE(ShowLanes::hasSoloedLane(rig.cueValue()));
    EXPECT_EQ(rig.state.undoDepth(), 2u);
}

TEST(AppStateLaneEdit, TheBindingKeepsTheLaneIdentifierAndRefusesNonFiniteValues)
{
    LaneRig rig;
    Binding<Lane> binding = rig.state.lanes().laneBinding(rig.cue, rig.lane);
    Lane edited = binding.get();
    EXPECT_EQ(edited.id, rig.lane);
    // The whole lane is written back, including this foreign id. The binding must put the real id
    // back, or the lane would no longer match its slot.
    edited.id = Uuid::random();
    edited.volume = 0.5;
    binding.set(edited);
    EXPECT_EQ(rig.firstLane().id, rig.lane);
    EXPECT_DOUBLE_EQ(rig.firstLane().volume, 0.5);

    const std::size_t depth = rig.state.undoDepth();
    // One bad number refuses the whole write: the volume stays 0.5 and no step is recorded.
    edited.volume = std::numeric_limits<double>::quiet_NaN();
    binding.set(edited);
    EXPECT_DOUBLE_EQ(rig.firstLane().volume, 0.5);
    EXPECT_EQ(rig.state.undoDepth(), depth);

    // A lane that is gone reads as a fresh default lane and takes no writes.
    Binding<Lane> gone = rig.state.lanes().laneBinding(rig.cue, Uuid::random());
    // Each read makes a new lane with a new id, so two reads in a row never match.
    EXPECT_NE(gone.get().id, gone.get().id);
    EXPECT_TRUE(gone.get().isEmpty());
    const Show before = rig.state.show();
    gone.set(edited);
    EXPECT_EQ(rig.state.show(), before);
}

// Four slots, so ranges can be checked.
Show fourSlots()
{
    Show show = showWithCues({"A"});
    // The range case below clicks lane 5, so six slots are needed.
    show.ensureLaneCount(6);
    show.normalizeLanes();
    return show;
}

TEST(AppStateLaneEdit, ClicksOnLaneHeadersMakeTheSelection)
{
    // Becomes the two flags of selectLane: "add" sets the first, "extend" the second, "plain"
    // neither.
    enum Click { plain, add, extend };
    struct Step {
        int lane;
        Click click;
        std::optional<int> wantPrimary;
        std::set<int> wantMarked;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // A range always runs from the primary lane and replaces the last one: with primary 3,
    // extending to 0 marks 0 to 3, and extending to 5 then marks 3 to 5 only. An "add" click marks
    // or unmarks a lane without changing the primary, and cannot unmark the primary itself.
    const Case cases[] = {
        {"plain click", {{2, plain, 2, {2}}, {3, plain, 3, {3}}}},
        {"add toggles, never the primary",
         {{0, plain, 0, {0}}, {2, add, 0, {0, 2}}, {0, add, 0, {0, 2}}, {2, add, 0, {0}}}},
        {"ranges measure from the primary",
         {{3, plain, 3, {3}}, {0, extend, 3, {0, 1, 2, 3}}, {5, extend, 3, {3, 4, 5}}}},
        {"extend without a primary is a plain click", {{4, extend, 4, {4}}}},
        {"plain click on the primary collapses the marks",
         {{1, plain, 1, {1}}, {3, extend, 1, {1, 2, 3}}, {1, plain, 1, {1}}}},
    };
    for (const Case& c : cases) {
        LaneRig rig(fourSlots());
        const auto id = [&](int i) { return rig.state.show().laneLayout[static_cast<std::size_t>(i)].id; };
        for (const Step& step : c.steps) {
            rig.state.lanes().selectLane(id(step.lane), step.click == add, step.click == extend);
            std::set<Uuid> want;
            for (int i : step.wantMarked)
                want.insert(id(i));
            EXPECT_EQ(rig.state.selection().selectedLaneIDs(), want) << c.what << " lane " << step.lane;
            EXPECT_EQ(rig.state.selection().selectedLaneID(),
                      step.wantPrimary ? std::optional(id(*step.wantPrimary)) : std::nullopt)
                << c.what;
        }
    }

    LaneRig rig(fourSlots());
    // In show mode a click on a lane header selects nothing.
    rig.state.setMode(AppMode::show);
    rig.state.lanes().selectLane(rig.lane, false, false);
    EXPECT_FALSE(rig.state.selection().selectedLaneID());
    EXPECT_TRUE(rig.state.selection().selectedLaneIDs().empty());
}

TEST(AppStateLaneEdit, ContextActionsApplyToTheMarkedSetOnlyWhenClickedInside)
{
    LaneRig rig(fourSlots());
    const auto id = [&](std::size_t i) { return rig.state.show().laneLayout[i].id; };
    rig.state.lanes().selectLane(id(0), false, false);
    rig.state.lanes().selectLane(id(1), true, false);
    EXPECT_EQ(rig.state.lanes().laneActionTargets(id(1)), (std::set<Uuid>{id(0), id(1)}));
    // Lane 3 is outside the marked set, so an action on it leaves the marked lanes 0 and 1 out.
    EXPECT_EQ(rig.state.lanes().laneActionTargets(id(3)), std::set<Uuid>{id(3)});
    // A second "add" click takes the mark off lane 1, so lane 0 is the only one left.
    rig.state.lanes().selectLane(id(1), true, false);
    EXPECT_EQ(rig.state.lanes().laneActionTargets(id(0)), std::set<Uuid>{id(0)});
}

TEST(AppStateLaneEdit, RouteLabelsAndRoutingChanges)
{
    Show show = fourSlots();
    // The route counts channels from 0 and the label from 1: a pair starting at 2 reads "Ch 3-4".
    show.setLaneSlotRouting(1, LaneRouting::channels(RowRoute{2, true}), std::nullopt, false);
    LaneRig rig(show);
    EXPECT_EQ(rig.state.lanes().laneRouteLabel(0), "Main Mix");
    EXPECT_EQ(rig.state.lanes().laneRouteLabel(1), "Ch 3-4");
    EXPECT_EQ(rig.state.lanes().lanePlayedRouteLabel(1), "Ch 3-4");
    // An index outside the layout, too high or negative, gets the label of the main route, as an
    // unrouted lane does.
    EXPECT_EQ(rig.state.lanes().laneRouteLabel(99), "Main Mix");
    EXPECT_EQ(rig.state.lanes().laneRouteLabel(-1), "Main Mix");

    Show off = rig.state.show();
    off.setMainRouting(RowRoute{0, true}, false, std::nullopt, false);
    rig.state.setShow(off);
    EXPECT_EQ(rig.state.lanes().laneRouteLabel(99), "Main Mix (off)");

    // Closes the step of the setShow above, so the depth taken next is a firm base for the checks.
    rig.rig.timers->advance(AppState::mergeWindowSeconds + 0.1);
    const std::size_t depth = rig.state.undoDepth();
    // Writes the playlist routing already in use, then removes a device without routing and adopts
    // a backup when none is pending. None of the three may record a step.
    rig.state.lanes().setPlaylistRouting(rig.state.lanes().routingInUse().playlist, std::nullopt, false);
    rig.state.lanes().removeDeviceRouting(DeviceKey{});
    rig.state.lanes().adoptPendingBackupRouting();
    EXPECT_EQ(rig.state.undoDepth(), depth);
    rig.state.lanes().setPlaylistRouting(LaneRouting::unrouted(true), std::nullopt, false);
    EXPECT_EQ(rig.state.lanes().routingInUse().playlist, LaneRouting::unrouted(true));
    EXPECT_EQ(rig.state.undoDepth(), depth + 1);
}

} // namespace
} // namespace brevant::testing
