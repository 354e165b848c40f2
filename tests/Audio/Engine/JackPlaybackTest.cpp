// One cue end to end on a private JACK server: load, play, seek, loop exit and stop fade, heard
// through a capture client.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <jack/jack.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "Audio/Engine/EngineTestSupport.h"
#include "Platform/Audio/JackCapture.h"
#include "Support/JackServer.h"

namespace brevant {
namespace {

using namespace std::chrono_literals;

// Runs the Qt event loop (and with it the tick) for a while of real time.
void runFor(std::chrono::milliseconds span)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < span.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(1ms);
    }
}

// The level a cue of the test file plays at cue time t: 0.2 before 2 s, 0.4 before 4 s, then 0.6.
float levelAt(double t) { return t < 2 ? 0.2f : (t < 4 ? 0.4f : 0.6f); }

float lastLevel(const test::JackCapture& capture)
{
    const auto recorded = capture.recorded(0);
    return recorded.empty() ? 0.0f : recorded.back();
}

TEST(JackPlayback, LoadPlaySeekLoopExitAndStopFade)
{
    testing::ensureCoreApplication();
    test::JackServer server({.sampleRate = 48000, .period = 256, .playbackPorts = 2, .capturePorts = 0});
    AudioDevices::Options deviceOptions;
    deviceOptions.jackServerName = server.name();
    deviceOptions.jackRetryMilliseconds = 100;
    AudioDevices devices(deviceOptions);
    ASSERT_TRUE(test::eventually([&] { return devices.deviceIDForUID("system").has_value(); }));

    testing::Media media;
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
    test::JackCapture capture(server.name(), 2, 12.0);
    jack_client_t* probe = test::openTestClient("probe", server.name());
    const char** ports = jack_get_ports(probe, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    ASSERT_NE(ports, nullptr);
    std::vector<std::string> outputs;
    for (int i = 0; ports[i] != nullptr; ++i)
        outputs.emplace_back(ports[i]);
    jack_free(ports);
    jack_client_close(probe);
    ASSERT_GE(outputs.size(), 2u);
    capture.listenTo(outputs[0], 0);
    capture.listenTo(outputs[1], 1);

    engine.play();
    ASSERT_TRUE(engine.isPlaying());
    runFor(400ms);
    EXPECT_NEAR(lastLevel(capture), 0.2f, 0.01f);
    EXPECT_NEAR(engine.currentTime(), 0.4, 0.15);

    engine.seek(2.5);
    runFor(300ms);
    EXPECT_NEAR(lastLevel(capture), 0.4f, 0.01f);

    // Past 3.0 s the loop repeats until GO leaves it.
    runFor(1500ms);
    EXPECT_EQ(engine.activeLoopID(), std::optional<Uuid>(loop.id));
    EXPECT_GE(engine.currentTime(), 2.95);
    EXPECT_LE(engine.currentTime(), 3.65);
    engine.requestLoopExit();
    EXPECT_TRUE(engine.loopExiting());
    runFor(1200ms);
    EXPECT_FALSE(engine.activeLoopID());
    EXPECT_GT(engine.currentTime(), 4.0);
    EXPECT_NEAR(lastLevel(capture), 0.6f, 0.01f);

    bool faded = false;
    engine.fadeOutAndStop(0.5, [&] { faded = true; });
    runFor(900ms);
    EXPECT_TRUE(faded);
    EXPECT_FALSE(engine.isPlaying());
    const auto recorded = capture.recorded(0);
    ASSERT_GT(recorded.size(), 48000u);
    EXPECT_EQ(recorded.back(), 0.0f);
    // The fade: the last second before silence falls from 0.6 through about half.
    const auto lastSound = std::find_if(recorded.rbegin(), recorded.rend(), [](float v) { return v != 0.0f; });
    const auto end = static_cast<std::size_t>(recorded.rend() - lastSound);
    ASSERT_GT(end, 48000u);
    const float quarter = recorded[end - 12000]; // 0.25 s before the end of the 0.5 s fade
    EXPECT_GT(quarter, 0.15f);
    EXPECT_LT(quarter, 0.45f);
    EXPECT_NEAR(recorded[end - 36000], 0.6f, 0.01f);
}

} // namespace
} // namespace brevant
