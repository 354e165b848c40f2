/*
 * Plays whole cues through PlaybackEngine on a clock the test moves, and checks both what the
 * engine reports and the samples its output captured. Playing holds the engine, the media files
 * and the track; a test sets up the track, loads it, starts it with rig.play or startPlaying and
 * moves time with rig.advance. The files hold a constant value, so a level can be read straight
 * from a captured sample and a zero means silence. The tests go from plain playing and stopping
 * through seeks, slaving, pre-rolls and loops to the marks that tie audio and timecode together.
 */
#include <algorithm>
#include <cmath>
#include <utility>

#include "Audio/Engine/EngineTestSupport.h"
#include "Models/Common/Constraint.h"

namespace brevant {
namespace {

using testing::EngineRig;
using testing::Media;

// Player gains are levels divided by this, so a lane at level 1 has a player volume of 1 / M.
constexpr double M = Constraint::maxTrackAmplitude;

struct Playing {
    EngineRig rig;
    Media media;
    Track track;

    explicit Playing(double seconds = 4, int lanes = 1)
    {
        std::vector<std::optional<FileUrl>> files;
        for (int i = 0; i < lanes; ++i)
            files.push_back(media.constant("lane" + std::to_string(i) + ".wav", seconds));
        track = testing::cueWith(files, seconds);
    }
    PlaybackEngine& engine() { return *rig.engine; }
    // Needs a loaded cue with at least one active lane, as front() on an empty list is undefined.
    float mainPlayerVolume() { return engine().scheduler().activeLaneNodes().front()->volume(); }
};

TEST(Transport, PlaysTheCueThroughTheMainBusAndStopsBackAtItsStart)
{
    Playing cue;
    cue.track.startSeconds = 0.25;
    cue.engine().load(cue.track);
    cue.rig.play();
    EXPECT_TRUE(cue.engine().isPlaying());
    EXPECT_TRUE(cue.engine().isTicking());
    cue.rig.advance(0.5);
    // The start at 0.25 plus 0.5 s played. The position is read at the last tick, hence a
    // tolerance of about one tick.
    EXPECT_NEAR(cue.engine().currentTime(), 0.75, 0.03);
    // Player gain 1/M, restored by the bus's +15 dB stage: the file's 0.5 comes out as 0.5.
    const auto left = cue.rig.captured(0);
    EXPECT_NEAR(left.back(), 0.5f, 0.01f);
    EXPECT_NEAR(cue.rig.captured(1).back(), 0.5f, 0.01f);

    cue.engine().stop();
    EXPECT_FALSE(cue.engine().isPlaying());
    EXPECT_FALSE(cue.engine().isTicking());
    EXPECT_DOUBLE_EQ(cue.engine().currentTime(), 0.25);
    EXPECT_EQ(cue.engine().mainBus().meterLevelL, 0.0f);
    // The capture is emptied first, so the peak covers only what is rendered after the stop. The
    // first 240 frames are left out for what the limiter still holds.
    cue.rig.mainOutput().clearCaptured();
    cue.rig.advance(0.05, false);
    EXPECT_EQ(testing::peak(cue.rig.captured(0, 240)), 0.0f);
}

TEST(Transport, NaturalEndResetsAndReportsUnlessSlaved)
{
    for (const bool chasing : {false, true}) {
        Playing cue(0.5);
        int ends = 0;
        int stops = 0;
        QObject::connect(&cue.engine(), &PlaybackEngine::reachedEnd, [&] { ++ends; });
        cue.engine().load(cue.track);
        QObject::connect(&cue.engine(), &PlaybackEngine::timecodeStopped, [&] { ++stops; });
        cue.engine().setChasing(chasing);
        // play() refuses while chasing, so both rounds use the call that starts without asking.
        cue.engine().startPlaying();
        cue.rig.advance(0.8);
        EXPECT_FALSE(cue.engine().isPlaying());
        EXPECT_EQ(cue.engine().currentTime(), 0.0);
        // A chasing engine stops and returns to 0 like any other, but it does not report the end.
        // The timecode is told of the stop in both rounds.
        EXPECT_EQ(ends, chasing ? 0 : 1);
        EXPECT_EQ(stops, 1);
    }
}

TEST(Transport, TriggersFireForPlayedAudioOncePerLoopPass)
{
    Playing cue(2);
    Loop loop;
    loop.startSeconds = 0.5;
    loop.endSeconds = 1.0;
    loop.playCountEnabled = true;
    loop.playCount = 3;
    cue.track.loops = {loop};
    MidiTrigger inside;
    inside.timeSeconds = 0.75;
    MidiTrigger atLoopStart;
    atLoopStart.timeSeconds = 0.5;
    MidiTrigger after;
    after.timeSeconds = 1.5;
    // Given out of time order on purpose: the order of firing has to come from the times.
    cue.track.midiTriggers = {after, inside, atLoopStart};
    OSCTrigger osc;
    osc.timeSeconds = 0.25;
    cue.track.oscTriggers = {osc};
    std::vector<double> fired;
    int oscFired = 0;
    QObject::connect(&cue.engine(), &PlaybackEngine::midiTriggerFired,
                     [&](const MidiTrigger& t) { fired.push_back(t.timeSeconds); });
    QObject::connect(&cue.engine(), &PlaybackEngine::oscTriggerFired, [&](const OSCTrigger&) { ++oscFired; });
    cue.engine().load(cue.track);
    cue.rig.play();
    // Three passes end after 2 s of playing, 1.0 + 0.5 + 0.5, and the rest of the cue takes one
    // more second, so 3.2 s reaches the end.
    cue.rig.advance(3.2);
    EXPECT_EQ(std::count(fired.begin(), fired.end(), 0.75), 3);
    // The trigger on the loop's start fires when playback first arrives there and again at both
    // wraps.
    EXPECT_EQ(std::count(fired.begin(), fired.end(), 0.5), 3);
    EXPECT_EQ(std::count(fired.begin(), fired.end(), 1.5), 1);
    EXPECT_EQ(oscFired, 1);
    // Only the first two are compared, 0.5 and then 0.75; after that the loop jumps back and the
    // times no longer rise.
    EXPECT_TRUE(std::is_sorted(fired.begin(), fired.begin() + 2));
}

TEST(Transport, StopFadeFallsLinearlyThenStopsInPlace)
{
    Playing cue(6);
    int completions = 0;
    cue.engine().load(cue.track);
    cue.rig.play();
    cue.rig.advance(0.5);
    cue.engine().fadeOutAndStop(2, [&] { ++completions; });
    EXPECT_TRUE(cue.engine().isEscFading());
    cue.rig.advance(1.0);
    // One second into a 2 s fade leaves half the gain. The captured peak below is then half of the
    // file's 0.5, read from the last 240 frames only, as earlier ones were louder.
    EXPECT_NEAR(cue.mainPlayerVolume(), 0.5 / M, 0.03 / M);
    EXPECT_NEAR(testing::peak(cue.rig.captured(0, cue.rig.mainOutput().capturedFrames() - 240)), 0.25f, 0.02f);
    // 2.05 s in all, just past the fade's end. The cue stays where the fade ran out, at 0.5 + 2 =
    // 2.5.
    cue.rig.advance(1.05);
    EXPECT_FALSE(cue.engine().isPlaying());
    EXPECT_FALSE(cue.engine().isEscFading());
    EXPECT_EQ(completions, 1);
    EXPECT_NEAR(cue.engine().currentTime(), 2.5, 0.06);

    // Stopped, or with no length: at once, and the completion still runs.
    cue.engine().fadeOutAndStop(2, [&] { ++completions; });
    EXPECT_EQ(completions, 2);
    // A fade asked for on a stopped cue acts as a stop and goes back to the start, leaving the 2.5
    // where the first fade ended.
    EXPECT_EQ(cue.engine().currentTime(), 0.0);
}

TEST(Transport, PanicSilencesTheOutputWithinOneCycle)
{
    Playing cue(4, 3);
    int panics = 0;
    QObject::connect(&cue.engine(), &PlaybackEngine::panicked, [&] { ++panics; });
    cue.engine().setAutoPlayOnNextLoad(false);
    cue.engine().load(cue.track);
    cue.rig.play();
    cue.rig.advance(0.3);
    // One lane alone comes out at 0.5, so a higher peak shows that several lanes were sounding
    // before the panic.
    ASSERT_GT(testing::peak(cue.rig.captured(0, cue.rig.mainOutput().capturedFrames() - 240)), 0.5f);
    // Set after the load, so that this load does not use them up. A panic has to clear both, or
    // the next load would start playing again.
    cue.engine().setAutoPlayOnNextLoad(true);
    cue.engine().setCrossfadeNextLoad(3);
    cue.engine().panic();
    EXPECT_FALSE(cue.engine().isPlaying());
    EXPECT_FALSE(cue.engine().autoPlayOnNextLoad());
    EXPECT_EQ(cue.engine().crossfadeNextLoad(), 0);
    EXPECT_EQ(panics, 1);
    EXPECT_EQ(cue.engine().notice(), std::optional<std::string>("Panic — all playback stopped"));
    // Counted after the panic, so the peaks below look only at frames rendered since then.
    const auto from = cue.rig.mainOutput().capturedFrames();
    cue.rig.mainOutput().renderCycles(4);
    // The limiter's look-ahead may still hold a few milliseconds of the cycle under way.
    EXPECT_EQ(testing::peak(cue.rig.captured(0, from + 240)), 0.0f);
    EXPECT_EQ(testing::peak(cue.rig.captured(1, from + 240)), 0.0f);

    // With nothing playing the panic is still reported.
    cue.engine().panic();
    EXPECT_EQ(panics, 2);
}

TEST(Transport, SeeksClampAndAnnounceOnlyWhilePlaying)
{
    Playing cue(3);
    std::vector<double> locates;
    QObject::connect(&cue.engine(), &PlaybackEngine::transportLocated, [&](double t) { locates.push_back(t); });
    cue.engine().load(cue.track);
    const auto epoch = cue.engine().positionEpoch();
    cue.engine().seek(7);
    EXPECT_EQ(cue.engine().currentTime(), 3.0);
    // Moving a stopped cue counts as a change of position too, even though it is not announced.
    EXPECT_GT(cue.engine().positionEpoch(), epoch);
    cue.engine().seek(-1);
    EXPECT_EQ(cue.engine().currentTime(), 0.0);
    EXPECT_TRUE(locates.empty());

    cue.engine().seek(1.0);
    cue.rig.play();
    // The start announced its position; the three seeks made while stopped did not.
    ASSERT_EQ(locates.size(), 1u);
    EXPECT_EQ(locates.back(), 1.0);
    cue.rig.advance(0.2);
    cue.engine().seek(2.0);
    EXPECT_EQ(locates.back(), 2.0);
    cue.rig.advance(0.3);
    EXPECT_NEAR(cue.engine().currentTime(), 2.3, 0.04);

    // A start at (or within 0.01 s of) the end begins again at the start.
    cue.engine().stop();
    cue.engine().seek(2.995);
    cue.rig.play();
    // 2.995 is only 0.005 s short of the end.
    EXPECT_EQ(cue.engine().playStartPosition(), 0.0);
}

TEST(Transport, PauseKeepsThePositionAndStopAtPlayStartReturns)
{
    Playing cue(4);
    cue.engine().load(cue.track);
    cue.engine().seek(1.2);
    cue.rig.play();
    cue.rig.advance(0.5);
    cue.engine().pause();
    EXPECT_FALSE(cue.engine().isPlaying());
    EXPECT_NEAR(cue.engine().currentTime(), 1.7, 0.03);
    cue.rig.play();
    cue.rig.advance(0.3);
    EXPECT_NEAR(cue.engine().currentTime(), 2.0, 0.06); // read at the last tick
    // The second play began where the pause had left the cue, so the return goes to 1.7 and not to
    // the 1.2 of the first play.
    cue.engine().stopAtPlayStart();
    EXPECT_NEAR(cue.engine().currentTime(), 1.7, 0.03);
}

// A stop, a pause or a seek reaches the lanes in the render that takes the transport mark given
// with the timecode's stop or locate: renders that run while this thread announces it still play
// the cue as it was, so the audio changes on the mark's frame and nowhere before.
TEST(Transport, TheLanesChangeInTheRenderThatTakesTheTimecodesMark)
{
    enum class Change { stop, pause, seek };
    const std::pair<const char*, Change> changes[] = {
        {"a stop", Change::stop}, {"a pause", Change::pause}, {"a seek", Change::seek}};
    for (const auto& [what, kind] : changes) {
        SCOPED_TRACE(what);
        // A plain copy, because before C++20 a lambda cannot capture a structured binding.
        const Change change = kind;
        Playing cue;
        AudioEngine& audio = cue.engine().mainBus().engine();
        bool holdUp = false;
        // Plays the part of a timecode output, which marks the transport when it hears of a locate
        // or stop. With holdUp set it renders 480 frames first, so a player change that did not
        // wait for the mark would be heard 480 frames early.
        const auto mark = [&] {
            if (holdUp) {
                // The sought audio read, then renders between the players' change and the mark.
                if (change == Change::seek) {
                    for (const auto& node : cue.engine().scheduler().activeLaneNodes()) {
                        // Waits until the audio at the new place has been read, so that a gap
                        // could come only from the order of events and not from slow reading.
                        ASSERT_TRUE(testing::waitPrepared(*node, 960));
                    }
                }
                cue.rig.mainOutput().renderFrames(480);
            }
            audio.markTransport();
        };
        QObject::connect(&cue.engine(), &PlaybackEngine::timecodeLocated, [&](double) { mark(); });
        QObject::connect(&cue.engine(), &PlaybackEngine::timecodeStopped, [&] { mark(); });
        const auto markSample = [&] {
            RenderStamp stamp;
            EXPECT_TRUE(audio.renderStamps()->tryRead(stamp));
            // The sample at which a render took the latest mark. It is on the output's own count,
            // so only differences between two readings are compared with positions in the capture.
            return stamp.markSample;
        };
        cue.engine().load(cue.track);
        cue.rig.play();
        cue.rig.advance(0.3);
        const std::int64_t started = markSample();
        // Set only around the change, so the mark of the start is taken without delay.
        holdUp = true;
        if (change == Change::stop) {
            cue.engine().stop();
        } else if (change == Change::pause) {
            cue.engine().pause();
        } else {
            cue.engine().seek(2.0);
        }
        holdUp = false;
        cue.rig.advance(0.2, false);
        const std::int64_t changed = markSample();
        // Without a newer mark the difference below would be meaningless.
        ASSERT_GT(changed, started);
        const auto left = cue.rig.captured(0);
        const auto first = std::find_if(left.begin(), left.end(), [](float v) { return v != 0.0f; });
        ASSERT_NE(first, left.end());
        const auto sound = first - left.begin();
        // The file is a nonzero constant, so the first zero after the sound began is where it
        // stopped. When there is none, find returns the end and this equals the size of the
        // capture.
        const auto silent = std::find(first, left.end(), 0.0f) - left.begin();
        if (change == Change::seek) {
            EXPECT_EQ(silent, static_cast<std::ptrdiff_t>(left.size())) << "a gap from " << silent - sound;
        } else {
            // The limiter's look-ahead delays both ends alike.
            EXPECT_EQ(silent - sound, changed - started) << "the audio ends where the timecode's stop is taken";
            EXPECT_EQ(testing::peak(std::vector<float>(left.begin() + silent, left.end())), 0.0f);
        }
    }
}

TEST(Transport, TheStandingCueIsPrimedWhereGoPlaysFrom)
{
    Playing cue(1, 2);
    auto& engine = cue.engine();
    // A prime belongs to one position, so each step asks about the place from which the next play
    // would begin.
    const auto primedAt = [&](double position) { return engine.scheduler().isPrimed(position); };
    engine.load(cue.track);
    EXPECT_TRUE(primedAt(0)) << "selecting a cue loads it";
    engine.seek(0.4);
    EXPECT_TRUE(primedAt(0.4)) << "a seek while stopped";
    cue.rig.play();
    EXPECT_FALSE(primedAt(0.4)) << "GO spends the prime";
    cue.rig.advance(0.1);
    engine.pause();
    EXPECT_TRUE(primedAt(engine.currentTime())) << "a pause: GO resumes there";
    engine.stop();
    EXPECT_TRUE(primedAt(0)) << "a stop";
    // The cue is 1 s long, so this is its very end.
    engine.seek(1.0);
    EXPECT_TRUE(primedAt(0)) << "standing at its end, GO plays the cue from its start";
    engine.seek(0.9);
    cue.rig.play();
    // 0.9 + 0.3 runs past the end at 1 s, so the cue stops by itself.
    cue.rig.advance(0.3);
    EXPECT_FALSE(engine.isPlaying());
    EXPECT_TRUE(primedAt(0)) << "the natural end";
}

TEST(Transport, SlavedPlaybackRefusesOperatorTransport)
{
    Playing cue(2);
    cue.engine().load(cue.track);
    // With both modes on, the chase's notice is the one given. The chase is switched off later so
    // that the link alone refuses.
    cue.engine().setChasing(true);
    cue.engine().setFollowingLink(true);
    cue.engine().play();
    EXPECT_FALSE(cue.engine().isPlaying());
    EXPECT_EQ(cue.engine().notice(), std::optional<std::string>("Chasing timecode — playback follows the master."));
    cue.engine().setChasing(false);
    // The seek made by hand is refused as well, so the position stays at 0.
    cue.engine().seekByHand(1);
    EXPECT_EQ(cue.engine().currentTime(), 0.0);
    EXPECT_EQ(cue.engine().notice(),
              std::optional<std::string>("Following the main Brevant — playback follows the main computer."));
    cue.engine().setLinkPreRollRemaining(1);
    cue.engine().setChaseStartPosition(1);
    cue.engine().setFollowingLink(false);
    EXPECT_FALSE(cue.engine().chase().linkPreRollRemaining());
    // The chase was already off, so leaving the link drops the start position along with the
    // pre-roll.
    EXPECT_FALSE(cue.engine().chase().startPosition());
}

TEST(Transport, TimecodePreRollCountsInSilentlyThenStarts)
{
    Playing cue(4);
    cue.track.timecodePreRollEnabled = true;
    cue.track.timecodePreRollSeconds = 2;
    // Cue position 0 is timecode 1, so a 2 s pre-roll begins at 1 - 2 = -1. It reaches timecode 0
    // after one second, and the cap is the 1.0 at which the cue begins.
    cue.track.timecodeStartSeconds = 1;
    cue.track.preRollMidiTriggerEnabled = true;
    std::vector<double> timecode;
    int preRollTriggers = 0;
    // Connected before play, so the first tick is caught; that one shows the clamp at 0.
    QObject::connect(&cue.engine(), &PlaybackEngine::timecodeTicked, [&](double t, double cap) {
        if (cue.engine().inPreRoll()) {
            timecode.push_back(t);
            EXPECT_DOUBLE_EQ(cap, 1.0);
        }
    });
    QObject::connect(&cue.engine(), &PlaybackEngine::midiTriggerFired, [&](const MidiTrigger&) { ++preRollTriggers; });
    cue.engine().load(cue.track);
    // A few milliseconds past the top still count as the top and get the pre-roll.
    cue.engine().seek(0.005);
    cue.rig.play();
    EXPECT_TRUE(cue.engine().inPreRoll());
    EXPECT_EQ(preRollTriggers, 1);
    cue.rig.advance(1.0);
    ASSERT_FALSE(timecode.empty());
    EXPECT_EQ(timecode.front(), 0.0) << "a counted-in position before timecode 0 is sent as 0";
    EXPECT_NEAR(timecode.back(), 0.0, 0.04);
    // The displayed time stands still during the pre-roll, so asking for a moment 5 s ahead
    // changes nothing.
    EXPECT_EQ(cue.engine().displayTime(cue.rig.clockSeconds + 5), cue.engine().currentTime());
    EXPECT_FALSE(cue.engine().displayMotion(cue.rig.clockSeconds).advancing);
    EXPECT_EQ(testing::peak(cue.rig.captured(0)), 0.0f);
    cue.rig.advance(1.5);
    EXPECT_FALSE(cue.engine().inPreRoll());
    EXPECT_GT(testing::peak(cue.rig.captured(0)), 0.4f);
    // 2.5 s have passed in all, of which 2 went to the pre-roll.
    EXPECT_NEAR(cue.engine().currentTime(), 0.5, 0.06);
}

// One start and the length of the pre-roll it must get. An empty sectionBars means that the
// section has no count-in, and an empty link that no link pre-roll is pending.
struct PreRollCase {
    double start;
    std::optional<std::int64_t> sectionBars;
    std::optional<double> link;
    bool chasing;
    double expectedLength; // 0: starts at once
};

TEST(Transport, PreRollChoice)
{
    // A bar at 120 bpm lasts 2 s, so two bars give 4.0. The top's own pre-roll applies at 0.0 but
    // no longer at 0.2. A link pre-roll goes before the others: 0.5 replaces the 4 s of the
    // section, and 0.02 is so short that the cue starts at once. A chase gets none.
    const PreRollCase cases[] = {
        {0.0, std::nullopt, std::nullopt, false, 2.0},
        {0.2, std::nullopt, std::nullopt, false, 0.0},
        {1.0, 2, std::nullopt, false, 4.0},
        {1.005, 2, std::nullopt, false, 4.0},
        {1.0, 0, std::nullopt, false, 0.0},
        {0.0, std::nullopt, 0.02, false, 0.0},
        {1.0, 2, 0.5, false, 0.5},
        {0.0, std::nullopt, std::nullopt, true, 0.0},
    };
    for (const auto& c : cases) {
        Playing cue(6);
        cue.track.timecodePreRollEnabled = true;
        cue.track.timecodePreRollSeconds = 2;
        cue.track.beatgridEnabled = true;
        cue.track.bpm = 120;
        Section section;
        section.timeSeconds = 1.0;
        section.countInBars = c.sectionBars;
        cue.track.sections = {section};
        // Section count-ins are heard with a live click and a rendered click that plays them.
        cue.track.liveClickEnabled = true;
        cue.track.lanes[0].generated = GeneratedAudio{GeneratedAudio::Kind::click, std::nullopt, true, "", {}, false};
        cue.engine().load(cue.track);
        cue.engine().seek(c.start);
        cue.engine().setLinkPreRollRemaining(c.link);
        cue.engine().setChasing(c.chasing);
        // The last case chases, and play() would refuse it.
        cue.engine().startPlaying();
        EXPECT_TRUE(cue.engine().isPlaying());
        EXPECT_EQ(cue.engine().inPreRoll(), c.expectedLength > 0) << c.start;
        if (c.expectedLength > 0) {
            // Looks 0.05 s before and 0.05 s after the expected end, which pins the length without
            // depending on one tick.
            cue.rig.advance(c.expectedLength - 0.05);
            EXPECT_TRUE(cue.engine().inPreRoll()) << c.start;
            cue.rig.advance(0.1);
            EXPECT_FALSE(cue.engine().inPreRoll()) << c.start;
            if (c.sectionBars) {
                // The cue starts where it was asked to: 1.005 is counted in as the section is, but
                // is not pulled back to 1.0.
                EXPECT_NEAR(cue.engine().playStartPosition(), c.start, 1e-9);
            }
        }
    }
}

TEST(Transport, DisplayTimeHoldsAtTheLoopEndUntilTheTickWraps)
{
    Playing cue(4);
    Loop loop;
    loop.startSeconds = 0.5;
    loop.endSeconds = 1.0;
    cue.track.loops = {loop};
    cue.engine().load(cue.track);
    cue.rig.play();
    cue.rig.advance(0.7);
    ASSERT_EQ(cue.engine().activeLoopID(), std::optional<Uuid>(loop.id));
    // No tick has run for these 10 s, so the loop has not wrapped; the display stops at its end
    // instead of running past it.
    EXPECT_EQ(cue.engine().displayTime(cue.rig.clockSeconds + 10), 1.0);
    EXPECT_EQ(cue.engine().displayMotion(cue.rig.clockSeconds).cap, 1.0);
    EXPECT_TRUE(cue.engine().willLoop());
    cue.engine().requestLoopExit();
    EXPECT_TRUE(cue.engine().loopExiting());
    // Once the loop is being left, the limit is the end of the cue.
    EXPECT_EQ(cue.engine().displayTime(cue.rig.clockSeconds + 10), 4.0);
    // followTime is the displayed time rounded down to a whole sixtieth of a second.
    EXPECT_DOUBLE_EQ(cue.engine().followTime(cue.rig.clockSeconds + 0.01),
                     std::floor(cue.engine().displayTime(cue.rig.clockSeconds + 0.01) * 60) / 60);
    // From 0.7 this passes the loop's end at 1.0 without wrapping, which is why the position ends
    // above 1.2.
    cue.rig.advance(1.0);
    EXPECT_FALSE(cue.engine().activeLoopID());
    EXPECT_GT(cue.engine().currentTime(), 1.2);

    const auto noCue = PlaybackEngine::cueTimes(nullptr, 5, 3);
    EXPECT_EQ(noCue, (PlaybackEngine::CueTimes{5, 0}));
    Track track;
    track.startSeconds = 1;
    track.duration = 10;
    // The elapsed time counts from the start, 4 - 1 = 3. The duration is the position of the end
    // and not a length from the start, so 10 - 4 = 6 remains.
    EXPECT_EQ(PlaybackEngine::cueTimes(&track, 4, 0), (PlaybackEngine::CueTimes{3, 6}));
}

TEST(Transport, LoopDuckingReachesItsDepthAndRecoversAtItsRate)
{
    Playing cue(6);
    Loop loop;
    loop.startSeconds = 0.5;
    loop.endSeconds = 1.5;
    loop.playCountEnabled = true;
    loop.playCount = 2;
    loop.reduceVolumeEnabled = true;
    loop.reduceVolumeDb = 6;
    // No fade-in, so the full depth is reached soon after the loop is entered at 0.5. The 2 s
    // fade-out gives back 6 dB at 3 dB per second.
    loop.fadeInSeconds = 0;
    loop.fadeOutSeconds = 2;
    cue.track.loops = {loop};
    cue.engine().load(cue.track);
    cue.rig.play();
    cue.rig.advance(0.65);
    ASSERT_EQ(cue.engine().activeLoopID(), std::optional<Uuid>(loop.id));
    EXPECT_DOUBLE_EQ(cue.engine().duckDb(), -6);
    EXPECT_NEAR(cue.mainPlayerVolume(), std::pow(10.0, -6.0 / 20) / M, 1e-5);
    cue.rig.advance(2.45); // the rest of two passes, then 0.6 s past the loop
    EXPECT_FALSE(cue.engine().activeLoopID());
    // The two passes end at 0.5 + 2 x 1.0 = 2.5, and 3.1 s have been played: 0.6 s at 3 dB per
    // second lifts -6 to about -4.2.
    EXPECT_NEAR(cue.engine().duckDb(), -6 + 3 * 0.6, 0.15);
    // A tick two seconds late moves the ducking by a quarter of a second only.
    const double before = cue.engine().duckDb();
    // The clock moves without rig.advance, so no tick runs in between and updateDuck sees the
    // whole gap at once: 0.25 s at 3 dB per second gives 0.75.
    cue.rig.clockSeconds += 2;
    cue.engine().updateDuck(cue.rig.clockSeconds);
    EXPECT_NEAR(cue.engine().duckDb(), before + 0.75, 1e-9);
}

} // namespace
} // namespace brevant

