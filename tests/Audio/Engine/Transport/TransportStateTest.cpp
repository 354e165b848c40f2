/*
 * Checks the playback phases twice: on a bare TransportState driven event by event, and on a whole
 * engine driven through its entry points. stateIn and send bring a bare state into a phase and
 * apply one event; LeadInCue does the same for an engine, on a cue that has both a silent pre-roll
 * and a counted-in section. The table tests build a fresh object for each case, so no phase, fade
 * or lead-in carries over from the case before. Further tests cover what a phase brings along: the
 * figures of a lead-in, the completion of a fade and the mark of a hand-over.
 */
#include <functional>
#include <string>

#include "Audio/Engine/EngineTestSupport.h"
#include "Audio/Engine/Transport/TransportState.h"
#include "Audio/Engine/Output/AudioDeviceTestSupport.h"

namespace brevant {
namespace {

using Phase = TransportState::Phase;
using Event = TransportState::Event;
using testing::EngineRig;
using testing::Media;

// The order is binding: EntryPoint::to is read with the same index, so a phase added or moved here
// changes the meaning of each row in that table.
constexpr Phase allPhases[] = {Phase::stopped, Phase::preRoll, Phase::countIn, Phase::playing, Phase::fadingOut};

const char* name(Phase phase)
{
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when a phase is added. The return below the switch serves values outside the enum.
    switch (phase) {
    case Phase::stopped:
        return "stopped";
    case Phase::preRoll:
        return "preRoll";
    case Phase::countIn:
        return "countIn";
    case Phase::playing:
        return "playing";
    case Phase::fadingOut:
        return "fadingOut";
    }
    return "?";
}

// Drives a fresh state into `phase` through the moves the engine makes.
TransportState stateIn(Phase phase)
{
    TransportState state;
    switch (phase) {
    case Phase::stopped:
        break;
    case Phase::countIn:
        // A count-in is reached by way of the silent pre-roll, since queueing clicks moves no
        // other phase. Without beginLeadIn the state would stay stopped.
        state.beginLeadIn({10, 2, 4});
        state.queueLeadIn();
        break;
    case Phase::preRoll:
        state.beginLeadIn({10, 2, 4});
        break;
    case Phase::fadingOut:
        // A fade begins only from playing; on a stopped state beginFadeOut would change nothing.
        state.start();
        state.beginFadeOut({20, 1, 0.5f, {}});
        break;
    case Phase::playing:
        state.start();
        break;
    }
    return state;
}

// Applies an event through the member call that stands for it and passes on that call's answer,
// which tells whether the state took the event.
bool send(TransportState& state, Event event)
{
    switch (event) {
    case Event::halt:
        return state.halt();
    case Event::start:
        return state.start();
    case Event::leadIn:
        return state.beginLeadIn({30, 1, 8});
    case Event::leadInQueued:
        return state.queueLeadIn();
    case Event::leadInDone:
        return state.finishLeadIn();
    case Event::fadeOut:
        return state.beginFadeOut({40, 3, 1.0f, {}});
    }
    return false;
}

// One row of the transition table. A `to` equal to `from` leaves open whether the event was taken
// or refused, so the test checks the call's answer separately.
struct Move {
    Phase from;
    Event event;
    Phase to;
};

// Every phase under every event; a move a phase has no answer to leaves it where it is. A stop
// fade never begins outside playing, clicks are queued only in a silent pre-roll, and a pre-roll
// finishes only while one runs.
TEST(TransportState, EveryEventFromEveryPhaseLandsOnItsOneLegalPhase)
{
    // Five phases under six events give thirty rows, grouped by starting phase with the events in
    // the same order in each group. A new phase or event needs its rows added by hand, as nothing
    // here checks that the table is complete.
    const Move moves[] = {
        {Phase::stopped, Event::halt, Phase::stopped},
        {Phase::stopped, Event::start, Phase::playing},
        {Phase::stopped, Event::leadIn, Phase::preRoll},
        {Phase::stopped, Event::leadInQueued, Phase::stopped},
        {Phase::stopped, Event::leadInDone, Phase::stopped},
        {Phase::stopped, Event::fadeOut, Phase::stopped},
        {Phase::preRoll, Event::halt, Phase::stopped},
        {Phase::preRoll, Event::start, Phase::playing},
        {Phase::preRoll, Event::leadIn, Phase::preRoll},
        {Phase::preRoll, Event::leadInQueued, Phase::countIn},
        {Phase::preRoll, Event::leadInDone, Phase::playing},
        {Phase::preRoll, Event::fadeOut, Phase::preRoll},
        {Phase::countIn, Event::halt, Phase::stopped},
        {Phase::countIn, Event::start, Phase::playing},
        {Phase::countIn, Event::leadIn, Phase::preRoll},
        {Phase::countIn, Event::leadInQueued, Phase::countIn},
        {Phase::countIn, Event::leadInDone, Phase::playing},
        {Phase::countIn, Event::fadeOut, Phase::countIn},
        {Phase::playing, Event::halt, Phase::stopped},
        {Phase::playing, Event::start, Phase::playing},
        {Phase::playing, Event::leadIn, Phase::preRoll},
        {Phase::playing, Event::leadInQueued, Phase::playing},
        {Phase::playing, Event::leadInDone, Phase::playing},
        {Phase::playing, Event::fadeOut, Phase::fadingOut},
        {Phase::fadingOut, Event::halt, Phase::stopped},
        {Phase::fadingOut, Event::start, Phase::playing},
        {Phase::fadingOut, Event::leadIn, Phase::preRoll},
        {Phase::fadingOut, Event::leadInQueued, Phase::fadingOut},
        {Phase::fadingOut, Event::leadInDone, Phase::fadingOut},
        {Phase::fadingOut, Event::fadeOut, Phase::fadingOut},
    };
    for (const auto& move : moves) {
        TransportState state = stateIn(move.from);
        // Checks the setup first: if stateIn missed its phase, the result of the event would say
        // nothing about this row.
        ASSERT_EQ(state.phase(), move.from) << name(move.from);
        const std::string where =
            std::string(name(move.from)) + " event " + std::to_string(static_cast<int>(move.event));
        const bool taken = send(state, move.event);
        EXPECT_EQ(state.phase(), move.to) << where;
        // The static next() and the call that changes the state must agree: the call answers true
        // exactly where next() names a phase.
        EXPECT_EQ(taken, TransportState::next(move.from, move.event).has_value()) << where;
        // What the phase reads as is its own: no leftovers of the phase before.
        EXPECT_EQ(state.isPlaying(), move.to != Phase::stopped) << where;
        // leadIn() and fadeOut() give null outside their own phases, so a reader may test the
        // pointer instead of the phase but must not use it untested.
        EXPECT_EQ(state.leadIn() != nullptr, state.inPreRoll()) << where;
        EXPECT_EQ(state.fadeOut() != nullptr, state.isFadingOut()) << where;
        // This holds in one direction only: a scheduled pre-roll is a pre-roll, but one that is
        // left to the clock is not scheduled.
        EXPECT_FALSE(state.preRollIsScheduled() && !state.inPreRoll()) << where;
    }
}

TEST(TransportState, ACountInRunsOnThePreRollItQueuedAndAFadeIsDroppedUncalledByEveryOtherMove)
{
    TransportState state = stateIn(Phase::countIn);
    // Stops the test before a null pointer is read below. The figures are those stateIn gave to
    // beginLeadIn, {10, 2, 4}, so queueing the clicks kept them.
    ASSERT_NE(state.leadIn(), nullptr);
    EXPECT_DOUBLE_EQ(state.leadIn()->start, 10);
    EXPECT_DOUBLE_EQ(state.leadIn()->length, 2);
    EXPECT_DOUBLE_EQ(state.leadIn()->target, 4);

    // These three events each end a fade. Its completion goes with it: it is neither run nor left
    // behind for a later take.
    for (const Event event : {Event::halt, Event::start, Event::leadIn}) {
        TransportState fading = stateIn(Phase::playing);
        int completions = 0;
        fading.beginFadeOut({1, 2, 1.0f, [&] { ++completions; }});
        send(fading, event);
        EXPECT_FALSE(fading.takeFadeCompletion()) << static_cast<int>(event);
        EXPECT_EQ(completions, 0) << static_cast<int>(event);
    }

    TransportState fading = stateIn(Phase::playing);
    int completions = 0;
    fading.beginFadeOut({1, 2, 1.0f, [&] { ++completions; }});
    // Taking the completion does not end the fade. The phase stays fadingOut and the completion
    // has not run yet; running it is up to whoever took it.
    auto completion = fading.takeFadeCompletion();
    ASSERT_TRUE(completion);
    EXPECT_FALSE(fading.takeFadeCompletion()) << "a completion is handed out once";
    EXPECT_TRUE(fading.isFadingOut());
    completion();
    EXPECT_EQ(completions, 1);
}

TEST(TransportState, AHandOverOutlivesStopsAndIsTakenByOneStart)
{
    // Either mark counts as a hand-over, and takeHandOver clears whichever was set, so the second
    // take answers false. Only the crossfade mark shows in crossfadeIncoming, which is why that is
    // compared with the loop variable.
    for (const bool crossfade : {true, false}) {
        TransportState state = stateIn(Phase::playing);
        if (crossfade)
            state.markCrossfadeIncoming(true);
        else
            state.markRoutingSwapResume(true);
        state.halt();
        EXPECT_EQ(state.crossfadeIncoming(), crossfade);
        EXPECT_TRUE(state.takeHandOver());
        EXPECT_FALSE(state.crossfadeIncoming());
        EXPECT_FALSE(state.takeHandOver());
    }
}

// A cue of 4 s with a silent 1 s pre-roll at its top, and a section at 2 s counted in for one
// bar on the click lane.
struct LeadInCue {
    EngineRig rig;
    Media media;
    Track track;

