#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "Platform/Audio/Devices/AudioDevices.h"
#include "Platform/Audio/Devices/DeviceOutput.h"
#include "Platform/Audio/Devices/JackOutput.h"
#include "Platform/Audio/Devices/StreamParts.h"
#include "Platform/Midi/JackMidi.h"
#include "Support/HeldServerThread.h"
#include "Support/JackServer.h"
#include "DeviceTestParts.h"
#include "JackCapture.h"

namespace brevant {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::rampValue;

AudioDevices::Options on(const test::JackServer& server)
{
    AudioDevices::Options options;
    options.jackServerName = server.name();
    options.jackRetryMilliseconds = 100;
    return options;
}

AudioDeviceID systemDevice(const AudioDevices& devices)
{
    EXPECT_TRUE(eventually([&] { return devices.deviceIDForUID("system").has_value(); }));
    return devices.deviceIDForUID("system").value_or(0);
}

// Checks that recorded[from, to) is source channel `channel`'s ramp, sample after sample within
// each JACK period. (Across periods a loaded machine may skip a cycle for one client and not the
// other, so the recording is not compared with the stream's sample count there.)
::testing::AssertionResult carriesRamp(const std::vector<float>& recorded, std::size_t from, std::size_t to,
                                       int channel, std::size_t period)
{
    if (to > recorded.size() || from >= to)
        return ::testing::AssertionFailure() << "nothing recorded";
    for (std::size_t i = from; i < to; ++i) {
        const float step = recorded[i] - static_cast<float>(channel);
        if (!(step >= 0.0f && step < 1.0f))
            return ::testing::AssertionFailure()
                   << "frame " << i << ": " << recorded[i] << " is not from source channel " << channel;
        if ((i - from) % period != 0) {
            const float previous = recorded[i - 1] - static_cast<float>(channel);
            const float expected = previous == 4095.0f / 4096.0f ? 0.0f : previous + 1.0f / 4096.0f;
            if (step != expected)
                return ::testing::AssertionFailure()
                       << "frame " << i << ": " << recorded[i] << " does not follow " << recorded[i - 1];
        }
    }
    return ::testing::AssertionSuccess();
}

bool silent(const std::vector<float>& recorded, std::size_t from, std::size_t to)
{
    return std::all_of(recorded.begin() + static_cast<std::ptrdiff_t>(from),
                       recorded.begin() + static_cast<std::ptrdiff_t>(std::min(to, recorded.size())),
                       [](float v) { return v == 0.0f; });
}

// Inputs `zeroOn` and `oneOn` carry source channels 0 and 1 of a ramp, sample-aligned, from the
// stream's start on: source channel 1 is never 0, so its first sample marks that start. The
// frames judged, [start, end), go to `judged`.
::testing::AssertionResult carriesTheStream(const test::JackCapture& capture, int zeroOn, int oneOn,
                                            std::pair<std::size_t, std::size_t>& judged)
{
    const auto onOne = capture.recorded(oneOn);
    const auto first = std::find_if(onOne.begin(), onOne.end(), [](float v) { return v != 0.0f; });
    if (first == onOne.end())
        return ::testing::AssertionFailure() << "the stream was never heard";
    const auto start = static_cast<std::size_t>(first - onOne.begin());
    const auto onZero = capture.recorded(zeroOn);
    const std::size_t end = std::min(onOne.size(), onZero.size());
    for (const auto& [recorded, channel] : {std::pair{&onZero, 0}, std::pair{&onOne, 1}})
        if (auto carried = carriesRamp(*recorded, start, end, channel, 256); !carried)
            return carried << " (source channel " << channel << ")";
    for (std::size_t i = start; i < end; ++i)
        if (onOne[i] - 1.0f != onZero[i])
            return ::testing::AssertionFailure() << "the channels are not sample-aligned at frame " << i;
    judged = {start, end};
    return ::testing::AssertionSuccess();
}

TEST(JackOutput, RendersAKnownSignalOntoExactlyTheMappedChannels)
{
    test::JackServer server({.sampleRate = 48000, .period = 256, .playbackPorts = 4, .capturePorts = 0});
    AudioDevices devices(on(server));
    auto output = devices.openOutput(systemDevice(devices), 2);
    EXPECT_EQ(output->format(), (AudioFormat{48000, 4}));
    EXPECT_EQ(output->sourceChannelCount(), 2);

    auto* jack = dynamic_cast<devices::JackOutput*>(output.get());
    ASSERT_NE(jack, nullptr);
    const auto ports = jack->portNames();
    ASSERT_EQ(ports.size(), 4u) << "one port per device channel";
    test::JackCapture capture(server.name(), 4);
    for (int d = 0; d < 4; ++d)
        capture.listenTo(ports[static_cast<std::size_t>(d)], d);

    output->setChannelMap({3, 1});
    test::RampSource source;
    const double beforeStart = devices::monotonicSeconds();
    output->start(source);
    ASSERT_TRUE(capture.waitForMore(9600));

    std::pair<std::size_t, std::size_t> judged;
    ASSERT_TRUE(carriesTheStream(capture, 3, 1, judged));
    const auto [start, end] = judged;
    EXPECT_TRUE(silent(capture.recorded(0), 0, end));
    EXPECT_TRUE(silent(capture.recorded(2), 0, end));

    // Remapped while running: channel 7 does not exist on this device and is ignored.
    output->setChannelMap({0, 7});
    ASSERT_TRUE(capture.waitForMore(4800));
    const std::size_t before = capture.recorded(0).size();
    ASSERT_TRUE(capture.waitForMore(4800));
    const auto onZero = capture.recorded(0);
    EXPECT_TRUE(carriesRamp(onZero, before, onZero.size(), 0, 256));
    EXPECT_TRUE(silent(capture.recorded(1), before, onZero.size()));
    EXPECT_TRUE(silent(capture.recorded(3), before, onZero.size()));

    EXPECT_EQ(source.discontinuities(), 0);
    EXPECT_GE(output->currentSampleTime(), static_cast<std::int64_t>(end - start));
    const auto tick = output->lastRenderTick();
    ASSERT_TRUE(tick);
    // Stamped on the monotonic clock, within the run (a cycle may begin a period before start()).
    EXPECT_GE(tick->hostSeconds, beforeStart - 256.0 / 48000);
    EXPECT_LE(tick->hostSeconds, devices::monotonicSeconds());

    output->stop();
    EXPECT_FALSE(output->isRunning());
    const int calls = source.calls();
    ASSERT_TRUE(capture.waitForMore(2560)) << "the server runs on";
    EXPECT_EQ(source.calls(), calls) << "no render after stop() returned";
}

// A ramp while it sounds; otherwise a cycle of silence, told as such.
class FallingSilentSource final : public RenderSource {
public:
    void render(float* const* planes, int channelCount, int frames, std::int64_t sampleTime) noexcept override
    {
        for (int c = 0; c < channelCount; ++c)
            for (int f = 0; f < frames; ++f)
                planes[c][f] = test::rampValue(c, sampleTime + f);
    }
    bool renderUnlessSilent(float* const* planes, int channelCount, int frames,
                            std::int64_t sampleTime) noexcept override
    {
        if (!sounding_.load(std::memory_order_relaxed))
            return false;
        render(planes, channelCount, frames, sampleTime);
        return true;
    }
    void setSounding(bool sounding) { sounding_.store(sounding, std::memory_order_relaxed); }

private:
    std::atomic<bool> sounding_{true};
};

// The last frame of sound on any of `channels` channels, or none.
std::optional<std::size_t> lastSound(const test::JackCapture& capture, int channels)
{
    std::optional<std::size_t> last;
    for (int c = 0; c < channels; ++c) {
        const auto recorded = capture.recorded(c);
        const auto at = std::find_if(recorded.rbegin(), recorded.rend(), [](float v) { return v != 0.0f; });
        if (at != recorded.rend())
            last = std::max(last.value_or(0), static_cast<std::size_t>(recorded.rend() - at) - 1);
    }
    return last;
}

// Every port is silence from the cycle after the sound ends, whether the source falls silent or
// the output stops: an idle cycle that leaves a port as it was never repeats the last sound.
TEST(JackOutput, EveryPortFallsSilentWhenTheSoundEnds)
{
    constexpr int channels = 4;
    constexpr std::size_t period = 256;
    test::JackServer server({.sampleRate = 48000, .period = 256, .playbackPorts = channels, .capturePorts = 0});
    AudioDevices devices(on(server));
    auto output = devices.openOutput(systemDevice(devices), 2);
    auto* jack = dynamic_cast<devices::JackOutput*>(output.get());
    ASSERT_NE(jack, nullptr);
    const auto ports = jack->portNames();
    ASSERT_EQ(ports.size(), static_cast<std::size_t>(channels));
    test::JackCapture capture(server.name(), channels);
    for (int d = 0; d < channels; ++d)
        capture.listenTo(ports[static_cast<std::size_t>(d)], d);
    output->setChannelMap({0, 3});

    FallingSilentSource source;
    output->start(source);
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "fallen silent");
        const std::size_t soundFrom = capture.recorded(0).size();
        source.setSounding(true);
        ASSERT_TRUE(capture.waitForMore(4800));
        ASSERT_GT(lastSound(capture, channels).value_or(0), soundFrom) << "no sound before it ends";
        const std::size_t endedBy = capture.recorded(0).size();
        if (stop)
            output->stop();
        else
            source.setSounding(false);
        ASSERT_TRUE(capture.waitForMore(4800));
        // The cycle under way as it ended may still carry sound; none after it does.
        const auto last = lastSound(capture, channels);
        ASSERT_TRUE(last.has_value());
        EXPECT_LT(*last, endedBy + 2 * period) << "the sound goes on after it ended";
    }
}

