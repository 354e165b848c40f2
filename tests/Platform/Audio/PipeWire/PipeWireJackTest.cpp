// The desktop's sound server as the program meets it on PipeWire: every sink a device under the
// name the desktop gives it, a cue heard sample for sample on the sink's monitor, and an unplugged
// sink's failover to the backup sink and back.
#include <algorithm>
#include <set>

#include "Platform/Audio/DeviceTestParts.h"
#include "Platform/Audio/PipeWire/PipeWireRig.h"

namespace brevant {
namespace {

using testing::eightName;
using testing::eightSink;
using testing::expectMostlyHeard;
using testing::PipeWireRig;
using testing::runForFrames;
using testing::runUntil;
using testing::stereoName;
using testing::stereoSink;

std::size_t cycle()
{
    return testing::graphCycle();
}

std::set<std::pair<std::string, int>> namesAndChannels(const std::vector<AudioDevice>& devices)
{
    std::set<std::pair<std::string, int>> result;
    for (const auto& device : devices)
        result.emplace(device.name, device.channelCount);
    return result;
}

class PipeWireJackDevices : public PipeWireRig {};

TEST_F(PipeWireJackDevices, EverySinkIsAnOutputDeviceUnderItsDesktopNameAndFollowsUnplugging)
{
    test::EventCounter changes;
    AudioDevices devices(deviceOptions());
    devices.addChangeListener([&] { changes.raise(); });
    const auto listed = [&] { return namesAndChannels(devices.devices(AudioScope::output)); };
    const std::set<std::pair<std::string, int>> both{
        {stereoName, 2}, {eightName, 8}, {AudioDevices::silentDeviceName, 2}};
    ASSERT_TRUE(test::eventually([&] { return listed() == both; })) << ::testing::PrintToString(listed());

    for (const auto* name : {stereoName, eightName}) {
        SCOPED_TRACE(name);
        const auto id = devices.deviceIDForUID(name);
        ASSERT_TRUE(id);
        EXPECT_EQ(devices.device(*id, AudioScope::output)->name, name);
        // The graph's one rate, the only one a JACK client can be offered.
        EXPECT_EQ(devices.nominalSampleRate(*id), 48000.0);
        EXPECT_EQ(devices.availableSampleRates(*id), std::vector<double>{48000.0});
        EXPECT_TRUE(devices.sampleRateRefusal(*id, 44100).has_value());
        EXPECT_FALSE(devices.inputDeviceIDForUID(name)) << "a sink's monitor is not an input device";
    }
    const auto stage = devices.deviceIDForUID(eightName);

    // Unplugged: gone with a change; plugged in again: back under the same id.
    const int before = changes.count();
    session->removeSink(eightSink);
    ASSERT_TRUE(test::eventually([&] { return !devices.deviceIDForUID(eightName); }));
    EXPECT_TRUE(test::eventually([&] { return changes.count() > before; }));
    EXPECT_EQ(listed(), (std::set<std::pair<std::string, int>>{{stereoName, 2}, {AudioDevices::silentDeviceName, 2}}));
    session->addSink(eightSink, eightName, 8);
    ASSERT_TRUE(test::eventually([&] { return listed() == both; }));
    EXPECT_EQ(devices.deviceIDForUID(eightName), stage);
}

class PipeWireJackOutput : public PipeWireRig {
protected:
    static constexpr int rate = 48000;

    FileUrl distinctFile(double seconds, int fileRate = rate)
    {
        const auto path = media.folder.path() / "distinct.wav";
        frames = static_cast<std::int64_t>(seconds * fileRate);
        testing::writeWav(path, fileRate, 2, frames, testing::distinctSample);
        return FileUrl::fromPath(path.string());
    }

    std::unique_ptr<PlaybackEngine> makeEngine(AudioDevices& devices)
    {
        PlaybackEngine::Options options;
        options.devices = std::make_shared<SystemOutputDevices>(devices);
        return std::make_unique<PlaybackEngine>(settings, options);
    }

