/*
 * Tests the MIDI clock in two layers. The first tests call `MidiClockCounter::advance` directly,
 * with the time in seconds and the transport in pulses, and compare the events it returns. The
 * later ones run a whole `MidiClockSender` in simulated time through `ClockRig`, give it cue
 * seconds and a beat grid, and read the bytes and times that arrive. Positions convert the same
 * way in both: 24 pulses to a quarter note, 6 to a sixteenth, and Song Position counts sixteenths.
 */
#include <gtest/gtest.h>

#include "Audio/Timecode/MidiClock/MidiClockCounter.h"
#include "Audio/Timecode/MidiClock/MidiClockSender.h"
#include "Audio/Timecode/SenderTestSupport.h"

namespace brevant {
namespace {

using Event = MidiClockCounter::Event;
using Events = MidiClockCounter::Events;
using Bytes = std::vector<std::uint8_t>;
// Two quarter notes a second with 24 pulses each.
constexpr double pulse = 1.0 / 48; // 120 bpm

// Joins the messages into one run of bytes so that a whole sequence compares at once. The events'
// times are dropped; tests that care about them check them separately.
Bytes bytesOf(const Events& events)
{
    Bytes out;
    for (const auto& e : events) {
        std::uint8_t b[3];
        const int n = e.bytes(b);
        out.insert(out.end(), b, b + n);
    }
    return out;
}

TEST(MidiClockCounter, PlacesOnTheSixteenthAtOrAfterTheTransport)
{
    struct Row {
        double transport;
        Bytes sent;
        double nextPulseDelay; // pulses after now
    };
    // Transport 480 is sixteenth 80 (0x50). At 480.5 that pulse still goes out at once and 481
    // follows half a pulse later. At 481.5 the place is sixteenth 81, pulse 486, 4.5 pulses away,
    // so no pulse goes out yet. Before the first beat, Start is sent at -5.5 but not yet at -6.
    const Row rows[] = {
        {0, {0xFA, 0xF8}, 1},
        {480, {0xF2, 0x50, 0x00, 0xFB, 0xF8}, 1},
        {480.5, {0xF2, 0x50, 0x00, 0xFB, 0xF8}, 0.5},
        {481.5, {0xF2, 0x51, 0x00, 0xFB}, 4.5},
        {-5.5, {0xFA}, 5.5},
        {-6, {}, 0},
    };
    for (const auto& row : rows) {
        MidiClockCounter counter;
        const Events events = counter.advance(10, row.transport, std::nullopt, pulse, true);
        EXPECT_EQ(bytesOf(events), row.sent) << row.transport;
        // The last row sends nothing, so it has no next pulse to compare.
        if (!row.sent.empty()) {
            EXPECT_NEAR(counter.nextPulseTime - 10, row.nextPulseDelay * pulse, 1e-12) << row.transport;
        }
    }
    MidiClockCounter running;
    running.advance(10, 0, std::nullopt, pulse, true);
    // Placing a counter that already runs puts Stop in front of the new place.
    EXPECT_EQ(bytesOf(running.advance(10.01, 480, std::nullopt, pulse, true)),
              (Bytes{0xFC, 0xF2, 0x50, 0x00, 0xFB, 0xF8}));
}

TEST(MidiClockCounter, SongPositionBytesAreLimited)
{
    // The value goes out as two groups of seven bits, low one first: 200 is 1 * 128 + 72, so 0x48
    // then 0x01. Values past 16383 are held at 7F 7F and negative ones at zero.
    const std::pair<std::int64_t, Bytes> rows[] = {
        {200, {0xF2, 0x48, 0x01}}, {20000, {0xF2, 0x7F, 0x7F}}, {-3, {0xF2, 0x00, 0x00}}};
    for (const auto& [position, bytes] : rows)
        EXPECT_EQ(bytesOf({Event::songPosition(position)}), bytes);
}

// Runs the counter in steps of `step` from `from` to `to` with the transport from `transportAt`
// and records what it sends with the times.
struct Sent {
    Event event;
    // The time of the step that returned the event, not the event's own time, so it can be up to
    // one `step` late.
    double time;
};
template <class TransportAt>
std::vector<Sent> run(MidiClockCounter& counter, double from, double to, double step, TransportAt transportAt,
                      std::optional<MidiClockCounter::Seam> seam = std::nullopt)
{
    std::vector<Sent> sent;
    // Passes false for placing, so the caller must have placed the counter first. The small margin
    // keeps the last step when the added-up `t` ends slightly above `to`.
    for (double t = from; t <= to + 1e-12; t += step)
        for (const auto& e : counter.advance(t, transportAt(t), seam, pulse, false))
            sent.push_back({e, t});
    return sent;
}

TEST(MidiClockCounter, SeamWithAJumpSendsStopSongPositionAndContinueOnTime)
{
    // 384 pulses are sixteenth 64, sent as Song Position and Continue; a jump to 0 is sent as
    // Start alone.
    for (const auto& [to, restart] :
         {std::pair{384.0, Bytes{0xFC, 0xF2, 64, 0, 0xFB, 0xF8}}, std::pair{0.0, Bytes{0xFC, 0xFA, 0xF8}}}) {
        MidiClockCounter counter;
        const MidiClockCounter::Seam seam{768, to, 77};
        counter.advance(0, 756, seam, pulse, true); // on a sixteenth: pulse 756 goes out at once
        const auto sent = run(
            counter, pulse / 4, 16 * pulse, pulse / 4,
            [&](double t) {
                // The transport runs from 756 to the seam at 768 and goes on from `to` without
                // losing the part of a step past it.
                const double p = 756 + t / pulse;
                return p < 768 ? p : to + (p - 768);
            },
            seam);
        std::size_t pulses = 0;
        std::size_t at = 0;
        while (at < sent.size() && sent[at].event == Event::pulse())
            ++pulses, ++at;
        EXPECT_EQ(pulses, 11u); // 757 ... 767
        ASSERT_LT(at + 1, sent.size());
        Events restartEvents;
        // Events from one step carry the same `t`, so exact comparison gathers Stop, the new place
        // and its first pulse as one group.
        for (std::size_t i = at; i < sent.size() && sent[i].time == sent[at].time; ++i)
            restartEvents.push_back(sent[i].event);
        EXPECT_EQ(bytesOf(restartEvents), restart);
        EXPECT_NEAR(sent[at].time, 12 * pulse, pulse / 4 + 1e-12);
        // The counter keeps the id of the seam it has taken, 77 here.
        EXPECT_EQ(counter.takenSeam, 77);
    }
}

TEST(MidiClockCounter, SmallDriftIsCorrectedQuietlyLargeDriftReplaces)
{
    {
        MidiClockCounter counter; // 2 pulses ahead: no message but pulses
        counter.advance(0, 100, std::nullopt, pulse, true);
        const auto sent = run(counter, 0.01, 0.5, 0.01, [](double t) { return 102 + t / pulse; });
        for (const auto& s : sent)
            EXPECT_EQ(s.event, Event::pulse());
        // A share of the drift goes at every step: less than half of it is left after 0.5 s.
        const double position = double(counter.nextPulse) - (counter.nextPulseTime - 0.5) / pulse;
        // `position` is where the counter stands at 0.5 s: the next pulse less the pulses still to
        // wait for it. The transport is then at 126. The counter began two pulses behind, so under
        // 1.0 is less than half.
        EXPECT_LT(std::fabs(102 + 0.5 / pulse - position), 1.0);
    }
    {
        MidiClockCounter counter; // 5 pulses ahead for 0.15 s: placed again
        counter.advance(0, 100, std::nullopt, pulse, true);
        const auto sent = run(counter, 0.01, 0.2, 0.01, [](double t) { return 105 + t / pulse; });
        // Exactly one Stop and one Continue: after the new placement the drift is gone and does
        // not set off another.
        EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const Sent& s) { return s.event == Event::stop(); }), 1);
        EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const Sent& s) { return s.event == Event::continue_(); }),
                  1);
    }
    {
        MidiClockCounter counter; // a quarter note at once: placed again on that step
        counter.advance(0, 100, std::nullopt, pulse, true);
        // 130 is 30 pulses from where the counter stands, more than the 24 of a quarter. The next
        // sixteenth is 22, pulse 132, still two pulses ahead, so the placement ends without a
        // pulse.
        const auto events = counter.advance(0.01, 130, std::nullopt, pulse, false);
        EXPECT_EQ(bytesOf(events).front(), 0xFC);
        EXPECT_EQ(bytesOf(events), (Bytes{0xFC, 0xF2, 22, 0, 0xFB}));
    }
}

