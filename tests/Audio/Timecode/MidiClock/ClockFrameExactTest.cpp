// MIDI clock made on the MIDI service's real-time cycle: every pulse at the frame where the
// rendered transport reaches it, whatever the cycle sizes and however late the ticks come.
#include <gtest/gtest.h>

#include <optional>

#include "Audio/Timecode/MidiClock/MidiClockSender.h"
#include "Platform/Audio/AllocationCounter.h"
#include "Audio/Timecode/Mtc/CycleMidi.h"
#include "Audio/Timecode/ManualQueue.h"

namespace brevant {
namespace {

using Bytes = std::vector<std::uint8_t>;
// A quarter note lasts 24000 frames and holds 24 pulses.
constexpr std::int64_t pulseFrames = 1000; // frames per pulse at 120 bpm and 48 kHz

// A clock on a simulated real-time MIDI cycle, and the audio it follows: cue second 0 at frame 0,
// with one jump (a loop seam) from `seam.at` back to `seam.to` at `seamFrame`.
struct CycleClockRig {
    test::CycleMidi midi;
    // Declared before `sender`, whose queue keeps a pointer to it.
    double host = test::CycleMidi::hostAtZero;
    MidiClockSender sender{midi, std::make_unique<test::ManualQueue>(&host)};
    BeatGrid grid{120, 0, 1, 4};
    std::optional<PlayedSpans::Seam> seam;
    // The default lies beyond any frame a test runs to, so `positionAt` does not touch the empty
    // `seam`.
    std::int64_t seamFrame = std::numeric_limits<std::int64_t>::max();
    int readings = 0;

