// Plays cues through a real audio graph, pulled sample by sample, and compares every output
// sample with a reference built from the source audio alone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <memory>

#include "Audio/Scheduler/CueScheduler.h"
#include "Audio/Scheduler/SchedulerHarness.h"
#include "Models/Timeline/TimelineItems.h"

namespace brevant {
namespace {

using schedulertest::differingSamples;
using schedulertest::Reference;
using schedulertest::Rig;

// Frame numbers in the references below are seconds times this rate: 1.0 s is 48000, and a 5 ms
// bridge is 240 frames.
constexpr double rate = 48000;

// Leaving out the count makes the loop endless; the stored 2 is then unused.
Loop loopSpan(double start, double end, std::optional<std::int64_t> playCount = std::nullopt)
{
    Loop loop;
    loop.startSeconds = start;
    loop.endSeconds = end;
    loop.playCountEnabled = playCount.has_value();
    loop.playCount = playCount.value_or(2);
    return loop;
}

BeatGrid grid120()
{
    BeatGrid grid;
    // A beat lasts 0.5 s.
    grid.bpm = 120;
    grid.barsPerLine = 1;
    return grid;
}

// Returns -1 when every sample is zero, which the silence checks rely on.
std::int64_t firstNonZero(const std::vector<float>& samples)
{
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] != 0.0f) {
            return static_cast<std::int64_t>(i);
        }
    }
    return -1;
}

// Checks every lane's channel against its reference from one common start sample.
void expectExact(const Rig& rig, const std::vector<std::vector<float>>& expected)
{
    // The reference may itself begin with zero samples, so they are taken off: first sound at 3000
    // and a reference that first sounds at index 2 give a start of 2998. The same start serves
    // every lane, so a lane that comes in one sample late shows up as differing samples.
    const std::int64_t start = rig.firstSound(0) - firstNonZero(expected[0]);
    ASSERT_GE(start, 0);
    for (std::size_t lane = 0; lane < expected.size(); ++lane) {
        EXPECT_EQ(differingSamples(rig.output->captured[lane], start, expected[lane]), 0) << "lane " << lane;
        // Nothing after the reference ends.
        const auto& captured = rig.output->captured[lane];
        // Comparing the reference's length alone would miss a lane that plays on, for example one
        // pass too many.
        for (std::size_t i = static_cast<std::size_t>(start) + expected[lane].size(); i < captured.size(); ++i) {
            ASSERT_EQ(captured[i], 0.0f) << "lane " << lane << " sounds past its end at " << i;
        }
    }
}

std::vector<MidiTrigger> triggersAt(const std::vector<double>& times)
{
    std::vector<MidiTrigger> triggers;
    for (const double time : times) {
        MidiTrigger trigger;
        trigger.timeSeconds = time;
        triggers.push_back(trigger);
    }
    return triggers;
}

// How often each trigger fired over all ticks.
std::map<double, int> fired(const std::vector<MidiTrigger>& triggers, const std::vector<PlayedSpans::Span>& spans)
{
    std::map<double, int> counts;
    for (const auto& trigger : triggers) {
        // Seeding with 0 lets a test look up a trigger that did not fire; at() would throw on a
        // missing key. The keys are exact doubles, so a lookup must use the same expression that
        // built the trigger.
        counts[trigger.timeSeconds] = 0;
    }
    // due() lists a trigger once for each time the spans passed over it, so counting the entries
    // counts the firings.
    for (const auto& trigger : PlayedSpans::due(triggers, spans, [](const MidiTrigger& t) { return t.timeSeconds; })) {
        ++counts[trigger.timeSeconds];
    }
    return counts;
}