TEST(MidiClockCounter, AFixedSinkGivesTheSameEventsAndLeavesWhatDoesNotFitDue)
{
    // Two seconds without a call: 96 pulses fall due at once, more than the fixed sink holds.
    MidiClockCounter growing;
    // The growing list takes everything in two calls and serves as the reference for the fixed
    // sink.
    Events expected = growing.advance(0, 0, std::nullopt, pulse, true);
    for (const auto& e : growing.advance(2, 96, std::nullopt, pulse, false))
        expected.push_back(e);
    MidiClockCounter fixed;
    MidiClockCounter::FixedEvents sink;
    Events got;
    std::vector<double> times;
    // One call into the emptied fixed sink; returns how many events it took. Only the call at time
    // 0 places the counter.
    const auto take = [&](double now, double transport) {
        sink.clear();
        fixed.advance(now, transport, std::nullopt, pulse, now == 0, sink);
        for (std::size_t i = 0; i < sink.size(); ++i)
            got.push_back(sink[i]);
        return sink.size();
    };
    take(0, 0);
    EXPECT_EQ(take(2, 96), MidiClockCounter::FixedEvents::capacity);
    // Repeats the call with time and transport unchanged. Each one picks up where the sink was
    // full, until nothing is due.
    while (take(2, 96) > 0) {}
    ASSERT_EQ(got, expected);
    // An event's time is the moment it was due, so it must not depend on how many calls were
    // needed to fetch it.
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].time, expected[i].time) << "event " << i;
}

