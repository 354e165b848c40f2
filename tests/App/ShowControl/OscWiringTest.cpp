// The OSC handlers as the main window's wiring installs them, on a real state and engine.
#include <QHostAddress>
#include <QUdpSocket>
#include <deque>

#include <gtest/gtest.h>

#include "App/ShowControl/MidiController.h"
#include "App/ShowControl/MidiOutputController.h"
#include "App/ShowControl/OscTestSupport.h"
#include "App/ShowControl/ShowControlTestSupport.h"
#include "App/ShowControl/ShowControlWiring.h"
#include "Audio/Timecode/Chase/ChaseController.h"
#include "Platform/Midi/LoopbackMidi.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {
namespace {

using Arg = OSCMessage::Arg;

// The base rig is built before the members, so app.timers exists when osc takes it, and one set of
// hand-stepped timers drives both the show and the OSC controller. The wiring is declared last and
// so destroyed first, before the controllers it was handed.
struct OscWiringRig : testing::ShowRig {
    OscWiringRig() : osc(app.timers)
    {
        midiIn = std::make_unique<MidiController>(app.settings, watcher, post);
        midiOut = std::make_unique<MidiOutputController>(app.settings, watcher, app.timers);
        chase = std::make_unique<ChaseController>(chaseSettings);
        wiring = std::make_unique<ShowControlWiring>(ShowControlWiring::Parts{
            state(), engine(), waveform, *midiIn, *keys, *midiOut, chase.get(), nullptr, osc.osc.get()});
        wiring->install();
    }
    void command(const std::string& address, std::vector<Arg> args = {})
    {
        // Encodes the message and hands the bytes straight to the controller, without a socket.
        // Decoding is still exercised, and the effect is there when the call returns, so a test
        // can check the state on its next line.
        osc.osc->handle(OSCMessage{address, std::move(args)}.encoded());
    }

