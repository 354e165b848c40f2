/*
 * Checks the scheduler's planning without an engine or real time: with manual timing, segments are
 * queued when a test calls fillLocked. A typical test writes constant-level WAV files, loads them
 * as lanes, sets bounds and loops, places the cursor with resetPlanLocked, then fills and inspects
 * lane state directly. Methods ending in Locked, and direct reads of lanes or plan, are used with
 * the scheduler's lock held. Calls such as load, prepareBridges and the volume, offset and trim
 * setters are made without it.
 */
#include "Audio/Scheduler/CueScheduler.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Audio/Scheduler/SchedulerHarness.h"

namespace brevant {
namespace {

// Tests declare this before the scheduler, so the folder is destroyed after the lanes that opened
// files in it.
struct Files {
    schedulertest::TempFolder folder;
    // Writes a stereo file of rate times seconds frames, so the default 10 s gives 480000 frames
    // at 48 kHz.
    std::filesystem::path wav(const std::string& name, double rate, double seconds = 10)
    {
        return schedulertest::writeWav(folder.path() / name, rate, 2, static_cast<std::int64_t>(rate * seconds),
                                       [](std::int64_t, int) { return 0.25f; });
    }
};

TEST(CueScheduler, LoadingOpensWhatItCanAndGrowsThePool)
{
    Files files;
    CueScheduler scheduler(CueScheduler::Timing::manual);
    EXPECT_EQ(scheduler.load({}), std::nullopt);
    // A lane without a path and a lane whose file is absent both fail to open; with no lane
    // opened, the whole load reports nothing and leaves no lane active.
    EXPECT_EQ(scheduler.load({{std::nullopt}, {files.folder.path() / "missing.wav"}}), std::nullopt);
    {
        std::lock_guard guard(scheduler.lock);
        EXPECT_EQ(scheduler.activeLaneCount, 0u);
    }
    const auto a = files.wav("a.wav", 48000);
    // One file that opens is enough for success. The fields after the path are offset, trim start
    // and trim end; the negative and not-a-number trims of the first lane are stored as 0.
    const auto loaded =
        scheduler.load({{a, 0, -1, std::nan("")}, {files.folder.path() / "missing.wav"}, {a, 2, 0.5, 1}});
    ASSERT_TRUE(loaded);
    EXPECT_EQ((*loaded)[0], (CueScheduler::LaneLoad{48000, 480000, AudioFormat{48000, 2}}));
    EXPECT_FALSE((*loaded)[1]);
    EXPECT_TRUE((*loaded)[2]);
    std::lock_guard guard(scheduler.lock);
    // The lane that failed still takes its slot, so lane indexes keep matching the order of the
    // requests.
    EXPECT_EQ(scheduler.activeLaneCount, 3u);
    EXPECT_EQ(scheduler.lanes.size(), 3u);
    EXPECT_EQ(scheduler.lanes[0]->trimStartSeconds, 0);
    EXPECT_EQ(scheduler.lanes[0]->trimEndSeconds, 0);
    EXPECT_EQ(scheduler.lanes[2]->offsetSeconds, 2);
}

// Queries before any load answer with empty results, and a scheduler with no lanes counts as
// drained.
TEST(CueScheduler, NothingLoaded)
{
    CueScheduler scheduler(CueScheduler::Timing::manual);
    EXPECT_TRUE(scheduler.isDrained());
    EXPECT_TRUE(scheduler.takePlayedSpans().empty());
    EXPECT_EQ(scheduler.nextSeam(), std::nullopt);
    EXPECT_EQ(scheduler.requestLoopExit(), std::nullopt);
}

TEST(CueScheduler, PlanResetKeepsThePositionInsideTheCue)
{
    Files files;
    CueScheduler scheduler(CueScheduler::Timing::manual);
    ASSERT_TRUE(scheduler.load({{files.wav("a.wav", 48000)}}));
    std::lock_guard guard(scheduler.lock);
    scheduler.setBoundsLocked(10, 0, 10);
    // Positions are clamped to the bounds of 0 to 10: -3 becomes 0 and 20 becomes 10, while
    // not-a-number falls back to 0.
    for (const auto& [position, expected] :
         std::vector<std::pair<double, double>>{{-3, 0}, {std::nan(""), 0}, {20, 10}, {4.5, 4.5}}) {
        scheduler.resetPlanLocked(position);
        EXPECT_EQ(scheduler.plan.cursor, expected);
        // The lane's mapped time must follow the clamped cursor, not the position asked for.
        EXPECT_EQ(scheduler.lanes[0]->lastMappedTime, expected);
    }
    scheduler.setBoundsLocked(std::nan(""), std::nan(""), std::nan(""));
    scheduler.resetPlanLocked(3);
    EXPECT_EQ(scheduler.plan.cursor, 0) << "a duration that is not a number counts as 0";
}

TEST(CueScheduler, FillKeepsTheLeadAndCapsSegmentsPerCall)
{
    Files files;
    CueScheduler scheduler(CueScheduler::Timing::manual);
    ASSERT_TRUE(scheduler.load({{files.wav("a.wav", 48000)}}));
    std::lock_guard guard(scheduler.lock);
    scheduler.setBoundsLocked(10, 0, 10);
    scheduler.splitGrid = CuePlan::Grid{0, 0.01};
    scheduler.resetPlanLocked(0);
    scheduler.fillLocked();
    auto& lane = *scheduler.lanes[0];
    // The lead is 7200 frames, 0.15 s at 48 kHz. A 0.01 s grid step is 480 frames, so the lead
    // ends exactly on the fifteenth step.
    EXPECT_EQ(lane.nextStartSample, 7200);
    const auto records = lane.segments.size();
    scheduler.fillLocked();
    EXPECT_EQ(lane.segments.size(), records) << "already 7200 frames ahead";

    Loop tiny;
    tiny.startSeconds = 1;
    // A pass of 0.0004 s is about 19 frames, so 256 passes cover roughly 4900 frames: the cap on
    // segments per call is reached before the 7200-frame lead.
    tiny.endSeconds = 1.0004;
    scheduler.setLoopsLocked({tiny}, false);
    // The reset starts the lane over, so the counts below belong to the next fill alone.
    scheduler.resetPlanLocked(1);
    scheduler.fillLocked();
    EXPECT_EQ(lane.segments.size(), 256u);
    EXPECT_LT(lane.nextStartSample, 7200);
}

TEST(CueScheduler, LanesAtAnotherRateAreKeptInStep)
{
    Files files;
    CueScheduler scheduler(CueScheduler::Timing::manual);
    ASSERT_TRUE(scheduler.load({{files.wav("a.wav", 48000)}, {files.wav("b.wav", 44100)}}));
    std::lock_guard guard(scheduler.lock);
    scheduler.setBoundsLocked(10, 0, 10);
    // Each seam's 5 ms bridge is 240 frames at 48 kHz but rounds to 221 at 44.1 kHz: drift grows.
    Loop loop;
    loop.startSeconds = 1;
    loop.endSeconds = 1.0101;
    scheduler.setLoopsLocked({loop}, false);
    scheduler.resetPlanLocked(1);
    scheduler.fillLocked();
    auto& reference = *scheduler.lanes[0];
    auto& other = *scheduler.lanes[1];
    // About half a frame of drift per seam passes the 4 frames allowed below only after some eight
    // seams, so a shorter run would prove nothing.
    ASSERT_GE(reference.segments.size(), 10u);
    bool corrected = false;
    for (std::size_t i = 0; i < other.segments.size(); ++i) {
        const auto& seg = other.segments[i];
        const double end = i + 1 < other.segments.size() ? other.segments[i + 1].cueStart : scheduler.plan.cursor;
        const auto plain = std::llround(end * 44100) - std::llround(seg.cueStart * 44100);
        corrected = corrected || seg.frames != plain;
        // Compares where the same segment ends in both lanes, in the other lane's frames: a
        // reference end at 7200 is 0.15 s, or 6615 frames at 44.1 kHz, so 6611 to 6619 passes.
        const double referenceTime = double(reference.segments[i].startSample + reference.segments[i].frames) / 48000;
        const double drift = double(seg.startSample + seg.frames) - referenceTime * 44100;
        EXPECT_LE(std::fabs(drift), 4) << "segment " << i;
    }
    EXPECT_TRUE(corrected);
}

TEST(CueScheduler, VolumesGoToTheActiveLanes)
{
    Files files;
    CueScheduler scheduler(CueScheduler::Timing::manual);
    const auto a = files.wav("a.wav", 48000);
    ASSERT_TRUE(scheduler.load({{a}, {a}, {a}}));
    scheduler.setVolume(0.5f);
    // A list shorter than the lanes sets just the lanes it covers, so lanes 1 and 2 stay at 0.5.
    scheduler.setVolumes({0.25f});
    scheduler.setVolume(0.75f, 2);
    // There is no lane 7, so this call must change nothing.
    scheduler.setVolume(0.1f, 7);
    const auto nodes = scheduler.activeLaneNodes();
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0]->volume(), 0.25f);
    EXPECT_EQ(nodes[1]->volume(), 0.5f);
    EXPECT_EQ(nodes[2]->volume(), 0.75f);
}