    SettingsStore settings;
    testing::Media media;
    std::int64_t frames = 0;
};

TEST_F(PipeWireJackOutput, GoOnTheEightChannelSinkIsHeardSampleForSampleOnItsMonitor)
{
    AudioDevices devices(deviceOptions());
    ASSERT_TRUE(test::eventually([&] { return devices.deviceIDForUID(eightName).has_value(); }));
    settings.setString("outputDeviceUID", eightName);
    auto engine = makeEngine(devices);
    engine->load(testing::cueWith({distinctFile(4)}, 4));
    ASSERT_TRUE(engine->hasFile());

    const auto monitors = testing::clientPorts(eightName, "monitor_", JackPortIsOutput);
    ASSERT_EQ(monitors.size(), 8u);
    test::JackCapture capture(testing::pipeWireServer, 8, 20.0);
    for (int c = 0; c < 8; ++c)
        capture.listenTo(monitors[static_cast<std::size_t>(c)], c);
    // A link carries sound only some cycles after it is made, each on its own: the capture must
    // hear every monitor before the cue, or a channel it does not hear yet looks late.
    const std::size_t from = testing::heardOnEveryChannel(capture, eightName, 8);
    ASSERT_NE(from, 0u) << "the capture never heard every channel of the sink";

    engine->play();
    const auto soundFrom = [&](int c) { return testing::firstSound(capture.recorded(c, from)); };
    ASSERT_TRUE(runUntil([&] { return soundFrom(0).has_value(); })) << "the cue never sounded";
    const std::size_t start = from + *soundFrom(0);
    const std::int64_t heard = 2 * rate;
    ASSERT_TRUE(runUntil([&] { return capture.frames() >= start + static_cast<std::size_t>(heard); }));

    // From the file's first frame on, every frame as written, on the first two channels only;
    // silence only where the player says it skipped audio it had not read in time.
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const auto first = soundFrom(c);
        EXPECT_EQ(first ? std::optional(from + *first) : std::nullopt, start) << "both channels start together";
        const auto hearing = testing::hear(capture, c, start, c, 0, static_cast<std::size_t>(heard));
        EXPECT_FALSE(hearing.fault) << *hearing.fault;
        expectMostlyHeard(hearing, heard);
    }
    for (int c = 2; c < 8; ++c)
        EXPECT_FALSE(soundFrom(c)) << "channel " << c + 1 << " must stay silent";
    engine->stop();
}

// JACK has no default device; PipeWire's JACK library lists the desktop's default sink first and
// tells no client when the desktop's choice moves. With no device chosen, the program plays where
// the desktop does, and follows when the operator picks another sink in the desktop's settings.
TEST_F(PipeWireJackOutput, WithNoDeviceChosenPlaybackFollowsTheDesktopsDefaultSink)
{
    test::EventCounter changes;
    AudioDevices devices(deviceOptions());
    ASSERT_TRUE(
        test::eventually([&] { return devices.deviceIDForUID(eightName) && devices.deviceIDForUID(stereoName); }));
    devices.addChangeListener([&] { changes.raise(); });
    auto engine = makeEngine(devices);
    for (const auto& [sink, name] : {std::pair{eightSink, eightName}, std::pair{stereoSink, stereoName}}) {
        SCOPED_TRACE(name);
        const int before = changes.count();
        session->setDefaultSink(sink);
        ASSERT_TRUE(test::eventually([&] { return devices.defaultOutputDevice() == devices.deviceIDForUID(name); }));
        EXPECT_TRUE(test::eventually([&] { return changes.count() > before; })) << "the catalogue never said so";
        EXPECT_TRUE(runUntil([&] { return engine->mainBus().appliedDeviceID() == devices.deviceIDForUID(name); }))
            << "the engine stayed where it was";
        EXPECT_EQ(engine->mainBus().deviceUID, std::nullopt) << "the system default is followed, not chosen";
    }
}

TEST_F(PipeWireJackOutput, AnUnpluggedSinkMovesPlaybackToTheBackupSinkWholeAndBackWhenItReturns)
{
    AudioDevices devices(deviceOptions());
    ASSERT_TRUE(
        test::eventually([&] { return devices.deviceIDForUID(eightName) && devices.deviceIDForUID(stereoName); }));
    settings.setString("outputDeviceUID", eightName);
    settings.setString("backupOutputDeviceUID", stereoName);
    auto engine = makeEngine(devices);
    engine->load(testing::cueWith({distinctFile(20)}, 20));

    // Channels 1-2: the interface's monitor; 3-4: the backup's.
    const auto stage = testing::clientPorts(eightName, "monitor_", JackPortIsOutput);
    const auto desk = testing::clientPorts(stereoName, "monitor_", JackPortIsOutput);
    ASSERT_EQ(stage.size(), 8u);
    ASSERT_EQ(desk.size(), 2u);
    test::JackCapture capture(testing::pipeWireServer, 4, 30.0);
    capture.listenTo(stage[0], 0);
    capture.listenTo(stage[1], 1);
    capture.listenTo(desk[0], 2);
    capture.listenTo(desk[1], 3);

    engine->play();
    ASSERT_TRUE(runUntil([&] { return testing::firstSound(capture.recorded(0)).has_value(); }))
        << "the cue never sounded";
    const std::size_t stageStart = *testing::firstSound(capture.recorded(0));
    ASSERT_TRUE(runUntil([&] { return capture.frames() >= stageStart + rate; }));

    session->removeSink(eightSink);
    ASSERT_TRUE(runUntil([&] { return engine->mainBus().deviceUID == std::optional<std::string>(stereoName); }));
    EXPECT_EQ(engine->notice(), std::optional<std::string>(
                                    std::string("Audio output device disconnected — switched to ") + stereoName + "."));
    EXPECT_TRUE(engine->playsOnBackup());
    EXPECT_TRUE(engine->isPlaying()) << "the cue plays on: the move never waits for it to end";

    ASSERT_TRUE(runUntil([&] { return testing::firstSound(capture.recorded(2)).has_value(); }))
        << "never heard on the backup";
    const std::size_t deskStart = *testing::firstSound(capture.recorded(2));
    const std::size_t judged = rate;
    ASSERT_TRUE(runUntil([&] { return capture.frames() >= deskStart + 2 * judged; }));

    // What the interface played, sample for sample, up to the unplugging.
    const auto stageLeft = capture.recorded(0);
    std::size_t stageEnd = stageLeft.size() - 1;
    while (stageEnd > stageStart && stageLeft[stageEnd] == 0.0f)
        --stageEnd;
    const auto onStage = testing::hear(capture, 0, stageStart, 0, 0, stageEnd + 1 - stageStart);
    EXPECT_FALSE(onStage.fault) << *onStage.fault;
    expectMostlyHeard(onStage, static_cast<std::int64_t>(stageEnd + 1 - stageStart));
    const std::int64_t heardThrough = onStage.nextFileFrame;

    // On the backup the cue carries on from where the transport was, every frame from its first
    // sound on: nothing of another place in the cue before it (what the bus still held of the
    // interface's last cycle), no slip after it.
    const auto deskLeft = capture.recorded(2);
    const auto resumed = testing::fileFrameAt(deskLeft, deskStart, 0, frames);
    ASSERT_TRUE(resumed) << "the backup plays something else than the cue";
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const auto onDesk = testing::hear(capture, 2 + c, deskStart, c, *resumed, judged);
        EXPECT_FALSE(onDesk.fault) << "on the backup: " << *onDesk.fault;
        expectMostlyHeard(onDesk, static_cast<std::int64_t>(judged));
    }
    // The transport never ran ahead of the graph's clock: what was skipped played into the gone
    // device while the move was under way; at most the interface's last cycle is heard twice.
    const std::int64_t silentFrames = capture.serverFrame(deskStart) - capture.serverFrame(stageEnd);
    std::cout << "failover: heard through file frame " << heardThrough << ", resumed at " << *resumed << " after "
              << silentFrames << " frames of the graph's clock\n";
    EXPECT_LE(*resumed, heardThrough + silentFrames) << "heard through " << heardThrough;
    EXPECT_GE(*resumed, heardThrough - static_cast<std::int64_t>(cycle())) << "heard through " << heardThrough;
    EXPECT_LT(silentFrames, 5 * rate) << "the failover took too long";

