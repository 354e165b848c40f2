// The link plugged into show control as the main window does it.
#include <gtest/gtest.h>

#include <deque>

#include "App/Link/LinkWiring.h"
#include "App/ShowControl/MidiController.h"
#include "App/ShowControl/MidiOutputController.h"
#include "App/ShowControl/ShowControlTestSupport.h"
#include "App/ShowControl/ShowControlWiring.h"
#include "Link/LinkTestSupport.h"
#include "Platform/Midi/LoopbackMidi.h"

namespace brevant {
namespace {

// Joins the real controllers over a loopback MIDI device. The order matters: the wiring takes
// references to both MIDI controllers and is installed before wireLink connects the link to it.
struct LinkWiringRig : testing::ShowRig {
    LinkWiringRig()
    {
        midiIn = std::make_unique<MidiController>(app.settings, watcher, post);
        midiOut = std::make_unique<MidiOutputController>(app.settings, watcher, app.timers);
        wiring = std::make_unique<ShowControlWiring>(
            ShowControlWiring::Parts{state(), engine(), waveform, *midiIn, *keys, *midiOut, nullptr});
        wiring->install();
        LinkController::Options options;
        options.timers = app.timers;
        options.appVersion = "test";
        link = std::make_unique<LinkController>(app.settings, options);
        wireLink(*link, *wiring, state(), app.store);
    }

    midi::LoopbackMidi midi;
    // Posted tasks are only collected here and don't run by themselves.
    std::deque<std::function<void()>> posted;
    std::function<void(std::function<void()>)> post = [this](std::function<void()> t) {
        posted.push_back(std::move(t));
    };
    // Members are built in this order and destroyed in reverse. The watcher needs midi and post to
    // exist already, and the link and the wiring go before the controllers the wiring refers to.
    MidiSetupWatcher watcher{midi, post};
    std::unique_ptr<MidiController> midiIn;
    std::unique_ptr<MidiOutputController> midiOut;
    std::unique_ptr<ShowControlWiring> wiring;
    std::unique_ptr<LinkController> link;
};

TEST(LinkWiring, AFollowingBackupMutesItsTriggersUnlessAskedToSendThem)
{
    LinkWiringRig r;
    // The same trigger passes the gate before following and with the sending option on. Between
    // the two it is held back, so that main and backup don't both send it.
    const FiredTrigger trigger = MidiTrigger{};
    EXPECT_TRUE(r.wiring->triggerGate(trigger));
    r.link->setRole(LinkController::Role::backup);
    r.link->start(&r.engine(), &r.state());
    r.engine().setFollowingLink(true);
    EXPECT_FALSE(r.wiring->triggerGate(trigger));
    r.link->setSendTriggersWhileFollowing(true);
    EXPECT_TRUE(r.wiring->triggerGate(trigger));

    EXPECT_FALSE(r.wiring->linkApplying());
    // Set by hand to show that the wiring reads the link's current value and not a copy taken when
    // it was connected.
    r.link->isApplying = true;
    EXPECT_TRUE(r.wiring->linkApplying());
    r.link->isApplying = false;

    // Late triggers go out through the wiring's outputs, which report how many they sent.
    ASSERT_TRUE(r.link->onLateTriggers);
    // One MIDI and one OSC trigger, so both kinds take the late path.
    const std::vector<LinkTriggerHold::Trigger> late{{MidiTrigger{}}, {OSCTrigger{}}};
    EXPECT_EQ(r.link->onLateTriggers(late), r.wiring->sendLateTriggers({late[0].value, late[1].value}));
    EXPECT_TRUE(r.wiring->onPanic);
    EXPECT_TRUE(r.link->openShow);
}

} // namespace
} // namespace brevant
