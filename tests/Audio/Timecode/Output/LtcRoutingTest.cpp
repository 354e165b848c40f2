/*
 * Runs a table of LTC setups through `applyLtcRouting` and checks that its return value, the
 * reason left on the controller and the engine's own state agree. Each case builds its settings,
 * MIDI watcher, devices, engine and controller afresh, so nothing carries over from one row to the
 * next. The controller owns the engine, and the test keeps a reference to look at it afterwards.
 */
#include <gtest/gtest.h>

#include "Audio/Timecode/Ltc/LtcOutputEngine.h"
#include "Audio/Timecode/Output/LtcRouting.h"
#include "Audio/Timecode/Output/TimecodeController.h"
#include "Platform/Audio/Devices/AudioDevices.h"
#include "Platform/Core/SettingsStore.h"
#include "Audio/Timecode/SenderTestSupport.h"

namespace brevant {
namespace {

// The built-in silent device (2 channels) is the only device: no audio server needed.
AudioDevices::Options silentOnly()
{
    AudioDevices::Options options;
    options.useJack = false;
    return options;
}

TEST(LtcRouting, LtcPlaysOnlyOnAConnectedFreeChannel)
{
    struct Case {
        const char* name;
        bool on;
        std::optional<std::string> uid;
        std::int64_t channel;
        RowRoute main;
        bool plays;
        std::optional<std::string> reason;
    };
    // Channels count from 0: the stereo route at 0 takes channels 0 and 1, the mono one only 0.
    // That alone decides whether LTC on channel 1 is blocked or free below.
    const RowRoute stereoMain{0, true};
    const RowRoute monoMain{0, false};
    const std::vector<Case> cases{
        {"off", false, std::nullopt, 1, monoMain, false, std::nullopt},
        {"device gone", true, std::string("card"), 1, monoMain, false,
         "LTC output device is not connected — timecode is off until it returns."},
        {"no such channel", true, std::nullopt, 5, monoMain, false,
         "LTC channel 6 does not exist on this device — timecode is off."},
        {"a row plays there", true, std::nullopt, 1, stereoMain, false,
         "LTC channel carries audio — pick a channel no output row uses, or free it in Settings → Audio → Routing."},
        {"free channel", true, std::string(AudioDevices::silentDeviceUID), 1, monoMain, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::SimulatedMidi sim;
        SettingsStore settings;
        MidiSetupWatcher watcher{sim.midi, [](std::function<void()> task) { task(); }};
        AudioDevices devices(silentOnly());
        // Tasks the engine posts are collected here and not run, so the checks see the state as
        // `applyLtcRouting` itself leaves it. Declared before the engine, whose callback refers to
        // it.
        std::vector<std::function<void()>> main;
        auto owned =
            std::make_unique<LtcOutputEngine>(devices, [&](std::function<void()> t) { main.push_back(std::move(t)); });
        // Taken before the move below, which leaves `owned` null; valid as long as `timecode`
        // lives.
        LtcOutputEngine& engine = *owned;
        TimecodeController timecode(settings, watcher, std::move(owned), [&](const char*) { return sim.queue(); });
        timecode.setLtcEnabled(c.on);
        timecode.setLtcDeviceUID(c.uid);
        timecode.setLtcChannel(c.channel);
        OutputRouting routing;
        routing.mainRoute = c.main;
        EXPECT_EQ(applyLtcRouting(timecode, engine, devices, routing), c.plays);
        EXPECT_EQ(timecode.ltcSilencedReason, c.reason);
        EXPECT_EQ(engine.active(), c.plays);
        EXPECT_EQ(engine.isRunning(), c.plays);
        if (c.plays) {
            EXPECT_TRUE(engine.routeApplied());
            EXPECT_EQ(engine.channel(), 1);
        }
    }
}

} // namespace
} // namespace brevant