TEST(CueSchedulerPlayback, LoopWithPlayCountIsSampleExactOnEveryLaneAndFiresTriggersOncePerPass)
{
    Rig rig;
    const auto a = schedulertest::noise(192000, 1);
    const auto b = schedulertest::noise(192000, 2);
    ASSERT_TRUE(rig.load({a, b}, 4.0));
    const auto loop = loopSpan(1.0, 2.0, 3);
    {
        // The methods ending in Locked expect the caller to hold the scheduler's lock, here and in
        // the tests below. Both settings go in under one guard, before the start.
        std::lock_guard guard(rig.scheduler.lock);
        rig.scheduler.setLoopsLocked({loop}, false);
        rig.scheduler.setBeatGridLocked(grid120(), 1);
    }
    // The players render once before the start, so there is a render tick to date it from.
    rig.render(1024);
    ASSERT_TRUE(rig.scheduler.start(0));

    // The times sit on the edges: the loop's start, 2 ms into it and so inside the 5 ms bridge,
    // its last sample, and its end.
    const auto triggers = triggersAt({0.5, 1.0, 1.002, 1.5, 2.0 - 1.0 / rate, 2.0, 3.0});
    std::vector<PlayedSpans::Span> spans;
    int cycles = 0;
    // The cue plays for 6 s: 2 s up to the first seam, two more passes of 1 s, then 2 s to the
    // end. The rest is room for the start's delay and for the silence check. Spans are taken every
    // seventh cycle, so the takes fall at places unrelated to the seams; a stretch lost or handed
    // out twice there would change the counts below.
    rig.render(static_cast<std::int64_t>(7.5 * rate), [&] {
        if (++cycles % 7 == 0) {
            const auto taken = rig.scheduler.takePlayedSpans();
            spans.insert(spans.end(), taken.begin(), taken.end());
        }
    });
    // Collects what was played since the last take inside the callback.
    const auto last = rig.scheduler.takePlayedSpans();
    spans.insert(spans.end(), last.begin(), last.end());
    EXPECT_TRUE(rig.scheduler.isDrained());

    std::vector<std::vector<float>> expected;
    for (const auto* source : {&a, &b}) {
        Reference ref{*source, rate, {}};
        ref.play(0, 96000);
        for (int pass = 0; pass < 2; ++pass) {
            // The bridge blends the audio after the loop's end, from frame 96000, into the loop's
            // start at 48000 over 240 frames. The pass then goes on at 48240, so it still lasts
            // 48000 frames and the loop keeps its tempo.
            ref.bridge(96000, 48000, 240);
            ref.play(48240, 96000);
        }
        ref.play(96000, 192000);
        expected.push_back(ref.out);
    }
    expectExact(rig, expected);

    const auto counts = fired(triggers, spans);
    EXPECT_EQ(counts.at(0.5), 1);
    EXPECT_EQ(counts.at(1.0), 3);
    EXPECT_EQ(counts.at(1.002), 3) << "inside the bridge";
    EXPECT_EQ(counts.at(1.5), 3);
    EXPECT_EQ(counts.at(2.0 - 1.0 / rate), 3) << "the loop's last sample";
    EXPECT_EQ(counts.at(2.0), 1) << "the loop's end belongs to what follows";
    EXPECT_EQ(counts.at(3.0), 1);
}

TEST(CueSchedulerPlayback, JumpBridgesIntoItsTargetAndTriggersFollowWhatWasPlayed)
{
    Rig rig;
    const auto a = schedulertest::noise(192000, 3);
    const auto b = schedulertest::noise(192000, 4);
    ASSERT_TRUE(rig.load({a, b}, 4.0));
    {
        std::lock_guard guard(rig.scheduler.lock);
        rig.scheduler.setBeatGridLocked(grid120(), 1);
    }
    rig.render(1024);
    ASSERT_TRUE(rig.scheduler.start(0));
    const auto triggers = triggersAt({0.25, 1.5, 3.0, 3.002, 3.5});
    std::vector<PlayedSpans::Span> spans;
    const auto take = [&] {
        const auto taken = rig.scheduler.takePlayedSpans();
        spans.insert(spans.end(), taken.begin(), taken.end());
    };
    // About half a second has played when the jump is posted, which leaves its departure at 1.0 s
    // still ahead of the audio.
    rig.render(24000, take);
    std::optional<CuePlan::Jump> jump;
    {
        std::lock_guard guard(rig.scheduler.lock);
        jump = rig.scheduler.postJumpLocked(1.0, 3.0);
    }
    // A refused jump comes back empty, and the reference below would then describe something that
    // was not asked for.
    ASSERT_TRUE(jump);
    rig.render(static_cast<std::int64_t>(3 * rate), take);
    take();

    std::vector<std::vector<float>> expected;
    for (const auto* source : {&a, &b}) {
        Reference ref{*source, rate, {}};
        // One second up to the departure, the bridge into frame 144000, and the rest of the file:
        // 2 s in all. The triggers at 3.0 and 3.002 lie inside that bridge and must still fire.
        ref.play(0, 48000);
        ref.bridge(48000, 144000, 240);
        ref.play(144240, 192000);
        expected.push_back(ref.out);
    }
    expectExact(rig, expected);
    const auto counts = fired(triggers, spans);
    EXPECT_EQ(counts.at(0.25), 1);
    EXPECT_EQ(counts.at(1.5), 0) << "jumped over";
    EXPECT_EQ(counts.at(3.0), 1);
    EXPECT_EQ(counts.at(3.002), 1);
    EXPECT_EQ(counts.at(3.5), 1);
}

