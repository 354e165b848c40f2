// Timecode on the desktop's sound server: LTC sent to a PipeWire sink and decoded from its monitor
// frame for frame, and LTC on an input of the graph or played by another application on PipeWire
// read by the program's inputs.
#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <iostream>
#include <mutex>
#include <span>

#include "Audio/Timecode/Ltc/JackLtcPeer.h"
#include "Audio/Timecode/Ltc/LtcAppTap.h"
#include "Audio/Timecode/Ltc/LtcChaseInput.h"
#include "Audio/Timecode/Ltc/LtcDecoder.h"
#include "Audio/Timecode/Ltc/LtcOutputEngine.h"
#include "Platform/Audio/Devices/JackApplications.h"
#include "Platform/Audio/Devices/JackOutput.h"
#include "Platform/Audio/Devices/StreamParts.h"
#include "Platform/Audio/PipeWire/PipeWireRig.h"

namespace brevant {
namespace {

using testing::PipeWireRig;
using testing::runUntil;
using testing::stereoName;

constexpr double frameSeconds = 1.0 / 25;

double monotonic()
{
    return devices::monotonicSeconds();
}

// The program's event loop, run by the test.
class EventLoop {
public:
    LtcChannelBank::Post post()
    {
        return [this](std::function<void()> task) {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        };
    }
    void runPending()
    {
        std::deque<std::function<void()>> due;
        {
            std::lock_guard lock(mutex_);
            due.swap(tasks_);
        }
        for (auto& task : due)
            task();
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
};

// True when each reading is the frame after the one before.
bool everyFrameFollows(const std::vector<double>& seconds)
{
    for (std::size_t i = 1; i < seconds.size(); ++i)
        if (std::abs(seconds[i] - seconds[i - 1] - frameSeconds) > 1e-6)
            return false;
    return true;
}

class PipeWireJackLtc : public PipeWireRig {};

TEST_F(PipeWireJackLtc, OutputOnASinkChannelIsDecodedFromItsMonitorFrameForFrame)
{
    AudioDevices devices(deviceOptions());
    ASSERT_TRUE(test::eventually([&] { return devices.deviceIDForUID(stereoName).has_value(); }));
    EventLoop loop;
    LtcOutputEngine engine(devices, loop.post(), &monotonic);
    engine.configure(std::string(stereoName), 1);
    engine.setActive(true);
    // Opened on a thread of its own.
    ASSERT_TRUE(runUntil([&] {
        loop.runPending();
        return !engine.isOpening();
    }));
    ASSERT_TRUE(engine.routeApplied()) << engine.failure().value_or("");

    const auto monitors = testing::clientPorts(stereoName, "monitor_", JackPortIsOutput);
    ASSERT_EQ(monitors.size(), 2u);
    test::JackCapture capture(testing::pipeWireServer, 2, 20.0);
    capture.listenTo(monitors[0], 0);
    capture.listenTo(monitors[1], 1);
    engine.locate(3600);
    ASSERT_TRUE(engine.isRunning());

    const double rate = testing::graphRate();
    const auto frameSamples = static_cast<std::int64_t>(std::llround(rate * frameSeconds));
    ASSERT_TRUE(runUntil([&] { return testing::firstSound(capture.recorded(1)).has_value(); }))
        << "no timecode was heard";
    const std::size_t start = *testing::firstSound(capture.recorded(1));
    constexpr int judgedFrames = 100;
    const std::size_t judged = static_cast<std::size_t>(judgedFrames * frameSamples);
    ASSERT_TRUE(runUntil([&] { return capture.frames() >= start + judged; }));
    EXPECT_FALSE(testing::firstSound(capture.recorded(0))) << "the sink's other channel carries nothing";

    // Every frame decoded, each the one after the frame before and a frame's samples after it.
    // Judged where every cycle reached the sink and our listener: a busy machine may stall the
    // graph (its clock jumps on), skip our output (the sink plays silence there, which timecode
    // never is) or skip the listener, and what those cycles carried is lost.
    const auto recorded = capture.recorded(1);
    LtcDecoder decoder(rate);
    const auto decoded = decoder.feed(std::span<const float>(recorded).subspan(start, judged));
    ASSERT_GE(decoded.size(), static_cast<std::size_t>(judgedFrames / 2)) << "timecode went undecoded";
    EXPECT_GE(decoded.front().reading.seconds, 3600);
    EXPECT_LT(decoded.front().reading.seconds, 3610);
    const auto at = [&](const LtcDecoder::Decoded& frame) {
        return start + static_cast<std::size_t>(frame.sampleIndex);
    };
    int judgedSteps = 0;
    for (std::size_t i = 1; i < decoded.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i) + " at " + std::to_string(decoded[i].reading.seconds));
        const auto recordedStep = decoded[i].sampleIndex - decoded[i - 1].sampleIndex;
        const auto graphStep = capture.serverFrame(at(decoded[i])) - capture.serverFrame(at(decoded[i - 1]));
        const bool starved = std::any_of(recorded.begin() + static_cast<std::ptrdiff_t>(at(decoded[i - 1])),
                                         recorded.begin() + static_cast<std::ptrdiff_t>(at(decoded[i])),
                                         [](float sample) { return sample == 0.0f; });
        if (starved || graphStep != recordedStep || capture.lostFrames(at(decoded[i - 1]), at(decoded[i])) != 0)
            continue;
        ++judgedSteps;
        EXPECT_EQ(recordedStep, frameSamples) << "a frame skipped or damaged";
        EXPECT_NEAR(decoded[i].reading.seconds - decoded[i - 1].reading.seconds, frameSeconds, 1e-6)
            << "not the next frame";
    }
    std::cout << decoded.size() << " frames decoded, " << judgedSteps << " steps judged\n";
    EXPECT_GT(judgedSteps, 0);
    engine.stop();
    engine.setActive(false);
}

// Another application plays LTC on PipeWire; the program's input reads it while it keeps the
// application off the speakers, and gives its connection back afterwards.
TEST_F(PipeWireJackLtc, AnotherApplicationsTimecodeIsReadByTheInput)
{
    EventLoop loop;
    JackApplications apps(testing::pipeWireServer, [] {});
    test::JackLtcPeer player(testing::pipeWireServer, "player", "Show Player");
    ASSERT_TRUE(player.ok());
    const auto speakers = testing::clientPorts(stereoName, "playback_", JackPortIsInput);
    ASSERT_EQ(speakers.size(), 2u);
    ASSERT_EQ(jack_connect(player.client(), player.outName().c_str(), speakers[0].c_str()), 0);

    std::optional<AudioProcess> listed;
    ASSERT_TRUE(test::eventually([&] {
        for (const auto& process : apps.list())
            if (process.bundleID == std::optional<std::string>("player") && process.isPlaying)
                listed = process;
        return listed.has_value();
    }));
    EXPECT_EQ(listed->name, "Show Player");

    std::vector<double> readings;
    LtcAppTapInput tap(apps, loop.post(), &monotonic);
    tap.onReading = [&](const TimecodeReading& reading, double) { readings.push_back(reading.seconds); };
    ASSERT_EQ(tap.start({listed->objectID}, -1, true, std::nullopt), std::nullopt);
    ASSERT_TRUE(test::eventually([&] {
        loop.runPending();
        return !tap.isOpening();
    }));
    EXPECT_EQ(testing::connectionsOf(player.outName()), std::vector<std::string>{"Brevant LTC Tap:in_1"})
        << "muted: the speakers no longer play it";

    player.play(3600);
    constexpr std::size_t steady = 50;
    ASSERT_TRUE(test::eventually([&] {
        loop.runPending();
        return readings.size() >= steady
               && everyFrameFollows(std::vector<double>(readings.end() - steady, readings.end()));
    })) << ::testing::PrintToString(readings);
    EXPECT_EQ(tap.bank()->locked(), 0);
    EXPECT_GE(readings.front(), 3600);
    EXPECT_LT(readings.back(), 3700);

    tap.stop();
    EXPECT_TRUE(test::eventually([&] {
        return testing::connectionsOf(player.outName()) == std::vector<std::string>{speakers[0]};
    })) << "the application's connection given back";
}

// An input of the graph carrying timecode (a client owning capture ports, as a sound card's
// source is to JACK clients) is offered as an input device, and the device input reads it.
TEST_F(PipeWireJackLtc, TimecodeOnAnInputDeviceIsReadByTheDeviceInput)
{
    constexpr const char* deskName = "Timecode Desk";
    test::JackLtcPeer desk(testing::pipeWireServer, deskName, {}, test::JackLtcPeer::Kind::interface);
    ASSERT_TRUE(desk.ok());
    AudioDevices devices(deviceOptions());
    ASSERT_TRUE(test::eventually([&] { return devices.inputDeviceIDForUID(deskName).has_value(); }));

    EventLoop loop;
    std::vector<double> readings;
    std::vector<std::string> failures;
    LtcChaseInput input(devices, loop.post(), &monotonic);
    input.onReading = [&](const TimecodeReading& reading, double) { readings.push_back(reading.seconds); };
    input.onFailure = [&](const std::string& failure) { failures.push_back(failure); };
    ASSERT_EQ(input.start(std::string(deskName), 0, std::nullopt), std::nullopt);
    ASSERT_TRUE(test::eventually([&] {
        loop.runPending();
        return !input.isOpening();
    }));
    ASSERT_NE(input.stream(), nullptr) << ::testing::PrintToString(failures);
    EXPECT_EQ(input.info().rfind("device=Timecode Desk rate=", 0), 0u) << input.info();

    desk.play(3600);
    constexpr std::size_t steady = 50;
    ASSERT_TRUE(test::eventually([&] {
        loop.runPending();
        return readings.size() >= steady
               && everyFrameFollows(std::vector<double>(readings.end() - steady, readings.end()));
    })) << ::testing::PrintToString(readings);
    EXPECT_GE(readings.front(), 3600);
    EXPECT_LT(readings.back(), 3700);
    input.stop();
}

} // namespace
} // namespace brevant
