// MIDI timecode and clock from a cue of two lanes played on a private JACK server, heard by clients
// that record the engine's audio and the MTC and clock ports on the server's frame clock. Lanes
// that start together start a cushion ahead, so a seek or a change of cue leaves a stretch of
// silence between the old audio and the new (shorter, or none, where the window's thread ran late):
// no quarter frame or pulse may go out in it, and the new stream begins where the new audio does,
// while every core is kept busy.
#include <jack/jack.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "Audio/Engine/JackEngineTestSupport.h"
#include "Audio/Timecode/Output/TimecodeJackTestSupport.h"
#include "Platform/Audio/GraphTestSupport.h"
#include "Support/JackServer.h"

namespace brevant {
namespace {

using testing::runForFrames;
using testing::runUntil;

constexpr int gapRate = 48000;
constexpr std::int64_t gapPeriod = 256;
constexpr int gapBpm = 125;
constexpr std::int64_t pulseFrames = gapRate * 60 / gapBpm / 24;

// Whether the reader ran every cycle of some `span` frames within [from, to): a clock that runs
// pulses at least once in it.
bool ranSpan(const testing::CycleFrames& cycles, std::int64_t from, std::int64_t to, std::int64_t span)
{
    for (std::int64_t at = from; at + span <= to; at += gapPeriod)
        if (cycles.ranAll(at, at + span))
            return true;
    return false;
}

// Where the recorded audio falls silent between two stretches of sound: the old audio's last
// frame + 1 and the new audio's first frame, on the server's clock; `whole` where the capture ran
// every cycle from one to the other.
struct Silence {
    std::int64_t from = 0;
    std::int64_t to = 0;
    bool whole = true;
};

std::vector<Silence> silencesWithin(const test::JackCapture& capture, const std::vector<float>& audio)
{
    std::vector<Silence> found;
    std::optional<std::size_t> lastSound;
    for (std::size_t i = 0; i < audio.size(); ++i) {
        if (audio[i] == 0.0f)
            continue;
        if (lastSound && i > *lastSound + 1)
            found.push_back(
                {capture.serverFrame(*lastSound + 1), capture.serverFrame(i), capture.lostFrames(*lastSound, i) == 0});
        lastSound = i;
    }
    // Cycles the capture missed while the audio played are silences it could not see.
    for (const auto& cycle : capture.cyclesBetween(0, audio.size()))
        if (cycle.lostBefore > 0 && cycle.frame > 0 && audio[cycle.frame - 1] != 0.0f && audio[cycle.frame] != 0.0f) {
            const std::int64_t at = capture.serverFrame(cycle.frame);
            found.push_back({at - cycle.lostBefore, at, false});
        }
    std::sort(found.begin(), found.end(), [](const Silence& a, const Silence& b) { return a.from < b.from; });
    return found;
}

TEST(JackSeekGap, NoTimecodeOrClockBetweenTheOldAudioAndTheNewOfACueOfTwoLanes)
{
    testing::ensureCoreApplication();
    testing::Media media;
    test::JackServer server({.sampleRate = gapRate, .period = gapPeriod, .playbackPorts = 2, .capturePorts = 0});
    AudioDevices::Options deviceOptions;
    deviceOptions.jackServerName = server.name();
    deviceOptions.jackRetryMilliseconds = 100;
    AudioDevices devices(deviceOptions);
    ASSERT_TRUE(test::eventually([&] { return devices.deviceIDForUID("system").has_value(); }));

    // Never silent while it plays: any zero in the recording is a stretch without audio.
    const auto tone = [](std::int64_t frame, int) { return 0.1f + 0.2f * static_cast<float>(frame % 4800) / 4800; };
    std::vector<std::optional<FileUrl>> files;
    for (const char* name : {"a.wav", "b.wav"}) {
        const auto path = media.folder.path() / name;
        testing::writeWav(path, gapRate, 1, gapRate * 6, tone);
        files.emplace_back(FileUrl::fromPath(path.string()));
    }
    auto first = testing::cueWith(files, 6);
    first.beatgridEnabled = true;
    first.bpm = gapBpm;
    auto next = testing::cueWith(files, 6);
    next.timecodeStartSeconds = 10;
    next.beatgridEnabled = true;
    next.bpm = gapBpm;

    testing::TimecodeRig rig(server.name(), devices);
    ASSERT_TRUE(rig.ready);
    auto& engine = rig.engine;
    auto& capture = rig.capture;
    const auto& mtcTap = rig.mtc;
    const auto& clockTap = rig.clock;
    engine.load(first);
    ASSERT_TRUE(engine.hasFile());

    std::optional<testing::BusyCores> load;
    load.emplace();
    engine.play();
    ASSERT_TRUE(runUntil([&] { return testing::lastLevel(capture) != 0.0f; })) << "the cue never sounded";
    ASSERT_TRUE(runForFrames(capture, gapRate));
    engine.seek(2.5325); // 00:00:02:13
    ASSERT_TRUE(runForFrames(capture, gapRate));
    engine.load(next); // stops the first cue
    engine.play(); // 00:00:10:00
    ASSERT_TRUE(runForFrames(capture, gapRate));
    engine.stop();
    ASSERT_TRUE(runUntil([&] { return testing::lastLevel(capture) == 0.0f; }));
    ASSERT_TRUE(runForFrames(capture, gapRate / 5));
    load.reset();

    const auto audio = capture.recorded(0);
    const auto silences = silencesWithin(capture, audio);
    const auto timecodeEvents = mtcTap.eventsOnce();
    const auto clockEvents = clockTap.eventsOnce();
    // Each change is found by its full frame (seconds and frames at 25 fps), its silence as the
    // one that ends nearest it (a cycle the engine or the capture missed under load is a silence
    // of its own).
    struct Change {
        const char* what;
        int seconds;
        int frames;
    };
    // A reader the server did not run in a cycle (the readers run after our MIDI client) never
    // hears that cycle's messages, and what our client could not write in a cycle it skipped goes
    // out late in its next one: judged where the reader ran every cycle.
    std::int64_t playedFrom = 0;
    std::int64_t playedTo = 0;
    for (std::size_t i = 0; i < audio.size(); ++i)
        if (audio[i] != 0.0f) {
            playedTo = capture.serverFrame(i);
            if (playedFrom == 0)
                playedFrom = playedTo;
        }
    const auto fullFrameOf = [&](const Change& change) {
        return std::find_if(timecodeEvents.begin(), timecodeEvents.end(), [&](const testing::MidiRecorder::Event& e) {
            return e.size == 10 && e.bytes[7] == change.seconds && e.bytes[8] == change.frames;
        });
    };
    const Change changes[] = {{"the seek", 2, 13}, {"the change of cue", 10, 0}};
    int judged = 0;
    for (std::size_t c = 0; c < std::size(changes); ++c) {
        const Change& change = changes[c];
        SCOPED_TRACE(change.what);
        const auto full = fullFrameOf(change);
        if (full == timecodeEvents.end()) {
            if (mtcTap.cycles().ranAll(playedFrom, playedTo))
                ADD_FAILURE() << "no full frame";
            else
                std::cout << change.what << ": no full frame where the reader missed cycles: not judged\n";
            continue;
        }
        // The server runs the MIDI client after the engine's in every cycle and the writers run
        // right after the render: each change goes out on the very frame the audio makes it.
        const auto before = std::min_element(silences.begin(), silences.end(), [&](const Silence& a, const Silence& b) {
            return std::abs(a.to - full->frame) < std::abs(b.to - full->frame);
        });
        ASSERT_NE(before, silences.end()) << "no silence before the new audio, its full frame at " << full->frame;
        const Silence gap = *before;
        // The cushion is placed on the window thread's clock: held up long enough under load, it
        // is spent before the start is placed and the new audio follows the old with no silence.
        // The silence nearest is then another change's.
        if (std::abs(gap.to - full->frame) > gapRate / 2) {
            std::cout << change.what << ": no silence near its full frame at " << full->frame
                      << ": the new audio followed the old at once, not judged\n";
            continue;
        }
        std::cout << change.what << ": the old audio ends at " << gap.from << ", the new audio begins at " << gap.to
                  << ", its full frame at " << full->frame << "\n";
        if (!gap.whole) {
            std::cout << "  the capture missed cycles there: not judged\n";
            continue;
        }
        ++judged;
        // The silence is the lanes' cushion (and at a change of cue, its loading), shorter where
        // the window's thread was held up before it placed the start.
        if (gap.to - gap.from < gapPeriod)
            std::cout << "  a silence of " << gap.to - gap.from << " frames: the cushion was spent under load\n";
        std::size_t lateQuarters = 0;
        for (const auto& e : timecodeEvents)
            if (e.frame >= gap.from && e.frame < gap.to && e.size == 2) {
                ADD_FAILURE() << "a quarter frame in the silence, " << e.frame - gap.from << " frames after the end";
                ++lateQuarters;
            }
        std::size_t latePulses = 0;
        std::optional<std::int64_t> stop;
        for (const auto& e : clockEvents) {
            // Looked for from before the silence: a Stop there is early.
            if (e.size == 1 && e.bytes[0] == 0xFC && e.frame >= gap.from - 2 * gapPeriod && e.frame < gap.to) {
                stop = e.frame;
                continue;
            }
            if (e.frame < gap.from || e.frame >= gap.to)
                continue;
            ADD_FAILURE() << "clock message " << int(e.bytes[0]) << " in the silence, " << e.frame - gap.from
                          << " frames after the end";
            ++latePulses;
        }
        std::cout << "  in the silence: " << lateQuarters << " quarter frames, " << latePulses
                  << " clock messages; the clock's Stop "
                  << (stop ? std::to_string(*stop - gap.from) + " frames after the end" : "missing") << "\n";
        if (stop) {
            EXPECT_EQ(*stop, gap.from) << "the clock's Stop on the first frame without the old audio";
        } else if (!clockTap.cycles().ranAll(gap.from - 2 * gapPeriod, gap.to)) {
            std::cout << "  the clock's reader missed cycles there: its Stop not judged\n";
        } else {
            std::ostringstream near;
            for (const auto& e : clockEvents)
                if (e.frame >= gap.from - 4 * gapPeriod && e.frame < gap.to + gapPeriod)
                    near << " " << int(e.bytes[0]) << "@" << e.frame - gap.from;
            ADD_FAILURE() << "the clock stops with the old audio; clock messages near:" << near.str();
        }

        // The new stream starts where the new audio does: its full frame, and the clock's song
        // position and Continue (Start at the cue's beginning).
        if (mtcTap.cycles().ranAll(gap.to, full->frame))
            EXPECT_EQ(full->frame, gap.to) << "the full frame where the new audio begins";
        else
            std::cout << "  the timecode's reader missed cycles after the new audio began: its full frame not judged\n";
        // The clock's going on is looked for up to the next change (where the audio truly fell
        // silent again): the next cue's Start is not this one's.
        const auto nextSilence = std::find_if(silences.begin(), silences.end(),
                                              [&](const Silence& s) { return s.whole && s.from > gap.to; });
        std::int64_t stretchEnd = nextSilence != silences.end() ? nextSilence->from : playedTo + 1;
        if (c + 1 < std::size(changes))
            if (const auto next = fullFrameOf(changes[c + 1]); next != timecodeEvents.end() && next->frame > gap.to)
                stretchEnd = std::min(stretchEnd, next->frame);
        const auto heard = [&](std::uint8_t status, std::int64_t from) {
            return std::find_if(clockEvents.begin(), clockEvents.end(), [&](const testing::MidiRecorder::Event& e) {
                return e.size == 1 && e.bytes[0] == status && e.frame >= from && e.frame < stretchEnd;
            });
        };
        auto resume = heard(0xFB, gap.from);
        if (const auto start = heard(0xFA, gap.from); start < resume)
            resume = start;
        if (resume == clockEvents.end()) {
            // A reader the server did not run where the clock went on never hears it (the
            // Continue comes before the first pulse): then the pulses after it prove that it did.
            const auto firstPulse = heard(0xF8, gap.to);
            const std::int64_t pulses =
                std::count_if(firstPulse, clockEvents.end(), [&](const testing::MidiRecorder::Event& e) {
                    return e.size == 1 && e.bytes[0] == 0xF8 && e.frame < stretchEnd;
                });
            const std::int64_t expectedBy = firstPulse != clockEvents.end() ? firstPulse->frame : stretchEnd;
            std::ostringstream near;
            for (const auto& e : clockEvents)
                if (e.frame >= gap.from - 2 * gapPeriod && e.frame < expectedBy + 2 * gapPeriod)
                    near << " " << std::hex << int(e.bytes[0]) << std::dec << "@" << e.frame - gap.from;
            const std::string seen =
                std::to_string(pulses) + " pulses after the new audio began; clock messages near:" + near.str()
                + "; the clock's reader ran"
                + clockTap.cycles().describe(gap.to - gapPeriod, std::min(expectedBy, gap.to + 16 * gapPeriod));
            if (clockTap.cycles().ranAll(gap.to, expectedBy)) {
                ADD_FAILURE() << "the clock never went on: " << seen;
            } else if (pulses == 0) {
                if (ranSpan(clockTap.cycles(), gap.to, stretchEnd, 2 * pulseFrames))
                    ADD_FAILURE() << "the clock never went on, nor pulsed where its reader ran: " << seen;
                else
                    std::cout << "  the clock's reader missed cycles all through: its going on not judged\n";
            } else {
                std::cout << "  the clock's reader missed the cycle of its going on; " << pulses
                          << " pulses heard after it\n";
            }
            continue;
        }
        std::cout << "  the full frame " << full->frame - gap.to << " and the clock's going on "
                  << resume->frame - gap.to << " frames after the new audio begins\n";
        if (clockTap.cycles().ranAll(gap.to, resume->frame))
            EXPECT_EQ(resume->frame, gap.to) << "the clock goes on where the new audio begins";
        else
            std::cout << "  the clock's reader missed cycles after the new audio began: its going on not judged\n";
    }
    EXPECT_GE(judged, 1) << "the capture missed cycles at both changes";
}

} // namespace
} // namespace brevant