TEST(CueSchedulerPlayback, LoopExitLeavesAtTheEndOfThePassBeingPlayed)
{
    Rig rig;
    const auto a = schedulertest::noise(192000, 5);
    ASSERT_TRUE(rig.load({a}, 4.0));
    const auto loop = loopSpan(1.0, 2.0);
    {
        std::lock_guard guard(rig.scheduler.lock);
        rig.scheduler.setLoopsLocked({loop}, false);
    }
    rig.render(1024);
    ASSERT_TRUE(rig.scheduler.start(0));
    // The first pass ends 2 s after the start, so this stops in the middle of the second.
    rig.render(static_cast<std::int64_t>(2.5 * rate));
    EXPECT_EQ(rig.scheduler.activeLoopState(), (CueScheduler::LoopState{loop.id, false, false}));
    EXPECT_EQ(rig.scheduler.requestLoopExit(), CuePlan::ExitTarget::loop);
    // The second field turns true as soon as the exit is requested, while the loop itself plays on
    // to the end of its pass.
    EXPECT_EQ(rig.scheduler.activeLoopState(), (CueScheduler::LoopState{loop.id, true, false}));
    EXPECT_EQ(rig.scheduler.requestLoopExit(), std::nullopt) << "no whole-cue loop to leave next";
    rig.render(static_cast<std::int64_t>(3 * rate));
    EXPECT_TRUE(rig.scheduler.isDrained());

    Reference ref{a, rate, {}};
    // One seam in all: the second pass runs through the loop's end at 96000 without a cut, which
    // is why the last stretch is a single play to 192000.
    ref.play(0, 96000);
    ref.bridge(96000, 48000, 240);
    ref.play(48240, 192000);
    expectExact(rig, {ref.out});
}

TEST(CueSchedulerPlayback, LeadInClicksOnTheClickLaneThenLanesStartTogether)
{
    Rig rig;
    const auto a = schedulertest::noise(96000, 6);
    const auto b = schedulertest::noise(96000, 7);
    // Lane 1 starts 0.25 s into the cue; lane 2 is empty and becomes the click lane.
    std::vector<CueScheduler::LaneRequest> requests;
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& source = i == 0 ? a : b;
        const auto path = rig.folder.path() / ("lane" + std::to_string(i) + ".wav");
        // Each lane's audio sits in the channel of its own number, so a captured channel can be
        // compared with one lane although all are mixed.
        schedulertest::writeWav(path, rate, Rig::channels, 96000, [&](std::int64_t frame, int channel) {
            return channel == static_cast<int>(i) ? source[static_cast<std::size_t>(frame)] : 0.0f;
        });
        // The second value is where the lane's file begins in the cue, in seconds.
        requests.push_back({path, i == 0 ? 0.0 : 0.25, 0, 0});
    }
    requests.push_back({std::nullopt, 0, 0, 0});
    const auto loaded = rig.loadRequests(requests, 2.0);
    ASSERT_TRUE(loaded);
    // The result tells for each lane whether it holds audio; the empty one is free to click.
    EXPECT_FALSE((*loaded)[2]);
    EXPECT_EQ(rig.scheduler.armClick(0, grid120(), 1, AudioFormat{rate, 1}), std::nullopt) << "a lane with audio";
    // Without a beat grid the lane is still armed, since the lead-in's beats are handed over with
    // the start.
    EXPECT_EQ(rig.scheduler.armClick(2, std::nullopt, 1, AudioFormat{rate, 1}), (AudioFormat{rate, 1}));
    rig.render(1024);
    const std::vector<ClickRenderer::Beat> beats{{0.0, true, false}, {0.5, false, false}};
    // The cue starts at 0.5 after a lead-in of 1 s clicked on lane 2, so the position first reads
    // 0.5 - 1.0 = -0.5.
    ASSERT_TRUE(rig.scheduler.start(0.5, 1.0, 2, beats));
    EXPECT_DOUBLE_EQ(rig.scheduler.position(), -0.5);
    rig.render(static_cast<std::int64_t>(3 * rate));
    EXPECT_TRUE(rig.scheduler.isDrained());

    const auto clicks = ClickRenderer::render(beats, 1.0, rate);
    // The reference begins with the second of clicks already in its output, in both channels, and
    // the audio is added behind it. At cue 0.5 the first lane is at frame 24000; the second began
    // 0.25 s later and is at 12000.
    Reference first{a, rate, clicks};
    first.play(24000, 96000);
    Reference second{b, rate, clicks};
    second.play(12000, 84000); // the file starts at cue 0.25 and is cut at the cue's end
    // The click lane is silent after its lead-in, so each channel holds its own lane from then on.
    expectExact(rig, {first.out, second.out});
}

