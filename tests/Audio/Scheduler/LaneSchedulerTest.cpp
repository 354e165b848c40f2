/*
 * Checks the arithmetic of a single lane, with no device running. Plan segments in cue seconds go
 * into schedule(), which adds a record and moves two counters: nextStartSample, where the next
 * segment begins, and queuedThroughSample, where queued audio ends. The two part ways when a
 * segment has nothing to sound. Later calls read what earlier ones left in the lane, so the order
 * inside a test matters. Click beats and bridges are computed by static helpers and checked on
 * plain values.
 */
#include "Audio/Scheduler/LaneScheduler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Audio/Scheduler/SchedulerHarness.h"

namespace brevant {
namespace {

PlanSeg laneSeg(double start, double end, bool isBridge = false, bool isLeadIn = false)
{
    return PlanSeg{start, end, std::nullopt, false, isBridge, isLeadIn};
}

class LaneSchedulerFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 10 s of a ramp that repeats every 100 frames, so a frame's expected value follows from
        // its index alone.
        const auto path = schedulertest::writeWav(folder.path() / "a.wav", 44100, 1, 441000,
                                                  [](std::int64_t i, int) { return float(i % 100) / 100.0f; });
        lane.file = AudioFileHandle::open(path);
        // Set by hand, so both must agree with the file written above.
        lane.sampleRate = 44100;
        lane.totalFrames = 441000;
    }
    schedulertest::TempFolder folder;
    LaneScheduler lane;
};

TEST_F(LaneSchedulerFile, SegmentsFollowEachOtherAndGapsGetExplicitTimes)
{
    lane.schedule(laneSeg(0, 1), {});
    lane.schedule(laneSeg(1, 2), {});
    EXPECT_EQ(lane.queuedThroughSample, 88200) << "the second region follows the first";
    lane.offsetSeconds = 3.5; // the file now begins 1.5 s into the next segment
    lane.schedule(laneSeg(2, 4), {});
    ASSERT_EQ(lane.segments.size(), 3u);
    // The record covers the whole 2 s segment from sample 88200, although the file only starts
    // 66150 frames (1.5 s) into it.
    EXPECT_EQ(lane.segments[2], (LaneScheduler::Seg{88200, 88200, 2, std::nullopt, false, false}));
    EXPECT_EQ(lane.queuedThroughSample, 88200 + 88200) << "queued 1.5 s late, up to the segment's end";
    // 3.5 s of offset plus 10 s of file, less the 9.5 s trimmed, gives 4.0.
    lane.trimEndSeconds = 9.5; // the audible file ends at cue 4.0
    lane.schedule(laneSeg(4, 5), {});
    EXPECT_EQ(lane.nextStartSample, 220500);
    EXPECT_EQ(lane.queuedThroughSample, 176400) << "nothing audible: the next region needs a time";
}

TEST_F(LaneSchedulerFile, FrameCorrectionIsAppliedOnceOrKeptWhenTooLarge)
{
    lane.frameCorrection = 2;
    lane.schedule(laneSeg(0, 0.1), {});
    // 0.1 s is 4410 frames; the pending 2 are added and then cleared, so the next segment doesn't
    // get them again.
    EXPECT_EQ(lane.segments.back().frames, 4412);
    EXPECT_EQ(lane.queuedThroughSample, 4412);
    EXPECT_EQ(lane.frameCorrection, 0);
    lane.frameCorrection = -5;
    lane.schedule(laneSeg(0.1, 0.1 + 3 / 44100.0), {});
    // Taking 5 from 3 frames would leave a negative length, so the segment keeps its 3 and the
    // correction stays pending.
    EXPECT_EQ(lane.segments.back().frames, 3);
    EXPECT_EQ(lane.frameCorrection, -5);
}

TEST_F(LaneSchedulerFile, LeadInQueuesNothingOnAudioLanes)
{
    lane.schedule(laneSeg(-1, 0, false, true), {});
    EXPECT_EQ(lane.queuedThroughSample, 0);
    EXPECT_TRUE(lane.playedSegments().empty()) << "lead-ins are never reported as played";
}

TEST(LaneScheduler, ClickLaneQueuesLeadInBeatsOnce)
{
    LaneScheduler click;
    click.loadClick(std::nullopt, 1, AudioFormat{48000, 2});
    click.leadInBeats = std::vector<ClickRenderer::Beat>{{0, true, false}};
    click.schedule(laneSeg(-1, 0, false, true), {});
    EXPECT_EQ(click.queuedThroughSample, 48000);
    EXPECT_FALSE(click.leadInBeats);
    // The first call used up the beats. This lead-in still takes its 48000 frames of lane time but
    // queues nothing.
    click.schedule(laneSeg(-1, 0, false, true), {});
    EXPECT_EQ(click.queuedThroughSample, 48000);
    EXPECT_EQ(click.nextStartSample, 96000);
}