// A sender on simulated MIDI and time. `sim` is declared first so that it outlives the sender that
// uses it.
struct ClockRig {
    test::SimulatedMidi sim;
    test::ManualQueue* queue = nullptr;
    std::unique_ptr<MidiClockSender> sender;
    BeatGrid grid{120, 0, 1, 4};

    ClockRig()
    {
        auto q = sim.queue();
        // The sender takes ownership of the queue below; this plain pointer stays valid as long as
        // the sender keeps it and lets a test move time on.
        queue = q.get();
        sender = std::make_unique<MidiClockSender>(sim.midi, std::move(q));
        sender->applySwitch(true);
    }
    void advance(double seconds) { queue->advanceTo(sim.clock + seconds); }
    std::vector<test::SimulatedMidi::Message> sent() const { return sim.on(sender->source()); }
};

TEST(MidiClockSender, StartsAndPulsesEveryFortyEighthOfASecondAt120Bpm)
{
    ClockRig rig;
    rig.sender->locate(0, std::nullopt, rig.grid);
    rig.advance(2.0);
    const auto sent = rig.sent();
    // Start and 96 pulses. The simulated clock begins at 100 s, and Start goes out with the first
    // pulse, hence `i - 1` in the times.
    ASSERT_GE(sent.size(), 97u);
    EXPECT_EQ(sent[0].bytes, Bytes{0xFA});
    for (std::size_t i = 1; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].bytes, Bytes{0xF8});
        EXPECT_NEAR(sent[i].time, 100.0 + double(i - 1) * pulse, 1e-9) << i;
    }
    rig.sender->clearRunning();
    rig.sender->halt();
    // Tasks posted to the queue run only when time is advanced, so the halt needs this step before
    // its result can be read.
    rig.advance(0.1);
    EXPECT_EQ(rig.sent().back().bytes, Bytes{0xFC});
    EXPECT_FALSE(rig.queue->armed());
}

