/*
 * Plays known signals through the audio engine into a test JACK server and compares the recording
 * with what should have sounded, float for float. Audio runs from the player nodes through the
 * main mixer and output node to the JACK ports, where a capture client records it. Players are
 * started at a sample time a little ahead, and the start is found again in the recording as its
 * first nonzero sample, which works because the test signal never contains 0. One test compares
 * the left and right channels with each other, the other compares JACK with an offline render of
 * the same queue.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <thread>

#include <sndfile.h>
#include <unistd.h>

#include "Platform/Audio/AudioEngine.h"
#include "Platform/Audio/AudioFileHandle.h"
#include "Platform/Audio/Devices/AudioDevices.h"
#include "Platform/Audio/Devices/JackOutput.h"
#include "Platform/Audio/Devices/OfflineOutput.h"
#include "Platform/Audio/PlayerNode.h"
#include "Support/JackServer.h"
#include "JackCapture.h"

namespace brevant {
namespace {

using namespace std::chrono_literals;
using test::eventually;

constexpr double kRate = 48000;
constexpr int kPeriod = 256;
const AudioFormat kStereo{kRate, 2};

// Distinct, exactly representable values, never 0.
float signal(std::int64_t i)
{
    // The numerator runs from 1 to 8191, so the division by 8192 is exact in a float. As 7 and
    // 8191 share no factor, values differ over 8191 consecutive indices and then repeat:
    // signal(1170) is 8191/8192 and signal(1171) is 7/8192.
    return static_cast<float>((i * 7) % 8191 + 1) / 8192.0f;
}

// Member order matters: devices reads the server's name while being built, and destruction runs in
// reverse, so the capture and output go before the devices and the server.
struct JackRig {
    test::JackServer server{
        {.sampleRate = static_cast<int>(kRate), .period = kPeriod, .playbackPorts = 2, .capturePorts = 0}};
    AudioDevices devices{[this] {
        AudioDevices::Options options;
        options.jackServerName = server.name();
        options.jackRetryMilliseconds = 100;
        return options;
    }()};
    std::shared_ptr<AudioOutput> output;
    std::unique_ptr<test::JackCapture> capture;

    JackRig()
    {
        // The device list fills in the background, so the device is polled for. ASSERT macros
        // cannot be used in a constructor, hence EXPECT and the fallback ID 0 below.
        EXPECT_TRUE(eventually([&] { return devices.deviceIDForUID("system").has_value(); }));
        output = devices.openOutput(devices.deviceIDForUID("system").value_or(0), 2);
        capture = std::make_unique<test::JackCapture>(server.name(), 2);
        const auto ports = dynamic_cast<devices::JackOutput&>(*output).portNames();
        capture->listenTo(ports[0], 0);
        capture->listenTo(ports[1], 1);
    }
};

// A start far enough ahead for the players' readers to fill.
AudioTime startAhead(const AudioOutput& output)
{
    // A fifth of a second, 9600 frames at 48000 Hz, or 37.5 periods of 256.
    return AudioTime::atSample(output.currentSampleTime() + static_cast<std::int64_t>(kRate / 5), kRate);
}

std::shared_ptr<PlayerNode> attachPlayer(AudioEngine& engine, int bus)
{
    auto player = std::make_shared<PlayerNode>();
    engine.attach(player);
    engine.connect(*player, engine.mainMixer(), bus, kStereo);
    return player;
}

TEST(JackEngine, TwoPlayersStartedAtOneSamplePlaySampleAlignedThroughJack)
{
    JackRig rig;
    AudioEngine engine;
    engine.setOutput(rig.output);
    engine.connect(engine.mainMixer(), engine.outputNode(), 0, kStereo);
    // The same signal, on the left from one player and on the right from the other.
    const std::int64_t frames = 12000;
    auto left = std::make_shared<PcmBuffer>(kStereo, frames);
    auto right = std::make_shared<PcmBuffer>(kStereo, frames);
    // Each player is silent on the other's side, so after mixing each output channel carries one
    // player alone and an offset of a single frame between them shows as unequal samples.
    for (std::int64_t i = 0; i < frames; ++i) {
        left->channel(0)[i] = signal(i);
        left->channel(1)[i] = 0;
        right->channel(0)[i] = 0;
        right->channel(1)[i] = signal(i);
    }
    left->setFrameLength(frames);
    right->setFrameLength(frames);
    auto a = attachPlayer(engine, 0);
    auto b = attachPlayer(engine, 1);
    a->scheduleBuffer(left, std::nullopt);
    b->scheduleBuffer(right, std::nullopt);
    engine.start();
    // Taken once and shared: the output's clock moves on, so a second call could give the other
    // player a different sample.
    const AudioTime at = startAhead(*rig.output);
    a->play(at);
    b->play(at);

    // Waits for what the capture received: a cycle the server skipped on a busy machine moves
    // the output's sample time on without reaching the capture.
    std::size_t start = 0;
    // Each poll fetches the recording afresh and rewrites start, so the poll that succeeds leaves
    // the index of the signal's first frame. Searching the left side alone is enough: had the
    // right begun earlier, r[start] would already hold a later sample and the comparison would
    // fail.
    ASSERT_TRUE(eventually([&] {
        const auto left = rig.capture->recorded(0);
        const auto first = std::find_if(left.begin(), left.end(), [](float v) { return v != 0.0f; });
        start = static_cast<std::size_t>(first - left.begin());
        return first != left.end() && rig.capture->frames() >= start + static_cast<std::size_t>(frames);
    })) << "the players never sounded, or not for long enough";
    const auto l = rig.capture->recorded(0);
    const auto r = rig.capture->recorded(1);
    // The two channels are fetched one after the other and may differ in length; this keeps the
    // loop within both.
    ASSERT_LE(start + static_cast<std::size_t>(frames), std::min(l.size(), r.size()));
    for (std::size_t i = start; i < start + static_cast<std::size_t>(frames); ++i)
        ASSERT_EQ(l[i], r[i]) << "the players drift apart at frame " << i - start;
    EXPECT_EQ(a->underrunCount() + b->underrunCount(), 0u);
    engine.stop();
}

// A float WAV with the test signal on both channels.
std::filesystem::path writeSignalFile(const std::filesystem::path& folder, std::int64_t frames)
{
    std::filesystem::create_directories(folder);
    const auto path = folder / "region.wav";
    SF_INFO info{};
    info.samplerate = static_cast<int>(kRate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<float> interleaved(static_cast<std::size_t>(frames * 2));
    for (std::int64_t i = 0; i < frames; ++i) {
        interleaved[static_cast<std::size_t>(2 * i)] = signal(i);
        // The right channel is negated so that it can be told from the left.
        interleaved[static_cast<std::size_t>(2 * i + 1)] = -signal(i);
    }
    // The count is in frames, not floats: each frame takes two entries of the interleaved buffer.
    // Closing completes the file before the caller opens it.
    sf_writef_float(file, interleaved.data(), frames);
    sf_close(file);
    return path;
}

// Queues the region [1000, 1000 + 1234) three times back to back.
void queueLoop(PlayerNode& player, const std::shared_ptr<const AudioFileHandle>& file)
{
    for (int pass = 0; pass < 3; ++pass)
        player.scheduleSegment(file, 1000, 1234, std::nullopt);
}

TEST(JackEngine, ALoopRegionQueuedBackToBackIsBitExactAgainstTheOfflineRender)
{
    // The process ID keeps test processes running at the same time out of each other's files.
    const auto folder = std::filesystem::temp_directory_path() / ("brevant-jack-engine-" + std::to_string(getpid()));
    const auto file = AudioFileHandle::open(writeSignalFile(folder, 4000));
    const std::int64_t loopFrames = 3 * 1234;

    // Offline: the reference, pulled on this thread.
    std::vector<float> reference;
    {
        auto offline = std::make_shared<OfflineOutput>(kStereo, 2, kPeriod);
        AudioEngine engine;
        engine.setOutput(offline);
        engine.connect(engine.mainMixer(), engine.outputNode(), 0, kStereo);
        auto player = attachPlayer(engine, 0);
        queueLoop(*player, file);
        engine.start();
        player->play(AudioTime::atSample(kPeriod, kRate));
        // The offline render does not run in real time, so the whole loop, 3702 frames, must be
        // prepared before it is pulled.
        ASSERT_TRUE(eventually([&] { return player->preparedThrough() >= loopFrames; }));
        offline->renderFrames(kPeriod + loopFrames + kPeriod);
        // Playback begins at sample 256, so the reference is captured frames [256, 3958) of the
        // 4214 rendered.
        reference.assign(offline->captured(0).begin() + kPeriod, offline->captured(0).begin() + kPeriod + loopFrames);
        engine.stop();
    }
    // Checks the reference itself before JACK is judged by it: signal(1000) is 7001/8192, and it
    // must come back at index 1234, where the second pass begins.
    ASSERT_EQ(reference.front(), signal(1000));
    ASSERT_EQ(reference[1234], signal(1000)) << "the second pass starts over";

    // JACK, heard through the capture. A cycle the server drops (an xrun) can leave a period of
    // the recording stale, so a run with xruns that differs is played again, at most three runs.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // Each attempt builds its own server, engine, player and queue, so no recording or xrun
        // count carries over; only the file and the reference are shared.
        JackRig rig;
        AudioEngine engine;
        engine.setOutput(rig.output);
        engine.connect(engine.mainMixer(), engine.outputNode(), 0, kStereo);
        auto player = attachPlayer(engine, 0);
        queueLoop(*player, file);
        engine.start();
        const AudioTime at = startAhead(*rig.output);
        player->play(at);
        ASSERT_TRUE(eventually([&] { return rig.output->currentSampleTime() > at.sampleTime + loopFrames + kPeriod; }));
        // The output's clock passing the end does not show that the capture has recorded it, so
        // two more periods are awaited there.
        ASSERT_TRUE(rig.capture->waitForMore(kPeriod * 2));
        engine.stop();
        EXPECT_EQ(player->underrunCount(), 0u);

        const auto left = rig.capture->recorded(0);
        const auto first = std::find_if(left.begin(), left.end(), [](float v) { return v != 0.0f; });
        ASSERT_NE(first, left.end());
        const auto start = static_cast<std::size_t>(first - left.begin());
        ASSERT_LE(start + reference.size(), left.size());
        const bool same =
            std::equal(reference.begin(), reference.end(), left.begin() + static_cast<std::ptrdiff_t>(start));
        const std::uint64_t xruns = rig.output->xrunCount();
        const std::int64_t skipped = rig.capture->lostFrames(start, start + reference.size());
        // A difference is excused only with evidence of dropped cycles. Without it, or on the
        // third attempt, control falls through to the check below and the test fails.
        if (!same && (xruns > 0 || skipped > 0) && attempt < 3) {
            std::cout << "Run " << attempt << " had " << xruns << " xruns, " << skipped
                      << " frames skipped by the server, and differs: played again\n";
            continue;
        }
        EXPECT_TRUE(same) << "JACK and the offline render differ (" << xruns << " xruns)";
        const auto rightSide = rig.capture->recorded(1);
        // With the left side matched, one sample shows that the right channel is the negated one,
        // -7001/8192, at the same frame.
        EXPECT_EQ(rightSide[start], -reference.front());
        break;
    }
    // The error_code overload keeps a failed cleanup from throwing and failing the test.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace
} // namespace brevant
