// MIDI timecode made on the MIDI cycle through a loop's seams, with the main thread's readings and
// the engine's renders arriving as they do on a busy machine: a receiver decoding the quarter
// frames finds each where the audio reaches it, labelled with the time heard there.
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "Audio/Timecode/Mtc/MtcCycleWriter.h"

namespace brevant {
namespace {
namespace mtcseam {

constexpr double rate = 48000;
constexpr std::uint32_t period = 256;
constexpr std::int64_t quarterFrames = 480; // a quarter frame at 25 fps
constexpr std::int64_t lookAhead = 96; // the limiter's: heard this long after rendered
constexpr std::int64_t tick = 1600; // the main thread's 30 Hz tick

// How late and how partly the readings and renders reach the MIDI cycle.
struct Delays {
    std::int64_t startCue = 0; // cue frame rendered at server frame 0
    int lag = 0; // cycles from a reading's render to its publication
    bool seamAtPublication = false; // the next seam looked up when published, else at the reading's render
    int tickPhase = 0; // cycles before the first tick
    int unframed = 0; // readings without a frame from the first seam on
    int stale = 0; // the latest render seen is this many cycles old
    bool skipAfterSeam = false; // the server skips the MIDI cycle after the first seam's
    std::int64_t namedAhead = 0; // a seam is named only this many frames before its render (0: always)
    int silence = 0; // cycles before the first seam in which the main thread publishes nothing
    int silentAfter = 0; // and after it
    bool notices = false; // the scheduler tells each seam once it has queued what follows it

