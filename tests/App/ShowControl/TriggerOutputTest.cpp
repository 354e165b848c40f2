// The MIDI trigger output on the in-process MIDI service, with hand-stepped note-off timers.
#include <deque>

#include <gtest/gtest.h>

#include "App/AppTestSupport.h"
#include "App/ShowControl/MidiOutputController.h"
#include "Platform/Core/SettingsStore.h"
#include "Platform/Midi/LoopbackMidi.h"

namespace brevant {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The controller is declared after the MIDI service, watcher, settings and timers it is built on,
// so it is destroyed before them.
struct OutputRig {
    OutputRig() { testing::ensureCoreApplication(); }
    // Kept apart from the constructor so that a test can add destinations or store old settings
    // before the controller first reads them. The virtual source's endpoint is looked up
    // afterwards and is 0 until then.
    MidiOutputController& make()
    {
        output = std::make_unique<MidiOutputController>(settings, watcher, timers);
        virtualSource = midi.virtualSource(MidiOutputController::virtualSourceName);
        return *output;
    }
    // The messages one endpoint received, and forgets them.
    std::vector<Bytes> to(midi::EndpointRef ref)
    {
        // Earlier messages come back on later calls too, so tests compare an endpoint's whole
        // history.
        std::vector<Bytes> result;
        for (const auto& d : midi.deliveriesTo(ref))
            result.push_back(d.bytes);
        return result;
    }
    void runPosted()
    {
        // Each task is taken off the queue before it runs, so a task may post another, which the
        // same loop then runs.
        while (!posted.empty()) {
            auto task = std::move(posted.front());
            posted.pop_front();
            task();
        }
    }
    std::set<std::string> stored(const char* key) const
    {
        // A set makes the comparison independent of the stored order. A missing key reads as
        // empty, the same as an empty list.
        const auto list = settings.stringListValue(key);
        return list ? std::set<std::string>(list->begin(), list->end()) : std::set<std::string>{};
    }