    // The interface returns: playback moves back only once nothing plays.
    session->addSink(eightSink, eightName, 8);
    ASSERT_TRUE(runUntil([&] { return devices.deviceIDForUID(eightName).has_value(); }));
    ASSERT_TRUE(runForFrames(capture, rate / 4));
    EXPECT_EQ(engine->mainBus().deviceUID, std::optional<std::string>(stereoName)) << "moved back mid-cue";
    engine->stop();
    ASSERT_TRUE(runUntil([&] { return engine->mainBus().deviceUID == std::optional<std::string>(eightName); }));
    EXPECT_FALSE(engine->playsOnBackup());
}

// PipeWire runs every sink at the graph's one rate and may switch it among the rates its settings
// allow. A rate chosen in the program is forced on the graph while the program plays on it, and
// whatever the desktop had before is put back afterwards.
class PipeWireJackRates : public PipeWireRig {
public:
    PipeWireJackRates() { allowedRates = {44100, 48000, 96000}; }
};

TEST_F(PipeWireJackRates, EverySinkOffersTheAllowedRatesAndAForcedRateIsPutBackWhenTheCatalogueGoes)
{
    const std::vector<double> allowed{44100, 48000, 96000};
    // What the desktop had forced before the program came: nothing, or a rate of its own.
    for (const auto& [before, beforeRate] : {std::pair{"0", 48000.0}, std::pair{"96000", 96000.0}}) {
        SCOPED_TRACE(before);
        session->setClockSetting("clock.force-rate", before);
        ASSERT_TRUE(test::eventually([&] { return testing::graphRate() == beforeRate; }));
        {
            AudioDevices devices(deviceOptions());
            for (const auto* name : {stereoName, eightName}) {
                SCOPED_TRACE(name);
                ASSERT_TRUE(test::eventually([&] { return devices.deviceIDForUID(name).has_value(); }));
                const auto id = *devices.deviceIDForUID(name);
                EXPECT_TRUE(test::eventually([&] { return devices.availableSampleRates(id) == allowed; }))
                    << ::testing::PrintToString(devices.availableSampleRates(id));
                EXPECT_EQ(devices.nominalSampleRate(id), beforeRate);
            }
            const auto stage = *devices.deviceIDForUID(eightName);
            const auto desk = *devices.deviceIDForUID(stereoName);
            EXPECT_EQ(devices.sampleRateRefusal(stage, 88200),
                      std::string(eightName)
                          + " doesn't run at 88.2 kHz — the desktop's sound server allows 44.1 kHz, "
                            "48 kHz and 96 kHz (its default.clock.allowed-rates setting).");
            EXPECT_FALSE(devices.setNominalSampleRate(stage, 88200, 0.0));
            EXPECT_EQ(session->clockSetting("clock.force-rate"), before) << "a refused rate is never asked for";

            // A hang guard only: the switch lands as soon as the graph takes it.
            ASSERT_TRUE(devices.setNominalSampleRate(stage, 44100, 60.0));
            EXPECT_EQ(session->clockSetting("clock.force-rate"), "44100");
            EXPECT_EQ(testing::graphRate(), 44100.0);
            EXPECT_EQ(devices.nominalSampleRate(desk), 44100.0) << "one graph, one rate";
        }
        // The program quit: the desktop is as it was.
        EXPECT_EQ(session->clockSetting("clock.force-rate"), before);
        EXPECT_TRUE(test::eventually([&] { return testing::graphRate() == beforeRate; }));
    }
}

