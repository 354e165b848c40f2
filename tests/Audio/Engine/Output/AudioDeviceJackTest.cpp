/*
 * Runs the device catalogue, the choice of output device and the audio engine against a private
 * JACK server. The first test compares what the catalogue lists with the ports and rate the server
 * was started with. The second plays on a simulated stage box, unplugs it and follows the device
 * notice through the choice of a backup to a restart there. Devices come and go asynchronously, so
 * that test processes events until each change shows.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <chrono>
#include <jack/jack.h>
#include <memory>
#include <stdexcept>

#include "Audio/Engine/Output/AudioDeviceCatalogue.h"
#include "Audio/Engine/Output/AudioGraph.h"
#include "Audio/Engine/Output/OutputDeviceChoice.h"
#include "AudioDeviceTestSupport.h"
#include "Platform/Audio/AudioEngine.h"
#include "Support/JackServer.h"
#include "Support/JackStageBox.h"

namespace brevant {
namespace {

using namespace std::chrono_literals;

// Ties the devices to this test's own server by name, with a short retry of 100 ms so that waits
// stay brief.
AudioDevices::Options on(const test::JackServer& server)
{
    AudioDevices::Options options;
    options.jackServerName = server.name();
    options.jackRetryMilliseconds = 100;
    return options;
}

using test::StageBox;

TEST(AudioDeviceJack, TheCatalogueListsTheServersDeviceAndItsOneRate)
{
    test::JackServer server({.sampleRate = 48000, .period = 256, .playbackPorts = 4, .capturePorts = 2});
    AudioDevices platform(on(server));
    SystemAudioDeviceCatalogue devices(platform);

    const auto outputs = devices.devices(AudioScope::output);
    // The server's ports appear as one device, "system"; the second entry is the silent device,
    // which the catalogue lists besides it.
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0].uid, "system");
    EXPECT_EQ(outputs[0].name, "System (JACK)");
    EXPECT_EQ(outputs[0].channelCount, 4);
    EXPECT_EQ(outputs[1].uid, AudioDevices::silentDeviceUID);
    const AudioDeviceID system = outputs[0].id;
    EXPECT_EQ(devices.deviceIDForUID("system"), system);
    // One ID serves both directions: 4 playback ports make its outputs and 2 capture ports its
    // inputs.
    EXPECT_EQ(devices.inputDeviceIDForUID("system"), system);
    EXPECT_EQ(devices.channelCount(system, AudioScope::input), 2);
    EXPECT_FALSE(devices.inputDeviceIDForUID(AudioDevices::silentDeviceUID)) << "no input channels, not an input";
    EXPECT_EQ(devices.availableSampleRates(system), std::vector<double>{48000});
    EXPECT_EQ(devices.defaultOutputDevice(), system);

    OutputDeviceChoice choice(devices);
    const OutputDeviceSettings at96{"system", std::nullopt, 96000};
    EXPECT_EQ(choice.sampleRateSwitch(at96, "system").notice, "System (JACK) doesn't run at 96 kHz — using 48 kHz.")
        << "JACK has the one rate of its server";
    // Asking for the rate the server already runs at gives an empty decision: nothing to switch
    // and nothing to tell.
    EXPECT_EQ(choice.sampleRateSwitch({"system", std::nullopt, 48000}, "system"), OutputDeviceChoice::RateDecision{});
}

// The settings name the stage box first and "system" as its backup. Once the box is gone, the
// choice must move to the backup while the engine is still playing.
TEST(AudioDeviceJack, AnInterfaceLostMidPlayFailsOverToTheBackupAtOnce)
{
    // The listener's notices arrive through the Qt event loop, so the application must exist
    // before events are processed.
    test::ensureApplication();
    test::JackServer server;
    AudioDevices platform(on(server));
    SystemAudioDeviceCatalogue devices(platform);
    StageBox stageBox(server.name(), "stage-box", 8);
    ASSERT_TRUE(test::processEventsUntil([&] { return devices.deviceIDForUID("stage-box").has_value(); }));
    // The ID is kept from before the unplugging, because the decision needs the device that was
    // playing and its UID may no longer resolve by then.
    const AudioDeviceID stage = *devices.deviceIDForUID("stage-box");

    const OutputDeviceSettings settings{"stage-box", "system", std::nullopt};
    OutputDeviceChoice choice(devices);
    ASSERT_EQ(choice.effectiveOutputDeviceUID(settings), "stage-box");

    // Playing on the stage box.
    AudioEngine engine;
    engine.setOutput(std::shared_ptr<AudioOutput>(platform.openOutput(stage, 2)));
    ASSERT_EQ(AudioGraph::start(engine), std::nullopt);

    QObject context;
    std::optional<OutputDeviceChoice::DeviceChangeDecision> failover;
    AudioDeviceListener listener(devices, &context, [&] {
        const auto decision = choice.deviceChange(settings, {"stage-box", stage}, /*isPlaying*/ true);
        // Only the first decision to apply is kept; further notices from the same unplugging can't
        // overwrite it.
        if (decision.apply && !failover) {
            failover = decision;
        }
    });

    // Mid-play, the failover follows the device's notice (it never waits for playback to stop).
    stageBox.unplug();
    ASSERT_TRUE(test::processEventsUntil([&] { return failover.has_value(); }));
    EXPECT_EQ(failover->notice, "Audio output device disconnected — switched to System (JACK).");
    EXPECT_EQ(choice.effectiveOutputDeviceUID(settings), "system");
    // The answer depends on the device being played: the stage box is the first choice, so only
    // "system" counts as the backup.
    EXPECT_FALSE(OutputDeviceChoice::playsOnBackup(settings, DeviceKey{"stage-box", "stage-box", 8}));
    EXPECT_TRUE(OutputDeviceChoice::playsOnBackup(settings, DeviceKey{"system", "System (JACK)", 2}));

    // The buses restart on the backup.
    engine.stop();
    // The engine is stopped before its output is replaced, and the backup's ID is looked up afresh
    // by UID.
    engine.setOutput(std::shared_ptr<AudioOutput>(platform.openOutput(*devices.deviceIDForUID("system"), 2)));
    EXPECT_EQ(AudioGraph::start(engine), std::nullopt);
    EXPECT_TRUE(engine.isRunning());
    engine.stop();
}

} // namespace
} // namespace brevant