    midi::LoopbackMidi midi;
    std::deque<std::function<void()>> posted;
    MidiSetupWatcher watcher{midi, [this](std::function<void()> task) { posted.push_back(std::move(task)); }};
    SettingsStore settings;
    std::shared_ptr<testing::ManualTimers> timers = std::make_shared<testing::ManualTimers>();
    std::unique_ptr<MidiOutputController> output;
    midi::EndpointRef virtualSource = 0;
};

// Takes channels as a user counts them, from 1, and passes the values on unclamped so that tests
// can go out of range.
MidiTrigger noteTrigger(std::int64_t channel, std::int64_t number, std::int64_t value, double duration)
{
    MidiTrigger t;
    t.type = MidiTriggerType::noteOn;
    t.channel = channel;
    t.number = number;
    t.value = value;
    t.durationSeconds = duration;
    return t;
}

MidiTrigger ccTrigger(std::int64_t channel, std::int64_t number, std::int64_t value)
{
    MidiTrigger t;
    t.type = MidiTriggerType::cc;
    t.channel = channel;
    t.number = number;
    t.value = value;
    return t;
}

TEST(TriggerOutput, ANoteGoesOutAtOnceAndEndsAfterItsDurationEverywhere)
{
    OutputRig r;
    const auto a = r.midi.addDestination("Lights");
    const auto b = r.midi.addDestination("Video");
    auto& out = r.make();
    // Channel 10 is 9 on the wire, so the status byte is 0x90 + 9 = 0x99; note 36 is 0x24 and
    // velocity 100 is 0x64. The note-off uses 0x80 + 9 = 0x89 with velocity 0.
    EXPECT_TRUE(out.send(noteTrigger(10, 36, 100, 0.5)));
    for (const auto ref : {r.virtualSource, a, b})
        EXPECT_EQ(r.to(ref), std::vector<Bytes>{Bytes({0x99, 0x24, 0x64})});
    // Stops just short of the 0.5 s duration to show that no note-off comes early; the next step
    // reaches 0.51 s.
    r.timers->advance(0.49);
    EXPECT_EQ(r.to(a).size(), 1u);
    r.timers->advance(0.02);
    for (const auto ref : {r.virtualSource, a, b})
        EXPECT_EQ(r.to(ref), (std::vector<Bytes>{{0x99, 0x24, 0x64}, {0x89, 0x24, 0x00}}));
}

TEST(TriggerOutput, ValuesAreClampedNeverRefused)
{
    struct Case {
        const char* name;
        MidiTrigger trigger;
        Bytes first;
    };
    // Channels are held to 1 to 16 and data to 0 to 127: channel 0 becomes 1 (0xB0), 200 becomes
    // 0x7F, −5 becomes 0, and channels 17 and 40 both become 16 (0xBF and 0x9F).
    const Case cases[] = {
        {"controller below and above range", ccTrigger(0, 200, -5), {0xB0, 0x7F, 0x00}},
        {"channel 17 is channel 16 (controller)", ccTrigger(17, 1, 2), {0xBF, 0x01, 0x02}},
        {"channel 17 is channel 16 (note)", noteTrigger(40, 60, 300, 0), {0x9F, 0x3C, 0x7F}},
    };
    for (const auto& c : cases) {
        OutputRig r;
        r.make().send(c.trigger);
        // Just past the 0.01 s that a note of zero duration lasts.
        r.timers->advance(0.011);
        auto sent = r.to(r.virtualSource);
        ASSERT_FALSE(sent.empty()) << c.name;
        EXPECT_EQ(sent.front(), c.first) << c.name;
        if (c.trigger.type == MidiTriggerType::noteOn) { // a zero duration still ends after 0.01 s
            EXPECT_EQ(sent, (std::vector<Bytes>{c.first, {0x8F, 0x3C, 0x00}})) << c.name;
        }
    }
}

TEST(TriggerOutput, ARetriggeredNoteEndsOnceAfterTheLatestTrigger)
{
    OutputRig r;
    auto& out = r.make();
    out.send(noteTrigger(1, 60, 100, 1.0));
    out.send(noteTrigger(2, 60, 100, 1.0)); // another channel: independent
    r.timers->advance(0.5);
    // Sent at 0.5 s while the note still sounds, so a note-off goes out before the new note-on,
    // and the end moves from 1.0 s to 1.5 s.
    out.send(noteTrigger(1, 60, 90, 1.0));
    // Now at 1.1 s: the second channel's note ends on time, while the first channel's old note-off
    // does nothing. Without the token check it would cut the retriggered note 0.4 s early.
    r.timers->advance(0.6); // the first trigger's note-off is due and finds another token
    r.timers->advance(0.5);
    EXPECT_EQ(r.to(r.virtualSource),
              (std::vector<Bytes>{
                  {0x90, 60, 100}, {0x91, 60, 100}, {0x80, 60, 0}, {0x90, 60, 90}, {0x81, 60, 0}, {0x80, 60, 0}}));
    // Nothing may stay held once the notes have ended, or a later trigger would send a needless
    // note-off.
    EXPECT_TRUE(out.noteOffs().held.empty());
}

TEST(TriggerOutput, PanicSendsAllNotesOffAndCancelsPendingNoteOffs)
{
    OutputRig r;
    auto& out = r.make();
    out.send(noteTrigger(1, 60, 100, 1.0));
    out.sendAllNotesOff();
    // Goes past the note's 1 s end, so a note-off that was not cancelled would show up as an 18th
    // message.
    r.timers->advance(2);
    const auto sent = r.to(r.virtualSource);
    // The note-on and one controller 123 message, all notes off, for each of the 16 channels.
    ASSERT_EQ(sent.size(), 17u);
    for (std::uint8_t ch = 0; ch < 16; ++ch)
        EXPECT_EQ(sent[1 + ch], Bytes({static_cast<std::uint8_t>(0xB0 + ch), 123, 0}));
}

TEST(TriggerOutput, SwitchesDecideWhatLeavesAndATriggerIsReportedSentOnlyWhenCarried)
{
    OutputRig r;
    auto& out = r.make();
    EXPECT_TRUE(out.send(ccTrigger(1, 1, 1))) << "the virtual source carried it";

    // Output on, but no path: the virtual source switched off and no destination selected.
    out.setVirtualPortEnabled(false);
    EXPECT_FALSE(out.send(ccTrigger(1, 1, 1)));
    EXPECT_FALSE(out.send(noteTrigger(1, 1, 1, 0.1)));
    // The refused note must not leave a note-off behind either, so the count stays at the first
    // message.
    r.timers->advance(0.2);
    EXPECT_EQ(r.to(r.virtualSource).size(), 1u);

    const auto a = r.midi.addDestination("Lights");
    // The controller learns of the new destination through a posted task, and selects it because
    // its name is new.
    r.runPosted();
    EXPECT_TRUE(out.send(ccTrigger(1, 2, 3))) << "the destination carried it";
    EXPECT_EQ(r.to(a), std::vector<Bytes>{Bytes({0xB0, 2, 3})});
    EXPECT_EQ(r.to(r.virtualSource).size(), 1u);
    EXPECT_EQ(r.settings.boolValue("midiTriggersVirtualEnabled"), false);

    // Switched off: nothing is sent, a panic neither, but a note-off already due still goes.
    out.send(noteTrigger(1, 70, 1, 0.2));
    out.setEnabled(false);
    EXPECT_FALSE(out.send(ccTrigger(1, 9, 9)));
    out.sendAllNotesOff();
    r.timers->advance(0.3);
    EXPECT_EQ(r.to(a).back(), Bytes({0x80, 70, 0}));
    // The controller message, the note-on and its note-off; the refused trigger and the panic
    // added nothing.
    EXPECT_EQ(r.to(a).size(), 3u);
    EXPECT_EQ(r.settings.boolValue("midiTriggersEnabled"), false);
}

TEST(TriggerOutput, DestinationsSeenForTheFirstTimeAreSelected)
{
    OutputRig r;
    const auto a = r.midi.addDestination("A");
    r.midi.addDestination("B");
    r.midi.addDestination("C");
    r.midi.addDestination("Brevant Clock");
    auto& out = r.make();
    EXPECT_EQ(out.selectedDestinationNames(), (std::set<std::string>{"A", "B", "C"}));
    EXPECT_EQ(r.stored("midiTriggersKnownDestinations"), (std::set<std::string>{"A", "B", "C"}));
    EXPECT_EQ(out.destinations().size(), 3u) << "our own names are never listed";

    // Takes B out of the selection while it stays among the known names. That is how its return
    // below is told from a first appearance.
    out.toggleDestination("B");
    EXPECT_EQ(r.stored("midiTriggersDestinations"), (std::set<std::string>{"A", "C"}));
    const auto b = out.destinations()[1].endpoint;
    // Unplugs B and brings it back under the same name. Names and not endpoints are remembered, so
    // it counts as known, while D is new.
    r.midi.removeEndpoint(b);
    r.runPosted();
    r.midi.addDestination("B");
    r.midi.addDestination("D");
    r.runPosted();
    EXPECT_EQ(out.selectedDestinationNames(), (std::set<std::string>{"A", "C", "D"}))
        << "a deselected device stays deselected; a new one is selected";

    // Two destinations with one name both receive.
    r.midi.addDestination("A");
    r.runPosted();
    // Three names are selected, but A stands for two devices: A, A, C and D.
    EXPECT_EQ(out.resolvedDestinations().size(), 4u);
    out.send(ccTrigger(1, 1, 1));
    std::size_t reached = 0;
    for (const auto& d : out.destinations())
        reached += r.to(d.endpoint).size();
    // One message for each resolved destination and none for the deselected B; nothing was sent
    // before this.
    EXPECT_EQ(reached, 4u);
    EXPECT_EQ(r.to(a).size(), 1u);

    out.toggleDestination("B");
    EXPECT_TRUE(out.selectedDestinationNames().contains("B"));
    EXPECT_TRUE(r.stored("midiTriggersDestinations").contains("B"));
}

TEST(TriggerOutput, AnOlderSingleDestinationSettingIsCarriedOver)
{
    OutputRig r;
    // The older key holds a single name. It joins the selection together with the destination seen
    // for the first time, even though its device is absent.
    r.settings.setString("midiTriggersDestination", "Gone");
    r.midi.addDestination("Here");
    auto& out = r.make();
    EXPECT_EQ(out.selectedDestinationNames(), (std::set<std::string>{"Gone", "Here"}));
    EXPECT_EQ(r.stored("midiTriggersDestinations"), (std::set<std::string>{"Gone", "Here"}));
    EXPECT_EQ(out.resolvedDestinations().size(), 1u) << "a name with no device resolves to nothing";
}

} // namespace
} // namespace brevant
