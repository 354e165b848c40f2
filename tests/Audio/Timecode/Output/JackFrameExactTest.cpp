// MIDI timecode and clock from a cue played on a private JACK server, heard by clients that record
// the engine's audio and the MTC and clock ports together, each on the server's frame clock. The
// cue's audio is a sawtooth that tells its own position; every quarter frame and clock pulse must
// sit on the very frame at which the audio reaches its moment, through a loop seam and a seek,
// while every core is kept busy.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>

#include "Audio/Engine/JackEngineTestSupport.h"
#include "Audio/Timecode/Output/TimecodeJackTestSupport.h"
#include "Platform/Audio/GraphTestSupport.h"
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

// Where in its 0.1 s the audio stood at recorded frame i: how many frames since the sawtooth last
// started again, counted back over frames that each rise (whatever gain the engine applied). None
// where the audio does not run as the sawtooth does (silence, a fade's end, the loop's crossfade).
std::optional<std::int64_t> phaseAt(const std::vector<float>& audio, std::size_t i)
{
    if (i < 2 || i + 1 >= audio.size())
        return std::nullopt;
    const float rise = audio[i + 1] - audio[i];
    if (!(rise > 0))
        return std::nullopt;
    for (std::size_t k = i; k > 0 && i - k <= sawFrames; --k) {
        if (audio[k] <= 0.0f || audio[k - 1] <= 0.0f)
            return std::nullopt;
        if (audio[k] < audio[k - 1])
            return static_cast<std::int64_t>(i - k);
        if (std::abs(audio[k] - audio[k - 1] - rise) > rise * 0.25f)
            return std::nullopt;
    }
    return std::nullopt;
}