// Ports of one of our clients, by JACK name.
std::vector<std::string> portsOf(jack_client_t* client, const std::string& ourClient)
{
    std::vector<std::string> result;
    if (const char** names = jack_get_ports(client, ("^" + ourClient + ":").c_str(), nullptr, 0)) {
        for (const char** name = names; *name != nullptr; ++name)
            result.emplace_back(*name);
        jack_free(names);
    }
    return result;
}

// With our MIDI service on the server, its client holds the output's ports and renders the stream
// in its own cycle: the server wakes one thread of ours, not two. Also when the output is opened
// while the service still makes its first look, in the background.
TEST(JackOutput, OurMidiClientHoldsAndRendersTheStreamWhereItRuns)
{
    for (const bool inBackground : {false, true}) {
        SCOPED_TRACE(inBackground ? "first look in the background" : "first look at once");
        test::EventCounter changes;
        test::JackServer server({.sampleRate = 48000, .period = 256, .playbackPorts = 2, .capturePorts = 0});
        AudioDevices devices(on(server));
        const AudioDeviceID system = systemDevice(devices);
        auto midi = std::make_unique<midi::JackMidi>("Brevant MIDI", server.name(),
                                                     midi::JackMidiOptions{.lookInBackground = inBackground});
        auto output = devices.openOutput(system, 2);
        auto* jack = dynamic_cast<devices::JackOutput*>(output.get());
        ASSERT_NE(jack, nullptr);
        ASSERT_TRUE(jack->isHosted());
        const auto ports = jack->portNames();
        EXPECT_EQ(ports, (std::vector<std::string>{"Brevant MIDI:out_1", "Brevant MIDI:out_2"}));
        test::JackCapture capture(server.name(), 2);
        EXPECT_EQ(portsOf(capture.client(), "brevant"), std::vector<std::string>{}) << "our own client holds none";
        for (int d = 0; d < 2; ++d)
            capture.listenTo(ports[static_cast<std::size_t>(d)], d);

        output->setConfigurationChangeHandler([&] { changes.raise(); });
        test::RampSource source;
        output->start(source);
        ASSERT_TRUE(capture.waitForMore(9600));
        std::pair<std::size_t, std::size_t> judged;
        EXPECT_TRUE(carriesTheStream(capture, 0, 1, judged));
        EXPECT_EQ(source.discontinuities(), 0);

        // The service going away takes the ports: the output says so and is opened again.
        midi.reset();
        EXPECT_TRUE(changes.waitFor(1));
        EXPECT_FALSE(output->isRunning());
        EXPECT_TRUE(jack->portNames().empty());
        output->stop();
        output.reset();
        auto again = devices.openOutput(system, 2);
        auto* standalone = dynamic_cast<devices::JackOutput*>(again.get());
        ASSERT_NE(standalone, nullptr);
        EXPECT_FALSE(standalone->isHosted());
        EXPECT_EQ(standalone->portNames().at(0), "brevant:out_1");
    }
}

