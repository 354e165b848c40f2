// The outgoing clocks switched on while nothing plays and nothing listens: the MIDI client's
// cycles do no work, and running makes them work again.
#include <gtest/gtest.h>

#include "Audio/Timecode/MidiClock/MidiClockSender.h"
#include "Audio/Timecode/Mtc/MtcSender.h"
#include "Platform/Midi/JackMidi.h"
#include "Support/JackMidiWaits.h"
#include "Support/JackServer.h"

namespace brevant {
namespace {

using test::eventually;
using test::idleFor;

// Work is read as the growth of busyCycles(). The wait for a first cycle comes before the idle
// check because a client that never ran would count no busy cycles either.
TEST(JackTimecodeIdle, SendersSwitchedOnLeaveTheCyclesAloneUntilTheyRun)
{
    // Both senders are built on midi, so they are declared after it and destroyed before it, and
    // the server goes last.
    brevant::test::JackServer server;
    midi::JackMidi::Options options;
    options.pollInterval = std::chrono::milliseconds(100);
    midi::JackMidi midi("Brevant MIDI", server.name(), options);
    MtcSender mtc(midi);
    MidiClockSender clock(midi);
    ASSERT_TRUE(mtc.isFrameExact() && clock.isFrameExact());
    mtc.setEnabled(true);
    clock.applySwitch(true);
    ASSERT_TRUE(eventually([&] { return midi.cycles() > 0; })) << "the client never ran";
    EXPECT_TRUE(idleFor(midi, 50)) << "switched on, stopped";

    // The baseline is taken before start(), so earlier work does not count: from 40, the wait ends
    // at 51. EXPECT rather than ASSERT lets stop() run even after a failed wait.
    const auto worksWhile = [&](const char* what, const auto& start, const auto& stop) {
        SCOPED_TRACE(what);
        const std::uint64_t before = midi.busyCycles();
        start();
        EXPECT_TRUE(eventually([&] { return midi.busyCycles() > before + 10; })) << "running";
        stop();
        EXPECT_TRUE(idleFor(midi, 50)) << "stopped again";
    };
    worksWhile(
        "MIDI timecode", [&] { mtc.locate(3600); }, [&] { mtc.stop(); });
    // Runs once the timecode has stopped, so the busy cycles counted here are the clock's.
    worksWhile(
        "MIDI clock",
        [&] {
            // 120 BPM at 24 pulses a beat gives 48 pulses a second.
            clock.locate(0, std::nullopt, BeatGrid{120, 0, 1, 4});
        },
        [&] {
            clock.clearRunning();
            clock.halt();
        });
}

} // namespace
} // namespace brevant
