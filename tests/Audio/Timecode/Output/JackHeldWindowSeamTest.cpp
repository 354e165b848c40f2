// A looped cue played on a private JACK server while the window thread is held up from before the
// scheduler queued what follows the loop's seam until well after it: no reading of the transport
// names that seam in time. The cue's audio is a ramp over the whole file, so that every recorded
// frame tells the cue time it plays; the MIDI timecode's labels and the clock's count must tell the
// same time through the seam. And the timecode and clock that a lead-in holds at zero run with that
// audio from its first frame.
#include <cmath>
#include <iostream>
#include <optional>

#include "Audio/Engine/JackEngineTestSupport.h"
#include "Audio/Timecode/Output/TimecodeJackTestSupport.h"
#include "Support/JackServer.h"

namespace brevant {
namespace {
namespace heldwindow {

using testing::MidiRecorder;
using testing::runForFrames;
using testing::runUntil;

constexpr int rate = 48000;
constexpr std::int64_t fileFrames = 6 * rate;
constexpr double pulseSeconds = 60.0 / 125 / 24; // 125 bpm

float ramp(std::int64_t frame)
{
    return 0.05f + 0.9f * static_cast<float>(frame) / static_cast<float>(fileFrames);
}

// The cue frame heard at recorded frame i, where the ramp plays unbroken around it (not in the
// loop's crossfade, nor where the capture missed cycles).
std::optional<std::int64_t> cueFrameAt(const test::JackCapture& capture, const std::vector<float>& audio, std::size_t i)
{
    constexpr std::size_t around = 8;
    if (i < around || i + around >= audio.size() || capture.lostFrames(i - around, i + around) != 0)
        return std::nullopt;
    const float step = 0.9f / static_cast<float>(fileFrames);
    for (std::size_t j = i - around + 1; j <= i + around; ++j)
        if (std::fabs(audio[j] - audio[j - 1] - step) > step / 4)
            return std::nullopt;
    return std::lround((audio[i] - 0.05f) / 0.9f * static_cast<float>(fileFrames));
}

AudioDevices::Options devicesOn(const test::JackServer& server)
{
    AudioDevices::Options options;
    options.jackServerName = server.name();
    options.jackRetryMilliseconds = 100;
    return options;
}

// A private server, its devices and the ramp to play on it.
struct RampServer {
    RampServer()
    {
        testing::ensureCoreApplication();
        testing::writeWav(rampPath, rate, 1, fileFrames, [](std::int64_t frame, int) { return ramp(frame); });
    }
    bool ready() const
    {
        return test::eventually([&] { return devices.deviceIDForUID("system").has_value(); });
    }