    LeadInCue()
    {
        track = testing::cueWith({media.constant("a.wav", 4, 0.25f), std::nullopt}, 4);
        track.beatgridEnabled = true;
        track.bpm = 120;
        track.liveClickEnabled = true;
        track.timecodePreRollEnabled = true;
        track.timecodePreRollSeconds = 1;
        Lane click;
        click.url = media.constant("click.wav", 4, 0.0f);
        click.generated = GeneratedAudio{GeneratedAudio::Kind::click, std::nullopt, true, "", {}, false};
        track.lanes.push_back(click);
        Section section;
        section.timeSeconds = 2.0;
        // At 120 bpm a beat lasts 0.5 s, so this bar of four beats counts in for 2 s.
        section.countInBars = 1;
        track.sections = {section};
        rig.engine->setClickSlotIndex(1);
        rig.engine->load(track);
    }
    PlaybackEngine& engine() { return *rig.engine; }

    // The pre-roll at the top, left to the clock: the output restarted under it.
    void timedByTheClock()
    {
        rig.play();
        // A rate change during the pre-roll restarts the output, and from then on the clock times
        // the pre-roll's end. The rate goes away and back to 48000, and each restart is waited out
        // before the next step, because it stays pending until events have been processed.
        engine().setOutputSampleRate(44100);
        ASSERT_TRUE(test::processEventsUntil([&] { return !engine().pendingOutputRestart(); }));
        engine().setOutputSampleRate(48000);
        ASSERT_TRUE(test::processEventsUntil([&] { return !engine().pendingOutputRestart(); }));
    }