    std::string text() const
    {
        std::ostringstream s;
        s << "start " << startCue << ", lag " << lag << ", seam at " << (seamAtPublication ? "publication" : "reading")
          << ", phase " << tickPhase << ", unframed " << unframed << ", stale " << stale << ", skip " << skipAfterSeam
          << ", named ahead " << namedAhead << ", silence " << silence << "+" << silentAfter << ", notices " << notices;
        return s.str();
    }
};

// Server frame f renders cue frame cueOf(f): on from the start, from the loop's end back to its start.
struct Loop {
    static constexpr std::int64_t loopStart = 48000; // the loop plays 1.0 s to 1.6 s (15 frames)
    static constexpr std::int64_t loopEnd = 76800;
    static constexpr std::int64_t loopLength = loopEnd - loopStart;
    explicit Loop(std::int64_t start) : startCue(start), seam(loopEnd - start) {}
    std::int64_t cueOf(std::int64_t f) const
    {
        if (f < seam)
            return startCue + f;
        return loopStart + (f - seam) % loopLength;
    }
    // The seam the scheduler names after server frame f.
    std::int64_t nextSeam(std::int64_t f) const
    {
        return f < seam ? seam : seam + ((f - seam) / loopLength + 1) * loopLength;
    }
    std::int64_t startCue;
    std::int64_t seam; // the server frame rendering the first seam
};

struct Sent {
    std::int64_t frame = 0;
    std::uint8_t status = 0;
    std::uint8_t data = 0;
};

// Runs the writer through two seams as the delays have it: what it sent, each at its frame.
std::vector<Sent> play(const Delays& d, std::int64_t& end)
{
    constexpr std::int64_t engineSamples = 1000000; // the engine's sample clock at server frame 0
    const auto hostAt = [](std::int64_t frame) { return 500 + static_cast<double>(frame) / rate; };
    const Loop loop(d.startCue);
    TransportRecord record;
    record.enabled = true;
    record.running = true;
    record.rendered = true;
    record.portMask = 1;
    record.fullFrames = 1;
    record.locatedSeconds = static_cast<double>(d.startCue - lookAhead) / rate;
    record.seamAt = static_cast<double>(Loop::loopEnd) / rate;
    record.seamTo = static_cast<double>(Loop::loopStart) / rate;
    TransportRecordCell cell;
    RenderStampCell renders;
    MtcCycleWriter writer(cell);
    writer.followRenders(&renders);
    SeamNotices notices;
    if (d.notices)
        writer.followSeams(&notices);
    const std::int64_t seamCycle = loop.seam / period;
    int afterSeam = 0;
    // What the wiring publishes: the position heard at the render's first frame, and the seam
    // the scheduler names after the render it was asked at.
    const auto publish = [&](std::int64_t cycle, int lag) {
        const std::int64_t from = std::max<std::int64_t>(cycle - lag, 0) * period;
        record.framed = !(from >= seamCycle * period && afterSeam++ < d.unframed);
        record.sampled = record.framed;
        record.seconds = static_cast<double>(loop.cueOf(from) - lookAhead) / rate;
        record.hostSeconds = hostAt(from);
        record.serverFrame = record.framed ? static_cast<std::uint32_t>(from) : 0;
        record.sampleTime = record.framed ? engineSamples + from : 0;
        const std::int64_t asked = (d.seamAtPublication ? cycle * period : from) + period;
        record.seamId = loop.nextSeam(asked);
        record.hasSeam = d.namedAhead == 0 || record.seamId - asked <= d.namedAhead;
        cell.write(record);
    };
    std::vector<Sent> sent;
    std::array<midi::CycleMessage, 128> out{};
    const std::int64_t cycles = seamCycle + 2 * Loop::loopLength / period + 40;
    end = cycles * period;
    std::int64_t due = d.tickPhase * period + tick;
    publish(0, 0);
    for (std::int64_t cycle = 0; cycle < cycles; ++cycle) {
        if (cycle * period >= due && (cycle >= seamCycle + d.silentAfter || cycle < seamCycle - d.silence)) {
            publish(cycle, d.lag);
            due += tick;
        }
        // The scheduler's fill, every 10 ms: the seam after the render, once what follows it is queued.
        if (cycle % 2 == 0) {
            const std::int64_t asked = cycle * period + period;
            const std::int64_t seam = loop.nextSeam(asked);
            notices.publish(
                {.marked = true, .hasSeam = seam - asked <= 7200, .seam = {record.seamAt, record.seamTo, seam}});
        }
        const std::int64_t from = std::max<std::int64_t>(cycle - d.stale, 0) * period;
        renders.write({.hostSeconds = hostAt(from),
                       .sampleTime = engineSamples + from,
                       .frames = period,
                       .serverFrame = static_cast<std::uint32_t>(from),
                       .hasServerFrame = true});
        if ((d.skipAfterSeam && cycle == seamCycle + 1) || !writer.hasWork())
            continue;
        const midi::CycleClock clock{cycle * period, period, rate, hostAt(cycle * period)};
        std::uint32_t mask = 0;
        const std::size_t n = writer.renderCycle(clock, out, mask);
        for (std::size_t i = 0; i < n; ++i)
            sent.push_back({clock.firstFrame + out[i].offset, out[i].bytes[0], out[i].bytes[1]});
    }
    return sent;
}

// What a receiver finds wrong: quarter frame k belongs where the heard audio has run k quarter
// frames since the locate (the seams keep the pace), or at the start of the cycle after one the
// server skipped; its eight pieces spell the label of the frame heard at the first (counted in
// twos); a full frame only at the locate or where the audio jumps.
std::string faultsOf(const Delays& d)
{
    const Loop loop(d.startCue);
    const TimecodeRate fps = TimecodeRate::fps25;
    std::int64_t end = 0;
    const std::vector<Sent> sent = play(d, end);
    const std::int64_t skipped = (loop.seam / period + 1) * period;
    std::ostringstream faults;
    int count = 0;
    const auto fault = [&](const std::string& what, std::int64_t frame) {
        if (count++ < 3)
            faults << what << " at " << frame << "; ";
    };
    std::int64_t k = 0;
    std::array<int, 8> nibbles{};
    std::int64_t groupAt = 0;
    for (const Sent& m : sent) {
        const std::int64_t sinceSeam = m.frame - lookAhead - loop.seam;
        if (m.status == 0xF0 && m.frame != 0 && (sinceSeam < 0 || sinceSeam % Loop::loopLength != 0))
            fault("full frame", m.frame);
        if (m.status != 0xF1)
            continue;
        const std::int64_t place = ++k * quarterFrames;
        const bool late = d.skipAfterSeam && place >= skipped && place < skipped + period;
        if (m.frame != place && !(late && m.frame == skipped + period))
            fault("quarter frame " + std::to_string(k) + " due at " + std::to_string(place), m.frame);
        const int piece = m.data >> 4;
        if (piece != (k - 1) % 8)
            fault("piece " + std::to_string(piece) + " of quarter frame " + std::to_string(k), m.frame);
        if (piece == 0)
            groupAt = place;
        nibbles[static_cast<std::size_t>(piece)] = m.data & 15;
        if (piece != 7)
            continue;
        const std::int64_t heard = fps.frameNumber(static_cast<double>(loop.cueOf(groupAt - lookAhead)) / rate);
        const TimecodeLabel want = fps.components(heard - heard % 2);
        const TimecodeLabel got{(nibbles[7] & 1) * 16 + nibbles[6], nibbles[5] * 16 + nibbles[4],
                                nibbles[3] * 16 + nibbles[2], nibbles[1] * 16 + nibbles[0]};
        if (got.h != want.h || got.m != want.m || got.s != want.s || got.f != want.f)
            fault("label " + std::to_string(got.s) + ":" + std::to_string(got.f) + " where the audio is at "
                      + std::to_string(want.s) + ":" + std::to_string(want.f) + " (quarter frame "
                      + std::to_string(k - 7) + ")",
                  groupAt);
    }
    if (k != (end - 1) / quarterFrames)
        fault(std::to_string(k) + " quarter frames", end);
    if (count > 0)
        faults << count << " in all";
    return faults.str();
}

TEST(MtcLoopSeam, QuarterFramesAndTheirLabelsFollowTheAudioThroughItsSeamsHoweverLateTheReadingsCome)
{
    // Readings published up to three cycles after their render, the seam looked up then or at
    // the render, named always or only 0.15 s ahead, readings whose render was no longer known,
    // the latest render a cycle behind, a skipped cycle, the main thread silent up to the seam,
    // and the seam heard in its render's cycle or the next.
    const std::array<std::int64_t, 2> starts{60037, 60170};
    int failed = 0;
    int runs = 0;
    std::ostringstream first;
    for (int index = 0; index < 2 * 4 * 2 * 3 * 2 * 2 * 2 * 2 * 2; ++index) {
        int rest = index;
        const auto pick = [&rest](int of) {
            const int value = rest % of;
            rest /= of;
            return value;
        };
        Delays d;
        d.startCue = starts[static_cast<std::size_t>(pick(2))];
        d.lag = pick(4);
        d.seamAtPublication = pick(2) == 1;
        d.tickPhase = std::array{0, 3, 5}[static_cast<std::size_t>(pick(3))];
        d.unframed = 8 * pick(2);
        d.stale = pick(2);
        d.skipAfterSeam = pick(2) == 1;
        d.namedAhead = 7200 * pick(2);
        d.silence = 20 * pick(2);
        const std::string faults = faultsOf(d);
        ++runs;
        if (!faults.empty() && failed++ < 5)
            first << d.text() << ": " << faults << "\n";
    }
    EXPECT_EQ(failed, 0) << "of " << runs << " cases; the first:\n" << first.str();
}

TEST(MtcLoopSeam, ASeamNoReadingNamesInTimeIsTakenAsTheSchedulerTellsIt)
{
    // The main thread silent from before the scheduler queued what follows the first seam until
    // after it, or through the second as well (its last reading then older than a whole pass):
    // the labels still jump where the audio does.
    int failed = 0;
    int runs = 0;
    int failedUntold = 0;
    std::ostringstream first;
    for (const std::int64_t start : {std::int64_t{60037}, std::int64_t{60170}})
        for (const int lag : {0, 2})
            for (const int stale : {0, 1})
                for (const bool skip : {false, true})
                    for (const int after : {30, 60, 150}) {
                        Delays d;
                        d.startCue = start;
                        d.lag = lag;
                        d.stale = stale;
                        d.skipAfterSeam = skip;
                        d.namedAhead = 7200;
                        d.silence = 40;
                        d.silentAfter = after;
                        d.notices = true;
                        const std::string faults = faultsOf(d);
                        ++runs;
                        if (!faults.empty() && failed++ < 5)
                            first << d.text() << ": " << faults << "\n";
                        d.notices = false;
                        failedUntold += faultsOf(d).empty() ? 0 : 1;
                    }
    EXPECT_EQ(failed, 0) << "of " << runs << " cases; the first:\n" << first.str();
    // Without the scheduler's word these cases fail: they test what it mends.
    EXPECT_EQ(failedUntold, runs);
}

} // namespace mtcseam
} // namespace
} // namespace brevant