    testing::Media media;
    test::JackServer server{{.sampleRate = rate, .period = 256, .playbackPorts = 2, .capturePorts = 0}};
    AudioDevices devices{devicesOn(server)};
    std::filesystem::path rampPath = media.folder.path() / "ramp.wav";
};

// Each whole MTC label (eight quarter frames in order): `each(at, frame)`, where its first quarter
// frame sat and the frame of the day it names.
template <class Each>
void eachLabel(const std::vector<MidiRecorder::Event>& events, Each each)
{
    std::array<int, 8> nibbles{};
    int expectedPiece = 0;
    std::int64_t groupAt = 0;
    for (const auto& e : events) {
        if (e.size != 2 || e.bytes[0] != 0xF1)
            continue;
        const int piece = e.bytes[1] >> 4;
        if (piece != expectedPiece) {
            expectedPiece = 0;
            continue;
        }
        if (piece == 0)
            groupAt = e.frame;
        nibbles[static_cast<std::size_t>(piece)] = e.bytes[1] & 15;
        expectedPiece = (piece + 1) % 8;
        if (piece == 7) {
            const int h = (nibbles[7] & 1) * 16 + nibbles[6];
            const int m = nibbles[5] * 16 + nibbles[4];
            const int s = nibbles[3] * 16 + nibbles[2];
            each(groupAt, static_cast<std::int64_t>((h * 60 + m) * 60 + s) * 25 + nibbles[1] * 16 + nibbles[0]);
        }
    }
}

// Each clock pulse with its number as a receiver counts it (from Song Position or Start):
// `each(at, number)`.
template <class Each>
void eachPulse(const std::vector<MidiRecorder::Event>& events, Each each)
{
    std::optional<std::int64_t> count;
    for (const auto& e : events) {
        if (e.size == 3 && e.bytes[0] == 0xF2)
            count = 6 * (e.bytes[1] | (e.bytes[2] << 7));
        else if (e.size == 1 && e.bytes[0] == 0xFA)
            count = 0;
        if (e.size != 1 || e.bytes[0] != 0xF8 || !count)
            continue;
        each(e.frame, (*count)++);
    }
}

TEST(JackHeldWindow, TimecodeAndClockJumpWithTheAudioAtALoopSeamNoReadingNamed)
{
    RampServer on;
    ASSERT_TRUE(on.ready());
    auto track = testing::cueWith({FileUrl::fromPath(on.rampPath.string())}, 6);
    Loop loop;
    loop.startSeconds = 1.0;
    loop.endSeconds = 1.6;
    track.loops = {loop};
    track.beatgridEnabled = true;
    track.bpm = 125;

    testing::TimecodeRig rig(on.server.name(), on.devices);
    ASSERT_TRUE(rig.ready);
    auto& engine = rig.engine;
    const auto& capture = rig.capture;
    engine.load(track);
    ASSERT_TRUE(engine.hasFile());
    engine.play();
    ASSERT_TRUE(runUntil([&] { return testing::lastLevel(capture) != 0.0f; })) << "the cue never sounded";
    // The seam comes 1.6 s into the cue; the scheduler queues what follows it 0.15 s before.
    ASSERT_TRUE(runForFrames(capture, static_cast<std::size_t>(rate * 1.2)));
    ASSERT_TRUE(testing::holdForFrames(capture, static_cast<std::size_t>(rate * 0.8)));
    ASSERT_TRUE(runForFrames(capture, static_cast<std::size_t>(rate * 0.5)));
    engine.stop();
    ASSERT_TRUE(runUntil([&] { return testing::lastLevel(capture) == 0.0f; }));

    const auto audio = capture.recorded(0);
    // The seam: where the ramp falls back (over the loop's crossfade of 5 ms).
    std::optional<std::int64_t> seam;
    constexpr std::size_t fade = rate / 100;
    for (std::size_t i = fade; i < audio.size() && !seam; ++i)
        if (audio[i] > 0 && audio[i - fade] > 0 && audio[i] < audio[i - fade] - 0.05f)
            seam = capture.serverFrame(i - fade);
    ASSERT_TRUE(seam) << "the loop's seam was never heard";
    const auto heardAt = [&](std::int64_t frame) {
        return cueFrameAt(capture, audio, capture.indexAtServerFrame(frame));
    };

    // MTC: each label (eight quarter frames, counted in twos) is the frame of the cue's timecode
    // heard where its first quarter frame sat.
    int labelsJudged = 0;
    int labelsAfterSeam = 0;
    eachLabel(rig.mtc.eventsOnce(), [&](std::int64_t at, std::int64_t label) {
        const auto heard = heardAt(at);
        if (!heard)
            return;
        const std::int64_t want = std::lround(engine.timecodeStartSeconds() * 25) + *heard * 25 / rate;
        ++labelsJudged;
        labelsAfterSeam += at > *seam && at < *seam + rate / 2;
        EXPECT_LE(std::abs(label - want), 2)
            << "the label at server frame " << at << " (" << at - *seam << " after the seam) is frame "
            << label % (3600 * 25) << " of the hour where the audio plays cue frame " << *heard;
    });

    // The clock: a receiver's count (Song Position, then one per pulse) against the cue's time
    // heard at each pulse.
    int pulsesJudged = 0;
    int pulsesAfterSeam = 0;
    eachPulse(rig.clock.eventsOnce(), [&](std::int64_t at, std::int64_t number) {
        const auto heard = heardAt(at);
        if (!heard)
            return;
        const double want = static_cast<double>(*heard) / rate / pulseSeconds;
        ++pulsesJudged;
        pulsesAfterSeam += at > *seam && at < *seam + rate / 2;
        EXPECT_LE(std::fabs(static_cast<double>(number) - want), 1.0)
            << "pulse " << number << " at server frame " << at << " (" << at - *seam
            << " after the seam) where the audio plays pulse " << want;
    });
    std::cout << labelsJudged << " labels judged (" << labelsAfterSeam << " in the half second after the seam), "
              << pulsesJudged << " clock pulses (" << pulsesAfterSeam << ")\n";
    EXPECT_GE(labelsAfterSeam, 6) << "too little of the time after the seam was heard to judge";
    EXPECT_GE(pulsesAfterSeam, 12) << "too little of the time after the seam was heard to judge";
}

// A timecode that starts at zero stands there through a lead-in that counts in from before it, and
// runs with the audio from its first frame: the quarter frames never pause, no label lags, and the
// clock's pulses count the audio's beats from its first frame.
TEST(JackLeadInTimecode, MtcAndClockHeldAtZeroThroughALeadInRunFromTheAudiosFirstFrame)
{
    RampServer on;
    ASSERT_TRUE(on.ready());
    const auto clickPath = on.media.folder.path() / "click.wav";
    testing::writeWav(clickPath, rate, 1, fileFrames, [](std::int64_t, int) { return 0.0f; });

    for (const bool countIn : {false, true}) {
        SCOPED_TRACE(countIn ? "a count-in" : "a silent pre-roll");
        auto track = testing::cueWith({FileUrl::fromPath(on.rampPath.string())}, 6);
        track.beatgridEnabled = true;
        track.bpm = 125;
        track.timecodePreRollEnabled = true;
        track.timecodePreRollSeconds = 0.5;
        track.timecodeStartSeconds = 0;
        track.liveClickEnabled = countIn;
        track.preRollClickEnabled = countIn;
        if (countIn) {
            Lane click;
            click.url = FileUrl::fromPath(clickPath.string());
            click.generated = GeneratedAudio{GeneratedAudio::Kind::click, std::nullopt, true, "", {}, false};
            track.lanes.push_back(click);
        }
        testing::TimecodeRig rig(on.server.name(), on.devices);
        ASSERT_TRUE(rig.ready);
        auto& engine = rig.engine;
        const auto& capture = rig.capture;
        engine.setClickSlotIndex(1);
        engine.load(track);
        ASSERT_TRUE(engine.hasFile());
        engine.play();
        ASSERT_TRUE(engine.inPreRoll());
        // Silent or counted in, the scheduler plays the lead-in: the audio follows it on its own clock.
        ASSERT_TRUE(engine.preRollIsScheduled());
        ASSERT_TRUE(runUntil([&] { return !engine.inPreRoll() && testing::lastLevel(capture) != 0.0f; }))
            << "the cue never sounded";
        ASSERT_TRUE(runForFrames(capture, static_cast<std::size_t>(rate * 1.0)));
        engine.stop();
        ASSERT_TRUE(runUntil([&] { return testing::lastLevel(capture) == 0.0f; }));

        const auto audio = capture.recorded(0);
        // Where the ramp begins (the clicks of a count-in before it are no ramp).
        std::size_t first = 0;
        while (first < audio.size() && !cueFrameAt(capture, audio, first))
            ++first;
        ASSERT_LT(first, audio.size()) << "the ramp was never heard";
        const std::int64_t begins = capture.serverFrame(first);

        // Quarter frames through the lead-in and the audio's first second, each label judged
        // against the cue frame heard where its first quarter frame sat.
        const auto events = rig.mtc.eventsOnce();
        std::int64_t last = 0;
        std::int64_t longestPause = 0;
        for (const auto& e : events) {
            if (e.size != 2 || e.bytes[0] != 0xF1)
                continue;
            if (last != 0 && e.frame > begins - rate / 4 && e.frame < begins + rate)
                longestPause = std::max(longestPause, e.frame - last);
            last = e.frame;
        }
        int labelsJudged = 0;
        eachLabel(events, [&](std::int64_t at, std::int64_t label) {
            const auto heard = cueFrameAt(capture, audio, capture.indexAtServerFrame(at));
            if (!heard || at >= begins + rate)
                return;
            ++labelsJudged;
            EXPECT_LE(std::abs(label - *heard * 25 / rate), 2)
                << "the label at " << at - begins << " frames into the audio is " << label
                << " where the audio plays cue frame " << *heard;
        });
        int pulsesJudged = 0;
        eachPulse(rig.clock.eventsOnce(), [&](std::int64_t at, std::int64_t number) {
            const auto heard = cueFrameAt(capture, audio, capture.indexAtServerFrame(at));
            if (!heard || at >= begins + rate)
                return;
            ++pulsesJudged;
            const double want = static_cast<double>(*heard) / rate / pulseSeconds;
            EXPECT_LE(std::fabs(static_cast<double>(number) - want), 1.0)
                << "pulse " << number << " at " << at - begins << " frames into the audio where it plays pulse "
                << want;
        });
        std::cout << labelsJudged << " labels and " << pulsesJudged << " pulses judged, the longest pause "
                  << longestPause << " frames\n";
        // A quarter frame every 480 frames at 25 fps; a stalled server may hold a few back a cycle.
        EXPECT_LT(longestPause, rate / 10) << "the quarter frames paused as the audio began";
        EXPECT_GE(labelsJudged, 8) << "too little of the audio's first second was heard to judge";
        EXPECT_GE(pulsesJudged, 24) << "too little of the audio's first second was heard to judge";
    }
}

} // namespace heldwindow
} // namespace
} // namespace brevant
