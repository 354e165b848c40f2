/*
 * Checks the order and cut points of the segments CuePlan hands out, with no audio involved. A
 * test sets fields of a plan directly, pulls segments through next(), and compares them with a
 * list worked out by hand. The plan keeps its state between pulls (cursor, pass count, pending
 * jump, exit request), so a field set between two drains stands for a request that arrives while
 * the cue plays. Times are in seconds, and a jump in position normally shows as a short bridge
 * segment at the target followed by the rest from the bridge's end.
 */
#include "Audio/Scheduler/CuePlan.h"

#include <gtest/gtest.h>

namespace brevant {
namespace {

Loop makeLoop(double start, double end, std::optional<std::int64_t> playCount = std::nullopt)
{
    Loop loop;
    loop.startSeconds = start;
    loop.endSeconds = end;
    loop.playCountEnabled = playCount.has_value();
    // Without a count the loop is endless: playCountEnabled is false and this 2 has no effect, as
    // the endless-loop test shows by pulling three passes.
    loop.playCount = playCount.value_or(2);
    return loop;
}

CuePlan makePlan(double duration, std::vector<Loop> loops = {}, double cursor = 0)
{
    CuePlan plan;
    plan.duration = duration;
    plan.loops = std::move(loops);
    // A seam that jumps back to 10 therefore gives a bridge 10 to 10.005, and the rest of the pass
    // starts at 10.005.
    plan.crossfadeSeconds = 0.005;
    plan.cursor = cursor;
    return plan;
}

PlanSeg seg(double start, double end, std::optional<Uuid> id = std::nullopt, bool isFinal = false,
            bool isBridge = false)
{
    // The last field is isLeadIn, so expected lead-ins are written out as a PlanSeg instead of
    // going through this helper.
    return PlanSeg{start, end, id, isFinal, isBridge, false};
}

std::vector<PlanSeg> drain(CuePlan& plan, int max = 100)
{
    std::vector<PlanSeg> out;
    // The limit is tested before next() is called, so no segment is pulled and thrown away. A
    // later drain of the same plan goes on exactly at the seam where this one stopped, and an
    // endless loop cannot hang the test.
    while (static_cast<int>(out.size()) < max) {
        auto next = plan.next();
        if (!next) {
            break;
        }
        out.push_back(*next);
    }
    return out;
}

void expectSegments(const std::vector<PlanSeg>& actual, const std::vector<PlanSeg>& expected)
{
    // A size mismatch returns from this helper before the loop below can index past the shorter
    // list; the calling test still runs on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i].start, expected[i].start, 1e-9) << "segment " << i;
        EXPECT_NEAR(actual[i].end, expected[i].end, 1e-9) << "segment " << i;
        EXPECT_EQ(actual[i].loopID, expected[i].loopID) << "segment " << i;
        EXPECT_EQ(actual[i].isFinal, expected[i].isFinal) << "segment " << i;
        EXPECT_EQ(actual[i].isBridge, expected[i].isBridge) << "segment " << i;
        EXPECT_EQ(actual[i].isLeadIn, expected[i].isLeadIn) << "segment " << i;
    }
}

TEST(CuePlan, EffectiveEndFollowsOutPointButNeverPassesTheAudio)
{
    struct Case {
        double endTime;
        double expectedEnd;
    };
    // An end time of 0 or below means no out point, so the audio's 60 s apply. 30 cuts earlier,
    // and 90 is held to 60.
    for (const auto& c : {Case{0, 60}, Case{-1, 60}, Case{30, 30}, Case{90, 60}}) {
        auto plan = makePlan(60);
        plan.endTime = c.endTime;
        expectSegments(drain(plan), {seg(0, c.expectedEnd)});
        EXPECT_TRUE(plan.isDrained);
        EXPECT_FALSE(plan.next().has_value());
    }
}

TEST(CuePlan, LoopWithPlayCountPlaysItsPassesThenContinues)
{
    const auto loop = makeLoop(10, 20, 2);
    auto plan = makePlan(60, {loop});
    // Two passes: the first is whole, the second is the bridge plus 10.005 to 20. The final flag
    // sits on the last stretch of the last pass, not on its bridge, and playing on from 20 to 60
    // is continuous, so it needs no bridge.
    expectSegments(drain(plan), {seg(0, 10), seg(10, 20, loop.id), seg(10, 10.005, loop.id, false, true),
                                 seg(10.005, 20, loop.id, true), seg(20, 60)});
    EXPECT_TRUE(plan.isDrained);
}

TEST(CuePlan, PlayCountBelowOneCountsAsOnePass)
{
    const auto loop = makeLoop(10, 20, 0);
    auto plan = makePlan(60, {loop});
    expectSegments(drain(plan), {seg(0, 10), seg(10, 20, loop.id, true), seg(20, 60)});
}

TEST(CuePlan, EndlessLoopRepeatsUntilItsExitIsSeenAtTheSeam)
{
    const auto loop = makeLoop(10, 20);
    auto plan = makePlan(60, {loop});
    // Six segments are the approach plus three passes: one whole and two of bridge and rest. A
    // bridge does not count as a pass of its own, hence passes is 3.
    expectSegments(drain(plan, 6),
                   {seg(0, 10), seg(10, 20, loop.id), seg(10, 10.005, loop.id, false, true), seg(10.005, 20, loop.id),
                    seg(10, 10.005, loop.id, false, true), seg(10.005, 20, loop.id)});
    EXPECT_EQ(plan.passes, 3);
    // The third pass is already handed out unflagged, so the request can act only at the seam at
    // 20: the plan runs on to 60 instead of bridging back, and spends the request.
    plan.exitRequested = true;
    plan.exitRequestedLoopID = loop.id;
    expectSegments(drain(plan), {seg(20, 60)});
    EXPECT_FALSE(plan.exitRequested);
}

TEST(CuePlan, ExitRequestWithoutLoopIdLeavesWhicheverLoopRepeats)
{
    const auto loop = makeLoop(10, 20);
    auto plan = makePlan(60, {loop}, 10);
    ASSERT_EQ(plan.next(), seg(10, 20, loop.id));
    plan.exitRequested = true;
    expectSegments(drain(plan), {seg(20, 60)});
}

TEST(CuePlan, ExitRequestForAnotherLoopLapsesWhenTheSegmentIsNotThatLoop)
{
    const auto loop = makeLoop(10, 20);
    auto plan = makePlan(60, {loop});
    // The first segment, 0 to 10, belongs to no loop, so the request is dropped with it rather
    // than kept waiting for a later loop.
    plan.exitRequested = true;
    plan.exitRequestedLoopID = Uuid::random();
    ASSERT_EQ(plan.next(), seg(0, 10));
    EXPECT_FALSE(plan.exitRequested);
    EXPECT_FALSE(plan.exitRequestedLoopID);
}

TEST(CuePlan, LoopEndingAtTheAudioEndRepeatsWithoutBridge)
{
    const auto loop = makeLoop(50, 60);
    auto plan = makePlan(60, {loop}, 50);
    // A bridge fades out the audio that follows the departure point. At 60 there is none, so each
    // pass restarts whole at 50.
    expectSegments(drain(plan, 3), {seg(50, 60, loop.id), seg(50, 60, loop.id), seg(50, 60, loop.id)});
}

TEST(CuePlan, LoopPastTheEffectiveEndPlaysOnceAsFinalPass)
{
    // The loop is endless but its end at 70 lies past the audio, so its seam is never reached: the
    // pass is cut at 60 and flagged final.
    const auto loop = makeLoop(50, 70);
    auto plan = makePlan(60, {loop}, 40);
    expectSegments(drain(plan), {seg(40, 50), seg(50, 60, loop.id, true)});
    EXPECT_TRUE(plan.isDrained);
}

TEST(CuePlan, DisabledEmptyAndOverlappingLoops)
{
    auto disabled = makeLoop(10, 20);
    disabled.enabled = false;
    auto empty = makeLoop(30, 30);
    auto first = makeLoop(40, 50, 1);
    auto second = makeLoop(45, 55, 1);
    // The disabled loop leaves no cut at 10 or 20. The empty one cuts at 30 but yields no pass.
    // The second loop starts inside the first, so it is entered late, at 50, and plays just its
    // remaining 50 to 55.
    auto plan = makePlan(60, {disabled, empty, first, second});
    expectSegments(drain(plan),
                   {seg(0, 30), seg(30, 40), seg(40, 50, first.id, true), seg(50, 55, second.id, true), seg(55, 60)});
}

TEST(CuePlan, SplitGridCutsSegmentsOnItsLines)
{
    struct Case {
        double cursor;
        std::vector<double> ends;
    };
    // A cursor standing exactly on a line takes the next one: from 0.25 the first cut is 0.5, not
    // an empty segment.
    for (const auto& c : {Case{0.1, {0.25, 0.5, 0.75}}, Case{0.25, {0.5, 0.75}}}) {
        auto plan = makePlan(60, {}, c.cursor);
        plan.splitGrid = CuePlan::Grid{0, 0.25};
        for (const double end : c.ends) {
            EXPECT_NEAR(plan.next()->end, end, 1e-12);
        }
    }
    // The line at 1.0 is 0.5 µs before the limit, so using it would leave a sliver behind.
    auto nearLimit = makePlan(1.0000005, {}, 0.9);
    nearLimit.splitGrid = CuePlan::Grid{0, 0.1};
    EXPECT_NEAR(nearLimit.next()->end, 1.0000005, 1e-12) << "a line within 1 µs of the limit is not used";
}

TEST(CuePlan, AbsurdTempoThinsTheSplitGridInsteadOfCuttingSlivers)
{
    auto plan = makePlan(60);
    // Lines would be 0.6 ms apart; the plan has to skip some to keep segments at the minimum
    // length.
    plan.splitGrid = CuePlan::Grid{0, 60.0 / 1e5}; // 100000 bpm
    const auto first = plan.next();
    ASSERT_TRUE(first);
    EXPECT_GE(first->end - first->start, CuePlan::minimumSplitInterval - 1e-9);
    auto none = makePlan(60);
    none.splitGrid = CuePlan::Grid{0, 60.0 / 1e9};
    EXPECT_EQ(none.next(), seg(0, 60)) << "an interval below 1 µs is no grid";
}

TEST(CuePlan, PendingJumpCutsAtItsTimeThenBridgesToItsTarget)
{
    const auto loop = makeLoop(10, 20);
    auto plan = makePlan(60, {loop}, 5);
    const CuePlan::Jump jump{12, 30, Uuid::random()};
    plan.pendingJump = jump;
    plan.exitRequested = true;
    plan.exitRequestedLoopID = loop.id;
    // The jump leaves at 12, inside the loop, so the exit request for that loop does not carry
    // playback on to 20.
    expectSegments(drain(plan),
                   {seg(5, 10), seg(10, 12, loop.id), seg(30, 30.005, jump.id, false, true), seg(30.005, 60)});
    EXPECT_FALSE(plan.pendingJump);
    EXPECT_EQ(plan.passes, 0);
}

TEST(CuePlan, JumpWithoutBridge)
{
    struct Case {
        const char* name;
        CuePlan::Jump jump;
        std::vector<PlanSeg> expected;
    };
    const auto id = Uuid::random();
    // In the first case the two points are 0.5 µs apart and count as one place; in the second no
    // audio is left after 60 to fade from. Both go straight to the target.
    const std::vector<Case> cases = {
        {"target equals departure", {12, 12.0000005, id}, {seg(5, 12), seg(12.0000005, 60)}},
        {"departure at the audio end", {60, 30, id}, {seg(5, 60), seg(30, 60)}},
    };
    for (const auto& c : cases) {
        auto plan = makePlan(60, {}, 5);
        plan.pendingJump = c.jump;
        SCOPED_TRACE(c.name);
        expectSegments(drain(plan, 2), c.expected);
    }
}

TEST(CuePlan, JumpLaterThanARepeatingLoopIsTakenAtItsSeamUnlessTheLoopIsLeft)
{
    const auto loop = makeLoop(10, 20);
    // The departure at 40 lies behind the loop's end at 20, where a repeating loop would never
    // arrive. The jump is taken at the seam instead, unless an exit request lets the plan reach
    // 40.
    const CuePlan::Jump jump{40, 50, Uuid::random()};
    {
        auto plan = makePlan(60, {loop}, 10);
        ASSERT_EQ(plan.next(), seg(10, 20, loop.id));
        plan.pendingJump = jump;
        expectSegments(drain(plan, 2), {seg(50, 50.005, jump.id, false, true), seg(50.005, 60)});
    }
    {
        auto plan = makePlan(60, {loop}, 10);
        ASSERT_EQ(plan.next(), seg(10, 20, loop.id));
        plan.pendingJump = jump;
        plan.exitRequested = true;
        plan.exitRequestedLoopID = loop.id;
        expectSegments(drain(plan, 3), {seg(20, 40), seg(50, 50.005, jump.id, false, true), seg(50.005, 60)});
    }
}

TEST(CuePlan, WholeCueLoopRepeatsAndTakesALateJumpAtTheCueEnd)
{
    auto plan = makePlan(60, {}, 55);
    plan.loopsCue = true;
    plan.startTime = 2;
    const auto cue = Loop::cueLoopID();
    // The wrap goes to startTime, not to 0 or to the cursor the plan began with. The cue ends with
    // the audio here, so there is no bridge; the bounded plan below ends at 55 with audio left,
    // and gets one.
    expectSegments(drain(plan, 3), {seg(55, 60, cue), seg(2, 60, cue), seg(2, 60, cue)});

    auto bounded = makePlan(60, {}, 50);
    bounded.loopsCue = true;
    bounded.endTime = 55;
    expectSegments(drain(bounded, 3), {seg(50, 55, cue), seg(0, 0.005, cue, false, true), seg(0.005, 55, cue)});
    // 58 is past the cue's end at 55, so the jump is taken at the wrap.
    const CuePlan::Jump late{58, 20, Uuid::random()};
    bounded.pendingJump = late;
    expectSegments(drain(bounded, 1), {seg(20, 20.005, late.id, false, true)});

    auto exiting = makePlan(60, {}, 50);
    exiting.loopsCue = true;
    exiting.endTime = 55;
    exiting.cueExitRequested = true;
    expectSegments(drain(exiting), {seg(50, 55, cue, true)});
    EXPECT_TRUE(exiting.isDrained);
}

TEST(CuePlan, WholeCueLoopNeedsAtLeastFiftyMilliseconds)
{
    auto plan = makePlan(60, {}, 59.97);
    plan.loopsCue = true;
    // The window is 0.04 s, under the minimum, so the cue plays once as a plain segment without
    // the cue loop's id.
    plan.startTime = 59.96;
    EXPECT_FALSE(plan.cueLoop());
    expectSegments(drain(plan), {seg(59.97, 60)});
    EXPECT_TRUE(plan.isDrained);
}

TEST(CuePlan, LeadInComesFirstOnceAndIsNotClamped)
{
    auto plan = makePlan(60, {}, 5);
    // The lead-in ends at the cursor and does not move it: 5 - 2 gives 3 to 5, and the cue itself
    // still starts at 5. From cursor 1 a lead-in of 3 starts at -2, and one of 0.5 µs is dropped.
    plan.pendingLeadIn = 2;
    EXPECT_EQ(plan.next(), (PlanSeg{3, 5, std::nullopt, false, false, true}));
    EXPECT_EQ(plan.next(), seg(5, 60));

    auto early = makePlan(60, {}, 1);
    early.pendingLeadIn = 3;
    EXPECT_EQ(early.next(), (PlanSeg{-2, 1, std::nullopt, false, false, true}));

    auto tiny = makePlan(60, {}, 1);
    tiny.pendingLeadIn = 0.0000005;
    EXPECT_EQ(tiny.next(), seg(1, 60));
}

TEST(CuePlan, JumpAfterDrainStillPlays)
{
    auto plan = makePlan(10);
    plan.endTime = 8;
    expectSegments(drain(plan), {seg(0, 8)});
    ASSERT_TRUE(plan.isDrained);
    // The jump departs where the drained plan stands. The audio runs on to 10, past the out point
    // at 8, so there is something to fade from and the bridge is made.
    const CuePlan::Jump jump{8, 4, Uuid::random()};
    plan.pendingJump = jump;
    expectSegments(drain(plan), {seg(4, 4.005, jump.id, false, true), seg(4.005, 8)});
    EXPECT_TRUE(plan.isDrained);
}

} // namespace
} // namespace brevant