TEST(CueScheduler, OffsetAndTrimChangesDropThatLanesBridges)
{
    Files files;
    CueScheduler scheduler(CueScheduler::Timing::manual);
    const auto a = files.wav("a.wav", 48000);
    ASSERT_TRUE(scheduler.load({{a}, {a}}));
    Loop loop;
    loop.startSeconds = 1;
    loop.endSeconds = 2;
    {
        std::lock_guard guard(scheduler.lock);
        scheduler.setBoundsLocked(10, 0, 10);
        scheduler.setLoopsLocked({loop}, false);
    }
    // Gives each lane one bridge for the single loop's seam.
    scheduler.prepareBridges();
    // Takes the lock itself, so it is called outside the guarded blocks.
    const auto bridgeCounts = [&] {
        std::lock_guard guard(scheduler.lock);
        return std::vector<std::size_t>{scheduler.lanes[0]->bridges.size(), scheduler.lanes[1]->bridges.size()};
    };
    EXPECT_EQ(bridgeCounts(), (std::vector<std::size_t>{1, 1}));
    scheduler.setLaneOffsets({0, 0});
    EXPECT_EQ(bridgeCounts(), (std::vector<std::size_t>{1, 1})) << "unchanged values keep them";
    scheduler.setLaneOffsets({0.5});
    // Lane 0 repeats its current trims and loses its bridge to the offset above; lane 1 loses its
    // own to the new trim end of 0.2, while its start of -1 is stored as 0.
    scheduler.setLaneTrims({{0, 0}, {-1, 0.2}});
    EXPECT_EQ(bridgeCounts(), (std::vector<std::size_t>{0, 0}));
    // Builds the bridges again, so that the moved loop below has something to drop.
    scheduler.prepareBridges();
    {
        std::lock_guard guard(scheduler.lock);
        EXPECT_EQ(scheduler.lanes[1]->trimStartSeconds, 0);
        auto moved = loop;
        moved.endSeconds = 3;
        // The old seams must be read before the loops are replaced, since invalidation compares
        // them with the rebuilt plan.
        const auto previous = scheduler.seamLoopsLocked();
        scheduler.loops = {moved};
        scheduler.rebuildPlanLocked();
        scheduler.invalidateBridgesLocked(previous);
        EXPECT_TRUE(scheduler.lanes[0]->bridges.empty()) << "a moved loop end needs a new bridge";
    }
}

} // namespace
} // namespace brevant
