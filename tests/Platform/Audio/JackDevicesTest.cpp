/*
 * Runs AudioDevices against a JACK server that each test creates and checks what it lists, which
 * sample rates it accepts and how it follows devices and the server as they come and go. Changes
 * reach the list from other threads, so a test first polls with eventually until the expected
 * device is there and only then reads ids, channel counts or rates. Listener calls are gathered in
 * an EventCounter, which tells that something changed, while the polls tell what. The silent
 * device is the fallback that remains when no server can be reached.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Platform/Audio/Devices/AudioDevices.h"
#include "Support/JackServer.h"
#include "DeviceTestParts.h"
#include "JackCapture.h"

namespace brevant {
namespace {

using namespace std::chrono_literals;
using test::eventually;

AudioDevices::Options on(const test::JackServer& server)
{
    AudioDevices::Options options;
    options.jackServerName = server.name();
    options.jackRetryMilliseconds = 100;
    return options;
}

TEST(JackDevices, ListsTheServersSystemDeviceWithItsPortsAndRate)
{
    // Six playback and two capture ports differ on purpose in number, so a count taken from the
    // wrong scope fails the checks below.
    test::JackServer server({.sampleRate = 44100, .period = 256, .playbackPorts = 6, .capturePorts = 2});
    AudioDevices devices(on(server));
    ASSERT_TRUE(eventually([&] { return devices.deviceIDForUID("system").has_value(); }));

    const auto outputs = devices.devices(AudioScope::output);
    // An assertion that ends the test, because the lines below index both entries.
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0].uid, "system");
    EXPECT_EQ(outputs[0].name, "System (JACK)");
    EXPECT_EQ(outputs[0].channelCount, 6);
    EXPECT_EQ(outputs[1].uid, AudioDevices::silentDeviceUID) << "the silent device is always listed, last";

    const auto inputs = devices.devices(AudioScope::input);
    // A size of one also shows that the silent device is offered for output only.
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].uid, "system");
    EXPECT_EQ(inputs[0].channelCount, 2);
    EXPECT_EQ(inputs[0].id, outputs[0].id) << "one device, listed in both scopes";

    const AudioDeviceID system = outputs[0].id;
    EXPECT_EQ(devices.defaultOutputDevice(), system);
    EXPECT_EQ(devices.availableSampleRates(system), std::vector<double>{44100});
    EXPECT_EQ(devices.nominalSampleRate(system), 44100.0);
}

TEST(JackDevices, TheServersRateIsTheOnlyRateAndAnotherIsRefusedWithAReason)
{
    test::JackServer server;
    AudioDevices devices(on(server));
    ASSERT_TRUE(eventually([&] { return devices.deviceIDForUID("system").has_value(); }));
    const AudioDeviceID system = *devices.deviceIDForUID("system");

    // Asking for the rate the server already runs at counts as success.
    EXPECT_TRUE(devices.setNominalSampleRate(system, 48000, 1.0));
    // A refusal never waits out the timeout: one that did would hang here for an hour.
    EXPECT_FALSE(devices.setNominalSampleRate(system, 96000, 3600.0));
    EXPECT_EQ(
        devices.sampleRateRefusal(system, 96000),
        "System (JACK) runs at the JACK server's rate of 48 kHz only — restart the server at 96 kHz to use that rate.");
    // An accepted rate yields no reason, so the result tests false.
    EXPECT_FALSE(devices.sampleRateRefusal(system, 48000));
    EXPECT_EQ(devices.nominalSampleRate(system), 48000.0);
}

TEST(JackDevices, ADeviceThatAppearsAndDisappearsRaisesTheChangeListener)
{
    // Declared first: the threads that raise it stop before it goes.
    test::EventCounter changes;
    test::JackServer server;
    AudioDevices devices(on(server));
    ASSERT_TRUE(eventually([&] { return devices.deviceIDForUID("system").has_value(); }));
    // Added once the system device is listed, so that the wait below is about the stage box rather
    // than the first listing.
    devices.addChangeListener([&] { changes.raise(); });

    test::FakeJackDevice stageBox(server.name(), "stage-box", 8);
    ASSERT_TRUE(changes.waitFor(1));
    ASSERT_TRUE(eventually([&] { return devices.deviceIDForUID("stage-box").has_value(); }));
    const AudioDeviceID id = *devices.deviceIDForUID("stage-box");
    // Polled rather than read once: the fake device registers its eight ports one by one, so it
    // can be listed while it still has fewer.
    EXPECT_TRUE(eventually([&] { return devices.channelCount(id, AudioScope::output) == 8; }));
    EXPECT_FALSE(devices.inputDeviceIDForUID("stage-box")) << "it has no capture ports";
    EXPECT_EQ(devices.defaultOutputDevice(), devices.deviceIDForUID("system")) << "the system device stays default";

    // One device may raise several events, so the wait is relative: with 3 counted here, it needs
    // a fourth.
    const int before = changes.count();
    stageBox.close();
    ASSERT_TRUE(changes.waitFor(before + 1));
    EXPECT_TRUE(eventually([&] { return !devices.deviceIDForUID("stage-box"); }));
    EXPECT_EQ(devices.channelCount(id, AudioScope::output), 0) << "a stale id finds nothing";

    // Two ports instead of eight: the id follows the uid, not the channel count.
    test::FakeJackDevice again(server.name(), "stage-box", 2);
    ASSERT_TRUE(eventually([&] { return devices.deviceIDForUID("stage-box").has_value(); }));
    EXPECT_EQ(devices.deviceIDForUID("stage-box"), id) << "a device keeps its id when it comes back";
}

TEST(JackDevices, ServerGoingAwayLeavesTheSilentDeviceAndItsReturnIsNoticed)
{
    // Declared first: the threads that raise it stop before it goes.
    test::EventCounter changes;
    auto server = std::make_unique<test::JackServer>();
    AudioDevices devices(on(*server));
    devices.addChangeListener([&] { changes.raise(); });
    ASSERT_TRUE(eventually([&] { return devices.deviceIDForUID("system").has_value(); }));

    server->stop();
    ASSERT_TRUE(changes.waitFor(1));
    // The event count may already include the device's first appearance, so this poll is what
    // establishes that it is gone.
    ASSERT_TRUE(eventually([&] { return !devices.deviceIDForUID("system"); }));
    EXPECT_EQ(devices.defaultOutputDevice(), devices.deviceIDForUID(AudioDevices::silentDeviceUID));
    EXPECT_EQ(devices.devices(AudioScope::output).size(), 1u);

    server->start();
    EXPECT_TRUE(eventually([&] { return devices.deviceIDForUID("system").has_value(); }));
    EXPECT_EQ(devices.defaultOutputDevice(), devices.deviceIDForUID("system"));
    // The count is cumulative since the listener was added, so this asks for two events in all,
    // not two more.
    EXPECT_TRUE(changes.waitFor(2));
}

TEST(JackDevices, WithNoServerOnlyTheSilentDeviceIsListed)
{
    test::JackServer turn; // not used: held so that no other server starts or stops meanwhile
    AudioDevices::Options options;
    // The process id keeps the name distinct between test runs going on at the same time.
    options.jackServerName = "brevant-test-no-such-server-" + std::to_string(getpid());
    AudioDevices devices(options);
    // Read without polling: the silent device must be listed as soon as the constructor returns.
    const auto outputs = devices.devices(AudioScope::output);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].uid, AudioDevices::silentDeviceUID);
    EXPECT_EQ(devices.defaultOutputDevice(), outputs[0].id);
}

} // namespace
} // namespace brevant
