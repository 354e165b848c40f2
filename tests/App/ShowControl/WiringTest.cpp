// The main window's wiring of show control, headless, on a real state and engine.
#include <deque>

#include <gtest/gtest.h>

#include "App/ShowControl/MidiController.h"
#include "App/ShowControl/MidiOutputController.h"
#include "App/ShowControl/ShowControlTestSupport.h"
#include "App/ShowControl/ShowControlWiring.h"
#include "Audio/Timecode/Chase/ChaseController.h"
#include "Audio/Timecode/Chase/ChasePlayback.h"
#include "Platform/Midi/LoopbackMidi.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {
namespace {

// The chase's playback and selection adapters are declared before the chase that is started on
// them, so they outlive it. The same goes for the controllers and the wiring, which is destroyed
// first.
struct WiringRig : testing::ShowRig {
    WiringRig()
    {
        midiIn = std::make_unique<MidiController>(app.settings, watcher, post);
        midiOut = std::make_unique<MidiOutputController>(app.settings, watcher, app.timers);
        // Stored before the chase is made, so that it starts out enabled.
        chaseSettings.setBool("chaseEnabled", true);
        chase = std::make_unique<ChaseController>(chaseSettings);
        // The parts after the chase are left at their defaults, so this wiring has no OSC output.
        wiring = std::make_unique<ShowControlWiring>(
            ShowControlWiring::Parts{state(), engine(), waveform, *midiIn, *keys, *midiOut, chase.get()});
        // Set before install, so that the wiring works with the stepped clock from the start.
        wiring->clock = [this] { return rig().clockSeconds; };
        wiring->install();
        triggers = midi.virtualSource(MidiOutputController::virtualSourceName);
    }
    void startChasing()
    {
        chase->start(chasePlayback, chaseSelection, {}, false);
        ASSERT_TRUE(engine().isChasing());
    }
    // Counts what has reached the virtual source since the rig was made or the deliveries were
    // last cleared.
    std::size_t sent() { return midi.deliveriesTo(triggers).size(); }

