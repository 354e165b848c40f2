// One cue end to end on a private JACK server: load, play, seek, loop exit and stop fade, heard
// through a capture client.
#include <jack/jack.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <string>

#include "Audio/Engine/JackEngineTestSupport.h"
#include "Support/JackServer.h"

namespace brevant {
namespace {

using testing::lastLevel;
using testing::runForFrames;
using testing::runUntil;

// The level a cue of the test file plays at cue time t: 0.2 before 2 s, 0.4 before 4 s, then 0.6.
float levelAt(double t)
{
    return t < 2 ? 0.2f : (t < 4 ? 0.4f : 0.6f);
}

bool near(float value, float expected)
{
    return std::fabs(value - expected) <= 0.01f;
}

TEST(JackPlayback, LoadPlaySeekLoopExitAndStopFade)
{
    testing::ensureCoreApplication();
    testing::Media media;
    test::JackServer server({.sampleRate = 48000, .period = 256, .playbackPorts = 2, .capturePorts = 0});
    AudioDevices::Options deviceOptions;
    deviceOptions.jackServerName = server.name();
    deviceOptions.jackRetryMilliseconds = 100;
    AudioDevices devices(deviceOptions);
    ASSERT_TRUE(test::eventually([&] { return devices.deviceIDForUID("system").has_value(); }));

    const auto path = media.folder.path() / "steps.wav";
    testing::writeWav(path, 48000, 2, 48000 * 6, [](std::int64_t frame, int) { return levelAt(frame / 48000.0); });
    auto track = testing::cueWith({FileUrl::fromPath(path.string())}, 6);
    Loop loop;
    loop.startSeconds = 3.0;
    loop.endSeconds = 3.6;
    track.loops = {loop};

    SettingsStore settings;
    settings.setString("outputDeviceUID", "system");
    PlaybackEngine::Options options;
    options.devices = std::make_shared<SystemOutputDevices>(devices);
    PlaybackEngine engine(settings, options);
    engine.load(track);
    ASSERT_TRUE(engine.hasFile());

    // Our engine's ports are the only outputs on this server: listen to them.
    test::JackCapture capture(server.name(), 2, 30.0);
    const auto outputs = testing::outputPorts(server.name());
    ASSERT_GE(outputs.size(), 2u);
    capture.listenTo(outputs[0], 0);
    capture.listenTo(outputs[1], 1);

    engine.play();
    ASSERT_TRUE(engine.isPlaying());
    ASSERT_TRUE(runUntil([&] { return lastLevel(capture) != 0.0f; })) << "the cue never sounded";
    ASSERT_TRUE(runForFrames(capture, 19200));
    EXPECT_NEAR(lastLevel(capture), 0.2f, 0.01f);
    ASSERT_TRUE(runUntil([&] { return engine.currentTime() > 0; }));
    EXPECT_LT(engine.currentTime(), 2.0);

    engine.seek(2.5);
    ASSERT_TRUE(runUntil([&] { return near(lastLevel(capture), 0.4f); })) << "the seek never sounded";

    // Past 3.0 s the loop repeats until GO leaves it: stay for more than two passes.
    ASSERT_TRUE(runUntil([&] { return engine.activeLoopID() == std::optional<Uuid>(loop.id); }));
    ASSERT_TRUE(runForFrames(capture, 72000));
    EXPECT_EQ(engine.activeLoopID(), std::optional<Uuid>(loop.id));
    EXPECT_GE(engine.currentTime(), 2.95);
    EXPECT_LE(engine.currentTime(), 3.65);
    EXPECT_NEAR(lastLevel(capture), 0.4f, 0.01f);
    engine.requestLoopExit();
    EXPECT_TRUE(engine.loopExiting());
    ASSERT_TRUE(runUntil([&] { return !engine.activeLoopID() && engine.currentTime() > 4.0; }));
    ASSERT_TRUE(runUntil([&] { return near(lastLevel(capture), 0.6f); })) << "the loop was never left";
    ASSERT_TRUE(runForFrames(capture, 48000));
    EXPECT_NEAR(lastLevel(capture), 0.6f, 0.01f);

    // The stop fade steps with the engine's tick on the main thread. A main thread held off by a
    // loaded machine steps it late (a step of 0.25 s leaves full level until the stop), so its
    // shape is judged only where the ticks came on time (none more than 50 ms apart, against
    // 33 ms); otherwise the fade is played again, at most three times, saying why.
    for (int attempt = 1;; ++attempt) {
        std::vector<std::chrono::steady_clock::time_point> ticks;
        const auto connection = QObject::connect(&engine, &PlaybackEngine::ticks,
                                                 [&ticks] { ticks.push_back(std::chrono::steady_clock::now()); });
        bool faded = false;
        ticks.push_back(std::chrono::steady_clock::now());
        engine.fadeOutAndStop(0.5, [&] { faded = true; });
        ASSERT_TRUE(runUntil([&] { return faded; }));
        QObject::disconnect(connection);
        EXPECT_FALSE(engine.isPlaying());
        ASSERT_TRUE(runUntil([&] { return lastLevel(capture) == 0.0f; }));
        ASSERT_TRUE(runForFrames(capture, 4800));

        const auto recorded = capture.recorded(0);
        const auto lastSound = std::find_if(recorded.rbegin(), recorded.rend(), [](float v) { return v != 0.0f; });
        const auto end = static_cast<std::size_t>(recorded.rend() - lastSound);
        ASSERT_GT(end, 48000u);
        // The fade runs 0.5 s on the clock, from 0.6 down to silence. A loaded dummy server skips
        // cycles (it counts them as xruns), so the fade is placed by the server's frame time, which
        // counts skipped frames too, never by how many frames were recorded.
        const std::int64_t silence = capture.serverFrame(end);
        const float quarter = recorded[capture.indexAtServerFrame(silence - 12000)];
        const float before = recorded[capture.indexAtServerFrame(silence - 36000)];
        std::chrono::steady_clock::duration longestStep{};
        for (std::size_t i = 1; i < ticks.size(); ++i)
            longestStep = std::max(longestStep, ticks[i] - ticks[i - 1]);
        const auto stepMs = std::chrono::duration_cast<std::chrono::milliseconds>(longestStep).count();
        const bool shaped = quarter > 0.15f && quarter < 0.45f && near(before, 0.6f);
        if (!shaped && stepMs > 50 && attempt < 3) {
            std::cout << "The main thread was held off " << stepMs << " ms during the stop fade (level " << quarter
                      << " a quarter before its end): fading again\n";
            engine.seek(4.5);
            engine.play();
            ASSERT_TRUE(runUntil([&] { return near(lastLevel(capture), 0.6f); })) << "the cue did not play again";
            ASSERT_TRUE(runForFrames(capture, 48000));
            continue;
        }
        EXPECT_GT(quarter, 0.15f) << capture.lostFrames(end - 48000, end) << " frames lost in the last second";
        EXPECT_LT(quarter, 0.45f) << "longest tick step " << stepMs << " ms";
        EXPECT_NEAR(before, 0.6f, 0.01f) << "the fade began 0.5 s before the silence";
        break;
    }
}

} // namespace
} // namespace brevant