TEST(CueSchedulerPlayback, LaneWithoutOutputIsLeftOutButKeepsTime)
{
    Rig rig;
    const auto a = schedulertest::noise(48000, 10);
    std::vector<CueScheduler::LaneRequest> requests;
    for (int i = 0; i < 2; ++i) {
        const auto path = rig.folder.path() / ("lane" + std::to_string(i) + ".wav");
        schedulertest::writeWav(path, rate, Rig::channels, 48000, [&](std::int64_t frame, int channel) {
            return channel == i ? a[static_cast<std::size_t>(frame)] : 0.0f;
        });
        requests.push_back({path, 0, 0, 0});
    }
    {
        std::lock_guard guard(rig.scheduler.lock);
        // The bounds are set and the graph is wired by hand here, so that just the first lane
        // reaches the mixer.
        rig.scheduler.setBoundsLocked(1, 0, 1);
    }
    ASSERT_TRUE(rig.scheduler.load(requests));
    const auto nodes = rig.scheduler.laneNodes();
    rig.engine.attach(nodes[0]);
    rig.engine.connect(*nodes[0], rig.engine.mainMixer(), 0, AudioFormat{rate, Rig::channels});
    rig.engine.attach(nodes[1]); // attached, but its output leads nowhere
    rig.render(512);
    ASSERT_TRUE(rig.scheduler.start(0));
    {
        std::lock_guard guard(rig.scheduler.lock);
        // The reference lane has to be one that sounds, since the lane left out gives no usable
        // clock.
        EXPECT_EQ(rig.scheduler.startedLanes, std::vector<LaneScheduler*>{rig.scheduler.lanes[0].get()});
        EXPECT_EQ(rig.scheduler.referenceLaneLocked(), rig.scheduler.lanes[0].get());
    }
    rig.render(48000);
    std::lock_guard guard(rig.scheduler.lock);
    EXPECT_EQ(rig.scheduler.lanes[1]->nextStartSample, rig.scheduler.lanes[0]->nextStartSample)
        << "the lane left out is still fed, so it keeps time";

    // Its nodes are attached to no engine. It has a lock of its own, so the guard held on the
    // other scheduler does not matter.
    CueScheduler lonely(CueScheduler::Timing::manual);
    ASSERT_TRUE(lonely.load({requests[0]}));
    EXPECT_FALSE(lonely.start(0)) << "no lane can sound at all";
}

