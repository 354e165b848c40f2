// GO on a private JACK server: the lanes of a cue start together and each sounds from its first
// sample, start after start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>

#include <sndfile.h>
#include <unistd.h>

#include "Platform/Audio/AudioEngine.h"
#include "Platform/Audio/AudioFileHandle.h"
#include "Platform/Audio/Devices/AudioDevices.h"
#include "Platform/Audio/Devices/JackOutput.h"
#include "Platform/Audio/PlayerNode.h"
#include "Support/JackServer.h"
#include "JackCapture.h"

namespace brevant {
namespace {

using test::eventually;

constexpr double kRate = 48000;
constexpr int kPeriod = 128;
constexpr int kLanes = 16;
constexpr std::int64_t kFrames = 256;
// Lane k plays the ramp (i + 1) x 2^k units: the mix of any set of lanes, each from any sample,
// is an exact sum that tells which lanes sounded from where.
constexpr float kUnit = 1.0f / (1 << 25);

std::filesystem::path writeLane(const std::filesystem::path& folder, int lane)
{
    const auto path = folder / ("lane-" + std::to_string(lane) + ".wav");
    SF_INFO info{};
    info.samplerate = static_cast<int>(kRate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<float> ramp(kFrames);
    for (std::int64_t i = 0; i < kFrames; ++i)
        ramp[static_cast<std::size_t>(i)] = static_cast<float>((i + 1) * (std::int64_t{1} << lane)) * kUnit;
    sf_writef_float(file, ramp.data(), kFrames);
    sf_close(file);
    return path;
}

// Whether the recording from `from` on holds one start of every lane from its first sample.
::testing::AssertionResult wholeStart(const std::vector<float>& recorded, std::size_t from)
{
    const auto first = std::find_if(recorded.begin() + static_cast<std::ptrdiff_t>(from), recorded.end(),
                                    [](float v) { return v != 0.0f; });
    if (first == recorded.end())
        return ::testing::AssertionFailure() << "nothing sounded";
    const auto at = static_cast<std::size_t>(first - recorded.begin());
    if (at + kFrames >= recorded.size())
        return ::testing::AssertionFailure() << "the start was not recorded in full";
    const std::int64_t all = (std::int64_t{1} << kLanes) - 1;
    for (std::int64_t i = 0; i < kFrames; ++i) {
        const float heard = recorded[at + static_cast<std::size_t>(i)];
        const float expected = static_cast<float>((i + 1) * all) * kUnit;
        if (heard != expected) {
            const auto units = static_cast<std::int64_t>(std::llround(heard / kUnit));
            return ::testing::AssertionFailure() << "sample " << i << " of the start is " << units << " units, not "
                                                 << (i + 1) * all << " (lanes late or missing)";
        }
    }
    if (recorded[at + kFrames] != 0.0f)
        return ::testing::AssertionFailure() << "a lane sounded after the others";
    return ::testing::AssertionSuccess();
}

std::uint64_t lostFrames(const std::vector<std::shared_ptr<PlayerNode>>& players)
{
    std::uint64_t lost = 0;
    for (const auto& player : players)
        lost += player->lateFrameCount();
    return lost;
}

TEST(JackStart, EveryLaneOfEveryStartSoundsFromItsFirstSampleTogether)
{
    const auto folder = std::filesystem::temp_directory_path() / ("brevant-jack-start-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::vector<std::shared_ptr<const AudioFileHandle>> files;
    for (int lane = 0; lane < kLanes; ++lane)
        files.push_back(AudioFileHandle::open(writeLane(folder, lane)));

    test::JackServer server(
        {.sampleRate = static_cast<int>(kRate), .period = kPeriod, .playbackPorts = 1, .capturePorts = 0});
    AudioDevices::Options options;
    options.jackServerName = server.name();
    options.jackRetryMilliseconds = 100;
    AudioDevices devices(options);
    ASSERT_TRUE(eventually([&] { return devices.deviceIDForUID("system").has_value(); }));
    std::shared_ptr<AudioOutput> output = devices.openOutput(*devices.deviceIDForUID("system"), 1);
    test::JackCapture capture(server.name(), 1, 60.0);
    capture.listenTo(dynamic_cast<devices::JackOutput&>(*output).portNames().at(0), 0);

    AudioEngine engine;
    engine.setOutput(output);
    const AudioFormat mono{kRate, 1};
    engine.connect(engine.mainMixer(), engine.outputNode(), 0, mono);
    std::vector<std::shared_ptr<PlayerNode>> players;
    for (int lane = 0; lane < kLanes; ++lane) {
        players.push_back(std::make_shared<PlayerNode>());
        engine.attach(players.back());
        engine.connect(*players.back(), engine.mainMixer(), lane, mono);
    }
    engine.start();

    // As GO does it: queue the lanes' audio, then start them all at one sample 20 ms ahead, with
    // nothing read yet. A start during which the server dropped cycles (xruns) may not be
    // recorded as played, in part or at all: it is started again, at most three times.
    int judged = 0;
    for (int start = 0; start < 20; ++start) {
        for (int attempt = 1;; ++attempt) {
            for (const auto& player : players) {
                player->stop();
                player->scheduleSegment(files[static_cast<std::size_t>(&player - players.data())], 0, kFrames,
                                        std::nullopt);
            }
            const std::size_t mark = capture.frames();
            const std::uint64_t xruns = output->xrunCount();
            const AudioTime at =
                AudioTime::atSample(output->currentSampleTime() + static_cast<std::int64_t>(kRate / 50), kRate);
            {
                const PlayerNode::StartBatch together;
                for (const auto& player : players)
                    player->play(at);
            }
            // Waits until the start has sounded in full, or until the capture has gone past the
            // longest hold the start can have.
            const auto sounded = [&] {
                const auto recorded = capture.recorded(0, mark);
                const auto first = std::find_if(recorded.begin(), recorded.end(), [](float v) { return v != 0.0f; });
                return first != recorded.end() && recorded.end() - first > kFrames + 2 * kPeriod;
            };
            const std::size_t latest = mark + static_cast<std::size_t>(kRate / 50 + kRate) + kFrames + 2 * kPeriod;
            ASSERT_TRUE(eventually([&] { return capture.frames() >= latest || sounded(); }))
                << "the capture stopped: " << capture.frames() - mark << " frames";
            const bool dropped = output->xrunCount() != xruns || capture.lostFrames(mark, capture.frames()) != 0;
            const auto result = sounded() ? wholeStart(capture.recorded(0, mark), 0)
                                          : ::testing::AssertionFailure()
                                                << "it never sounded (" << capture.frames() - mark
                                                << " frames captured, " << capture.lostFrames(mark, capture.frames())
                                                << " lost, " << output->xrunCount() - xruns << " xruns)";
            if (!result && dropped && attempt < 3) {
                std::cout << "Start " << start
                          << " had cycles dropped by the server and is started again: " << result.message() << "\n";
                continue;
            }
            EXPECT_TRUE(result) << "start " << start << " (players lost " << lostFrames(players) << " frames in all)";
            ++judged;
            break;
        }
    }
    EXPECT_EQ(judged, 20);
    engine.stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace
} // namespace brevant
