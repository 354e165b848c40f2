/*
 * Checks that connectTimecodeOutputs links the engine's timecode and transport callbacks to the
 * LTC output, the MTC sender and the MIDI clock. The test calls the callbacks itself, in the order
 * locate, tick, stop, then looks at a recording LTC stub and at the messages on a simulated MIDI
 * service. The wiring has to be connected before the first callback.
 */
#include <gtest/gtest.h>

#include "Audio/Engine/EngineTestSupport.h"
#include "Audio/Timecode/TimecodeController.h"
#include "Audio/Timecode/TimecodeWiring.h"
#include "SenderTestSupport.h"

namespace brevant {
namespace {

// Keeps positions, caps and stops in call order, so a check can compare the exact values passed
// on.
struct CountingLtc final : LtcOutput {
    std::vector<double> located;
    std::vector<std::pair<double, double>> updates;
    int stops = 0;
    void setRate(TimecodeRate) override {}
    void setLevel(double) override {}
    void locate(double seconds) override { located.push_back(seconds); }
    void update(double seconds, double cap) override { updates.emplace_back(seconds, cap); }
    void stop() override { ++stops; }
};

TEST(TimecodeWiring, EngineCallbacksDriveTheSenders)
{
    testing::EngineRig rig;
    test::SimulatedMidi sim;
    // Tasks run at once on the caller's thread, so nothing the watcher posts is left waiting.
    MidiSetupWatcher watcher(sim.midi, [](std::function<void()> task) { task(); });
    auto ltc = std::make_unique<CountingLtc>();
    CountingLtc* ltcSeen = ltc.get();
    TimecodeController timecode(rig.settings, watcher, std::move(ltc), [&](const char*) { return sim.queue(); });
    timecode.clock().setEnabled(true);
    connectTimecodeOutputs(*rig.engine, timecode);
    auto& mtcQueue = static_cast<test::ManualQueue&>(timecode.sender().queue());

    rig.engine->onTimecodeLocate(-2.0); // a negative position is sent as 0
    EXPECT_TRUE(timecode.sender().isRunning());
    EXPECT_EQ(ltcSeen->located, std::vector<double>{0.0});
    // Queued work runs here by hand, before the endpoint is read.
    mtcQueue.runTasks();
    const auto full = sim.on(timecode.sender().source());
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0].bytes, (std::vector<std::uint8_t>{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x20, 0, 0, 0, 0xF7}));

    rig.engine->onTimecodeTick(-1.0, 50.0);
    // Only the position is clamped: -1 becomes 0, the cap stays 50.
    EXPECT_EQ(ltcSeen->updates.back(), (std::pair<double, double>{0.0, 50.0}));
    rig.engine->onTransportLocate(0.0); // no cue loaded: no grid, the clock waits
    rig.engine->onTransportTick(0.5);

    rig.engine->onTimecodeStop();
    EXPECT_FALSE(timecode.sender().isRunning());
    EXPECT_EQ(ltcSeen->stops, 1);
    auto& clockQueue = static_cast<test::ManualQueue&>(timecode.clock().sender().queue());
    clockQueue.runTasks();
    EXPECT_FALSE(clockQueue.armed());
}

} // namespace
} // namespace brevant
