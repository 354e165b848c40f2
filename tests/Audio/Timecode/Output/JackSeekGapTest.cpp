// MIDI timecode and clock from a cue of two lanes played on a private JACK server, heard by clients
// that record the engine's audio and the MTC and clock ports on the server's frame clock. Lanes
// that start together start a cushion ahead, so a seek or a change of cue leaves a stretch of
// silence between the old audio and the new: no quarter frame or pulse may go out in it, and the
// new stream begins where the new audio does, while every core is kept busy.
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
    first.bpm = 125;
    auto next = testing::cueWith(files, 6);
    next.timecodeStartSeconds = 10;
    next.beatgridEnabled = true;
    next.bpm = 125;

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
    int judged = 0;
    for (const Change& change : {Change{"the seek", 2, 13}, Change{"the change of cue", 10, 0}}) {
        SCOPED_TRACE(change.what);
        const auto full =
            std::find_if(timecodeEvents.begin(), timecodeEvents.end(), [&](const testing::MidiRecorder::Event& e) {
                return e.size == 10 && e.bytes[7] == change.seconds && e.bytes[8] == change.frames;
            });
        ASSERT_NE(full, timecodeEvents.end()) << "no full frame";
        // The server runs the MIDI client and the engine's in an order of its own (at once, on
        // two cores): where the MIDI client runs first in the cycle of a render that changes
        // the audio, it reads the render before, which cannot tell it yet. The old audio's last
        // cycle may then go out as before, and a start that render could still hold goes out in
        // the next cycle. Late by up to a cycle, never early.
        const auto before = std::min_element(silences.begin(), silences.end(), [&](const Silence& a, const Silence& b) {
            return std::abs(a.to - full->frame) < std::abs(b.to - full->frame);
        });
        ASSERT_NE(before, silences.end()) << "no silence before the new audio, its full frame at " << full->frame;
        const Silence gap = *before;
        std::cout << change.what << ": the old audio ends at " << gap.from << ", the new audio begins at " << gap.to
                  << ", its full frame at " << full->frame << "\n";
        if (!gap.whole) {
            std::cout << "  the capture missed cycles there: not judged\n";
            continue;
        }
        ++judged;
        // The silence is the lanes' cushion (and at a change of cue, its loading).
        EXPECT_GE(gap.to - gap.from, gapPeriod) << "lanes that start together a cushion ahead";
        const std::int64_t knowable = gap.from + gapPeriod;
        std::size_t lateQuarters = 0;
        for (const auto& e : timecodeEvents)
            if (e.frame >= gap.from && e.frame < gap.to && e.size == 2) {
                EXPECT_LT(e.frame, knowable) << "a quarter frame in the silence";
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
            EXPECT_LT(e.frame, knowable) << "clock message " << int(e.bytes[0]) << " in the silence";
            ++latePulses;
        }
        std::cout << "  in the silence: " << lateQuarters << " quarter frames, " << latePulses
                  << " clock messages; the clock's Stop "
                  << (stop ? std::to_string(*stop - gap.from) + " frames after the end" : "missing") << "\n";
        if (stop) {
            EXPECT_GE(*stop, gap.from - 1) << "the clock's Stop before the old audio's last frame";
            EXPECT_LE(*stop, knowable) << "the clock's Stop where the old audio ends";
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
        EXPECT_GE(full->frame, gap.to) << "the full frame before the new audio";
        EXPECT_LE(full->frame - gap.to, gapPeriod) << "the full frame where the new audio begins";
        const auto resume =
            std::find_if(clockEvents.begin(), clockEvents.end(), [&](const testing::MidiRecorder::Event& e) {
                return e.size == 1 && (e.bytes[0] == 0xFB || e.bytes[0] == 0xFA) && e.frame >= gap.from;
            });
        ASSERT_NE(resume, clockEvents.end()) << "the clock never went on";
        std::cout << "  the full frame " << full->frame - gap.to << " and the clock's going on "
                  << resume->frame - gap.to << " frames after the new audio begins\n";
        EXPECT_GE(resume->frame, gap.to) << "the clock goes on before the new audio";
        EXPECT_LE(resume->frame - gap.to, gapPeriod) << "the clock goes on where the new audio begins";
    }
    EXPECT_GE(judged, 1) << "the capture missed cycles at both changes";
}

} // namespace
} // namespace brevant