class PipeWireJackRatesOutput : public PipeWireJackOutput {
public:
    PipeWireJackRatesOutput() { allowedRates = {44100, 48000}; }
};

// Chosen at 44.1 kHz while the desktop runs at 48 kHz, a file at 44.1 kHz reaches the sink as
// written, frame for frame: no converter in the way, no drift. Once the program lets go of the
// sink, the desktop's rate returns.
TEST_F(PipeWireJackRatesOutput, AFileAtTheChosenRateIsHeardFrameForFrameAndTheDesktopsRateReturnsAfter)
{
    constexpr int chosen = 44100;
    AudioDevices devices(deviceOptions());
    ASSERT_TRUE(test::eventually([&] {
        const auto id = devices.deviceIDForUID(eightName);
        return id && devices.availableSampleRates(*id) == std::vector<double>{44100, 48000};
    }));
    ASSERT_EQ(testing::graphRate(), 48000.0);
    settings.setString("outputDeviceUID", eightName);
    auto engine = makeEngine(devices);
    engine->setOutputSampleRate(chosen);
    // The stream opens off the caller's thread: until then the output only names the format.
    ASSERT_TRUE(runUntil([&] {
        const auto& output = engine->mainBus().output();
        return output && output->isAudible() && output->format().sampleRate == chosen;
    })) << engine->notice().value_or("no notice");
    EXPECT_EQ(testing::graphRate(), chosen);
    EXPECT_EQ(session->clockSetting("clock.force-rate"), "44100");
    engine->load(testing::cueWith({distinctFile(4, chosen)}, 4));
    ASSERT_TRUE(engine->hasFile());

    const auto monitors = testing::clientPorts(eightName, "monitor_", JackPortIsOutput);
    ASSERT_EQ(monitors.size(), 8u);
    test::JackCapture capture(testing::pipeWireServer, 2, 20.0);
    capture.listenTo(monitors[0], 0);
    capture.listenTo(monitors[1], 1);
    engine->play();
    ASSERT_TRUE(runUntil([&] { return testing::firstSound(capture.recorded(0)).has_value(); }))
        << "the cue never sounded";
    const std::size_t start = *testing::firstSound(capture.recorded(0));
    const std::int64_t heard = 2 * chosen;
    ASSERT_TRUE(runUntil([&] { return capture.frames() >= start + static_cast<std::size_t>(heard); }));
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const auto hearing = testing::hear(capture, c, start, c, 0, static_cast<std::size_t>(heard));
        EXPECT_FALSE(hearing.fault) << *hearing.fault;
        expectMostlyHeard(hearing, heard);
    }
    EXPECT_EQ(testing::graphRate(), chosen) << "the rate holds while the program plays";
    engine->stop();

    // The program lets go of the sink; its catalogue still runs.
    engine.reset();
    EXPECT_TRUE(test::eventually([&] { return session->clockSetting("clock.force-rate") == "0"; }));
    EXPECT_TRUE(test::eventually([&] { return testing::graphRate() == 48000.0; }));
}

