// MIDI timecode and clock from a cue played on a private JACK server, heard by clients that record
// the engine's audio and the MTC and clock ports together, each on the server's frame clock. The
// cue's audio is a sawtooth that tells its own position; every quarter frame and clock pulse must
// sit on the very frame at which the audio reaches its moment, through a loop seam, a seek and a
// stop, while every core is kept busy: with the audio rendered by the MIDI client itself and on a
// client of its own that the server runs before it. Late only where the server did not carry what
// our client made for a cycle on time, as the marks of the sender's cycles show.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <sstream>

#include "Audio/Engine/JackEngineTestSupport.h"
#include "Audio/Timecode/Output/TimecodeJackTestSupport.h"
#include "Platform/Audio/GraphTestSupport.h"
#include "Platform/Audio/ServerCycles.h"
#include "Support/JackServer.h"

namespace brevant {
namespace {

using testing::BusyCores;
using testing::MidiRecorder;
using testing::runForFrames;
using testing::runUntil;
using testing::SenderCycles;

constexpr int rate = 48000;
constexpr int sawFrames = 4800; // the sawtooth starts again every 0.1 s of cue time
constexpr std::int64_t quarter = 480;
constexpr float low = 0.1f;
constexpr float span = 0.3f;

float saw(std::int64_t frame)
{
    return low + span * static_cast<float>(frame % sawFrames) / sawFrames;
}

// Where in its 0.1 s the audio stood at recorded frame i, read off the sawtooth where it plays at
// its own level: this frame and both neighbours on it, one frame apart. None elsewhere (silence,
// the loop's crossfade, a cut, a cycle the server played twice).
std::optional<std::int64_t> phaseAt(const std::vector<float>& audio, std::size_t i)
{
    if (i < 1 || i + 1 >= audio.size())
        return std::nullopt;
    const auto phase = static_cast<std::int64_t>(std::lround((audio[i] - low) / span * sawFrames));
    if (phase < 0 || phase >= sawFrames)
        return std::nullopt;
    for (std::size_t k = i - 1; k <= i + 1; ++k)
        if (std::abs(audio[k] - saw(phase + static_cast<std::int64_t>(k + sawFrames - i))) > span / sawFrames / 8)
            return std::nullopt;
    return phase;
}

// The sender's cycles as a listener heard them: where each truly began, the audio it knew of, and
// where the listener heard its mark. A mark heard before the frame it names was made in a cycle
// the server ran so late that the next one had begun: the sender, and the render it read, named
// the next cycle's frame, both by the same amount. A mark heard with a later cycle's in one call
// of the listener was written late by our client itself, with that later cycle: what it made goes
// out at once there, from the call's first frame.
struct SentCycle {
    std::int64_t start = 0;
    std::int64_t audioTo = 0;
    std::optional<std::int64_t> heardAt;
    bool writtenWithLater = false;
};

std::vector<SentCycle> sentCycles(const testing::CycleFrames& sender, const MidiRecorder& listener)
{
    std::map<std::int64_t, std::int64_t> heard;
    std::map<std::int64_t, std::size_t> heardIn; // the listener's call that heard it
    std::map<std::size_t, std::int64_t> latestIn; // the latest cycle a call heard the mark of
    const auto read = listener.cycles().entries();
    const auto& starts = listener.cycles().starts();
    for (const auto& e : listener.events())
        if (const auto cycle = SenderCycles::markedCycle(e)) {
            // A call of the listener the server ran late read another cycle's frame: where it
            // heard the mark is a guess.
            if (e.cycle >= read.size() || read[e.cycle].start != starts[e.cycle])
                continue;
            heard.emplace(*cycle, e.frame);
            heardIn.emplace(*cycle, e.cycle);
            auto& latest = latestIn[e.cycle];
            latest = std::max(latest, *cycle);
        }
    std::vector<SentCycle> sent;
    for (const auto& entry : sender.entries()) {
        SentCycle cycle{entry.start, entry.audioTo, std::nullopt};
        if (const auto mark = heard.find(entry.start); mark != heard.end()) {
            cycle.heardAt = mark->second;
            cycle.writtenWithLater = latestIn[heardIn[entry.start]] > entry.start;
            const std::int64_t early = entry.start - mark->second;
            if (early > 0 && sender.frames() != 0 && early % sender.frames() == 0) {
                cycle.start -= early;
                cycle.audioTo -= entry.audioTo != 0 ? early : 0;
            }
        }
        sent.push_back(cycle);
    }
    std::sort(sent.begin(), sent.end(), [](const SentCycle& a, const SentCycle& b) { return a.start < b.start; });
    return sent;
}

// What a listener heard from `from` to the end of the cycle holding `to`, for a failure's report:
// each message with the listener's cycle and its offset there, a sender's mark with the cycle it names.
std::string heardIn(const MidiRecorder& listener, std::int64_t from, std::int64_t to)
{
    std::ostringstream text;
    for (const auto& e : listener.events()) {
        if (e.frame < from || e.frame >= to + 256)
            continue;
        text << " [" << e.frame << " cycle " << e.cycle << "+" << e.offset << ": ";
        if (const auto mark = SenderCycles::markedCycle(e))
            text << "mark " << *mark;
        else
            for (std::size_t b = 0; b < std::min<std::size_t>(e.size, 3); ++b)
                text << (b != 0 ? " " : "") << std::hex << int(e.bytes[b]) << std::dec;
        text << "]";
    }
    return text.str();
}

// What the capture recorded from `from` to `to`, for a failure's report: each of its cycles with
// the frames the server ran before it that never reached the capture, and where the sawtooth
// stood at its first frame (-1: not at its own level there).
std::string capturedIn(const test::JackCapture& capture, const std::vector<float>& audio, std::int64_t from,
                       std::int64_t to)
{
    std::ostringstream text;
    for (const auto& c : capture.cyclesBetween(capture.indexAtServerFrame(from), capture.indexAtServerFrame(to) + 1)) {
        const auto phase = phaseAt(audio, c.frame + 1);
        text << " [" << capture.serverFrame(c.frame) << ": " << (phase ? (*phase + sawFrames - 1) % sawFrames : -1);
        if (c.lostBefore != 0)
            text << ", " << c.lostBefore << " lost before";
        text << "]";
    }
    return text.str();
}

// `ownAudioClient`: the engine's audio on a client of its own, ordered before the MIDI client;
// else the MIDI client renders it.
void playAndJudge(bool ownAudioClient)
{
    testing::ensureCoreApplication();
    testing::Media media;
    test::JackServer server({.sampleRate = rate, .period = 256, .playbackPorts = 2, .capturePorts = 0});
    // Hosting taken: the output opens a client of its own.
    const auto serverCycles = ServerCycles::of(server.name());
    if (ownAudioClient) {
        ASSERT_TRUE(serverCycles->reserveHosting());
    }
    AudioDevices::Options deviceOptions;
    deviceOptions.jackServerName = server.name();
    deviceOptions.jackRetryMilliseconds = 100;
    AudioDevices devices(deviceOptions);
    ASSERT_TRUE(test::eventually([&] { return devices.deviceIDForUID("system").has_value(); }));

    const auto path = media.folder.path() / "saw.wav";
    testing::writeWav(path, rate, 1, rate * 6, [](std::int64_t frame, int) { return saw(frame); });
    auto track = testing::cueWith({FileUrl::fromPath(path.string())}, 6);
    Loop loop;
    loop.startSeconds = 1.0;
    loop.endSeconds = 1.6;
    track.loops = {loop};
    track.beatgridEnabled = true;
    track.bpm = 125; // a clock pulse every 0.02 s: five to each rise of the sawtooth

    testing::TimecodeRig rig(server.name(), devices);
    ASSERT_TRUE(rig.ready);
    auto& engine = rig.engine;
    auto& capture = rig.capture;
    const auto& reader = rig.mtc;
    const auto& clockReader = rig.clock;
    engine.load(track);
    ASSERT_TRUE(engine.hasFile());

    // Where the output finds the MIDI client slow to look (a busy machine), it opens its own.
    const std::string audioPort = testing::outputPorts(server.name()).at(0);
    std::cout << "the engine's audio on " << audioPort << "\n";
    if (ownAudioClient) {
        ASSERT_EQ(audioPort, "brevant:out_1");
    }
    SenderCycles senderCycles(engine.mainBus().engine().renderStamps());
    const auto marks = rig.midi.createVirtualSource("cycle marks");
    ASSERT_TRUE(rig.midi.attachCycleSource(senderCycles, {marks}));
    ASSERT_TRUE(test::eventually([&] {
        const std::string port = rig.midi.jackPortName(marks);
        return !port.empty() && rig.mtc.listenTo(port) && rig.clock.listenTo(port);
    }));

    std::optional<BusyCores> load;
    load.emplace();
    engine.play();
    ASSERT_TRUE(runUntil([&] { return testing::lastLevel(capture) != 0.0f; })) << "the cue never sounded";
    // Two and a half passes of the loop, then a seek to a moment off the quarter-frame grid.
    ASSERT_TRUE(runForFrames(capture, static_cast<std::size_t>(rate * 2.6)));
    const double seekTo = 2.5325;
    const std::int64_t seekCalled = capture.serverFrame(capture.frames() - 1);
    engine.seek(seekTo);
    ASSERT_TRUE(runForFrames(capture, rate));
    engine.stop();
    ASSERT_TRUE(runUntil([&] { return testing::lastLevel(capture) == 0.0f; }));
    ASSERT_TRUE(runForFrames(capture, rate / 5));
    load.reset();
    rig.midi.detachCycleSource(senderCycles);

    const auto audio = capture.recorded(0);
    std::vector<MidiRecorder::Event> fullFrames;
    std::vector<MidiRecorder::Event> quarters;
    for (const auto& e : reader.eventsOnce()) {
        if (e.size == 10)
            fullFrames.push_back(e);
        else if (e.size == 2 && e.bytes[0] == 0xF1)
            quarters.push_back(e);
    }
    std::vector<MidiRecorder::Event> pulses;
    for (const auto& e : clockReader.events())
        if (e.size == 1 && e.bytes[0] == 0xF8)
            pulses.push_back(e);
    const auto describe = [&] {
        std::ostringstream text;
        for (const auto& f : fullFrames)
            text << "full frame at " << f.frame << ": " << int(f.bytes[5] & 31) << ":" << int(f.bytes[6]) << ":"
                 << int(f.bytes[7]) << ":" << int(f.bytes[8]) << "\n";
        return text.str();
    };
    // The locates: the start's and the seek's full frames. A reader the server did not run in a
    // cycle never hears that cycle's messages: a full frame missing where it skipped cycles leaves
    // what follows unjudged; where it ran every cycle, the full frame was never sent.
    const auto seekLabel = [](const MidiRecorder::Event& f) { return f.bytes[7] == 2 && f.bytes[8] == 13; };
    const auto startFull = std::find_if(fullFrames.begin(), fullFrames.end(), [&](const MidiRecorder::Event& f) {
        return (f.bytes[5] & 31) == 0 && f.bytes[6] == 0 && f.bytes[7] == 0 && f.bytes[8] == 0 && f.frame < seekCalled;
    });
    const auto seekFull = std::find_if(fullFrames.begin(), fullFrames.end(), seekLabel);

    std::int64_t lastSound = 0;
    std::int64_t firstSound = 0;
    std::size_t firstSoundIndex = 0;
    // The cue's time each reader heard: recorded sounding frames in cycles it ran.
    std::int64_t heardByReader = 0;
    std::int64_t heardByClockReader = 0;
    for (std::size_t i = 0; i < audio.size(); ++i)
        if (audio[i] != 0.0f) {
            lastSound = capture.serverFrame(i);
            if (firstSound == 0) {
                firstSound = lastSound;
                firstSoundIndex = i;
            }
            heardByReader += reader.cycles().ran(lastSound);
            heardByClockReader += clockReader.cycles().ran(lastSound);
        }
    // Every quarter frame and pulse due where a reader listened, less a few for where the engine
    // itself skipped cycles (the transport stood while the server replayed the audio).
    const std::int64_t quartersDue = heardByReader / quarter;
    const std::int64_t pulsesDue = heardByClockReader / 960;
    std::cout << quarters.size() << " quarter frames where " << quartersDue
              << " were due in the cycles the reader ran; " << pulses.size() << " clock pulses where " << pulsesDue
              << " were due\n";
    ASSERT_GT(quartersDue, 100) << "the reader heard too little of the cue to judge";
    if (startFull == fullFrames.end()) {
        const std::int64_t firstQuarter = quarters.empty() ? firstSound : quarters.front().frame;
        ASSERT_FALSE(reader.cycles().ranAll(firstSound, firstSound + 2 * 256))
            << "no full frame at the start\n"
            << describe() << "first sound " << firstSound << " (the capture lost "
            << capture.lostFrames(std::max<std::size_t>(capture.indexAtServerFrame(firstSound), 1024) - 1024,
                                  capture.indexAtServerFrame(firstSound))
            << " frames in the 1024 before it); the sender's cycles there:"
            << senderCycles.cycles.describe(firstSound - 4 * 256, firstSound + 2 * 256)
            << "; the reader's:" << reader.cycles().describe(firstSound - 4 * 256, firstSound + 2 * 256)
            << "; what it heard there:" << heardIn(reader, firstSound - 4 * 256, firstSound + 2 * 256)
            << "; the first quarter frame at " << firstQuarter
            << ", the reader's cycles before it:" << reader.cycles().describe(firstQuarter - 4 * 256, firstQuarter)
            << "; what it heard there:" << heardIn(reader, firstQuarter - 4 * 256, firstQuarter);
    }
    if (seekFull == fullFrames.end()) {
        ASSERT_FALSE(reader.cycles().ranAll(seekCalled, seekCalled + rate / 10)) << "no full frame at the seek\n"
                                                                                 << describe();
    }
    const std::int64_t startFrom = startFull != fullFrames.end() ? startFull->frame : firstSound;
    const std::int64_t seekFrom = seekFull != fullFrames.end() ? seekFull->frame : seekCalled;
    ASSERT_GE(static_cast<std::int64_t>(quarters.size()), quartersDue * 4 / 5);
    ASSERT_GE(static_cast<std::int64_t>(pulses.size()), pulsesDue * 4 / 5);
    // Each message against the audio at its frame: a quarter frame where the cue's time is on the
    // 0.01 s grid (after the seek, on the grid from 2.5325 s: 120 frames into a quarter frame), a
    // clock pulse on the beat grid's 0.02 s, from the locate on. The locates are the start's and
    // the seek's full frames (another one, as after an output restart, is left out).
    const auto seekResidue = std::llround(seekTo * rate);
    // Where a message due at `due` by the audio must be heard: at that frame where the sender knew
    // the audio that far in its cycle, else at the start of the first cycle that did; where the
    // server carried that cycle late, as far into the cycle where its mark was heard; where our
    // client wrote it late, with a later cycle, at once there unless due later still. None where
    // the sender never knew in time, the server skipped its cycle holding the moment, or the
    // listener never heard the cycle's mark.
    enum class Excuse { none, senderDidNotKnow, notCarried };
    const std::int64_t period = senderCycles.cycles.frames();
    const auto whereHeard = [&](const std::vector<SentCycle>& sent, std::int64_t due,
                                std::int64_t until) -> std::pair<std::int64_t, Excuse> {
        // The first cycle from the one holding `due`, before `until`, that knew the audio past it.
        const auto knowing = std::find_if(sent.begin(), sent.end(), [&](const SentCycle& c) {
            return c.start > due - period && c.start <= until && c.audioTo > due;
        });
        if (knowing == sent.end())
            return {0, Excuse::senderDidNotKnow};
        if (!knowing->heardAt)
            return {0, Excuse::notCarried};
        // The server never ran our client in the cycle holding `due`: the audio there reached
        // the sender in its next cycle, whose render it may not have read yet.
        const bool dueCycleRan = std::any_of(
            sent.begin(), sent.end(), [&](const SentCycle& c) { return c.start <= due && due < c.start + period; });
        if (knowing->start > due && !dueCycleRan)
            return {0, Excuse::notCarried};
        if (knowing->writtenWithLater)
            return {std::max(due, *knowing->heardAt), Excuse::none};
        // A cycle the server carried late keeps each message's place in it.
        return {std::max(due, knowing->start) + (*knowing->heardAt - knowing->start), Excuse::none};
    };
    struct Judged {
        std::size_t captured = 0; // in cycles the capture recorded
        std::size_t checked = 0;
        std::size_t exact = 0;
        std::size_t unclean = 0;
        std::size_t heldBack = 0; // late where the sender could not know the audio yet
        std::size_t notCarried = 0; // late where the server did not carry the sender's cycle
        std::size_t carriedLate = 0; // on the frame where the server carried the sender's cycle late
        std::int64_t worst = 0;
    };
    const auto judge = [&](const std::vector<MidiRecorder::Event>& messages, const MidiRecorder& listener,
                           std::int64_t step, bool seekMovesGrid, const char* what) {
        const auto sent = sentCycles(senderCycles.cycles, listener);
        Judged judged;
        const auto listenerRead = listener.cycles().entries();
        const auto& listenerStarts = listener.cycles().starts();
        for (const auto& m : messages) {
            // Heard in a call of the listener the server ran late: its frame is a guess.
            if (m.cycle >= listenerRead.size() || listenerRead[m.cycle].start != listenerStarts[m.cycle]) {
                ++judged.notCarried;
                continue;
            }
            const bool afterSeek = m.frame >= seekFrom;
            const std::int64_t locate = afterSeek ? seekFrom : startFrom;
            const bool another = std::any_of(fullFrames.begin(), fullFrames.end(), [&](const MidiRecorder::Event& f) {
                return f.frame > locate && f.frame <= m.frame && !seekLabel(f);
            });
            if (m.frame < startFrom || another || (afterSeek && seekFull == fullFrames.end()))
                continue;
            const std::size_t index = capture.indexAtServerFrame(m.frame);
            // Cycles the capture never recorded tell nothing of the audio there.
            if (capture.serverFrame(index) != m.frame
                || capture.lostFrames(index > 4 ? index - 4 : 0, index + 4) != 0) {
                ++judged.unclean;
                continue;
            }
            ++judged.captured;
            const auto phase = phaseAt(audio, index);
            if (!phase) {
                ++judged.unclean;
                continue;
            }
            const std::int64_t residue = afterSeek && seekMovesGrid ? seekResidue % step : 0;
            // How long ago the audio reached the message's moment.
            const std::int64_t late = ((*phase - residue) % step + step) % step;
            // Only where the capture heard the audio run on unbroken since then: a cycle it heard
            // late, twice or never between there and the message moves where the moment seems.
            const std::size_t dueIndex = capture.indexAtServerFrame(m.frame - late);
            if (capture.serverFrame(dueIndex) != m.frame - late || capture.lostFrames(dueIndex, index) != 0
                || phaseAt(audio, dueIndex) != (*phase - late + sawFrames) % sawFrames) {
                ++judged.unclean;
                continue;
            }
            const auto [expected, excuse] = whereHeard(sent, m.frame - late, m.frame);
            if (excuse != Excuse::none) {
                ++(excuse == Excuse::senderDidNotKnow ? judged.heldBack : judged.notCarried);
                continue;
            }
            const std::int64_t error = m.frame - expected;
            // Where the server skipped cycles, our client's sources may run before the audio of
            // their cycle while the cycle's marker, run after them, already sees it: the message
            // goes out at once in the next cycle, as any the sender did not know in time.
            const bool atNextCycle = error > 0 && m.frame - expected < period
                                     && std::any_of(sent.begin(), sent.end(), [&](const SentCycle& c) {
                                            return c.heardAt == m.frame && c.start > expected;
                                        });
            if (atNextCycle && listener.skippedNear(m.frame, 4 * period)) {
                ++judged.heldBack;
                continue;
            }
            judged.carriedLate += expected != m.frame - late;
            judged.worst = std::max(judged.worst, std::abs(error));
            judged.exact += error == 0;
            ++judged.checked;
            if (error != 0)
                std::cout << what << " at " << m.frame << ": " << error << " (" << m.frame - locate
                          << " after the locate)\n";
            EXPECT_EQ(error, 0) << what << ": one at server frame " << m.frame << " is " << error
                                << " frames off where it was due (" << m.frame - late
                                << " by the audio); the sender's cycles before it:"
                                << senderCycles.cycles.describe(m.frame - late - 2 * 256, m.frame)
                                << "; the listener's:" << listener.cycles().describe(m.frame - late - 2 * 256, m.frame)
                                << "; what it heard there:" << heardIn(listener, m.frame - late - 2 * 256, m.frame)
                                << "; the capture's cycles and the audio's phase at each:"
                                << capturedIn(capture, audio, m.frame - late - 2 * 256, m.frame)
                                << "; where the engine's renders placed its transport marks:"
                                << senderCycles.describeMarks(m.frame - 8 * sawFrames, m.frame);
        }
        std::cout << judged.exact << " of " << judged.checked << " " << what << " where they were due (worst "
                  << judged.worst << " frames off; " << judged.carriedLate
                  << " late where the server carried the sender's cycle late), " << judged.unclean
                  << " where the audio could not tell (silence, the loop's crossfade, a cut, cycles the capture missed "
                     "or heard out of turn), "
                  << judged.heldBack << " sent late where the sender could not know the audio yet, "
                  << judged.notCarried << " where the server did not carry the sender's cycle\n";
        // A capture that missed most of them judges nothing.
        EXPECT_GT(judged.captured, messages.size() / 2) << what;
        EXPECT_GE(judged.checked, judged.captured / 2) << what;
        return judged;
    };
    // Judged wherever the capture recorded them and the audio plays as the sawtooth does: a
    // quarter frame where the cue's time is on the 0.01 s grid (after the seek, on the grid from
    // 2.5325 s: 120 frames into a quarter frame), a clock pulse on the beat grid's 0.02 s.
    judge(quarters, reader, quarter, true, "quarter frames");
    judge(pulses, clockReader, 960, false, "clock pulses");

    // The seek's full frame on the frame where the sought audio begins: counted back by the
    // sawtooth's phase from where the audio has run unbroken since.
    const std::size_t seekIndex = capture.indexAtServerFrame(seekFrom);
    const std::int64_t seekPhase = seekResidue % sawFrames;
    std::optional<std::int64_t> audioChange;
    for (std::size_t j = seekIndex + sawFrames;
         seekFull != fullFrames.end() && j < seekIndex + 3 * sawFrames && j < audio.size(); ++j) {
        const auto phase = phaseAt(audio, j);
        if (!phase || phaseAt(audio, j - sawFrames) != phase)
            continue;
        const std::int64_t since = ((*phase - seekPhase) % sawFrames + sawFrames) % sawFrames;
        std::int64_t change = capture.serverFrame(j) - since;
        while (change - seekFull->frame > sawFrames / 2)
            change -= sawFrames;
        while (seekFull->frame - change > sawFrames / 2)
            change += sawFrames;
        // Unbroken from there: sounding, recorded, and starting again only where the phase is 0.
        const std::size_t from = capture.indexAtServerFrame(change);
        bool unbroken = capture.serverFrame(from) == change && capture.lostFrames(from, j) == 0;
        for (std::size_t i = from + 1; unbroken && i <= j; ++i) {
            const bool wraps = (seekPhase + static_cast<std::int64_t>(i - from)) % sawFrames == 0;
            unbroken = audio[i] > 0.0f && (audio[i] < audio[i - 1]) == wraps;
        }
        if (unbroken)
            audioChange = change;
        break;
    }
    std::cout << describe() << "first sound " << firstSound << "\n";
    // Where the capture missed cycles, the audio's first or last sound there is unknown.
    const auto recordedThrough = [&](std::int64_t from, std::int64_t to) {
        const std::size_t first = capture.indexAtServerFrame(from);
        return capture.serverFrame(first) == from && capture.lostFrames(first, capture.indexAtServerFrame(to)) == 0;
    };
    // The server runs the MIDI client after the audio's in every cycle, and the sender runs right
    // after the render: what goes out with a render of the audio is on its very frame, never a
    // cycle late. Where the server skipped our MIDI client's cycles (the reader's, run after it,
    // show it) what fell due there goes out late in its next one.
    const auto onTheAudio = [&](std::int64_t audioFrame, std::int64_t sent) {
        if (sent == audioFrame)
            return true;
        const bool unjudged = !recordedThrough(std::min(audioFrame, sent), std::max(audioFrame, sent))
                              || (sent > audioFrame && !reader.cycles().ranAll(audioFrame, sent));
        if (unjudged)
            std::cout << "  the capture or the reader missed cycles there: not judged\n";
        return unjudged;
    };
    if (startFull != fullFrames.end()) {
        std::cout << "the start's full frame " << startFull->frame - firstSound << " frames after the first sound\n";
        const std::int64_t from = std::min(firstSound, startFull->frame) - 2 * 256;
        const std::int64_t to = std::max(firstSound, startFull->frame) + 2 * 256;
        if (startFull->frame != firstSound)
            std::cout << "  the sender's cycles there:" << senderCycles.cycles.describe(from, to)
                      << "\n  the reader's:" << reader.cycles().describe(from, to)
                      << "\n  the capture's and the audio's phase at each:" << capturedIn(capture, audio, from, to)
                      << "\n  the engine's marks:" << senderCycles.describeMarks(from - rate, to) << "\n";
        // The capture's first sound is where the cue's audio begins only where it heard the
        // sawtooth begin there: a call the server ran late, after it had moved on, names the
        // next cycle's frame and hears what an earlier one held.
        if (phaseAt(audio, firstSoundIndex + 1) != 1) {
            std::cout << "  the capture heard the cue's audio first past its first frame: not judged\n";
        } else {
            EXPECT_TRUE(onTheAudio(firstSound, startFull->frame))
                << "the start's full frame " << startFull->frame - firstSound
                << " frames off where the cue's audio begins; the sender's cycles there:"
                << senderCycles.cycles.describe(firstSound - 2 * 256, startFull->frame);
        }
    } else {
        std::cout << "the start's full frame sent where the reader skipped cycles: not judged\n";
    }
    if (audioChange) {
        std::cout << "the seek's full frame at " << seekFull->frame << ", the sought audio from " << *audioChange
                  << "\n";
        EXPECT_TRUE(onTheAudio(*audioChange, seekFull->frame))
            << "the seek's full frame " << seekFull->frame - *audioChange
            << " frames off where the sought audio begins; the sender's cycles there:"
            << senderCycles.cycles.describe(*audioChange - 2 * 256, seekFull->frame);
    } else {
        std::cout << "the seek's start not recorded unbroken or its full frame not heard: not judged\n";
    }
    std::cout << "the last quarter frame " << lastSound - quarters.back().frame << " and the last clock pulse "
              << lastSound - pulses.back().frame << " frames before the audio's last frame\n";
    EXPECT_TRUE(quarters.back().frame <= lastSound || !recordedThrough(lastSound, quarters.back().frame))
        << "no quarter frame after the audio stopped";
    EXPECT_TRUE(pulses.back().frame <= lastSound || !recordedThrough(lastSound, pulses.back().frame))
        << "no clock pulse after the audio stopped";
    // The clock's Stop on the first frame the audio no longer sounds.
    const auto events = clockReader.events();
    const auto stop = std::find_if(events.rbegin(), events.rend(),
                                   [](const MidiRecorder::Event& e) { return e.size == 1 && e.bytes[0] == 0xFC; });
    ASSERT_TRUE(stop != events.rend() || !clockReader.cycles().ranAll(lastSound, lastSound + 2 * 256))
        << "no Stop where the audio stopped";
    if (stop != events.rend() && recordedThrough(lastSound, lastSound + 1)) {
        const auto [expected, excuse] =
            whereHeard(sentCycles(senderCycles.cycles, clockReader), lastSound + 1, stop->frame);
        std::cout << "the clock's Stop " << stop->frame - lastSound - 1 << " frames after the audio's end\n";
        if (excuse == Excuse::none) {
            EXPECT_EQ(stop->frame, expected) << "the clock's Stop off the audio's end; the sender's cycles there:"
                                             << senderCycles.cycles.describe(lastSound - 2 * 256, stop->frame);
        }
    }
}

} // namespace

TEST(JackFrameExact, QuarterFramesSitOnTheAudiosFramesThroughASeamASeekAndAStopUnderLoad)
{
    playAndJudge(false);
}

TEST(JackFrameExact, TheSameWithTheAudioOnAClientOfItsOwnThatTheServerRunsFirst)
{
    playAndJudge(true);
}

} // namespace brevant