    midi::LoopbackMidi midi;
    std::deque<std::function<void()>> posted;
    std::function<void(std::function<void()>)> post = [this](std::function<void()> t) {
        posted.push_back(std::move(t));
    };
    MidiSetupWatcher watcher{midi, post};
    SettingsStore chaseSettings;
    EngineChasePlayback chasePlayback{engine(), [this] { return rig().clockSeconds; }};
    AppStateChaseSelection chaseSelection{state()};
    std::unique_ptr<MidiController> midiIn;
    std::unique_ptr<MidiOutputController> midiOut;
    std::unique_ptr<ChaseController> chase;
    std::unique_ptr<ShowControlWiring> wiring;
    midi::EndpointRef triggers = 0;
};

TEST(ShowControlWiring, TheDispatcherRunsEveryAction)
{
    WiringRig r;
    const auto ids = r.addCues({"A", "B", "C"});
    Section a, b;
    a.timeSeconds = 2;
    b.timeSeconds = 9;
    // Just B gets sections, at 2 and 9 s, so the section actions below depend on the first action
    // having moved on to B.
    r.editTrack(ids[1], [&](Track& t) { t.sections = {a, b}; });
    r.state().selection().setSelectedTrackID(ids[0]);
    auto& d = *r.wiring;

    d.dispatch(ShowAction::next);
    EXPECT_EQ(r.state().selection().selectedTrackID(), ids[1]);
    d.dispatch(ShowAction::sectionNext);
    EXPECT_NEAR(r.engine().currentTime(), 2, 1e-9);
    d.dispatch(ShowAction::sectionNext);
    EXPECT_NEAR(r.engine().currentTime(), 9, 1e-9);
    // Exactly at the start of the second section, so the step goes back to the one before and does
    // not restart it.
    d.dispatch(ShowAction::sectionPrevious);
    EXPECT_NEAR(r.engine().currentTime(), 2, 1e-9);

    // playPause loads the selection when another cue is loaded, then toggles.
    r.engine().load(r.track(ids[2]));
    d.dispatch(ShowAction::playPause);
    EXPECT_EQ(r.engine().currentCueID(), ids[1]);
    EXPECT_TRUE(r.engine().isPlaying());
    // Lets playback run for a moment before it is toggled off.
    r.rig().advance(0.1);
    d.dispatch(ShowAction::playPause);
    EXPECT_FALSE(r.engine().isPlaying());
    d.dispatch(ShowAction::go);
    EXPECT_TRUE(r.engine().isPlaying());
    r.rig().advance(0.1);
    // A stop begins a fade, so the engine is fading at this point; the panic that follows ends
    // playback at once.
    d.dispatch(ShowAction::stop);
    EXPECT_TRUE(r.engine().isEscFading());
    d.dispatch(ShowAction::panic);
    EXPECT_FALSE(r.engine().isPlaying());
    EXPECT_TRUE(r.chase->suspended()) << "a panic suspends chasing";
    d.dispatch(ShowAction::previous);
    EXPECT_EQ(r.state().selection().selectedTrackID(), ids[0]);

    EXPECT_TRUE(r.chase->isEnabled());
    d.dispatch(ShowAction::chase);
    EXPECT_FALSE(r.chase->suspended()) << "the chase switch first resumes a suspended chase";
    EXPECT_TRUE(r.chase->isEnabled());
    // The chase was resumed by the first press, so this one switches it off.
    d.dispatch(ShowAction::chase);
    EXPECT_FALSE(r.chase->isEnabled());
}

TEST(ShowControlWiring, LearnedKeysAndNotesFireCuesFromTheirStartAndAreWrittenIntoTheShow)
{
    WiringRig r;
    const auto ids = r.addCues({"A", "B"});
    const auto pads = r.midi.addSource("Pads");
    r.midiIn->connectSources();
    // The next note received becomes B's mapping. Status 0x90 with note 10 is stored as channel 0,
    // number 10.
    r.midiIn->beginLearningTrack(ids[1]);
    r.midi.play(pads, {0x90, 10, 100});
    // Received messages are posted and not handled in place, so the mapping exists after the queue
    // has run.
    while (!r.posted.empty()) {
        auto task = std::move(r.posted.front());
        r.posted.pop_front();
        task();
    }
    EXPECT_EQ(r.state().midiTrackMappings(), (std::map<Uuid, MidiKey>{{ids[1], {MidiKey::Kind::note, 0, 10}}}));
    r.keys->bind(KeyStroke("a"), KeyMapTarget::forCue(ids[0]));
    EXPECT_EQ(r.state().keyMappings(), (std::map<Uuid, KeyStroke>{{ids[0], KeyStroke("a")}}));

    r.keys->received(KeyStroke("a"));
    EXPECT_EQ(r.state().selection().selectedTrackID(), ids[0]);
    EXPECT_TRUE(r.engine().isPlaying());
    // Moves well away from the start, so that a second press which merely kept playing would fail
    // the check below.
    r.rig().advance(1);
    r.keys->received(KeyStroke("a"));
    EXPECT_NEAR(r.engine().currentTime(), 0, 0.05) << "fired again while it plays: back to its start";

    // A replaced show brings its own keys along; undo brings the old ones back.
    r.app.timers->advance(AppState::mergeWindowSeconds + 0.1);
    Show replaced = r.state().show();
    replaced.keyMappings.clear();
    replaced.midiTrackMappings.clear();
    r.state().setShow(replaced);
    // The controllers keep copies of the mappings, so these checks show that a replaced show and
    // an undo both reach them.
    EXPECT_TRUE(r.keys->cueMappings().empty());
    EXPECT_TRUE(r.midiIn->trackMappings().empty());
    r.state().undo();
    EXPECT_EQ(r.keys->cueMappings().size(), 1u);
    EXPECT_EQ(r.midiIn->trackMappings().size(), 1u);

    // A learned section key becomes the section's hotkey.
    Section section;
    r.editTrack(ids[0], [&](Track& t) { t.sections = {section}; });
    // The learned key goes to the section named by cue and section identifier, and it is written
    // into the show as the section's hotkey.
    r.keys->setLearning(KeyMapTarget::forSection(ids[0], section.id));
    r.keys->received(KeyStroke("7"));
    EXPECT_EQ(r.track(ids[0]).sections[0].hotkey, "7");
}

TEST(ShowControlWiring, CueChangesAreRefusedOnlyWhilePlayingSlavedAndNotByTheLink)
{
    struct Case {
        const char* name;
        bool playing, following, linkApplying;
        bool refused;
    };
    // A refusal needs all three: playing, slaved, and a change that does not come from the link.
    // Each later case takes away one of them.
    const Case cases[] = {
        {"following and playing", true, true, false, true},
        {"the link applies its own change", true, true, true, false},
        {"following but stopped", false, true, false, false},
        {"playing, not slaved", true, false, false, false},
    };
    for (const auto& c : cases) {
        WiringRig r;
        const auto ids = r.addCues({"A", "B"});
        if (c.playing)
            r.playCue(ids[0]);
        else
            r.state().selection().setSelectedTrackID(ids[0]);
        r.engine().setFollowingLink(c.following);
        r.wiring->linkApplying = [&] { return c.linkApplying; };
        // Drops notices raised while setting up, so the count covers the refusal alone.
        r.notices.clear();
        EXPECT_EQ(r.wiring->refuseCueChange(), c.refused) << c.name;
        EXPECT_EQ(r.notices.size(), c.refused ? 1u : 0u) << c.name;
    }
}

TEST(ShowControlWiring, FiredTriggersPassTheGateAndPanicSilencesEverything)
{
    WiringRig r;
    MidiTrigger note;
    note.type = MidiTriggerType::noteOn;
    note.number = 36;
    note.durationSeconds = 1;
    // Emits the engine's signal directly, so no cue has to play. No time passes, so the note's end
    // after 1 s does not add to the count.
    emit r.engine().midiTriggerFired(note);
    EXPECT_EQ(r.sent(), 1u) << "the gate passes everything until the link lands";
    r.wiring->triggerGate = [](const FiredTrigger&) { return false; };
    emit r.engine().midiTriggerFired(note);
    EXPECT_EQ(r.sent(), 1u);

    // Late triggers the link releases: only those a path carried are counted.
    OSCTrigger osc;
    // The gate still refuses here, yet the note goes out: late triggers do not pass it again. One
    // of the two is carried, so the result is 1.
    EXPECT_EQ(r.wiring->sendLateTriggers({note, osc}), 1) << "no OSC output yet";
    r.midiOut->setEnabled(false);
    EXPECT_EQ(r.wiring->sendLateTriggers({note}), 0);
    r.midiOut->setEnabled(true);
    // Starts the count afresh, so the panic's 16 messages, one for each channel, stand alone.
    r.midi.clearDeliveries();

    int linkTold = 0;
    r.wiring->onPanic = [&] { ++linkTold; };
    r.startChasing();
    r.engine().panic();
    EXPECT_EQ(r.sent(), 16u);
    EXPECT_TRUE(r.chase->suspended());
    EXPECT_EQ(linkTold, 1);
    // Goes past the 1 s duration of the notes sent above, whose note-offs the panic must have
    // cancelled.
    r.app.timers->advance(2);
    EXPECT_EQ(r.sent(), 16u) << "no note-off after the panic";
}

TEST(ShowControlWiring, AnOperatorStopWhileChasingSuspendsTheChase)
{
    WiringRig r;
    r.startChasing();
    // Calls the engine and not the dispatcher, so the suspension has to come from the wiring
    // reacting to the engine itself.
    r.engine().fadeOutAndStop(1);
    EXPECT_TRUE(r.chase->suspended());
}

TEST(ShowControlWiring, TheEndOfACueAndItsCrossfadePointAdvanceTheShowInShowMode)
{
    WiringRig r;
    const auto ids = r.addCues({"A", "B"});
    r.playCue(ids[0]);
    emit r.engine().reachedEnd();
    EXPECT_EQ(r.state().selection().selectedTrackID(), ids[0]) << "edit mode stays";
    r.state().setMode(AppMode::show);
    // The engine asks this callback at the crossfade point whether the show takes over. False
    // leaves the selection alone; true means that the next cue has been selected and started.
    EXPECT_FALSE(r.engine().crossfadeTakeOver()(2.5)) << "the next cue is not autoplay";
    r.editTrack(ids[1], [](Track& t) { t.autoplay = true; });
    // B is autoplay by now, so following the link is the one thing that still prevents the
    // take-over.
    r.engine().setFollowingLink(true);
    EXPECT_FALSE(r.engine().crossfadeTakeOver()(2.5)) << "a follower leaves it to the main";
    r.engine().setFollowingLink(false);
    EXPECT_TRUE(r.engine().crossfadeTakeOver()(2.5));
    EXPECT_EQ(r.state().selection().selectedTrackID(), ids[1]);
    EXPECT_TRUE(r.engine().isPlaying());

    r.engine().stop();
    r.state().selection().setSelectedTrackID(ids[0]);
    // The signal that did nothing in edit mode moves the selection on to B in show mode.
    emit r.engine().reachedEnd();
    EXPECT_EQ(r.state().selection().selectedTrackID(), ids[1]);
}

} // namespace
} // namespace brevant
