// A looped cue played on a private JACK server while the window thread is held up from before the
// scheduler queued what follows the loop's seam until well after it: no reading of the transport
// names that seam in time. The cue's audio is a ramp over the whole file, so that every recorded
// frame tells the cue time it plays; the MIDI timecode's labels and the clock's count must tell the
// same time through the seam.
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

TEST(JackHeldWindow, TimecodeAndClockJumpWithTheAudioAtALoopSeamNoReadingNamed)
{
    testing::ensureCoreApplication();
    testing::Media media;
    test::JackServer server({.sampleRate = rate, .period = 256, .playbackPorts = 2, .capturePorts = 0});
    AudioDevices::Options deviceOptions;
    deviceOptions.jackServerName = server.name();
    deviceOptions.jackRetryMilliseconds = 100;
    AudioDevices devices(deviceOptions);
    ASSERT_TRUE(test::eventually([&] { return devices.deviceIDForUID("system").has_value(); }));

    const auto path = media.folder.path() / "ramp.wav";
    testing::writeWav(path, rate, 1, fileFrames, [](std::int64_t frame, int) { return ramp(frame); });
    auto track = testing::cueWith({FileUrl::fromPath(path.string())}, 6);
    Loop loop;
    loop.startSeconds = 1.0;
    loop.endSeconds = 1.6;
    track.loops = {loop};
    track.beatgridEnabled = true;
    track.bpm = 125;

    testing::TimecodeRig rig(server.name(), devices);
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
    std::array<int, 8> nibbles{};
    int expectedPiece = 0;
    std::int64_t groupAt = 0;
    for (const auto& e : rig.mtc.eventsOnce()) {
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
        if (piece != 7)
            continue;
        const auto heard = heardAt(groupAt);
        if (!heard)
            continue;
        const int h = (nibbles[7] & 1) * 16 + nibbles[6];
        const int m = nibbles[5] * 16 + nibbles[4];
        const int s = nibbles[3] * 16 + nibbles[2];
        const int f = nibbles[1] * 16 + nibbles[0];
        const std::int64_t label = ((h * 60 + m) * 60 + s) * 25 + f;
        const std::int64_t want = std::lround(engine.timecodeStartSeconds() * 25) + *heard * 25 / rate;
        ++labelsJudged;
        labelsAfterSeam += groupAt > *seam && groupAt < *seam + rate / 2;
        EXPECT_LE(std::abs(label - want), 2)
            << "the label at server frame " << groupAt << " (" << groupAt - *seam << " after the seam) is " << s << ":"
            << f << " where the audio plays cue frame " << *heard;
    }

    // The clock: a receiver's count (Song Position, then one per pulse) against the cue's time
    // heard at each pulse.
    int pulsesJudged = 0;
    int pulsesAfterSeam = 0;
    std::optional<std::int64_t> count;
    for (const auto& e : rig.clock.eventsOnce()) {
        if (e.size == 3 && e.bytes[0] == 0xF2)
            count = 6 * (e.bytes[1] | (e.bytes[2] << 7));
        else if (e.size == 1 && e.bytes[0] == 0xFA)
            count = 0;
        if (e.size != 1 || e.bytes[0] != 0xF8 || !count)
            continue;
        const std::int64_t number = (*count)++;
        const auto heard = heardAt(e.frame);
        if (!heard)
            continue;
        const double want = static_cast<double>(*heard) / rate / pulseSeconds;
        ++pulsesJudged;
        pulsesAfterSeam += e.frame > *seam && e.frame < *seam + rate / 2;
        EXPECT_LE(std::fabs(static_cast<double>(number) - want), 1.0)
            << "pulse " << number << " at server frame " << e.frame << " (" << e.frame - *seam
            << " after the seam) where the audio plays pulse " << want;
    }
    std::cout << labelsJudged << " labels judged (" << labelsAfterSeam << " in the half second after the seam), "
              << pulsesJudged << " clock pulses (" << pulsesAfterSeam << ")\n";
    EXPECT_GE(labelsAfterSeam, 6) << "too little of the time after the seam was heard to judge";
    EXPECT_GE(pulsesAfterSeam, 12) << "too little of the time after the seam was heard to judge";
}

} // namespace heldwindow
} // namespace
} // namespace brevant
