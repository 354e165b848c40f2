/*
 * Checks that connectTimecodeOutputs carries engine signals to the LTC output, the MTC sender and
 * the MIDI clock. The first test emits the signals by hand and inspects a recording LTC stub and a
 * simulated MIDI service. The second plays a cue and reads back what arrived on a loopback. In
 * both, the senders work on manual queues that the test drives, so results depend on simulated
 * time and queued tasks must be run before messages are read.
 */
#include <gtest/gtest.h>

#include "Audio/Engine/EngineTestSupport.h"
#include "Audio/Timecode/Output/TimecodeController.h"
#include "Audio/Timecode/Mtc/MtcDecoder.h"
#include "Audio/Timecode/Output/TimecodeWiring.h"
#include "Audio/Timecode/SenderTestSupport.h"

namespace brevant {
namespace {

// Records the calls that reach the LTC output; rate and level changes are ignored because the
// tests check positions and stops.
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
    MidiSetupWatcher watcher(sim.midi, [](std::function<void()> task) { task(); });
    auto ltc = std::make_unique<CountingLtc>();
    // Taken before the move, because afterwards the controller owns the stub and this pointer is
    // the test's way to read it.
    CountingLtc* ltcSeen = ltc.get();
    TimecodeController timecode(rig.settings, watcher, std::move(ltc), [&](const char*) { return sim.queue(); });
    timecode.clock().setEnabled(true);
    connectTimecodeOutputs(*rig.engine, timecode);
    // The cast holds because the factory passed to the controller makes nothing but ManualQueue
    // objects.
    auto& mtcQueue = static_cast<test::ManualQueue&>(timecode.sender().queue());

    emit rig.engine->timecodeLocated(-2.0); // a negative position is sent as 0
    EXPECT_TRUE(timecode.sender().isRunning());
    EXPECT_EQ(ltcSeen->located, std::vector<double>{0.0});
    mtcQueue.runTasks();
    const auto full = sim.on(timecode.sender().source());
    ASSERT_EQ(full.size(), 1u);
    // A full-frame message: the hour byte 0x20 carries the 25 fps code in its upper bits and hour
    // 0 in its lower five.
    EXPECT_EQ(full[0].bytes, (std::vector<std::uint8_t>{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x20, 0, 0, 0, 0xF7}));

    emit rig.engine->timecodeTicked(-1.0, 50.0);
    // The position is raised to 0 while the cap of 50 passes through unchanged.
    EXPECT_EQ(ltcSeen->updates.back(), (std::pair<double, double>{0.0, 50.0}));
    emit rig.engine->transportLocated(0.0); // no cue loaded: no grid, the clock waits
    emit rig.engine->transportTicked(0.5);

    emit rig.engine->timecodeStopped();
    EXPECT_FALSE(timecode.sender().isRunning());
    EXPECT_EQ(ltcSeen->stops, 1);
    auto& clockQueue = static_cast<test::ManualQueue&>(timecode.clock().sender().queue());
    clockQueue.runTasks();
    EXPECT_FALSE(clockQueue.armed());
}

} // namespace
} // namespace brevant

namespace brevant {
namespace {

// A cue played by the engine reaches the MTC sender and the clock through the wiring alone.
TEST(TimecodeWiring, PlayingACueSendsTimecodeAndClock)
{
    testing::EngineRig rig;
    testing::Media media;
    Track cue = testing::cueWith({media.constant("a.wav", 3.0)}, 3.0);
    cue.timecodeStartSeconds = 3600;
    cue.beatgridEnabled = true;
    cue.bpm = 120;
    cue.beatOffsetSeconds = 0;
    midi::LoopbackMidi midi;
    MidiSetupWatcher watcher(midi, [](std::function<void()> task) { task(); });
    std::vector<test::ManualQueue*> queues;
    TimecodeController timecode(rig.settings, watcher, nullptr, [&](const char*) {
        // Each queue reads the rig's clock, and its raw pointer is kept before ownership passes
        // on, so that the loop below can advance it.
        auto queue = std::make_unique<test::ManualQueue>(&rig.clockSeconds);
        queues.push_back(queue.get());
        return queue;
    });
    timecode.clock().setEnabled(true);
    connectTimecodeOutputs(*rig.engine, timecode);
    rig.engine->load(cue);
    rig.play();
    // 200 steps of 5 ms make one second; the engine moves first, then the queues catch up to the
    // same time.
    for (int i = 0; i < 200; ++i) {
        rig.advance(0.005);
        for (auto* queue : queues)
            queue->advanceTo(rig.clockSeconds);
    }

    const auto mtc = midi.deliveriesTo(timecode.sender().source());
    ASSERT_GE(mtc.size(), 90u);
    // 3600 s is hour 1, so the hour byte is 0x20 + 1 = 0x21.
    EXPECT_EQ(mtc[0].bytes, (std::vector<std::uint8_t>{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x21, 0x00, 0x00, 0x00, 0xF7}));
    MtcDecoder decoder;
    std::vector<double> readings;
    // Quarter frames are two bytes long, which leaves out the ten-byte full frame.
    for (const auto& d : mtc)
        if (d.bytes.size() == 2)
            if (const auto r = decoder.quarterFrame(d.bytes[1]))
                readings.push_back(r->seconds);
    ASSERT_GE(readings.size(), 10u);
    // Eight quarter frames span two frames, and 2 / 25 = 0.08 s.
    for (std::size_t i = 1; i < readings.size(); ++i)
        EXPECT_NEAR(readings[i] - readings[i - 1], 0.08, 1e-9);
    EXPECT_NEAR(readings.back(), 3600 + rig.engine->currentTime(), 0.2);

    const auto clock = midi.deliveriesTo(timecode.clock().sender().source());
    // 24 clocks per beat at 120 bpm give 48 a second; 40 leaves room for the start.
    ASSERT_GE(clock.size(), 40u);
    EXPECT_EQ(clock[0].bytes, std::vector<std::uint8_t>{0xFA});
    // The engine's audio starts a little after the locate: the clock settles on its first ticks.
    for (std::size_t i = 1; i < clock.size(); ++i)
        EXPECT_EQ(clock[i].bytes, std::vector<std::uint8_t>{0xF8}) << i;
    for (std::size_t i = 10; i < clock.size(); ++i)
        EXPECT_NEAR(double(clock[i].timeNs - clock[i - 1].timeNs) / 1e9, 1.0 / 48, 0.001) << i;
}

} // namespace
} // namespace brevant