// With no sound server at all, the engine plays on the silent device, and its output says that
// no one hears it (what the header's SILENT badge shows); on a PipeWire sink it does not.
TEST(PipeWireJackSilence, WithNoSoundServerTheMainOutputIsTheSilentDeviceAndSaysSo)
{
    ASSERT_TRUE(testing::runsOnPipeWireJack());
    testing::ensureCoreApplication();
    for (const bool withPipeWire : {false, true}) {
        SCOPED_TRACE(withPipeWire);
        std::optional<test::PipeWireSession> session;
        // Without: an empty runtime folder, so that no desktop session's daemon answers either.
        testing::TempFolder empty;
        if (withPipeWire) {
            session.emplace();
            session->addSink(stereoSink, stereoName, 2);
        } else {
            setenv("PIPEWIRE_RUNTIME_DIR", empty.path().c_str(), 1);
        }
        AudioDevices devices(PipeWireRig::deviceOptions());
        if (withPipeWire) {
            ASSERT_TRUE(test::eventually([&] { return devices.deviceIDForUID(stereoName).has_value(); }));
        }
        SettingsStore settings;
        PlaybackEngine::Options options;
        options.devices = std::make_shared<SystemOutputDevices>(devices);
        PlaybackEngine engine(settings, options);
        const auto output = engine.mainBus().output();
        ASSERT_TRUE(output);
        const auto expected =
            withPipeWire ? devices.deviceIDForUID(stereoName) : devices.deviceIDForUID(AudioDevices::silentDeviceUID);
        EXPECT_EQ(engine.mainBus().appliedDeviceID(), expected);
        // A server's stream opens off the caller's thread: audible once it has.
        if (withPipeWire)
            EXPECT_TRUE(test::eventually([&] { return output->isAudible(); }));
        else
            EXPECT_FALSE(output->isAudible());
        if (!withPipeWire)
            unsetenv("PIPEWIRE_RUNTIME_DIR");
    }
}

} // namespace
} // namespace brevant
