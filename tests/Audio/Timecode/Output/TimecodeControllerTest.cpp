/*
 * Drives the timecode controller and the MIDI clock controller it holds against simulated MIDI, a
 * settings store and a recording LTC output. Each change is followed to both its ends: the key
 * written to the settings and the value that reaches the sender or the LTC output. Building a
 * second controller on the same rig stands for the next launch, since the settings and MIDI ports
 * outlive the first. Time passes for the clock's sender only when a test advances its queue.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Audio/Timecode/Output/TimecodeController.h"
#include "Platform/Core/SettingsStore.h"
#include "Audio/Timecode/SenderTestSupport.h"

namespace brevant {
namespace {

using R = TimecodeRate;

// Records what reaches the LTC output.
struct RecordingLtc final : LtcOutput {
    std::vector<double> levels;
    std::vector<TimecodeRate> rates;
    std::vector<double> located;
    int updates = 0;
    int stops = 0;
    void setRate(TimecodeRate rate) override { rates.push_back(rate); }
    void setLevel(double db) override { levels.push_back(db); }
    void locate(double seconds) override { located.push_back(seconds); }
    void update(double, double) override { ++updates; }
    void stop() override { ++stops; }
};

// Holds what a controller refers to, so a controller made from it must be destroyed before the rig
// is. The rig outliving its controllers is also what lets a second one read what the first stored.
struct ControllerRig {
    test::SimulatedMidi sim;
    SettingsStore settings;
    // Setup changes reach the observers at once (no event loop in these tests).
    MidiSetupWatcher watcher{sim.midi, [](std::function<void()> task) { task(); }};
    // Not owned: points into the controller made last and dangles once that controller is gone.
    RecordingLtc* ltc = nullptr;

    std::unique_ptr<TimecodeController> make()
    {
        auto recording = std::make_unique<RecordingLtc>();
        ltc = recording.get();
        return std::make_unique<TimecodeController>(settings, watcher, std::move(recording),
                                                    [this](const char*) { return sim.queue(); });
    }
    // A missing key and an empty list both come back as an empty set, and the order and any
    // duplicates of the stored list are lost. Check `settings.contains` where the difference
    // matters.
    std::set<std::string> stored(const char* key) const
    {
        const auto list = settings.stringListValue(key);
        return list ? std::set<std::string>(list->begin(), list->end()) : std::set<std::string>{};
    }
};

TEST(TimecodeController, NewDestinationsAreSelectedOnceAndTheOperatorsChoiceStands)
{
    ControllerRig rig;
    const auto desk = rig.sim.midi.addDestination("Desk");
    rig.sim.midi.addDestination("Lights");
    rig.sim.midi.addDestination("Brevant Clock"); // ours: never listed
    {
        auto controller = rig.make();
        EXPECT_EQ(controller->destinations().size(), 2u);
        EXPECT_EQ(controller->selectedDestinationNames(), (std::set<std::string>{"Desk", "Lights"}));
        // Names seen are stored apart from names selected. "Lights" stays known after it is
        // switched off below, and so the next launch can tell it from a new destination and leaves
        // it off.
        EXPECT_EQ(rig.stored("timecodeKnownDestinations"), (std::set<std::string>{"Desk", "Lights"}));
        controller->toggleDestination("Lights");
        EXPECT_EQ(rig.stored("timecodeDestinations"), (std::set<std::string>{"Desk"}));
        EXPECT_EQ(controller->sender().destinations(), (std::vector<midi::EndpointRef>{desk}));
    }
    auto controller = rig.make(); // next launch
    EXPECT_EQ(controller->selectedDestinationNames(), (std::set<std::string>{"Desk"}));
    const auto drums = rig.sim.midi.addDestination("Drums"); // plugged in later: selected at once
    EXPECT_TRUE(controller->selectedDestinationNames().contains("Drums"));
    EXPECT_EQ(controller->sender().destinations(), (std::vector<midi::EndpointRef>{desk, drums}));
    // Selection goes by name and the sender gets only the endpoints those names resolve to now, so
    // "Desk" remains selected while the sender's list shrinks to the drums.
    rig.sim.midi.removeEndpoint(desk); // unplugged: stays selected, resolves to nothing
    EXPECT_TRUE(controller->selectedDestinationNames().contains("Desk"));
    EXPECT_EQ(controller->sender().destinations(), (std::vector<midi::EndpointRef>{drums}));
    controller->toggleDestination("Nowhere"); // not listed: selected and stored
    EXPECT_TRUE(rig.stored("timecodeDestinations").contains("Nowhere"));
    EXPECT_EQ(controller->sender().destinations(), (std::vector<midi::EndpointRef>{drums}));
}

TEST(TimecodeController, StoredValuesAndTheirFallbacks)
{
    {
        ControllerRig rig;
        // Not a rate name the controller accepts, so the rate reads as 25 fps.
        rig.settings.setString("timecodeRate", "fps2997");
        rig.settings.setString("timecodeEnabled", "yes");
        auto controller = rig.make();
        EXPECT_EQ(controller->rate(), R::fps25);
        EXPECT_TRUE(controller->enabled());
        EXPECT_TRUE(controller->virtualPortEnabled());
        EXPECT_FALSE(controller->ltcEnabled());
        EXPECT_FALSE(controller->ltcDeviceUID());
        EXPECT_EQ(controller->ltcChannel(), 0);
        EXPECT_DOUBLE_EQ(controller->ltcLevelDb(), -18);
        // Fails only if the key is there with another text: falling back must not write the
        // fallback over what was stored.
        EXPECT_FALSE(rig.settings.contains("timecodeRate") && rig.settings.stringValue("timecodeRate") != "fps2997");
    }
    {
        ControllerRig rig;
        rig.settings.setString("timecodeRate", "fps2997df");
        rig.settings.setBool("timecodeEnabled", false);
        rig.settings.setBool("timecodeVirtualEnabled", false);
        rig.settings.setString("ltcDeviceUID", "hw:2");
        rig.settings.setInt64("ltcChannel", 3);
        rig.settings.setDouble("ltcLevelDb", -24);
        auto controller = rig.make();
        EXPECT_EQ(controller->rate(), R::fps2997df);
        EXPECT_EQ(controller->sender().rate(), R::fps2997df);
        EXPECT_FALSE(controller->sender().isEnabled());
        EXPECT_FALSE(controller->sender().virtualPortEnabled());
        EXPECT_EQ(controller->ltcDeviceUID(), std::optional<std::string>("hw:2"));
        EXPECT_EQ(controller->ltcChannel(), 3);
        // The whole list is compared, not just its last entry: building the controller pushes the
        // stored rate once, with no default sent ahead of it. The level below is held to the same.
        EXPECT_EQ(rig.ltc->rates, std::vector<TimecodeRate>{R::fps2997df});
        EXPECT_EQ(rig.ltc->levels, std::vector<double>{-24});
    }
}

TEST(TimecodeController, LtcLevelIsLimitedWhenSetAndWhenRead)
{
    // Pairs of the level set and the level kept. The range is -40 to 0 dB with both ends allowed,
    // so -60 becomes -40 and 3 becomes 0. NaN compares false with everything and could slip
    // through a plain limit, so it has a row of its own and gives the default, -18.
    const std::pair<double, double> rows[] = {{-60, -40}, {3, 0}, {std::nan(""), -18}, {-18, -18}, {-40, -40}};
    ControllerRig rig;
    auto controller = rig.make();
    for (const auto& [set, kept] : rows) {
        controller->setLtcLevelDb(set);
        EXPECT_DOUBLE_EQ(controller->ltcLevelDb(), kept) << set;
        EXPECT_EQ(rig.settings.doubleValue("ltcLevelDb"), kept) << set;
        EXPECT_DOUBLE_EQ(rig.ltc->levels.back(), kept) << set;
    }
    // A hand-edited level in the settings file is limited as it is read.
    for (const auto& [stored, kept] : {std::pair{40.0, 0.0}, {-90.0, -40.0}}) {
        ControllerRig edited;
        edited.settings.setDouble("ltcLevelDb", stored);
        auto c = edited.make();
        EXPECT_DOUBLE_EQ(c->ltcLevelDb(), kept);
        // One push, already limited: a stored 40 reaches the output as 0 and never as 40.
        EXPECT_EQ(edited.ltc->levels, std::vector<double>{kept});
    }
}

TEST(TimecodeController, EachChangeIsStoredAndPushed)
{
    ControllerRig rig;
    auto controller = rig.make();
    int routing = 0;
    // Set after the controller is built, so the count covers only the changes made below.
    controller->ltcRoutingChanged = [&] { ++routing; };
    EXPECT_FALSE(rig.settings.contains("timecodeRate"));
    EXPECT_FALSE(rig.settings.contains("timecodeEnabled"));

    // The large display's settings are separate: changing them must not write the timecode keys.
    controller->setShowLargeTimecode(true);
    controller->setLargeTimecodeBelow(true);
    EXPECT_FALSE(rig.settings.contains("timecodeRate"));

    controller->setRate(R::fps30);
    EXPECT_EQ(rig.settings.stringValue("timecodeRate"), std::optional<std::string>("fps30"));
    // Only the rate was set, yet the switch is stored with it; its key was absent until then.
    EXPECT_EQ(rig.settings.boolValue("timecodeEnabled"), std::optional<bool>(true));
    EXPECT_EQ(controller->sender().rate(), R::fps30);
    EXPECT_EQ(rig.ltc->rates.back(), R::fps30);

    controller->setEnabled(false);
    EXPECT_EQ(rig.settings.boolValue("timecodeEnabled"), std::optional<bool>(false));
    EXPECT_FALSE(controller->sender().isEnabled());
    controller->setVirtualPortEnabled(false);
    EXPECT_EQ(rig.settings.boolValue("timecodeVirtualEnabled"), std::optional<bool>(false));
    EXPECT_FALSE(controller->sender().virtualPortEnabled());

    controller->setLtcEnabled(true);
    controller->setLtcDeviceUID("hw:1");
    controller->setLtcChannel(2);
    // One call for each of the three setters above. The device is cleared only after this check,
    // so that change is not in the count.
    EXPECT_EQ(routing, 3);
    EXPECT_EQ(rig.settings.boolValue("ltcEnabled"), std::optional<bool>(true));
    EXPECT_EQ(rig.settings.stringValue("ltcDeviceUID"), std::optional<std::string>("hw:1"));
    EXPECT_EQ(rig.settings.int64Value("ltcChannel"), std::optional<std::int64_t>(2));
    // No device is stored as no key at all, not as an empty text.
    controller->setLtcDeviceUID(std::nullopt);
    EXPECT_FALSE(rig.settings.contains("ltcDeviceUID"));
}

TEST(MidiClockController, OffByDefaultNeverSelectsOnItsOwn)
{
    ControllerRig rig;
    // One destination is there before the controller is built and "Drums" arrives after it: the
    // clock lists both but selects neither, unlike timecode, which selects new ones itself.
    const auto synth = rig.sim.midi.addDestination("Synth");
    auto timecode = rig.make();
    MidiClockController& clock = timecode->clock();
    EXPECT_FALSE(clock.enabled());
    EXPECT_TRUE(clock.virtualPortEnabled());
    EXPECT_TRUE(clock.selectedDestinationNames().empty());
    EXPECT_EQ(clock.destinations().size(), 1u);
    rig.sim.midi.addDestination("Drums");
    EXPECT_EQ(clock.destinations().size(), 2u);
    EXPECT_TRUE(clock.selectedDestinationNames().empty());

    clock.toggleDestination("Synth");
    EXPECT_EQ(clock.sender().destinations(), (std::vector<midi::EndpointRef>{synth}));
    rig.sim.midi.removeEndpoint(synth);
    EXPECT_TRUE(clock.sender().destinations().empty());
    // The returning port is a new endpoint under the old name. The sender must now hold `back`, as
    // the selection is kept by name and resolved again when the setup changes.
    const auto back = rig.sim.midi.addDestination("Synth");
    EXPECT_EQ(clock.sender().destinations(), (std::vector<midi::EndpointRef>{back}));
    // Off, then on again: the stored list must end with the name back in it.
    clock.toggleDestination("Synth");
    clock.toggleDestination("Synth");
    EXPECT_EQ(rig.stored("midiClockDestinations"), (std::set<std::string>{"Synth"}));

    clock.setVirtualPortEnabled(false);
    EXPECT_EQ(rig.settings.boolValue("midiClockVirtualEnabled"), std::optional<bool>(false));
    EXPECT_FALSE(clock.sender().virtualPortEnabled());
}

TEST(MidiClockController, SwitchingOnWhilePlayingPlacesTheClockAndOffStopsIt)
{
    ControllerRig rig;
    auto timecode = rig.make();
    MidiClockController& clock = timecode->clock();
    // The cast is unchecked and holds because the rig's factory hands out the simulation's own
    // queues. Messages go out as this queue is advanced.
    auto& queue = static_cast<test::ManualQueue&>(clock.sender().queue());
    const BeatGrid grid{120, 0, 1, 4};
    clock.sender().locate(10.0, std::nullopt, grid); // playing, clock off: nothing
    queue.advanceTo(rig.sim.clock + 0.1);
    EXPECT_TRUE(rig.sim.on(clock.sender().source()).empty());

    clock.setEnabled(true);
    EXPECT_EQ(rig.settings.boolValue("midiClockEnabled"), std::optional<bool>(true));
    // The position has moved on from 10.0 by the 0.1 s the queue was advanced, as it would in
    // steady playback. This update is what places the clock after switching on.
    clock.update(10.1, std::nullopt, grid);
    queue.advanceTo(rig.sim.clock + 0.001);
    auto sent = rig.sim.on(clock.sender().source());
    // Stops the test here if too little was sent, as the next lines index the first two messages.
    ASSERT_GE(sent.size(), 2u);
    // Song Position Pointer first, then Continue (0xFB): a receiver resumes from the position it
    // was last given, so the order matters.
    EXPECT_EQ(sent[0].bytes[0], 0xF2);
    EXPECT_EQ(sent[1].bytes, std::vector<std::uint8_t>{0xFB});

    clock.setEnabled(false);
    // Runs well past the switch-off, so a clock tick still pending would be sent after the Stop
    // (0xFC) and show up as the last message.
    queue.advanceTo(rig.sim.clock + 0.1);
    sent = rig.sim.on(clock.sender().source());
    EXPECT_EQ(sent.back().bytes, std::vector<std::uint8_t>{0xFC});
    EXPECT_FALSE(queue.armed());
}

} // namespace
} // namespace brevant