    CycleClockRig() { sender.applySwitch(true); }
    // Cue second heard at a frame. With a seam from 1.5 back to 0.5 at frame 72000, frame 73000 is
    // 1.5208 s of running time and gives 0.5208.
    double positionAt(std::int64_t frame) const
    {
        const double p = static_cast<double>(frame) / test::CycleMidi::rate;
        return frame >= seamFrame ? *seam->to + (p - seam->at) : p;
    }
    // The seam is named only while it is still ahead; from its own frame on there is none to come.
    std::optional<PlayedSpans::Seam> seamAt(std::int64_t frame) const
    {
        return frame < seamFrame ? seam : std::nullopt;
    }
    // Runs cycles to `until`; every 1600 frames (a 30 Hz tick) publishes the position read at the
    // start of a cycle `lag` cycles back, with a moment half a frame late (a busy machine's late
    // wake); every third reading lost its frame (a new render began between the two reads).
    void run(std::int64_t until, const std::vector<std::uint32_t>& pattern, int lag)
    {
        // Set once for the whole run. Nothing here moves it or advances the paced queue, so no
        // deadline of that queue fires and the pulses have to come from the MIDI cycles.
        host = test::CycleMidi::hostOf(0);
        sender.locate(0, seamAt(0), grid);
        std::vector<std::int64_t> starts;
        std::int64_t nextTick = 1600;
        for (std::size_t i = 0; midi.frame < until; ++i) {
            starts.push_back(midi.frame);
            midi.cycle(pattern[i % pattern.size()]);
            // At most one update follows a cycle. With cycles of 8192 frames `nextTick` falls ever
            // further behind, so each cycle gets one. The size check holds updates back until a
            // cycle `lag` places before the one just run exists.
            if (midi.frame >= nextTick && starts.size() > static_cast<std::size_t>(lag)) {
                const std::int64_t read = starts[starts.size() - 1 - static_cast<std::size_t>(lag)];
                const auto frame =
                    ++readings % 3 != 0 ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(read)) : std::nullopt;
                sender.update(positionAt(read), seamAt(read), grid,
                              test::CycleMidi::hostOf(static_cast<double>(read) + 0.5), frame);
                nextTick += 1600;
            }
        }
    }
};

TEST(ClockFrameExact, EveryPulseAtTheFrameTheAudioReachesItWhateverTheCycles)
{
    // From cycles too short for a pulse to ones that hold eight or nine, and an uneven mix that
    // moves each pulse to a different offset.
    const std::vector<std::vector<std::uint32_t>> patterns = {{256}, {64}, {37, 1000, 4096, 5, 333}, {8192}};
    for (const auto& pattern : patterns) {
        SCOPED_TRACE(::testing::Message() << "cycles of " << pattern.front() << " frames first");
        for (const int lag : {1, 4}) {
            CycleClockRig rig;
            rig.run(48000 * 2, pattern, lag);
            const auto& got = rig.midi.received;
            // Start and the 96 pulses of two seconds. Start shares frame 0 with pulse 0, so pulse
            // k is message k + 1.
            ASSERT_GE(got.size(), 97u);
            EXPECT_EQ(got.front().frame, 0);
            EXPECT_EQ(got.front().bytes, Bytes{0xFA});
            for (std::size_t k = 0; k < 96; ++k) {
                ASSERT_EQ(got[k + 1].bytes, Bytes{0xF8});
                ASSERT_EQ(got[k + 1].frame, pulseFrames * static_cast<std::int64_t>(k)) << "pulse " << k;
            }
            EXPECT_EQ(rig.midi.queued, 0) << "nothing goes through the paced queue";
        }
    }
}

TEST(ClockFrameExact, ALoopSeamPlacesTheClockAgainAtTheSeamsFrame)
{
    // 0.5 s is pulse 24, the fourth sixteenth, so Song Position carries 4. Going back to 0 needs
    // no Song Position: Start says it.
    for (const auto& [to, placed] : {std::pair{0.5, Bytes{0xF2, 0x04, 0x00}}, std::pair{0.0, Bytes{}}}) {
        SCOPED_TRACE(::testing::Message() << "back to " << to);
        CycleClockRig rig;
        rig.seam = PlayedSpans::Seam{1.5, to, 72000};
        // Frame 72000 is pulse 72 and lies 64 frames into a cycle of 256 (281 * 256 = 71936), so
        // the restart has to be placed inside the cycle, not at its edge.
        rig.seamFrame = 72000;
        rig.run(48000 * 2, {256}, 2);
        std::vector<test::CycleMidi::Message> at;
        std::int64_t lastPulse = -1;
        std::int64_t afterSeam = 0;
        for (const auto& m : rig.midi.received) {
            if (m.frame == rig.seamFrame)
                at.push_back(m);
            if (m.bytes == Bytes{0xF8}) {
                // Pulse 71 at frame 71000 must be the last before the seam. After it the count
                // starts again from the seam's frame: 72000, 73000 and so on.
                if (m.frame < rig.seamFrame)
                    lastPulse = m.frame;
                else
                    EXPECT_EQ(m.frame, rig.seamFrame + pulseFrames * afterSeam++) << "a pulse after the seam";
            }
        }
        EXPECT_EQ(lastPulse, rig.seamFrame - pulseFrames) << "pulses run up to the seam";
        std::vector<Bytes> bytes;
        for (const auto& m : at)
            bytes.push_back(m.bytes);
        std::vector<Bytes> expected{Bytes{0xFC}};
        if (placed.empty()) {
            expected.push_back(Bytes{0xFA});
        } else {
            expected.push_back(placed);
            expected.push_back(Bytes{0xFB});
        }
        expected.push_back(Bytes{0xF8});
        EXPECT_EQ(bytes, expected) << "Stop, the new place and its first pulse on the seam's frame";
        EXPECT_GT(afterSeam, 20);
    }
}

TEST(ClockFrameExact, AHaltStopsAtTheNextCycle)
{
    CycleClockRig rig;
    // Whole cycles of 256 pass the limit and end at frame 4864, the first frame of the next cycle,
    // where Stop is expected.
    rig.run(4800, {256}, 1);
    rig.sender.clearRunning();
    rig.sender.halt();
    const std::int64_t haltedAt = rig.midi.frame;
    // Pulses would have been due at 5000 to 9000, so Stop being the last message also proves that
    // the clock fell silent.
    rig.midi.runTo(9600, {256});
    ASSERT_FALSE(rig.midi.received.empty());
    EXPECT_EQ(rig.midi.received.back().bytes, Bytes{0xFC});
    EXPECT_EQ(rig.midi.received.back().frame, haltedAt);
}

TEST(ClockFrameExact, TheCycleAllocatesNothingThroughPulsesSeamsAndStops)
{
    // Drives the cycle writer directly through a record, without a sender. The seam at 0.5 s is
    // frame 24000 and leads back to 0.25 s, pulse 12.
    ClockRecord record;
    record.enabled = true;
    record.running = true;
    record.usable = true;
    record.timing = {0, 1.0 / 48};
    record.framed = true;
    record.hasSeam = true;
    record.seamAt = 0.5;
    record.seamTo = 0.25;
    record.seamId = 24000;
    ClockRecordCell cell;
    cell.write(record);
    ClockCycleWriter writer(cell);
    std::array<midi::CycleMessage, 128> out{};
    midi::CycleClock clock{0, 256, test::CycleMidi::rate, test::CycleMidi::hostAtZero};
    std::size_t messages = 0;
    std::uint32_t mask = 0;
    // Counting starts once the record, cell, writer and output array exist, so it covers just the
    // cycles and the one record written between them.
    testing::AllocationCounter::begin();
    for (int i = 0; i < 200; ++i, clock.firstFrame += clock.frames) {
        // Cycle 150 starts at frame 38400, after the pulse at 38000. The stop is told by one more
        // halt together with `running` cleared.
        if (i == 150) { // the stop
            ++record.halts;
            record.running = false;
            cell.write(record);
        }
        messages += writer.renderCycle(clock, out, mask);
    }
    EXPECT_EQ(testing::AllocationCounter::end(), 0u);
    // Pulses 0 to 23 fall before frame 24000, and those at 24000 to 38000 after the seam: 1 + 24 +
    // 3 + 15 + 1 = 44.
    EXPECT_EQ(messages, 44u) << "Start, 24 pulses, the seam's three and 15 pulses after it, Stop";
    // The same array is handed to every cycle, so Stop is still in its first place because the 49
    // cycles after it wrote nothing.
    EXPECT_EQ(out[0].bytes[0], 0xFC) << "the stop's cycle sends Stop alone";
}

} // namespace
} // namespace brevant
