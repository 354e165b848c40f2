/*
 * Drives PlayerNode by hand through a small graph: a test queues audio, starts the player, pumps
 * the output for a chosen number of frames and compares the captured samples with values worked
 * out from the frame number. Nothing renders between pumps, so each request falls at a known
 * engine sample. Two clocks run through the tests: the engine's, which counts pumped frames, and
 * the player's timeline, which begins at 0 where playback starts and falls behind the engine
 * during a pause. The usual order is queue, wait until the audio is prepared, play, pump.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Catching/AudioGraphException.h"
#include "GraphTestSupport.h"
#include "Platform/Audio/AudioFileHandle.h"
#include "Platform/Media/AudioFile.h"

namespace brevant {
namespace {

using testing::Fed;
using testing::SimpleGraph;

// Captured samples are counted at this rate, also in the tests whose files and player timeline run
// at 44100.
constexpr double kRate = 48000;

// Two ones on the same sample add up to exactly 2; players a single sample apart would leave two
// separate ones.
TEST(PlayerNode, TwoPlayersStartedAtOneSampleAreSampleAligned)
{
    SimpleGraph graph;
    auto first = graph.addPlayer();
    auto second = graph.addPlayer();
    // One impulse each, at the same timeline sample: aligned players add up to 2 at one sample.
    const auto impulse = testing::makeBuffer(kRate, 1, 400, [](std::int64_t i, int) { return i == 137 ? 1.0f : 0.0f; });
    first->scheduleBuffer(impulse, std::nullopt);
    second->scheduleBuffer(impulse, std::nullopt);
    // Both queues have to be ready before the start, or a slow reader would look like a misaligned
    // player. 400 is the length of the impulse buffer.
    ASSERT_TRUE(testing::waitPrepared(*first, 400) && testing::waitPrepared(*second, 400));

    graph.output->pump(256);
    // Sample 1259. After the 256 frames already pumped it lies 1003 = 7 x 128 + 107 frames ahead,
    // so the start falls inside a 128-frame cycle and not on its edge.
    const std::int64_t start = 256 + 1000 + 3;
    first->play(AudioTime::atSample(start, kRate));
    second->play(AudioTime::atSample(start, kRate));
    // 20 x 128 frames bring the capture to 2816, well past the end of the buffers at 1659.
    for (int i = 0; i < 20; ++i)
        graph.output->pump(128);

    const auto& left = graph.output->captured[0];
    for (std::size_t i = 0; i < left.size(); ++i)
        ASSERT_EQ(left[i], static_cast<std::int64_t>(i) == start + 137 ? 2.0f : 0.0f) << "sample " << i;
}

// Queues one region of a noise file several times with no explicit time, and expects each repeat
// to begin on the very next sample, for several cycle and region sizes.
TEST(PlayerNode, LoopQueuedBackToBackIsTheExactConcatenation)
{
    testing::TempFolder folder;
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.9f, 0.9f);
    // Interleaved stereo: frame i of channel c is at i * 2 + c, both when the file is written and
    // when the expected value is looked up.
    std::vector<float> source(12000 * 2);
    for (float& s : source)
        s = noise(random);
    const auto path = testing::writeWav(folder.path() / "loop.wav", 48000, 2, 12000, [&](std::int64_t i, int c) {
        return source[static_cast<std::size_t>(i * 2 + c)];
    });
    const auto file = AudioFileHandle::open(path);

    struct Case {
        // Frames rendered per pump.
        int cycle;
        std::int64_t start;
        std::int64_t length;
        // How often the region is queued in all, the first time included.
        int passes;
    };
    // The regions put the joints in different places: 1234 frames over cycles of 64 make them
    // wander through the cycle, 4800 over 100 put each on a cycle edge, and the single last frame
    // of the file, queued 40 times, puts many joints into one cycle.
    for (const Case& test :
         {Case{64, 1000, 1234, 9}, Case{256, 0, 12000, 4}, Case{1500, 11999, 1, 40}, Case{100, 333, 4800, 12}}) {
        SimpleGraph graph;
        auto player = graph.addPlayer();
        player->scheduleSegment(file, test.start, test.length, std::nullopt);
        // Counts from 1 because the first pass is queued above. Without a time, a segment goes
        // right after the one queued before it.
        for (int pass = 1; pass < test.passes; ++pass)
            player->scheduleSegment(file, test.start, test.length, std::nullopt);
        const std::int64_t total = test.length * test.passes;
        player->play();
        // The 500 frames beyond the queue show that silence follows directly after the last pass.
        testing::pumpFed(*graph.output, total + 500, test.cycle, {Fed{player.get(), 0, total}});

        std::int64_t differing = 0;
        for (int c = 0; c < 2; ++c) {
            const auto& out = graph.output->captured[static_cast<std::size_t>(c)];
            for (std::int64_t i = 0; i < total + 500; ++i) {
                // The remainder wraps back to the region's start: in the first case output frame
                // 1234 must again be file frame 1000.
                const float expected =
                    i < total ? source[static_cast<std::size_t>((test.start + i % test.length) * 2 + c)] : 0.0f;
                // The comparison adds 0 or 1, so a broken joint gives one count per case and not
                // thousands of failures. It is exact, since nothing here may alter a sample.
                differing += out[static_cast<std::size_t>(i)] != expected;
            }
        }
        EXPECT_EQ(differing, 0) << "cycle " << test.cycle << ", region " << test.start << "+" << test.length;
        // Running past the end of the queue must not count as an underrun.
        EXPECT_EQ(player->underrunCount(), 0u);
    }
}

TEST(PlayerNode, ExplicitTimesPlaceAudioOnTheTimelineWithSilenceBetween)
{
    SimpleGraph graph;
    auto player = graph.addPlayer();
    const auto ones = testing::makeBuffer(kRate, 1, 100, [](std::int64_t, int) { return 1.0f; });
    player->scheduleBuffer(ones, std::nullopt); // 0 ..< 100
    player->scheduleBuffer(ones, AudioTime::atSample(300, kRate)); // 300 ..< 400
    player->scheduleBuffer(ones, std::nullopt); // 400 ..< 500
    // It keeps its own place: its end stays at 450 + 100 = 550, and the 50 frames that overlap
    // what is already queued are dropped.
    player->scheduleBuffer(ones, AudioTime::atSample(450, kRate)); // overlaps: 500 ..< 550
    player->play();
    testing::pumpFed(*graph.output, 1024, 64, {Fed{player.get(), 0, 550}});
    const auto& out = graph.output->captured[0];
    for (std::int64_t i = 0; i < 1024; ++i) {
        // The second, third and fourth buffers join without a gap, so 300 to 550 is one stretch.
        const bool sounding = i < 100 || (i >= 300 && i < 550);
        ASSERT_EQ(out[static_cast<std::size_t>(i)], sounding ? 1.0f : 0.0f) << "sample " << i;
    }
}

// Engine samples in this test: 0 to 1024 playing, to 1536 paused, to 2560 resumed, to 2816
// stopped, to 3072 playing a new queue.
TEST(PlayerNode, PauseKeepsTheTimelineAndStopClearsIt)
{
    SimpleGraph graph;
    auto player = graph.addPlayer();
    // Starting at 1 keeps the ramp apart from silence, and dividing by a power of two is exact in
    // a float, so the values can be compared for equality.
    const auto ramp =
        testing::makeBuffer(kRate, 1, 6000, [](std::int64_t i, int) { return static_cast<float>(i + 1) / 8192.0f; });
    player->scheduleBuffer(ramp, std::nullopt);
    player->play();
    testing::pumpFed(*graph.output, 1024, 128, {Fed{player.get(), 0, 6000}});

    player->pause();
    EXPECT_FALSE(player->isPlaying());
    graph.output->pump(512);
    // The engine has gone on rendering, but the player's time stays at the 1024 frames it played
    // before the pause.
    const auto paused = player->playerTimeForNodeTime(*graph.engine.lastRenderTime());
    ASSERT_TRUE(paused);
    EXPECT_EQ(paused->sampleTime, 1024);

    player->play();
    // The timeline now trails the engine by the 512 paused frames: engine sample 1536 plays ramp
    // frame 1024.
    testing::pumpFed(*graph.output, 1024, 128, {Fed{player.get(), 512, 6000}});
    // A reference, so the samples of later pumps are read through it as well.
    const auto& out = graph.output->captured[0];
    for (std::int64_t i = 0; i < 1024; ++i)
        ASSERT_EQ(out[static_cast<std::size_t>(i)], static_cast<float>(i + 1) / 8192.0f);
    for (std::int64_t i = 1024; i < 1536; ++i)
        ASSERT_EQ(out[static_cast<std::size_t>(i)], 0.0f) << "paused, sample " << i;
    for (std::int64_t i = 1536; i < 2560; ++i)
        ASSERT_EQ(out[static_cast<std::size_t>(i)], static_cast<float>(i - 512 + 1) / 8192.0f)
            << "resumed, sample " << i;

    // Most of the ramp is still queued here: 2048 of its 6000 frames have been played.
    player->stop();
    graph.output->pump(256);
    // A stopped player has no timeline, so there is no time to give, unlike the paused one above.
    EXPECT_FALSE(player->playerTimeForNodeTime(*graph.engine.lastRenderTime()));
    for (std::int64_t i = 2560; i < 2816; ++i)
        ASSERT_EQ(out[static_cast<std::size_t>(i)], 0.0f) << "stopped, sample " << i;

    // After a stop the timeline begins again at 0 and nothing of the old queue comes back.
    const auto marker = testing::makeBuffer(kRate, 1, 10, [](std::int64_t, int) { return -0.5f; });
    player->scheduleBuffer(marker, std::nullopt);
    player->play();
    testing::pumpFed(*graph.output, 256, 128, {Fed{player.get(), 2816, 10}});
    const auto time = player->playerTimeForNodeTime(*graph.engine.lastRenderTime());
    ASSERT_TRUE(time);
    // The render time is the start of the latest cycle. The second 128-frame cycle began at engine
    // sample 2944, which is 128 on a timeline that starts at 2816.
    EXPECT_EQ(time->sampleTime, 128);
    for (std::int64_t i = 2816; i < 3072; ++i)
        ASSERT_EQ(out[static_cast<std::size_t>(i)], i < 2826 ? -0.5f : 0.0f) << "sample " << i;
}

// A batch still open keeps back only its own requests: a render before it goes out played the
// queue a stop in it dropped, so it gives no time on the new timeline; and a stop whose batch went
// out is applied although a later batch, still open, has asked the player to play again since.
TEST(PlayerNode, ABatchStillOpenKeepsBackOnlyItsOwnRequests)
{
    SimpleGraph graph;
    auto player = graph.addPlayer();
    // Each queue gets a level of its own, so a captured sample tells which queue it came from.
    const auto level = [](float value) {
        return testing::makeBuffer(kRate, 1, 4800, [value](std::int64_t, int) { return value; });
    };
    player->scheduleBuffer(level(0.5f), std::nullopt);
    player->play();
    testing::pumpFed(*graph.output, 512, 128, {Fed{player.get(), 0, 4800}});
    const auto& out = graph.output->captured[0];
    {
        // The requests made while this object lives go out together when the block ends, so the
        // pump inside the block still renders the old queue.
        const PlayerNode::StartBatch seek;
        player->stop();
        player->scheduleBuffer(level(0.25f), std::nullopt);
        player->play();
        graph.output->pump(128);
        EXPECT_FALSE(player->playerTimeForNodeTime(*graph.engine.lastRenderTime()))
            << "a render of the dropped queue read on the new timeline";
    }
    // The old queue filled samples 512 to 640 during the open batch, so the new timeline begins at
    // 640.
    testing::pumpFed(*graph.output, 256, 128, {Fed{player.get(), 640, 4800}});
    const auto sought = player->playerTimeForNodeTime(*graph.engine.lastRenderTime());
    ASSERT_TRUE(sought);
    EXPECT_EQ(sought->sampleTime, 128);
    EXPECT_EQ(out[640], 0.25f);

    {
        // No pump comes between this block and the next: the finished stop and the still open
        // batch both meet the same render.
        const PlayerNode::StartBatch stop;
        player->stop();
    }
    {
        const PlayerNode::StartBatch next;
        player->scheduleBuffer(level(0.125f), std::nullopt);
        player->play();
        // Renders 896 to 1024: the stop already holds, the new play does not yet, so the cycle is
        // silent.
        graph.output->pump(128);
    }
    for (std::size_t i = 896; i < 1024; ++i)
        ASSERT_EQ(out[i], 0.0f) << "the stop's batch went out before sample " << i;
    // The second batch has gone out by now, and its queue starts with the first cycle after it, at
    // 1024.
    testing::pumpFed(*graph.output, 128, 128, {Fed{player.get(), 1024, 4800}});
    EXPECT_EQ(out[1024], 0.125f);
}

TEST(PlayerNode, PlayAtLandsOnTheExactSampleAndTimesMapBack)
{
    SimpleGraph graph;
    auto player = graph.addPlayer();
    const auto ones = testing::makeBuffer(kRate, 2, 4000, [](std::int64_t, int) { return 1.0f; });
    player->scheduleBuffer(ones, std::nullopt);
    ASSERT_TRUE(testing::waitPrepared(*player, 4000));
    graph.output->pump(64);
    // Cycles have been rendered, but the player was never started, so it has no timeline to map
    // to.
    EXPECT_FALSE(player->playerTimeForNodeTime(*graph.engine.lastRenderTime()));

    const auto last = player->lastRenderTime();
    ASSERT_TRUE(last);
    // The last render time names the start of the latest cycle, and the only cycle so far began at
    // 0.
    EXPECT_EQ(last->sampleTime, 0);
    EXPECT_TRUE(last->isHostTimeValid());
    // 1013 = 15 x 64 + 53, so the start lies inside a cycle.
    const std::int64_t start = last->sampleTime + 1013;
    player->play(AudioTime::atSample(start, kRate));
    // The capture ends at 41 x 64 = 2624, while the buffer is still sounding.
    for (int i = 0; i < 40; ++i)
        graph.output->pump(64);

    const auto& out = graph.output->captured[0];
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(out.size()); ++i)
        ASSERT_EQ(out[static_cast<std::size_t>(i)], i >= start && i < start + 4000 ? 1.0f : 0.0f) << "sample " << i;

    const auto render = player->lastRenderTime();
    ASSERT_TRUE(render);
    // The last of the 41 cycles began at 40 x 64 = 2560, which is 2560 - 1013 = 1547 in player
    // time.
    EXPECT_EQ(render->sampleTime, 39 * 64 + 64);
    const auto time = player->playerTimeForNodeTime(*render);
    ASSERT_TRUE(time);
    EXPECT_EQ(time->sampleTime, render->sampleTime - start);
    EXPECT_EQ(time->sampleRate, kRate);
    // A moment before the start reads as a negative player time.
    EXPECT_EQ(player->playerTimeForNodeTime(AudioTime::atSample(start - 10, kRate))->sampleTime, -10);
}

// Late audio keeps its place on the timeline: it is joined in the middle and not pushed back to
// begin now.
TEST(PlayerNode, AudioQueuedTooLateLosesOnlyThePartAlreadyPast)
{
    SimpleGraph graph;
    auto player = graph.addPlayer();
    // One silent frame gives the player something to start on, so its timeline runs before the
    // real audio is queued.
    const auto empty = testing::makeBuffer(kRate, 1, 1, [](std::int64_t, int) { return 0.0f; });
    player->scheduleBuffer(empty, std::nullopt);
    ASSERT_TRUE(testing::waitPrepared(*player, 1));
    player->play();
    graph.output->pump(1024);
    // Timeline 1024 is sounding now; audio for 100 ..< 3100 comes late.
    const auto ramp =
        testing::makeBuffer(kRate, 1, 3000, [](std::int64_t i, int) { return static_cast<float>(i + 1); });
    player->scheduleBuffer(ramp, AudioTime::atSample(100, kRate));
    testing::pumpFed(*graph.output, 3072, 256, {Fed{player.get(), 0, 3100}});

    const auto& out = graph.output->captured[0];
    // The first sample that can still be heard is 1024, which carries ramp frame 924 with the
    // value 925.
    for (std::int64_t i = 1024; i < 3100; ++i)
        ASSERT_EQ(out[static_cast<std::size_t>(i)], static_cast<float>(i - 100 + 1)) << "sample " << i;
    EXPECT_GE(player->underrunCount(), 1u);
    // The 924 frames due from 100 to 1024 had passed before they were queued.
    EXPECT_EQ(player->lateFrameCount(), 1024u - 100u);
}

TEST(PlayerNode, VolumeChangesGlideWithoutAStep)
{
    SimpleGraph graph;
    auto player = graph.addPlayer();
    const auto ones = testing::makeBuffer(kRate, 1, 20000, [](std::int64_t, int) { return 1.0f; });
    player->scheduleBuffer(ones, std::nullopt);
    player->play();
    testing::pumpFed(*graph.output, 512, 64, {Fed{player.get(), 0, 20000}});
    player->setVolume(0.0f);
    testing::pumpFed(*graph.output, 1024, 64, {Fed{player.get(), 0, 20000}});
    player->setVolume(0.75f);
    testing::pumpFed(*graph.output, 1024, 64, {Fed{player.get(), 0, 20000}});

    const auto& out = graph.output->captured[0];
    // A full change from 1 to 0 spread over 240 frames moves by 1/240 per sample; the small extra
    // allows for rounding.
    const float largestStep = 1.0f / 240.0f + 1e-6f; // 5 ms at 48 kHz
    for (std::size_t i = 1; i < out.size(); ++i)
        ASSERT_LE(std::fabs(out[i] - out[i - 1]), largestStep) << "sample " << i;
    EXPECT_EQ(out[511], 1.0f);
    // The volume was set to 0 at sample 512, so the glide must have arrived 240 frames later.
    EXPECT_EQ(out[512 + 240], 0.0f);
    EXPECT_FLOAT_EQ(out.back(), 0.75f);
}

TEST(PlayerNode, TheFirstSoundAfterAStartTakesTheVolumeSetForIt)
{
    // A volume set just before play, with no cycle in between, must hold from the first audible
    // sample: a glide from the old level would start every cue with a burst.
    struct Case {
        const char* name;
        bool playAtLaterSample;
    };
    // Both ways to start are tried, as the second lets two whole cycles pass between setting the
    // volume and the first sound at 556.
    for (const Case c : {Case{"at once", false}, Case{"at a later sample", true}}) {
        SimpleGraph graph;
        auto player = graph.addPlayer();
        const auto ones = testing::makeBuffer(kRate, 1, 4000, [](std::int64_t, int) { return 1.0f; });
        player->scheduleBuffer(ones, std::nullopt);
        ASSERT_TRUE(testing::waitPrepared(*player, 4000));
        // Lets the idle player render at its first volume, so that there is an old level a glide
        // could begin from.
        graph.output->pump(256);
        player->setVolume(0.25f);
        if (c.playAtLaterSample)
            player->play(AudioTime::atSample(256 + 300, kRate));
        else
            player->play();
        for (int i = 0; i < 10; ++i)
            graph.output->pump(128);
        const auto& out = graph.output->captured[0];
        // Where the sound begins is left open; a value other than silence or the new level would
        // be part of a glide.
        for (std::size_t i = 256; i < out.size(); ++i)
            ASSERT_TRUE(out[i] == 0.0f || out[i] == 0.25f) << c.name << ", sample " << i << ": " << out[i];
        // Without this check a player that stayed silent would pass.
        EXPECT_EQ(out.back(), 0.25f) << c.name;
    }
}

TEST(PlayerNode, FileAtAnotherRateKeepsTheTimelineExact)
{
    testing::TempFolder folder;
    // 1 s at 44.1 kHz of a steady level, then a second region at an explicit time after a gap.
    const auto path =
        testing::writeWav(folder.path() / "slow.wav", 44100, 1, 44100, [](std::int64_t, int) { return 0.5f; });
    const auto file = AudioFileHandle::open(path);
    SimpleGraph graph;
    // The player is connected at the file's rate, so its timeline counts 44100 frames a second
    // while the output is pumped at 48000.
    auto player = graph.addPlayer(AudioFormat{44100, 1});
    player->scheduleSegment(file, 0, 44100, std::nullopt);
    // 66150 frames are 1.5 s, which leaves half a second of silence after the first region.
    player->scheduleSegment(file, 0, 1000, AudioTime::atSample(66150, 44100));
    EXPECT_EQ(player->timelineRate(), 44100);
    player->play();
    const std::int64_t total = 80000;
    // Fed to the end: the converter gives out its tail after the last region only as playback
    // nears it, and a render that outruns the reader there would count those frames late.
    testing::pumpFed(*graph.output, total, 256, {Fed{player.get(), 0, total}});

    const auto& out = graph.output->captured[0];
    // Where the level crosses half of itself: the edges of each region on the engine's clock.
    const auto rising = [&](std::int64_t from) {
        for (std::int64_t i = from; i < total; ++i)
            if (out[static_cast<std::size_t>(i)] >= 0.25f)
                return i;
        // An edge that is never found gives the total, far from each expected place, so the check
        // fails.
        return total;
    };
    const auto falling = [&](std::int64_t from) {
        for (std::int64_t i = from; i < total; ++i)
            if (out[static_cast<std::size_t>(i)] < 0.25f)
                return i;
        return total;
    };
    // One sample of tolerance, because conversion need not put the half-level crossing on the
    // exact edge.
    EXPECT_NEAR(rising(0), 0, 1);
    EXPECT_NEAR(falling(100), 48000, 1); // 44100 frames take 48000 engine samples
    EXPECT_NEAR(rising(48000), 72000, 1); // 66150 x 48000 / 44100
    EXPECT_NEAR(falling(72100), 73088, 1); // 67150 x 48000 / 44100 = 73088.4
    EXPECT_NEAR(out[24000], 0.5f, 0.001f);
    EXPECT_EQ(player->underrunCount(), 0u) << "late " << player->lateFrameCount();

    const auto render = player->lastRenderTime();
    ASSERT_TRUE(render);
    // The player gives render times in its own rate, not in the engine's.
    EXPECT_EQ(render->sampleRate, 44100);
    const auto time = player->playerTimeForNodeTime(AudioTime::atSample(48000, kRate));
    ASSERT_TRUE(time);
    // One second on either clock: 48000 engine samples are 44100 timeline frames.
    EXPECT_EQ(time->sampleTime, 44100);
    EXPECT_EQ(time->sampleRate, 44100);
}

// Renders the same file twice, once with everything queued before play and once topped up while
// playing, and expects the same output. A converter that started afresh at each segment would
// differ at the joints.
TEST(PlayerNode, ConvertedAudioQueuedInSmallSegmentsWhilePlayingMatchesOneRegion)
{
    // The cue scheduler's pattern: small segments queued back to back a little ahead of playback.
    testing::TempFolder folder;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    const auto path = testing::writeWav(folder.path() / "segmented.wav", 44100, 2, 30000,
                                        [&](std::int64_t, int) { return noise(random); });
    const auto file = AudioFileHandle::open(path);
    // Integer division drops the fraction and gives 32653; the 512 frames added in the loop below
    // cover it and the converter's tail.
    const std::int64_t engineFrames = 30000 * 48000 / 44100; // 32653.06...

    const auto render = [&](bool segmented) {
        SimpleGraph graph;
        auto player = graph.addPlayer(AudioFormat{44100, 2});
        std::int64_t queued = 0;
        // Queues pieces of up to 441 frames, 10 ms of the file, until the given file frame is
        // covered. It never goes past frame 30000, so the last piece is only 12 frames long.
        const auto topUp = [&](std::int64_t through) {
            while (queued < std::min<std::int64_t>(through, 30000)) {
                const std::int64_t n = std::min<std::int64_t>(441, 30000 - queued);
                player->scheduleSegment(file, queued, n, std::nullopt);
                queued += n;
            }
        };
        // The topped-up run starts with 150 ms queued, 15 pieces.
        topUp(segmented ? 6615 : 30000);
        player->play();
        for (std::int64_t done = 0; done < engineFrames + 512; done += 128) {
            // Keeps 4410 file frames, 100 ms, ahead of playback: at engine sample 12800 that is
            // 11760 + 4410 = 16170. Until about sample 2400 the first 6615 frames still suffice.
            if (segmented)
                topUp(graph.output->sampleTime() * 44100 / 48000 + 4410);
            testing::waitPrepared(*player, done + 128); // the converter's tail too
            graph.output->pump(128);
        }
        EXPECT_EQ(player->underrunCount(), 0u) << segmented;
        // Returned as a copy, since the graph that owns the capture ends with this call.
        return graph.output->captured;
    };
    const auto whole = render(false);
    const auto segmented = render(true);
    for (std::size_t c = 0; c < 2; ++c) {
        std::int64_t differing = 0;
        // Both runs pump the same number of frames, so one length serves for both. The tolerance
        // admits rounding only.
        for (std::size_t i = 0; i < whole[c].size(); ++i)
            differing += std::fabs(whole[c][i] - segmented[c][i]) > 1e-6f;
        EXPECT_EQ(differing, 0) << "channel " << c;
    }
}

TEST(PlayerNode, PauseAndPlayWithinOneCycleStillResumeWhereItPaused)
{
    SimpleGraph graph;
    auto player = graph.addPlayer();
    const auto ramp =
        testing::makeBuffer(kRate, 1, 4000, [](std::int64_t i, int) { return static_cast<float>(i + 1); });
    player->scheduleBuffer(ramp, std::nullopt);
    player->play();
    testing::pumpFed(*graph.output, 1024, 256, {Fed{player.get(), 0, 4000}});
    // No pump comes between pause and play, so one render has to take both in. The place reached,
    // frame 1024, must survive although no cycle was rendered paused.
    player->pause();
    player->play(AudioTime::atSample(1024 + 500, kRate));
    // Playback goes on at engine sample 1524 with ramp frame 1024, so the timeline trails the
    // engine by 500.
    testing::pumpFed(*graph.output, 2048, 256, {Fed{player.get(), 500, 4000}});
    const auto& out = graph.output->captured[0];
    for (std::int64_t i = 1024; i < 1524; ++i)
        ASSERT_EQ(out[static_cast<std::size_t>(i)], 0.0f) << "sample " << i;
    for (std::int64_t i = 1524; i < 3072; ++i)
        ASSERT_EQ(out[static_cast<std::size_t>(i)], static_cast<float>(i - 500 + 1)) << "sample " << i;
}

TEST(PlayerNode, AFileThatCannotBeReadPlaysAsSilenceAndTheRestGoesOn)
{
    testing::TempFolder folder;
    const auto gone = AudioFileHandle::open(
        testing::writeWav(folder.path() / "gone.wav", 48000, 1, 1000, [](std::int64_t, int) { return 0.5f; }));
    // Deleted only after it was opened, because a missing file is refused on opening; this way the
    // failure comes when the samples are read.
    std::filesystem::remove(gone->path());
    SimpleGraph graph;
    auto player = graph.addPlayer();
    player->scheduleSegment(gone, 0, 1000, std::nullopt);
    player->scheduleBuffer(testing::makeBuffer(kRate, 1, 100, [](std::int64_t, int) { return 0.25f; }), std::nullopt);
    player->play();
    testing::pumpFed(*graph.output, 1280, 128, {Fed{player.get(), 0, 1100}});
    const auto& out = graph.output->captured[0];
    // The unreadable segment still takes up its 1000 frames, so the buffer after it begins at 1000
    // and not at 0.
    for (std::int64_t i = 0; i < 1280; ++i)
        ASSERT_EQ(out[static_cast<std::size_t>(i)], i >= 1000 && i < 1100 ? 0.25f : 0.0f) << "sample " << i;
    EXPECT_GE(player->readFailureCount(), 1u);
}

// Goes through the states a player can be in: not attached, attached but not connected, ready, and
// ready in a stopped engine.
TEST(PlayerNode, MisuseIsRefusedWithAGraphException)
{
    auto loose = std::make_shared<PlayerNode>();
    EXPECT_THROW(loose->play(), AudioGraphException);

    SimpleGraph graph;
    auto unconnected = std::make_shared<PlayerNode>();
    graph.engine.attach(unconnected);
    // Returns the failure as text instead of throwing, and nothing when the call succeeds, as the
    // ready player's play shows below.
    const auto failure = AudioEngine::attempt([&] { unconnected->play(); });
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("not connected"), std::string::npos);

    auto player = graph.addPlayer();
    player->scheduleBuffer(testing::makeBuffer(48000, 1, 10, [](std::int64_t, int) { return 0.0f; }), std::nullopt);
    // The player is connected at 48000, and a buffer at another rate is refused, not converted.
    EXPECT_THROW(
        player->scheduleBuffer(testing::makeBuffer(44100, 1, 10, [](std::int64_t, int) { return 0.0f; }), std::nullopt),
        AudioGraphException);
    EXPECT_THROW(player->scheduleBuffer(nullptr, std::nullopt), AudioGraphException);
    EXPECT_FALSE(AudioEngine::attempt([&] { player->play(); }));
    EXPECT_EQ(player->engine(), &graph.engine);
    EXPECT_EQ(loose->engine(), nullptr);

    // Comes last because the successful play above needs the running engine. The new player is set
    // up like the earlier one, so only the stopped engine can make its play fail.
    graph.engine.stop();
    auto other = graph.addPlayer();
    EXPECT_THROW(other->play(), AudioGraphException);
}

// A path with no file fails at once on opening, with the media error and not the graph's, so it
// never gets as far as playing as silence.
TEST(PlayerNode, MissingFileIsRefusedWhenOpened)
{
    testing::TempFolder folder;
    EXPECT_THROW(AudioFileHandle::open(folder.path() / "absent.wav"), MediaError);
}

} // namespace
} // namespace brevant