    testing::OscRig osc;
    midi::LoopbackMidi midi;
    std::deque<std::function<void()>> posted;
    std::function<void(std::function<void()>)> post = [this](std::function<void()> t) {
        posted.push_back(std::move(t));
    };
    MidiSetupWatcher watcher{midi, post};
    SettingsStore chaseSettings;
    std::unique_ptr<MidiController> midiIn;
    std::unique_ptr<MidiOutputController> midiOut;
    std::unique_ptr<ChaseController> chase;
    std::unique_ptr<ShowControlWiring> wiring;
};

TEST(OSCWiring, CommandsReachTheShow)
{
    OscWiringRig r;
    const auto ids = r.addCues({"A", "B", "C"});
    Setlist late;
    late.name = "Late";
    // The setlist runs C, A, so number 1 means C while it is active and A in the whole show.
    late.trackIDs = {ids[2], ids[0]};
    Show show = r.state().show();
    show.setlists = {late};
    r.state().setShow(show);

    // Numbers count from 1: 2 picks B, at index 1.
    r.command("/brevant/track/select", {Arg::makeInt(2)});
    EXPECT_EQ(r.state().selection().selectedTrackID(), ids[1]);
    r.command("/brevant/track/select", {Arg::makeInt(4)}); // past the running order
    EXPECT_EQ(r.state().selection().selectedTrackID(), ids[1]);
    // Setlist names match without regard to case: "late" finds "Late".
    r.command("/brevant/setlist", {Arg::makeString("late")});
    EXPECT_EQ(r.state().show().activeSetlistID, late.id);
    r.command("/brevant/track/select", {Arg::makeInt(1)}); // counts in the setlist's order
    EXPECT_EQ(r.state().selection().selectedTrackID(), ids[2]);
    // An unknown name leaves the active setlist as it was instead of clearing it.
    r.command("/brevant/setlist", {Arg::makeString("nothing")});
    EXPECT_EQ(r.state().show().activeSetlistID, late.id);
    r.command("/brevant/setlist/all");
    EXPECT_EQ(r.state().show().activeSetlistID, std::nullopt);

    r.command("/brevant/mode", {Arg::makeString("show")});
    EXPECT_EQ(r.state().mode(), AppMode::show);
    // Here case matters, unlike in setlist names: "Show" does not keep show mode, and the state
    // ends up in edit mode.
    r.command("/brevant/mode", {Arg::makeString("Show")});
    EXPECT_EQ(r.state().mode(), AppMode::edit);

    // A fraction is not cut down to cue 2, which would be B: C stays selected and is the cue the
    // engine holds.
    r.command("/brevant/track/go", {Arg::makeFloat(2.5)});
    EXPECT_EQ(r.state().selection().selectedTrackID(), ids[2]);
    EXPECT_EQ(r.engine().currentCueID(), ids[2]);

    // The click needs a usable beat grid on the selected cue.
    r.command("/brevant/click", {Arg::makeInt(1)});
    EXPECT_FALSE(r.track(ids[2]).liveClickEnabled);
    r.editTrack(ids[2], [](Track& t) {
        t.beatgridEnabled = true;
        t.bpm = 120;
        t.beatgridBars = 1;
    });
    // Sent without an argument, the command turns the click on from off, now that the grid is
    // enabled with a tempo and a bar count.
    r.command("/brevant/click");
    EXPECT_TRUE(r.track(ids[2]).liveClickEnabled);

    r.command("/brevant/chase", {Arg::makeString("on")});
    EXPECT_TRUE(r.chase->isEnabled());
}

TEST(OSCWiring, TheShowsTriggerTargetFollowsTheShow)
{
    OscWiringRig r;
    // The show's route reaches the controller but is not stored as a setting of this machine,
    // which the missing key below confirms.
    r.state().setOSCTriggerRoute("10.0.0.7", 9000);
    EXPECT_EQ(r.osc.osc->triggerHost(), "10.0.0.7");
    EXPECT_EQ(r.osc.osc->triggerPort(), 9000);
    EXPECT_FALSE(r.osc.settings.contains("oscTriggerHost"));
    // The operator's edit goes back into the show.
    r.osc.osc->setTriggerPort(9001);
    // An edit on the controller goes both ways: into the show and into the stored settings. A
    // route that came from the show went into the controller alone.
    EXPECT_EQ(r.state().show().oscTriggerPort, 9001);
    EXPECT_EQ(r.osc.settings.int64Value("oscTriggerPort"), 9001);

    // A fired trigger goes out only while the output is on and its path ready.
    OSCTrigger trigger;
    EXPECT_FALSE(r.wiring->sendTrigger(trigger));
}

// Commands received together are carried out in one turn of the state's refresh batch, so the
// views follow the turn's last command once.
TEST(OSCWiring, ReceivedCommandsAreCarriedOutInOneTurnOfTheStatesRefreshBatch)
{
    OscWiringRig r;
    const auto ids = r.addCues({"A", "B"});
    r.osc.osc->start(r.engine(), r.state(), r.chase.get());
    const auto port = r.osc.listen();
    std::vector<bool> turnOpenAtChange;
    // The probe is the connection's context object. It is declared after the vector and the rig,
    // so it is destroyed first and the lambda cannot run once what it captures is gone.
    QObject probe;
    QObject::connect(&r.state().selection(), &ShowSelection::selectedTrackIDChanged, &probe,
                     [&] { turnOpenAtChange.push_back(r.state().refreshBatch().isOpen()); });
    // The same encoding as in command(), but sent as a real datagram, because the refresh turn
    // under test belongs to the receiving path.
    const auto datagram = OSCMessage{"/brevant/track/select", {Arg::makeInt(2)}}.encoded();
    QUdpSocket sender;
    sender.writeDatagram(reinterpret_cast<const char*>(datagram.data()), static_cast<qint64>(datagram.size()),
                         QHostAddress::LocalHost, port);
    // The datagram arrives through the event loop and may pass through posted tasks, so the wait
    // runs both until B is selected.
    ASSERT_TRUE(r.osc.wait([&] { return r.state().selection().selectedTrackID() == ids[1]; }));
    // One entry means the selection changed once, and true means the batch was open at that
    // moment.
    EXPECT_EQ(turnOpenAtChange, std::vector<bool>{true});
    EXPECT_FALSE(r.state().refreshBatch().isOpen()) << "the turn ends with the commands it took";
}

} // namespace
} // namespace brevant