    // The phase as the engine's readers see it.
    Phase phase() const
    {
        const PlaybackEngine& e = *rig.engine;
        // The order of the questions matters: isPlaying() is also true during a lead-in and a stop
        // fade, so plain playing is what remains once those are ruled out.
        if (!e.isPlaying())
            return Phase::stopped;
        if (e.inPreRoll())
            return e.preRollIsScheduled() ? Phase::countIn : Phase::preRoll;
        return e.isEscFading() ? Phase::fadingOut : Phase::playing;
    }

    // Expects a cue that was just loaded. A failed ASSERT in timedByTheClock leaves only that
    // helper, not the test, so callers check phase() after entering.
    void enter(Phase phase)
    {
        switch (phase) {
        case Phase::stopped:
            engine().seek(0.5);
            break;
        case Phase::preRoll:
            timedByTheClock();
            break;
        case Phase::countIn:
            // The section stands at 2 s, so a start here is counted in.
            engine().seek(2.0);
            rig.play();
            break;
        case Phase::playing:
            // 0.5 s is past the pre-roll at the top and short of the section at 2 s, so the start
            // has no lead-in.
            engine().seek(0.5);
            rig.play();
            break;
        case Phase::fadingOut:
            engine().seek(0.5);
            rig.play();
            // No time passes after this call, so the fade is still under way when the caller goes
            // on.
            engine().fadeOutAndStop(1.0);
            break;
        }
    }
};

struct EntryPoint {
    const char* name;
    std::function<void(PlaybackEngine&)> call;
    // Where the entry point leaves each phase, in the order of allPhases.
    Phase to[5];
};

// The engine's entry points from each phase: each lands on one legal phase, ticks exactly while
// something plays, and the stops differ only in where they leave the cue.
TEST(TransportState, EveryEngineEntryPointFromEveryPhaseLeavesALegalTransport)
{
    // Playing again from either lead-in starts the lead-in over, now with the scheduler, hence
    // countIn in both columns. A seek to 1.0 ends a lead-in because none belongs to that place,
    // but it lets a running fade go on. A fade asked for during a lead-in stops at once.
    const EntryPoint entries[] = {
        {"play",
         [](PlaybackEngine& e) { e.play(); },
         {Phase::playing, Phase::countIn, Phase::countIn, Phase::playing, Phase::playing}},
        {"pause",
         [](PlaybackEngine& e) { e.pause(); },
         {Phase::stopped, Phase::stopped, Phase::stopped, Phase::stopped, Phase::stopped}},
        {"stop",
         [](PlaybackEngine& e) { e.stop(); },
         {Phase::stopped, Phase::stopped, Phase::stopped, Phase::stopped, Phase::stopped}},
        {"stopHere",
         [](PlaybackEngine& e) { e.stopHere(); },
         {Phase::stopped, Phase::stopped, Phase::stopped, Phase::stopped, Phase::stopped}},
        {"stopAtPlayStart",
         [](PlaybackEngine& e) { e.stopAtPlayStart(); },
         {Phase::stopped, Phase::stopped, Phase::stopped, Phase::stopped, Phase::stopped}},
        {"reachEnd",
         [](PlaybackEngine& e) { e.reachEnd(); },
         {Phase::stopped, Phase::stopped, Phase::stopped, Phase::stopped, Phase::stopped}},
        {"seek",
         [](PlaybackEngine& e) { e.seek(1.0); },
         {Phase::stopped, Phase::playing, Phase::playing, Phase::playing, Phase::fadingOut}},
        {"fadeOutAndStop",
         [](PlaybackEngine& e) { e.fadeOutAndStop(2.0); },
         {Phase::stopped, Phase::stopped, Phase::stopped, Phase::fadingOut, Phase::fadingOut}},
    };
    for (const auto& entry : entries) {
        for (std::size_t i = 0; i < std::size(allPhases); ++i) {
            // Each of the forty pairs gets its own engine and files, so an entry point cannot be
            // helped or hindered by what the previous one left.
            LeadInCue cue;
            cue.enter(allPhases[i]);
            ASSERT_EQ(cue.phase(), allPhases[i]) << name(allPhases[i]);
            entry.call(cue.engine());
            const std::string where = std::string(entry.name) + " from " + name(allPhases[i]);
            EXPECT_EQ(cue.phase(), entry.to[i]) << where << " gave " << name(cue.phase());
            // The phase pieced together from the engine's separate queries must equal the one the
            // transport holds.
            EXPECT_EQ(cue.phase(), cue.engine().transport().phase()) << where;
            EXPECT_EQ(cue.engine().isTicking(), cue.engine().isPlaying()) << where;
            EXPECT_EQ(cue.engine().preRollDuration() > 0, cue.engine().inPreRoll()) << where;
        }
    }
}

// A pause keeps the place it stopped at and the pre-roll's target; a stop goes back to the top.
TEST(TransportState, StopFromALeadInReturnsToTheTopWherePauseKeepsThePlace)
{
    struct Case {
        const char* what;
        // A function rather than a phase, because the silent pre-roll played by the scheduler has
        // no entry of its own in LeadInCue::enter.
        std::function<void(LeadInCue&)> enter;
        Phase from;
        bool pause;
        double position;
    };
    // The phase is captured by value, since the returned function is called after this one has
    // ended.
    const auto enter = [](Phase phase) { return [phase](LeadInCue& cue) { cue.enter(phase); }; };
    // The silent pre-roll at the top, played by the scheduler as a count-in is.
    const auto silent = [](LeadInCue& cue) { cue.rig.play(); };
    // Only the count-in tells the two calls apart: a pause stays at 2.0 and a stop goes back to
    // 0.0. In the pre-rolls at the top, both places are 0.0.
    const Case cases[] = {
        {"clock-timed pre-roll", enter(Phase::preRoll), Phase::preRoll, true, 0.0},
        {"clock-timed pre-roll", enter(Phase::preRoll), Phase::preRoll, false, 0.0},
        {"silent pre-roll", silent, Phase::countIn, true, 0.0},
        {"silent pre-roll", silent, Phase::countIn, false, 0.0},
        {"count-in", enter(Phase::countIn), Phase::countIn, true, 2.0},
        {"count-in", enter(Phase::countIn), Phase::countIn, false, 0.0},
        {"playing", enter(Phase::playing), Phase::playing, false, 0.0},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.what) + (c.pause ? " pause" : " stop");
        LeadInCue cue;
        c.enter(cue);
        // 0.2 s is well inside both the 1 s pre-roll and the 2 s count-in, so the phase must not
        // have changed yet.
        cue.rig.advance(0.2);
        ASSERT_EQ(cue.phase(), c.from) << what;
        if (c.pause)
            cue.engine().pause();
        else
            cue.engine().stop();
        EXPECT_DOUBLE_EQ(cue.engine().currentTime(), c.position) << what;
        EXPECT_FALSE(cue.engine().isTicking()) << what;
        cue.rig.play();
        // Each row ends at 0.0 or 2.0, and a lead-in belongs to both places.
        EXPECT_TRUE(cue.engine().inPreRoll()) << "the lead-in runs again after " << what;
    }
}

} // namespace
} // namespace brevant