TEST(JackOutput, ServerShutdownRaisesTheConfigurationChange)
{
    // Declared first: the threads that raise it stop before it goes.
    test::EventCounter changes;
    test::JackServer server;
    AudioDevices devices(on(server));
    auto output = devices.openOutput(systemDevice(devices), 2);
    output->setConfigurationChangeHandler([&] { changes.raise(); });
    test::RampSource source;
    output->start(source);
    ASSERT_TRUE(eventually([&] { return source.calls() > 0; }));

    server.stop();
    EXPECT_TRUE(changes.waitFor(1));
    EXPECT_FALSE(output->isRunning());
    output->stop();
}

TEST(JackOutput, ADeviceThatGoesAwayRaisesTheChangeAndTheOutputMovesOn)
{
    // Declared first: the threads that raise it stop before it goes.
    test::EventCounter changes;
    test::JackServer server;
    AudioDevices devices(on(server));
    systemDevice(devices);
    auto stageBox = std::make_unique<test::FakeJackDevice>(server.name(), "stage-box", 2);
    ASSERT_TRUE(eventually([&] { return devices.deviceIDForUID("stage-box").has_value(); }));

    DeviceOutput output(devices, 2);
    EXPECT_EQ(output.currentDevice(), devices.deviceIDForUID("system")) << "made on the default output";
    output.setCurrentDevice(*devices.deviceIDForUID("stage-box"));
    EXPECT_EQ(output.format(), (AudioFormat{48000, 2}));
    output.setConfigurationChangeHandler([&] { changes.raise(); });
    test::RampSource source;
    output.start(source);

    stageBox->close();
    ASSERT_TRUE(changes.waitFor(1));
    EXPECT_FALSE(devices.deviceIDForUID("stage-box"));
    EXPECT_THROW(devices.openOutput(999, 2), MediaError);

    output.setCurrentDevice(*devices.deviceIDForUID(AudioDevices::silentDeviceUID));
    EXPECT_TRUE(output.isRunning());
    const int calls = source.calls();
    EXPECT_TRUE(eventually([&] { return source.calls() > calls; })) << "the source plays on the new device";
    output.stop();
}

