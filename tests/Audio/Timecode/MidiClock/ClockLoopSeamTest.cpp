// The MIDI clock made on the MIDI cycle through a loop's seams, with the main thread's readings and
// the engine's renders arriving as they do on a busy machine: every pulse where the audio reaches
// its number, and Stop, Song Position and Continue only where the audio jumps.
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "Audio/Timecode/MidiClock/ClockCycleWriter.h"

namespace brevant {
namespace {
namespace loopseam {

constexpr double rate = 48000;
constexpr std::uint32_t period = 256;
constexpr std::int64_t pulseFrames = 960; // 125 bpm
constexpr std::int64_t delay = 96; // the limiter's look-ahead: heard this long after rendered
constexpr std::int64_t loopFrom = 48000; // cue frames: the loop plays 1.0 s to 1.6 s
constexpr std::int64_t loopTo = 76800;
constexpr std::int64_t loopFrames = loopTo - loopFrom;
constexpr std::int64_t sampleBase = 1000000; // the engine's sample clock at server frame 0
constexpr std::int64_t tickFrames = 1600; // the main thread's 30 Hz tick

double hostOf(std::int64_t frame)
{
    return 500 + static_cast<double>(frame) / rate;
}

struct Case {
    std::int64_t startCue = 0; // cue frame of the render at server frame 0
    int readingLag = 0; // cycles from the reading's render to its publication
    bool seamAtPublication = false; // the next seam looked up at the publishing render, else at the reading's
    int tickPhase = 0; // cycles before the first tick
    int unframedTicks = 0; // readings without a frame (their render no longer known) from the first seam on
    int staleRender = 0; // the latest render the MIDI cycle sees is this many cycles old
    bool skipAfterSeam = false; // the server skips the MIDI cycle after the first seam's
    std::int64_t seamKnownAhead = 0; // a seam is named this many frames before its render (0: always)
    int silentFrom = 0; // the main thread publishes nothing from this cycle on (from the first seam's)
    int silentFor = 0; // for this many cycles
    bool notices = false; // the scheduler tells each seam once it has queued what follows it
};

std::string describe(const Case& c)
{
    std::ostringstream text;
    text << "start " << c.startCue << ", reading lag " << c.readingLag << ", seam looked up at "
         << (c.seamAtPublication ? "publication" : "the reading") << ", tick phase " << c.tickPhase << ", unframed "
         << c.unframedTicks << ", render stale " << c.staleRender << ", skip " << c.skipAfterSeam
         << ", seam known ahead " << c.seamKnownAhead << ", silent " << c.silentFrom << "+" << c.silentFor
         << ", notices " << c.notices;
    return text.str();
}

// Render sample s (the server's frame) plays cue frame cueAt(s): on from `startCue`, and from the
// loop's end back to its start.
struct LoopAudio {
    std::int64_t startCue = 0;
    std::int64_t firstSeam() const { return loopTo - startCue; }
    std::int64_t cueAt(std::int64_t s) const
    {
        return s < firstSeam() ? startCue + s : loopFrom + (s - firstSeam()) % loopFrames;
    }
    // The first seam whose render ends after render sample `after`, as the scheduler names it.
    std::int64_t seamAfter(std::int64_t after) const
    {
        return after < firstSeam() ? firstSeam() : firstSeam() + ((after - firstSeam()) / loopFrames + 1) * loopFrames;
    }
};

// Runs the case through two seams; returns what a receiver counting the clock found wrong.
std::string faultsOf(const Case& c)
{
    const LoopAudio audio{c.startCue};
    ClockRecord record;
    record.enabled = true;
    record.running = true;
    record.usable = true;
    record.timing = {0, static_cast<double>(pulseFrames) / rate};
    record.portMask = 1;
    record.locates = 1;
    ClockRecordCell cell;
    RenderStampCell renders;
    ClockCycleWriter writer(cell);
    writer.followRenders(&renders);
    SeamNotices notices;
    if (c.notices)
        writer.followSeams(&notices);
    const std::int64_t seamCycle = audio.firstSeam() / period;
    int ticksSinceSeam = 0;
    // As the wiring publishes: the position heard (rendered less the look-ahead) at the render's
    // first frame, and the next seam after the render at which the scheduler was asked.
    const auto publish = [&](std::int64_t cycle, int lag) {
        const std::int64_t readCycle = std::max<std::int64_t>(cycle - lag, 0);
        const std::int64_t frame = readCycle * period;
        const bool afterSeam = readCycle >= seamCycle;
        const bool framed = !(afterSeam && ticksSinceSeam++ < c.unframedTicks);
        record.seconds = static_cast<double>(audio.cueAt(frame) - delay) / rate;
        record.hostSeconds = hostOf(frame);
        record.framed = framed;
        record.serverFrame = framed ? static_cast<std::uint32_t>(frame) : 0;
        record.sampled = framed;
        record.sampleTime = framed ? sampleBase + frame : 0;
        const std::int64_t askedAt = (c.seamAtPublication ? cycle : readCycle) * period + period;
        record.seamId = audio.seamAfter(askedAt);
        record.hasSeam = c.seamKnownAhead == 0 || record.seamId - askedAt <= c.seamKnownAhead;
        record.seamAt = static_cast<double>(loopTo) / rate;
        record.seamTo = static_cast<double>(loopFrom) / rate;
        cell.write(record);
        writer.raiseWork();
    };
    struct Message {
        std::int64_t frame = 0;
        std::array<std::uint8_t, 3> bytes{};
    };
    std::vector<Message> got;
    std::array<midi::CycleMessage, 128> out{};
    const std::int64_t cycles = seamCycle + 2 * loopFrames / period + 40;
    std::int64_t nextTick = c.tickPhase * period + tickFrames;
    publish(0, 0);
    for (std::int64_t cycle = 0; cycle < cycles; ++cycle) {
        const bool silent = cycle >= seamCycle + c.silentFrom && cycle < seamCycle + c.silentFrom + c.silentFor;
        if (cycle * period >= nextTick && !silent) {
            publish(cycle, c.readingLag);
            nextTick += tickFrames;
        }
        // The scheduler's fill, every 10 ms: the seam after the render, once what follows it is queued.
        if (cycle % 2 == 0) {
            const std::int64_t asked = cycle * period + period;
            const std::int64_t seam = audio.seamAfter(asked);
            notices.publish({.marked = true,
                             .hasSeam = seam - asked <= 7200,
                             .seam = {static_cast<double>(loopTo) / rate, static_cast<double>(loopFrom) / rate, seam}});
        }
        const std::int64_t rendered = std::max<std::int64_t>(cycle - c.staleRender, 0);
        RenderStamp stamp;
        stamp.hostSeconds = hostOf(rendered * period);
        stamp.sampleTime = sampleBase + rendered * period;
        stamp.frames = period;
        stamp.serverFrame = static_cast<std::uint32_t>(rendered * period);
        stamp.hasServerFrame = true;
        renders.write(stamp);
        if ((c.skipAfterSeam && cycle == seamCycle + 1) || !writer.hasWork())
            continue;
        const midi::CycleClock clock{cycle * static_cast<std::int64_t>(period), period, rate, hostOf(cycle * period)};
        std::uint32_t mask = 0;
        const std::size_t n = writer.renderCycle(clock, out, mask);
        for (std::size_t i = 0; i < n; ++i)
            got.push_back({clock.firstFrame + out[i].offset, {out[i].bytes[0], out[i].bytes[1], out[i].bytes[2]}});
    }
    std::int64_t position = -1;
    std::ostringstream faults;
    int count = 0;
    const auto note = [&](const std::string& what, const Message& m, std::int64_t heard) {
        if (count++ < 3)
            faults << what << " at " << m.frame << " where the audio is at cue frame " << heard << "; ";
    };
    // What fell due in a cycle the server skipped goes out at the start of the next one.
    const std::int64_t skippedFrom = (seamCycle + 1) * period;
    const auto dueFrom = [&](std::int64_t frame) {
        return c.skipAfterSeam && frame == skippedFrom + period ? skippedFrom : frame;
    };
    const auto dueWithin = [&](std::int64_t frame, const auto& holds) {
        for (std::int64_t f = dueFrom(frame); f <= frame; ++f)
            if (holds(f))
                return true;
        return false;
    };
    const auto isSeam = [&](std::int64_t f) {
        return f >= audio.firstSeam() + delay && (f - delay - audio.firstSeam()) % loopFrames == 0;
    };
    for (const auto& m : got) {
        const std::int64_t heard = audio.cueAt(m.frame - delay);
        const bool atSeam = dueWithin(m.frame, isSeam);
        const auto reaches = [&](std::int64_t f) { return audio.cueAt(f - delay) == position * pulseFrames; };
        switch (m.bytes[0]) {
        case 0xF8:
            if (position < 0 || !dueWithin(m.frame, reaches))
                note("pulse " + std::to_string(position), m, heard);
            position += position >= 0 ? 1 : 0;
            break;
        case 0xF2:
            position = 6 * (m.bytes[1] | (m.bytes[2] << 7));
            if (!atSeam && m.frame != 0)
                note("Song Position " + std::to_string(position), m, heard);
            break;
        case 0xFC:
            if (!atSeam)
                note("Stop", m, heard);
            break;
        default:
            break;
        }
    }
    if (count > 0)
        faults << count << " in all";
    return faults.str();
}

TEST(ClockLoopSeam, PulsesFollowTheAudioThroughItsSeamsHoweverLateTheReadingsAndRendersCome)
{
    // Readings published one to three cycles after their render, the seam looked up then or at
    // the render, a seam named only once the scheduler has queued what follows it or always,
    // readings whose render was no longer known, the engine's latest render a cycle behind, a
    // skipped cycle and the main thread silent across the seam, with the seam at two places in
    // its cycle (its heard frame in the same cycle and in the next).
    int runs = 0;
    int failed = 0;
    std::ostringstream first;
    for (const std::int64_t start : {std::int64_t{60037}, std::int64_t{60170}})
        for (int lag = 0; lag <= 3; ++lag)
            for (const bool atPublication : {false, true})
                for (const int phase : {0, 3, 5})
                    for (const int unframed : {0, 8})
                        for (const int stale : {0, 1})
                            for (const bool skip : {false, true})
                                for (const std::int64_t ahead : {std::int64_t{0}, std::int64_t{7200}})
                                    for (const int silentFor : {0, 20}) {
                                        const Case c{start, lag,  atPublication, phase,      unframed,
                                                     stale, skip, ahead,         -silentFor, silentFor};
                                        const std::string faults = faultsOf(c);
                                        ++runs;
                                        if (!faults.empty() && failed++ < 5)
                                            first << describe(c) << ": " << faults << "\n";
                                    }
    EXPECT_EQ(failed, 0) << "of " << runs << " cases; the first:\n" << first.str();
}

TEST(ClockLoopSeam, ASeamNoReadingNamesInTimeIsTakenAsTheSchedulerTellsIt)
{
    // The main thread silent from before the scheduler queued what follows the first seam until
    // after it, or through the second as well (its last reading then older than a whole pass):
    // Stop, Song Position and Continue still come where the audio jumps, and every pulse where it
    // reaches the pulse's number.
    int runs = 0;
    int failed = 0;
    int failedUntold = 0;
    std::ostringstream first;
    for (const std::int64_t start : {std::int64_t{60037}, std::int64_t{60170}})
        for (const int lag : {0, 2})
            for (const int stale : {0, 1})
                for (const bool skip : {false, true})
                    for (const int silentFor : {48, 100, 190}) {
                        Case c{start, lag, false, 0, 0, stale, skip, 7200, -40, silentFor};
                        c.notices = true;
                        const std::string faults = faultsOf(c);
                        ++runs;
                        if (!faults.empty() && failed++ < 5)
                            first << describe(c) << ": " << faults << "\n";
                        c.notices = false;
                        failedUntold += faultsOf(c).empty() ? 0 : 1;
                    }
    EXPECT_EQ(failed, 0) << "of " << runs << " cases; the first:\n" << first.str();
    // Without the scheduler's word these cases fail: they test what it mends.
    EXPECT_EQ(failedUntold, runs);
}

} // namespace loopseam
} // namespace
} // namespace brevant