TEST(CueSchedulerPlayback, BadValuesNeverHangTheFill)
{
    Rig rig;
    const auto a = schedulertest::noise(96000, 8);
    std::vector<CueScheduler::LaneRequest> requests;
    const auto path = rig.folder.path() / "lane.wav";
    schedulertest::writeWav(path, rate, Rig::channels, 96000, [&](std::int64_t frame, int channel) {
        return channel == 0 ? a[std::size_t(frame)] : 0.0f;
    });
    requests.push_back({path, 0, 0, 0});
    requests.push_back({std::nullopt, 0, 0, 0});
    ASSERT_TRUE(rig.loadRequests(requests, 2.0));
    BeatGrid absurd = grid120();
    // At this tempo a beat is far shorter than a sample; filling beat by beat would take
    // practically forever.
    absurd.bpm = 1e9;
    ASSERT_TRUE(rig.scheduler.armClick(1, absurd, 4, AudioFormat{rate, 1}));
    // A loop shorter than a device cycle, one shorter than a sample, and an absurd tempo.
    {
        std::lock_guard guard(rig.scheduler.lock);
        // The first loop is 24 frames long, so many passes fit into one device cycle. The second
        // is about half a frame, so a pass can round to no frames at all and a fill that counts on
        // progress would not end.
        rig.scheduler.setLoopsLocked({loopSpan(0.5, 0.5005), loopSpan(1.5, 1.50001)}, false);
        rig.scheduler.setBeatGridLocked(absurd, 4);
    }
    rig.render(1024);
    // The first loop is reached after 0.1 s, and the rest of this half second is spent repeating
    // it.
    ASSERT_TRUE(rig.scheduler.start(0.4));
    rig.render(static_cast<std::int64_t>(0.5 * rate));
    {
        std::lock_guard guard(rig.scheduler.lock);
        auto* reference = rig.scheduler.referenceLaneLocked();
        ASSERT_NE(reference, nullptr);
        // The lead is what is queued beyond the sample now rendered. It must cover at least two
        // cycles, or the next cycle could find nothing to play.
        EXPECT_GE(reference->nextStartSample - reference->renderSample().value_or(0), 2 * Rig::cycle)
            << "the fill keeps a lead inside a 24-frame loop";
    }
    ASSERT_TRUE(rig.scheduler.requestLoopExit());
    // Playing from the first loop to 1.5 takes about a second, which leaves roughly half a second
    // inside the second loop.
    rig.render(static_cast<std::int64_t>(1.5 * rate));
    {
        std::lock_guard guard(rig.scheduler.lock);
        for (auto* lane : rig.scheduler.activeLanesLocked()) {
            const auto empty = std::count_if(lane->segments.begin(), lane->segments.end(),
                                             [](const LaneScheduler::Seg& seg) { return seg.frames == 0; });
            EXPECT_LE(empty, 2) << "records of a loop shorter than a sample do not pile up";
        }
    }
    for (const auto& channel : rig.output->captured) {
        for (const float sample : channel) {
            ASSERT_TRUE(std::isfinite(sample));
        }
    }
    // Tempo 0: no clicks at all, and a grid that cuts nothing.
    BeatGrid none = grid120();
    none.bpm = 0;
    {
        std::lock_guard guard(rig.scheduler.lock);
        rig.scheduler.setBeatGridLocked(none, 1);
        // A tempo of 0 has no beat length, so segments are cut every 0.25 s, just as without a
        // beat grid.
        EXPECT_EQ(rig.scheduler.splitGrid, (CuePlan::Grid{0, 0.25}));
    }
    rig.scheduler.stop();
}

TEST(CueSchedulerPlayback, LaneFileThatVanishedOrBecameAFifoGivesSilentBridgesWithoutBlocking)
{
    for (const bool fifo : {false, true}) {
        Rig rig;
        const auto a = schedulertest::noise(96000, 9);
        ASSERT_TRUE(rig.load({a}, 2.0));
        const auto file = rig.folder.path() / "lane0.wav";
        // The file goes after the load and before the bridges are prepared, so they have to cope
        // with a path that no longer leads to the audio.
        std::filesystem::remove(file);
        if (fifo) {
            // Opening a fifo for reading normally waits for a writer, and none comes here: a plain
            // open would hang the test.
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        }
        {
            std::lock_guard guard(rig.scheduler.lock);
            rig.scheduler.setLoopsLocked({loopSpan(0.5, 1.0, 2)}, false);
        }
        rig.scheduler.prepareBridges();
        std::lock_guard guard(rig.scheduler.lock);
        const auto& bridges = rig.scheduler.lanes[0]->bridges;
        // The loop has one seam, from its end back to its start, and so one bridge. It keeps its
        // full 240 frames though nothing could be read, which leaves the timing of what follows
        // unchanged.
        ASSERT_EQ(bridges.size(), 1u) << (fifo ? "fifo" : "vanished");
        const auto& bridge = *bridges.begin()->second;
        EXPECT_EQ(bridge.frameLength(), 240);
        EXPECT_EQ(firstNonZero(std::vector<float>(bridge.channel(0), bridge.channel(0) + 240)), -1);
    }
}