// A failover whose new stream cannot open (the backup went too, before the server's thread got
// to it) must not go back onto the stream of the device that left: nothing would be heard there,
// and that stream never links to the device's ports again when they return. It plays on the
// silent device and says why.
TEST(JackOutput, AnOpenThatFailsNeverGoesBackOntoTheStreamOfADeviceThatLeft)
{
    test::JackServer server;
    AudioDevices devices(on(server));
    systemDevice(devices);
    auto stageBox = std::make_unique<test::FakeJackDevice>(server.name(), "stage-box", 2);
    auto backup = std::make_unique<test::FakeJackDevice>(server.name(), "backup-box", 2);
    ASSERT_TRUE(eventually([&] {
        return devices.deviceIDForUID("stage-box").has_value() && devices.deviceIDForUID("backup-box").has_value();
    }));
    const AudioDeviceID stageBoxID = *devices.deviceIDForUID("stage-box");
    const AudioDeviceID backupID = *devices.deviceIDForUID("backup-box");

    DeviceOutput output(devices, 2);
    output.setCurrentDevice(stageBoxID);
    test::RampSource source;
    output.start(source);
    ASSERT_TRUE(eventually([&] { return !output.isPending() && source.calls() > 0; }));

    stageBox->close();
    ASSERT_TRUE(eventually([&] { return !devices.deviceIDForUID("stage-box").has_value(); }));
    {
        // The backup is asked for while listed, and goes before its stream is opened.
        test::HeldServerThread held;
        output.setCurrentDevice(backupID);
        backup->close();
    }
    ASSERT_TRUE(eventually([&] { return !output.isPending(); }));
    EXPECT_TRUE(output.failure().has_value()) << "the failed open is told";
    EXPECT_EQ(output.currentDevice(), devices.deviceIDForUID(AudioDevices::silentDeviceUID))
        << "bound to " << output.currentDevice() << " (the device that left is " << stageBoxID << ")";
    const int calls = source.calls();
    EXPECT_TRUE(eventually([&] { return source.calls() > calls; })) << "the source plays on";
    output.stop();
}