namespace brevant {
namespace {

// A 6 s cue of 0.25 at 120 bpm with a live click, its rendered click lane second, and a section
// at 2 s counted in by one bar.
Track countedInCue(testing::Media& media)
{
    auto track = testing::cueWith({media.constant("a.wav", 6, 0.25f), std::nullopt}, 6);
    track.beatgridEnabled = true;
    track.bpm = 120;
    track.liveClickEnabled = true;
    Lane rendered;
    // The rendered click is silent, so any click heard in the count-in was made live.
    rendered.url = media.constant("click.wav", 6, 0.0f);
    rendered.generated = GeneratedAudio{GeneratedAudio::Kind::click, std::nullopt, true, "", {}, false};
    track.lanes.push_back(rendered);
    Section section;
    section.timeSeconds = 2.0;
    section.countInBars = 1;
    track.sections = {section};
    return track;
}

TEST(Transport, SectionCountInPlaysTheClickOnTheClickLaneThenTheCue)
{
    testing::EngineRig rig;
    testing::Media media;
    const auto track = countedInCue(media);
    rig.engine->setClickSlotIndex(1);
    rig.engine->load(track);
    // The count-in plays on this lane; without it the checks on the sound below would have nothing
    // to hear.
    ASSERT_EQ(rig.engine->liveClickLane(), std::optional<std::size_t>(1));
    rig.engine->seek(2.0);
    rig.play();
    EXPECT_TRUE(rig.engine->inPreRoll());
    EXPECT_TRUE(rig.engine->preRollIsScheduled());
    // The count-in lasts 2 s, so it is still running after 1.9.
    rig.advance(1.9);
    EXPECT_TRUE(rig.engine->inPreRoll());
    // Clicks sound during the count-in while the cue's own audio has not begun.
    const auto countIn = rig.captured(0);
    EXPECT_GT(testing::peak(countIn), 0.05f);
    // The cue's own audio would show as a long run of samples at 0.25. A few are allowed, as the
    // waveform of a click may pass through that value.
    EXPECT_LT(std::count_if(countIn.begin(), countIn.end(), [](float v) { return std::fabs(v - 0.25f) < 1e-3f; }), 100);
    rig.advance(0.3);
    EXPECT_FALSE(rig.engine->inPreRoll());
    EXPECT_NEAR(rig.engine->currentTime(), 2.2, 0.08);
}

// The timecode made on the real-time thread takes a loop's seam from the scheduler's notices only
// while they carry the mark of the locate that started the audio: a start after a lead-in must
// carry it too, though no locate follows it.
TEST(Transport, EveryStartTellsItsSeamsWithTheMarkOfItsLocate)
{
    // One way to start: where playback begins and how many seconds of lead-in come first, with 0
    // for none.
    struct Start {
        const char* what;
        double from;
        double leadIn;
    };
    // 2.1 is just past the section and so starts at once. The top has its 1 s pre-roll, and the
    // section one bar of 2 s.
    const Start starts[] = {
        {"a start at once", 2.1, 0.0},
        {"the cue's silent pre-roll", 0.0, 1.0},
        {"a section's count-in", 2.0, 2.0},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.what);
        testing::EngineRig rig;
        testing::Media media;
        auto track = countedInCue(media);
        track.timecodePreRollEnabled = true;
        track.timecodePreRollSeconds = 1;
        Loop loop;
        loop.startSeconds = 2.5;
        loop.endSeconds = 3.0;
        track.loops = {loop};
        AudioEngine& audio = rig.engine->mainBus().engine();
        // As the timecode outputs number a locate.
        QObject::connect(rig.engine.get(), &PlaybackEngine::timecodeLocated, [&](double) {
            audio.markTransport();
            // The mark is raised first and then passed on, so the scheduler's notices carry the
            // number of this locate and not of the one before.
            rig.engine->scheduler().markSeams(audio.transportMark());
        });
        rig.engine->setClickSlotIndex(1);
        rig.engine->load(track);
        rig.engine->seek(start.from);
        rig.play();
        ASSERT_EQ(rig.engine->inPreRoll(), start.leadIn > 0);
        rig.advance(start.leadIn + 0.1);
        ASSERT_FALSE(rig.engine->inPreRoll());
        // Read once the lead-in is over and then held fixed: a notice with another number, or with
        // none, is counted as unmarked.
        const std::uint32_t mark = audio.transportMark();
        // Through the next 4 s the audio reaches the loop and crosses its seam at least twice.
        int unmarked = 0;
        int seams = 0;
        for (int step = 0; step < 400; ++step) {
            rig.advance(0.01);
            SeamNotice notice;
            ASSERT_TRUE(rig.engine->seamNotices()->read(notice));
            if (!notice.marked || notice.mark != mark) {
                ++unmarked;
            } else if (notice.hasSeam) {
                ++seams;
                EXPECT_DOUBLE_EQ(notice.seam.at, 3.0);
                EXPECT_EQ(notice.seam.to, std::optional<double>(2.5));
            }
        }
        EXPECT_EQ(unmarked, 0) << "steps told without the locate's mark";
        // This counts steps whose notice holds a seam, not crossings. A seam stays in the notice
        // over many steps, so more than ten are expected although the loop is crossed at most
        // seven times.
        EXPECT_GT(seams, 10);
    }
}

} // namespace
} // namespace brevant