TEST(CueSchedulerPlayback, ItTellsEachSeamAheadOfTheAudioForTheStartItWasNumberedWith)
{
    Rig rig;
    const auto a = schedulertest::noise(192000, 7);
    ASSERT_TRUE(rig.load({a}, 4.0));
    {
        std::lock_guard guard(rig.scheduler.lock);
        rig.scheduler.setLoopsLocked({loopSpan(1.0, 2.0, 2)}, false);
    }
    const auto notices = std::make_shared<SeamNotices>();
    rig.scheduler.setSeamNotices(notices);
    // Reads the notice as it stands now; a failed read is reported as a test failure.
    const auto latest = [&] {
        SeamNotice notice;
        EXPECT_TRUE(notices->read(notice));
        return notice;
    };
    rig.render(1024);
    // A number given while nothing plays is dropped and does not carry over to the start below.
    rig.scheduler.markSeams(4);
    EXPECT_FALSE(latest().marked) << "numbered while stopped";
    ASSERT_TRUE(rig.scheduler.start(0));
    rig.render(4096);
    EXPECT_FALSE(latest().marked) << "a start is told unmarked until the engine numbers it";
    rig.scheduler.markSeams(5);

    // Each seam told, with the reference lane's render where it was first told: 2 s, one more pass
    // of 1 s, and 2 s to the end.
    std::map<std::int64_t, std::pair<PlayedSpans::Seam, std::int64_t>> told;
    // The callback samples the notice as the render goes on. A seam is identified by its sample
    // and recorded the first time it is seen, together with how far the reference lane had
    // rendered by then.
    rig.render(static_cast<std::int64_t>(5.5 * rate), [&] {
        const SeamNotice notice = latest();
        EXPECT_TRUE(notice.marked && notice.mark == 5);
        if (notice.hasSeam && told.count(notice.seam.sample) == 0) {
            std::lock_guard guard(rig.scheduler.lock);
            told[notice.seam.sample] = {notice.seam, rig.scheduler.referenceLaneLocked()->renderSample().value_or(0)};
        }
    });
    // The loop plays twice and so jumps back once. Its second pass runs on through 2.0 without a
    // jump, and that is no seam.
    ASSERT_EQ(told.size(), 2u) << "the loop's jump back and the cue's end";
    // The map is ordered by sample, so its first entry is the earlier seam, the jump from 2.0 to
    // 1.0, and its last is the end at 4.0, which leads nowhere.
    const auto& [jump, jumpToldAt] = told.begin()->second;
    const auto& [end, endToldAt] = told.rbegin()->second;
    EXPECT_NEAR(jump.at, 2.0, 1e-9);
    ASSERT_TRUE(jump.to.has_value());
    EXPECT_NEAR(*jump.to, 1.0, 1e-9);
    EXPECT_NEAR(end.at, 4.0, 1e-9);
    EXPECT_FALSE(end.to.has_value());
    // Told once what follows is queued, before the audio gets there.
    EXPECT_GE(jump.sample - jumpToldAt, static_cast<std::int64_t>(0.1 * rate));
    EXPECT_GT(end.sample - endToldAt, 0);

    rig.scheduler.stop();
    EXPECT_FALSE(latest().marked) << "stopped";
    ASSERT_TRUE(rig.scheduler.start(0));
    EXPECT_FALSE(latest().marked) << "what the last start was numbered with is not this one's";
    // Once detached, the scheduler must leave the old notice alone, so the number 6 may not show
    // up in it.
    rig.scheduler.setSeamNotices(nullptr);
    rig.scheduler.markSeams(6);
    EXPECT_FALSE(latest().marked) << "a scheduler that no longer plays tells nothing";
}

TEST(CueSchedulerPlayback, ExitOnTheLastPassChangesNothingButTheLoopState)
{
    Rig rig;
    ASSERT_TRUE(rig.load({schedulertest::noise(192000, 12)}, 4.0));
    const auto loop = loopSpan(1.0, 1.5, 2);
    {
        std::lock_guard guard(rig.scheduler.lock);
        rig.scheduler.setLoopsLocked({loop}, false);
    }
    rig.render(1024);
    ASSERT_TRUE(rig.scheduler.start(0.9));
    // The loop is reached after 0.1 s and its first pass takes 0.5 s, so at 0.8 s playback is
    // about 0.2 s into the second.
    rig.render(static_cast<std::int64_t>(0.8 * rate)); // into the second, final pass
    // The state already reads as leaving before anyone asked, because no pass follows this one.
    EXPECT_EQ(rig.scheduler.activeLoopState(), (CueScheduler::LoopState{loop.id, true, false}));
    {
        std::lock_guard guard(rig.scheduler.lock);
        EXPECT_EQ(rig.scheduler.exitTargetLocked(), CuePlan::ExitTarget::lastPass);
    }
    EXPECT_EQ(rig.scheduler.requestLoopExit(), CuePlan::ExitTarget::lastPass);
    {
        std::lock_guard guard(rig.scheduler.lock);
        // The request is remembered in the scheduler alone. That is enough for a second request to
        // find nothing left to leave, while the plan's segments stay as they were.
        EXPECT_EQ(rig.scheduler.exitingLoopID, loop.id);
        EXPECT_FALSE(rig.scheduler.plan.exitRequested) << "the plan leaves after this pass anyway";
        EXPECT_FALSE(rig.scheduler.plan.exitRequestedLoopID);
        EXPECT_EQ(rig.scheduler.exitTargetLocked(), std::nullopt) << "already leaving, and no whole-cue loop";
    }
    EXPECT_EQ(rig.scheduler.activeLoopState(), (CueScheduler::LoopState{loop.id, true, false}));
}