// Records whether each render was told the server's frame it begins at, and whether the frames
// follow each other by the frames rendered (a cycle the server skipped is a jump of whole cycles).
class FramedSource final : public RenderSource {
public:
    void render(float* const*, int, int frames, std::int64_t) noexcept override
    {
        if (!told_)
            unframed_.fetch_add(1, std::memory_order_relaxed);
        else if (last_ && static_cast<std::uint32_t>(frame_ - *last_) % static_cast<std::uint32_t>(lastFrames_) != 0)
            misplaced_.fetch_add(1, std::memory_order_relaxed);
        last_ = told_ ? std::optional(frame_) : std::nullopt;
        lastFrames_ = std::max(frames, 1);
        told_ = false;
        calls_.fetch_add(1, std::memory_order_release);
    }
    void nextRenderAtServerFrame(std::uint32_t serverFrame) noexcept override
    {
        frame_ = serverFrame;
        told_ = true;
    }
    int calls() const { return calls_.load(std::memory_order_acquire); }
    int unframed() const { return unframed_.load(); }
    int misplaced() const { return misplaced_.load(); }

private:
    // The render thread's own.
    std::uint32_t frame_ = 0;
    bool told_ = false;
    std::optional<std::uint32_t> last_;
    int lastFrames_ = 1;
    std::atomic<int> calls_{0};
    std::atomic<int> unframed_{0};
    std::atomic<int> misplaced_{0};
};

// The timecode outputs place their messages by the server's frame of the render: an output that
// carries its sample time on across devices still tells it, on the first device and the next.
TEST(JackOutput, DeviceOutputTellsItsSourceTheServersFrameOfEveryRender)
{
    test::JackServer server({.sampleRate = 48000, .period = 256, .playbackPorts = 2, .capturePorts = 0});
    AudioDevices devices(on(server));
    systemDevice(devices);
    test::FakeJackDevice stageBox(server.name(), "stage-box", 2);
    ASSERT_TRUE(eventually([&] { return devices.deviceIDForUID("stage-box").has_value(); }));

    DeviceOutput output(devices, 2); // on the default output, the system's
    FramedSource source;
    output.start(source);
    ASSERT_TRUE(eventually([&] { return source.calls() >= 20; }));
    output.setCurrentDevice(*devices.deviceIDForUID("stage-box"));
    ASSERT_TRUE(eventually([&] { return !output.isPending(); }));
    const int switched = source.calls();
    ASSERT_TRUE(eventually([&] { return source.calls() >= switched + 20; }));
    output.stop();

    EXPECT_EQ(source.unframed(), 0) << "renders not told their server frame, of " << source.calls();
    EXPECT_EQ(source.misplaced(), 0) << "renders whose frame does not follow the one before";
}

TEST(JackOutput, OpeningFailsWithAReason)
{
    test::JackServer server;
    try {
        devices::JackOutput output(server.name(), "nowhere", 2);
        FAIL() << "opened a device that does not exist";
    } catch (const MediaError& error) {
        EXPECT_STREQ(error.what(), "The audio device nowhere is not connected.");
    }
    try {
        devices::JackOutput output("brevant-test-no-such-server-" + std::to_string(getpid()), "system", 2);
        FAIL() << "opened a stream without a server";
    } catch (const MediaError& error) {
        EXPECT_STREQ(error.what(), "The JACK server is not running.");
    }
    EXPECT_THROW(devices::JackOutput(server.name(), "system", 0), MediaError);
}

} // namespace
} // namespace brevant