TEST(MidiClockSender, LocateMidCueSendsSongPositionAndContinue)
{
    ClockRig rig;
    rig.sender->locate(10.0, std::nullopt, rig.grid);
    // 1 ms is far less than the 20.8 ms to the next pulse, so just the placement and pulse 480 are
    // seen.
    rig.advance(0.001);
    const auto sent = rig.sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].bytes, (Bytes{0xF2, 0x50, 0x00}));
    EXPECT_EQ(sent[1].bytes, Bytes{0xFB});
    EXPECT_EQ(sent[2].bytes, Bytes{0xF8});
}

TEST(MidiClockSender, WaitsForTheFirstBarLineThenStarts)
{
    ClockRig rig;
    // Cue second 0 is now 48 pulses before the first bar line, so the clock has a wait before
    // Start, which is due at 0.875 s.
    rig.grid.anchorSeconds = 1.0; // first bar line at 1 s
    rig.sender->locate(0, std::nullopt, rig.grid);
    rig.advance(0.5);
    EXPECT_TRUE(rig.sent().empty());
    rig.advance(1.0);
    const auto sent = rig.sent();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes, Bytes{0xFA});
    // Start when the transport passes a sixteenth before the bar line (the shortest wait after
    // the exact moment is 0.2 ms); the first pulse falls on the bar line.
    EXPECT_NEAR(sent[0].time, 100.0 + 1.0 - 6 * pulse, 0.0003);
    EXPECT_NEAR(sent[1].time, 101.0, 1e-9);
}

TEST(MidiClockSender, CrossesALoopSeam)
{
    ClockRig rig;
    // 4/4 at 120 bpm: a loop from bar 5 (8 s) back to bar 3 (4 s).
    const PlayedSpans::Seam seam{8.0, 4.0, 384000};
    // The seam is 0.1 s ahead, so Stop is due at 100.1. The jump to 4 s is pulse 192, sixteenth
    // 32.
    rig.sender->locate(7.9, seam, rig.grid);
    rig.advance(0.25);
    const auto sent = rig.sent();
    std::vector<Bytes> bytes;
    for (const auto& m : sent)
        bytes.push_back(m.bytes);
    const auto stop = std::find(bytes.begin(), bytes.end(), Bytes{0xFC});
    ASSERT_NE(stop, bytes.end());
    const auto at = static_cast<std::size_t>(stop - bytes.begin());
    // Makes sure the three messages after Stop exist before they are read.
    ASSERT_LT(at + 3, bytes.size());
    EXPECT_EQ(bytes[at + 1], (Bytes{0xF2, 32, 0}));
    EXPECT_EQ(bytes[at + 2], Bytes{0xFB});
    EXPECT_EQ(bytes[at + 3], Bytes{0xF8});
    EXPECT_NEAR(sent[at].time, 100.1, 1e-6);
}

TEST(MidiClockSender, WithoutAnyOutputItStopsAndPolls)
{
    ClockRig rig;
    rig.sender->locate(0, std::nullopt, rig.grid);
    rig.advance(0.1);
    rig.sender->setVirtualPortEnabled(false);
    rig.sim.midi.clearDeliveries();
    // The new destination exists but is not yet chosen, so the sender still has nowhere to send.
    const auto dest = rig.sim.midi.addDestination("Drum machine");
    rig.advance(0.1);
    // Accepts a deadline anywhere from now to 0.1 s ahead: the sender keeps looking for an output
    // while it has none.
    EXPECT_NEAR(*rig.queue->deadline() - rig.sim.clock, 0.05, 0.0501);
    rig.sender->setDestinations({dest}); // the next check places it afresh
    rig.advance(0.06);
    const auto sent = rig.sim.on(dest);
    ASSERT_GE(sent.size(), 2u);
    // The transport ran on without an output and is more than 0.2 s into the cue, so the clock
    // joins with Song Position and Continue, not with Start.
    EXPECT_EQ(sent[0].bytes[0], 0xF2);
    EXPECT_EQ(sent[1].bytes, Bytes{0xFB});
}

} // namespace
} // namespace brevant