TEST(CueSchedulerPlayback, APlainJumpPostedDuringACountInSilencesItsClicks)
{
    Rig rig;
    // Lane 0 is silent audio, so everything on the output is the click lane's.
    std::vector<CueScheduler::LaneRequest> requests;
    const auto path = rig.folder.path() / "silent.wav";
    schedulertest::writeWav(path, rate, Rig::channels, 4 * 48000, [](std::int64_t, int) { return 0.0f; });
    requests.push_back({path, 0, 0, 0});
    requests.push_back({std::nullopt, 0, 0, 0});
    ASSERT_TRUE(rig.loadRequests(requests, 4.0));
    ASSERT_TRUE(rig.scheduler.armClick(1, std::nullopt, 1, AudioFormat{rate, 1}));
    {
        std::lock_guard guard(rig.scheduler.lock);
        rig.scheduler.setBeatGridLocked(std::nullopt, 1); // no beat grid: segments of 0.25 s
    }
    rig.render(1024);
    ASSERT_TRUE(rig.scheduler.start(0));
    rig.render(2048);
    const auto sounding = [&](std::size_t from) {
        const auto& out = rig.output->captured[0];
        // The index is held to the captured length, because an iterator past the end would be
        // invalid; such a call simply finds no sound.
        return std::any_of(out.begin() + static_cast<std::ptrdiff_t>(std::min(from, out.size())), out.end(),
                           [](float s) { return s != 0.0f; });
    };
    ASSERT_FALSE(sounding(0)) << "no clicks without a count-in";

    const CueScheduler::CountInRequest countIn{2.0, grid120(), 1, 1};
    std::optional<CuePlan::Jump> counted;
    {
        std::lock_guard guard(rig.scheduler.lock);
        // The plan's cursor is where queueing goes on, ahead of what is heard. Departing 2 s after
        // it leaves time for the count-in to click first.
        counted = rig.scheduler.postJumpLocked(rig.scheduler.plan.cursor + 2.0, 3.0, std::nullopt, countIn);
        ASSERT_TRUE(counted);
        EXPECT_EQ(rig.scheduler.countInJumpID, counted->id);
        // Lane 1 was armed for clicks, so the count-in is placed there.
        ASSERT_TRUE(rig.scheduler.lanes[1]->countIn);
    }
    rig.render(static_cast<std::int64_t>(0.5 * rate));
    ASSERT_TRUE(sounding(0)) << "the count-in clicks";

    std::size_t silentFrom = 0;
    {
        std::lock_guard guard(rig.scheduler.lock);
        auto* reference = rig.scheduler.referenceLaneLocked();
        // What is queued already may still click.
        silentFrom = rig.output->captured[0].size()
                     + static_cast<std::size_t>(reference->nextStartSample - reference->renderSample().value_or(0));
        // The new jump takes the place of the pending one, and with it the count-in must go from
        // the scheduler and from each lane; a lane that kept it would click on over the new
        // position.
        const auto plain = rig.scheduler.postJumpLocked(rig.scheduler.plan.cursor, 0.5);
        ASSERT_TRUE(plain);
        EXPECT_EQ(rig.scheduler.plan.pendingJump, plain);
        EXPECT_EQ(rig.scheduler.countInJumpID, std::nullopt);
        for (const auto& lane : rig.scheduler.lanes) {
            EXPECT_FALSE(lane->countIn);
        }
    }
    // The count-in would have gone on until its departure, less than 2.5 s away, so a click left
    // over would fall inside this stretch.
    rig.render(static_cast<std::int64_t>(2.5 * rate));
    EXPECT_FALSE(sounding(silentFrom)) << "no click after the plain jump";
}

} // namespace
} // namespace brevant
