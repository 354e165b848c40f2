/*
 * Works out where a jump or a quantised loop exit should land, then checks it against what the
 * engine posted to its scheduler. The tests set the plan's cursor by hand, so landing times follow
 * from arithmetic on a 120 BPM grid rather than from how far playback happened to get. Changes to
 * the track must come before start(), which loads it, and the cursor is set after start(), once
 * the cue is playing. Jumps and count-ins are then read back from the plan and the click lane
 * under the scheduler's lock.
 */
#include "Audio/Engine/EngineTestSupport.h"

namespace brevant {
namespace {

using testing::EngineRig;
using testing::Media;

// A long cue at 120 BPM in 4/4 (2 s bars) with a click slot, playing.
struct Gridded {
    EngineRig rig;
    Media media;
    Track track;

    Gridded()
    {
        track = testing::cueWith({media.constant("a.wav", 20, 0.5f, 48000, 1), std::nullopt}, 20);
        // The cue is declared three times as long as its one file, so cursors such as 30.5 and the
        // jump target 40 still lie within its duration.
        track.duration = 60;
        track.beatgridEnabled = true;
        track.bpm = 120;
        // Slot 1 is the lane without a file, so the click has a lane of its own; countIn() reads
        // the same index.
        rig.engine->setClickSlotIndex(1);
    }
    PlaybackEngine& engine() { return *rig.engine; }
    void start(double at = 0)
    {
        // The seek comes before play so the cue starts at the wanted time; advancing 0.1 s then
        // leaves it truly under way, as a stopped cue would seek instead of queueing a jump.
        engine().load(track);
        engine().seek(at);
        rig.play();
        rig.advance(0.1);
    }
    void setCursor(double cursor)
    {
        // The cursor is written under the scheduler's lock, which the readers below take too; they
        // return copies, so a test can examine the result after the lock is released.
        std::lock_guard guard(engine().scheduler().lock);
        engine().scheduler().plan.cursor = cursor;
    }
    std::optional<CuePlan::Jump> pendingJump()
    {
        std::lock_guard guard(engine().scheduler().lock);
        return engine().scheduler().plan.pendingJump;
    }
    std::optional<LaneScheduler::CountIn> countIn()
    {
        std::lock_guard guard(engine().scheduler().lock);
        return engine().scheduler().lanes[1]->countIn;
    }
};

// One row of the jump table: the cursor and the request go in, and the landing time and the start
// of the count-in, if one is due, come out.
struct JumpCase {
    double cursor;
    JumpQuantize quantize;
    std::optional<std::int64_t> bars;
    std::optional<double> sectionEnd;
    double at;
    std::optional<double> countInFrom;
};

TEST(Jumps, LandOnTheGridAfterTheQueuedAudio)
{
    const JumpCase cases[] = {
        {10.3, JumpQuantize::bar, std::nullopt, std::nullopt, 12.0, std::nullopt},
        {10.3, JumpQuantize::beat, std::nullopt, std::nullopt, 10.5, std::nullopt},
        {10.3, JumpQuantize::immediate, std::nullopt, std::nullopt, 10.3, std::nullopt},
        {10.3, JumpQuantize::section, std::nullopt, std::nullopt, 12.0, std::nullopt},
        {12.0000005, JumpQuantize::bar, std::nullopt, std::nullopt, 12.0000005, std::nullopt},
        {10.3, JumpQuantize::bar, 1, std::nullopt, 14.0, 12.0},
        {20.3, JumpQuantize::section, 2, 31.9, 32.0, 28.0},
        {30.5, JumpQuantize::section, 2, 31.9, 36.0, 32.0},
        {10.3, JumpQuantize::section, std::nullopt, 17.5, 17.5, std::nullopt},
    };
    for (const auto& c : cases) {
        Gridded cue;
        cue.start();
        cue.setCursor(c.cursor);
        // Stays an empty function when the row has no section end; the section jump then lands on
        // the next bar, 12.
        std::function<std::optional<double>(double)> sectionEnd;
        if (c.sectionEnd)
            sectionEnd = [end = *c.sectionEnd](double) { return std::optional<double>(end); };
        const auto at = cue.engine().jump(40, c.quantize, c.bars, sectionEnd);
        ASSERT_TRUE(at) << c.cursor;
        EXPECT_NEAR(*at, c.at, 1e-9) << c.cursor;
        const auto jump = cue.pendingJump();
        ASSERT_TRUE(jump);
        EXPECT_EQ(jump->to, 40.0);
        const auto countIn = cue.countIn();
        EXPECT_EQ(countIn.has_value(), c.countInFrom.has_value());
        if (countIn && c.countInFrom) {
            EXPECT_NEAR(countIn->from, *c.countInFrom, 1e-9);
            EXPECT_NEAR(countIn->to, c.at, 1e-9);
        }
    }
}

// The cue is loaded but never played, so the jump returns no landing time and the position moves
// to 12 at once.
TEST(Jumps, StoppedOrInPreRollOnlySeeks)
{
    Gridded cue;
    cue.engine().load(cue.track);
    EXPECT_FALSE(cue.engine().jump(12, JumpQuantize::bar));
    EXPECT_EQ(cue.engine().currentTime(), 12.0);
}

// From 9.1 the next bar line is 10, so the exit is posted as a jump from 10 to the loop's end at
// 16. From 15.9996 the next line is the loop's end itself, 0.4 ms away, so nothing is left to
// skip.
TEST(LoopExit, QuantisedExitSkipsTheRestOfTheLoopAtTheNextLine)
{
    for (const double cursor : {9.1, 15.9996}) {
        Gridded cue;
        Loop loop;
        loop.startSeconds = 8;
        loop.endSeconds = 16;
        loop.exitQuantize = JumpQuantize::bar;
        cue.track.loops = {loop};
        cue.start(8.0);
        ASSERT_EQ(cue.engine().activeLoopID(), std::optional<Uuid>(loop.id));
        cue.setCursor(cursor);
        cue.engine().requestLoopExit();
        EXPECT_TRUE(cue.engine().loopExiting());
        const auto jump = cue.pendingJump();
        if (cursor < 10) {
            ASSERT_TRUE(jump);
            EXPECT_DOUBLE_EQ(jump->at, 10.0);
            EXPECT_DOUBLE_EQ(jump->to, 16.0);
        } else {
            EXPECT_FALSE(jump) << "the loop simply finishes its pass";
        }
    }
}

// With loopCue set, the whole cue becomes a loop with its own fixed ID, running from 0 to the
// duration of 4 s. Asking to leave it turns willLoop off and is recorded in the transport intent.
TEST(LoopExit, WholeCueLoopAndWillLoop)
{
    Gridded cue;
    cue.track.loopCue = true;
    cue.track.duration = 4;
    cue.start();
    ASSERT_EQ(cue.engine().activeLoopID(), std::optional<Uuid>(Loop::cueLoopID()));
    EXPECT_TRUE(cue.engine().willLoop());
    EXPECT_EQ(cue.engine().activeLoopRange(), (std::pair{0.0, 4.0}));
    cue.engine().requestLoopExit();
    EXPECT_TRUE(cue.engine().cueLoopExiting());
    EXPECT_FALSE(cue.engine().willLoop());
    EXPECT_TRUE(cue.engine().transportIntent().exitCueLoop);

    cue.engine().stop();
    cue.engine().setChasing(true);
    EXPECT_FALSE(cue.engine().willLoop());
}

// A jump due at 5.0 is posted again when playback resumes 5 ms late, but dropped at 20 ms late.
// The 5.01 in the check only separates these two cases.
TEST(TransportIntentRestore, RepostsAJumpThatHasNotPassed)
{
    for (const double from : {5.005, 5.02}) {
        Gridded cue;
        cue.start(4.9);
        PlaybackEngine::TransportIntent intent;
        intent.jump = CuePlan::Jump{5.0, 30.0, Uuid::random()};
        cue.engine().restore(intent, from);
        const auto jump = cue.pendingJump();
        EXPECT_EQ(jump.has_value(), from < 5.01) << from;
        if (jump) {
            EXPECT_EQ(jump->to, 30.0);
            // The jump is posted under a fresh ID, so it can't be matched by the one saved in the
            // intent.
            EXPECT_NE(jump->id, intent.jump->id);
        }
    }
}

} // namespace
} // namespace brevant