TEST(LaneScheduler, ClickBeatsOnTheGrid)
{
    BeatGrid grid;
    grid.bpm = 120;
    grid.beatsPerBar = 4;
    std::int64_t budget = 100;
    using Beat = ClickRenderer::Beat;
    // At 120 bpm beats are 0.5 s apart, and times count from the start of the range. The end is
    // exclusive, so the beat at 2.0 is left out. With four beats to a bar, downbeats fall at 0, 2
    // and 4 s, hence none here.
    EXPECT_EQ(LaneScheduler::clickBeats(grid, 1, 1.0, 2.0, budget),
              (std::vector<Beat>{{0, false, false}, {0.5, false, false}}));
    EXPECT_EQ(LaneScheduler::clickBeats(grid, 2, 1.0, 2.0, budget),
              (std::vector<Beat>{{0, false, false}, {0.25, false, true}, {0.5, false, false}, {0.75, false, true}}));
    // The beat at cue 1.0 began 0.01 s before this range and is still returned, with a negative
    // time.
    const auto late = LaneScheduler::clickBeats(grid, 1, 1.01, 2.0, budget);
    ASSERT_EQ(late.size(), 2u);
    EXPECT_NEAR(late[0].time, -0.01, 1e-12);
    const auto bars = LaneScheduler::clickBeats(grid, 1, 0, 4.5, budget);
    for (const auto& beat : bars) {
        const bool onBarLine = std::fabs(std::fmod(beat.time, 2.0)) < 1e-9;
        EXPECT_EQ(beat.isDownbeat, onBarLine) << beat.time;
    }
    // The budget is passed by reference and goes down as beats are produced, so one budget can
    // limit several calls.
    std::int64_t small = 3;
    grid.bpm = 1e9;
    EXPECT_EQ(LaneScheduler::clickBeats(grid, 1, 0, 60, small).size(), 3u) << "the budget caps an absurd tempo";
    EXPECT_EQ(small, 0);
    grid.bpm = 0;
    EXPECT_TRUE(LaneScheduler::clickBeats(grid, 1, 0, 60, budget).empty());
}

TEST_F(LaneSchedulerFile, BridgeIsAnEqualPowerCrossfade)
{
    const auto input = *lane.bridgeInput();
    Loop loop;
    loop.startSeconds = 1.0;
    loop.endSeconds = 2.0;
    EXPECT_EQ(LaneScheduler::makeBridge(input, loop, 1), nullptr);
    const auto bridge = LaneScheduler::makeBridge(input, loop, 2);
    ASSERT_NE(bridge, nullptr);
    ASSERT_EQ(bridge->frameLength(), 2);
    // Both ends of the loop sit on sample 0 of the 100-sample ramp: tail and head are 0 and 0.01.
    const float tail0 = float((88200 % 100) / 100.0f), head0 = float((44100 % 100) / 100.0f);
    const float tail1 = float((88201 % 100) / 100.0f), head1 = float((44101 % 100) / 100.0f);
    // Frame i of n sits at (i + 0.5) / n of a quarter turn: pi/8 and 3pi/8 for two frames. The
    // squares of the cosine and sine weights add up to 1.
    EXPECT_EQ(bridge->channel(0)[0],
              tail0 * float(std::cos(std::numbers::pi / 8)) + head0 * float(std::sin(std::numbers::pi / 8)));
    EXPECT_EQ(bridge->channel(0)[1],
              tail1 * float(std::cos(3 * std::numbers::pi / 8)) + head1 * float(std::sin(3 * std::numbers::pi / 8)));
}

TEST_F(LaneSchedulerFile, PositionAndActiveSegmentFollowTheRecord)
{
    lane.lastMappedTime = 5;
    EXPECT_EQ(lane.currentTime(std::nullopt), 5);
    const auto id = Uuid::random();
    lane.schedule(PlanSeg{10, 11, id, true, false, false}, {});
    lane.schedule(laneSeg(3, 4), {});
    // Segments lie back to back in lane samples whatever their cue times: cue 10 to 11 fills 0 to
    // 44100 and cue 3 to 4 fills 44100 to 88200. Sample 66150 is thus halfway through the second.
    EXPECT_EQ(lane.currentTime(44100 + 22050), 3.5);
    EXPECT_EQ(lane.currentTime(10 * 44100), 4) << "past the newest segment the time holds at its end";
    EXPECT_EQ(lane.activeSegment(100), (LaneScheduler::ActiveSegment{id, true}));
    EXPECT_EQ(lane.activeSegment(std::nullopt), std::nullopt);
    // The 4 was left by the query past the newest segment, which replaced the 5 set at the start;
    // moving this line up would change the result.
    EXPECT_EQ(lane.currentTime(-1), 4) << "before every segment: the last mapped time";
    EXPECT_EQ(lane.activeSegment(-1), std::nullopt);
}

TEST(LaneScheduler, KeepBridgesDropsOnlyWhatIsNotKept)
{
    LaneScheduler lane;
    const auto a = Uuid::random(), b = Uuid::random();
    // Null bridges are enough, since only the keys decide what is kept.
    lane.bridges[a] = nullptr;
    lane.bridges[b] = nullptr;
    lane.keepBridges({a, b});
    EXPECT_EQ(lane.bridges.size(), 2u);
    lane.keepBridges({b});
    EXPECT_EQ(lane.bridges.size(), 1u);
    EXPECT_TRUE(lane.bridges.contains(b));
}

} // namespace
} // namespace brevant