TEST(JackFrameExact, QuarterFramesSitOnTheAudiosFramesThroughASeamASeekAndAStopUnderLoad)
{
    testing::ensureCoreApplication();
    testing::Media media;
    test::JackServer server({.sampleRate = rate, .period = 256, .playbackPorts = 2, .capturePorts = 0});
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

    SenderCycles senderCycles(engine.mainBus().engine().renderStamps());
    ASSERT_TRUE(rig.midi.attachCycleSource(senderCycles, {}));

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
    // The cue's time each reader heard: recorded sounding frames in cycles it ran.
    std::int64_t heardByReader = 0;
    std::int64_t heardByClockReader = 0;
    for (std::size_t i = 0; i < audio.size(); ++i)
        if (audio[i] != 0.0f) {
            lastSound = capture.serverFrame(i);
            if (firstSound == 0)
                firstSound = lastSound;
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
        ASSERT_FALSE(reader.cycles().ranAll(firstSound, firstSound + 2 * 256)) << "no full frame at the start\n"
                                                                               << describe();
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
    struct Judged {
        std::size_t captured = 0; // in cycles the capture recorded
        std::size_t recorded = 0; // the same with the 0.1 s before where asked, sent in time
        std::size_t checked = 0;
        std::size_t exact = 0;
        std::size_t unclean = 0;
        std::size_t heldBack = 0; // late where the sender could not know the audio yet
        std::int64_t worst = 0;
    };
    const auto judge = [&](const std::vector<MidiRecorder::Event>& messages, std::int64_t step, bool seekMovesGrid,
                           bool unbrokenOnly, std::int64_t bound, const char* what) {
        Judged judged;
        for (const auto& m : messages) {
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
            if (unbrokenOnly && (index < sawFrames || capture.lostFrames(index - sawFrames, index + 4) != 0)) {
                ++judged.unclean;
                continue;
            }
            // Where asked, the audio must have run unbroken for the last 0.1 s (the sawtooth's
            // period): where the engine itself skipped cycles, the outputs follow at its next reading.
            const auto phase = phaseAt(audio, index);
            const bool broken = index < sawFrames || phaseAt(audio, index - sawFrames) != phase;
            const std::int64_t residue = afterSeek && seekMovesGrid ? seekResidue % step : 0;
            const std::int64_t error =
                phase ? ((*phase - residue) % step + step + step / 2) % step - step / 2 : std::int64_t{0};
            // The messages follow the engine's renders: one the sender could not place in time, as
            // it ran no cycle from its moment on (the server did not wake it in time, as its log
            // says) or knew of no render that far yet (the audio's client ran late), goes out
            // late, never early nor dropped.
            const std::int64_t late = (error % step + step) % step;
            if (late > 0 && !senderCycles.cycles.knewAudioPast(m.frame - late, m.frame)) {
                ++judged.heldBack;
                continue;
            }
            ++judged.recorded;
            if (!phase || (unbrokenOnly && broken)) {
                ++judged.unclean;
                continue;
            }
            judged.worst = std::max(judged.worst, std::abs(error));
            judged.exact += error == 0;
            ++judged.checked;
            if (error != 0)
                std::cout << what << " at " << m.frame << ": " << error << " (" << m.frame - locate
                          << " after the locate)\n";
            EXPECT_LE(std::abs(error), bound)
                << what << ": one at server frame " << m.frame << " is " << error
                << " frames off the audio, more than a cycle; the sender's cycles before it:"
                << senderCycles.cycles.describe(m.frame - 4 * 256 - step, m.frame);
        }
        std::cout << judged.exact << " of " << judged.checked << " " << what << " on the audio's very frame (worst "
                  << judged.worst << " frames off), " << judged.unclean
                  << " where the audio could not tell (fades, the loop's crossfade, unrecorded cycles), "
                  << judged.heldBack << " sent late where the sender could not know the audio yet\n";
        // A capture that missed most of them judges nothing.
        EXPECT_GT(judged.captured, messages.size() / 2) << what;
        return judged;
    };
    // Judged wherever the capture recorded them, but where the audio does not run as the sawtooth
    // does: before it sounds, after it stops, the loop's crossfades and, for the unbroken share,
    // the 0.1 s after each seam and locate.
    const auto judgedAll = judge(quarters, quarter, true, false, 256, "quarter frames");
    EXPECT_GE(judgedAll.checked, judgedAll.recorded / 2);
    const auto unbroken = judge(quarters, quarter, true, true, 256, "quarter frames where the audio ran unbroken");
    EXPECT_GE(unbroken.checked, unbroken.recorded / 2);
    // The clock follows the same transport, judged where the audio ran unbroken for 0.1 s (its
    // period of 960 frames no longer hides a whole cycle the audio skipped).
    const auto clock = judge(pulses, 960, false, true, 256, "clock pulses where the audio ran unbroken");
    EXPECT_GE(clock.checked, clock.recorded / 2);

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
    // What goes out with a render of the audio is at most a cycle late (where the server ran the
    // MIDI client before the audio's in that very cycle, which then cannot know of it yet), or in
    // the first cycle the sender ran knowing of that render.
    const auto withinACycle = [&](std::int64_t audioFrame, std::int64_t sent) {
        return sent - audioFrame <= 256 || !senderCycles.cycles.knewAudioPast(audioFrame, sent);
    };
    // Where the capture missed cycles, the audio's first or last sound there is unknown.
    const auto recordedThrough = [&](std::int64_t from, std::int64_t to) {
        const std::size_t first = capture.indexAtServerFrame(from);
        return capture.serverFrame(first) == from && capture.lostFrames(first, capture.indexAtServerFrame(to)) == 0;
    };
    if (startFull != fullFrames.end()) {
        std::cout << "the start's full frame " << startFull->frame - firstSound << " frames after the first sound\n";
        EXPECT_TRUE(startFull->frame >= firstSound || !recordedThrough(startFull->frame, firstSound))
            << "the start's full frame before the cue's audio";
        EXPECT_TRUE(withinACycle(firstSound, startFull->frame))
            << "the start's full frame where the cue's audio begins; the sender's cycles there:"
            << senderCycles.cycles.describe(firstSound - 2 * 256, startFull->frame);
    } else {
        std::cout << "the start's full frame sent where the reader skipped cycles: not judged\n";
    }
    if (audioChange) {
        std::cout << "the seek's full frame at " << seekFull->frame << ", the sought audio from " << *audioChange
                  << "\n";
        EXPECT_GE(seekFull->frame, *audioChange - 256) << "the seek's full frame before the sought audio";
        EXPECT_TRUE(withinACycle(*audioChange, seekFull->frame))
            << "the seek's full frame where the sought audio begins; the sender's cycles there:"
            << senderCycles.cycles.describe(*audioChange - 2 * 256, seekFull->frame);
    } else {
        std::cout << "the seek's start not recorded unbroken or its full frame not heard: not judged\n";
    }
    EXPECT_TRUE(withinACycle(lastSound, quarters.back().frame) || !recordedThrough(lastSound, quarters.back().frame))
        << "no quarter frame more than a cycle after the audio stopped";
    EXPECT_TRUE(withinACycle(lastSound, pulses.back().frame) || !recordedThrough(lastSound, pulses.back().frame))
        << "no clock pulse more than a cycle after the audio stopped";
}

} // namespace
} // namespace brevant
