/*
 * Checks that the gathered environment follows the state of devices, MIDI, chase, OSC, the remote
 * and the guide voice, and that the evaluation turns it into the expected findings. Each test
 * changes one part of the rig and gathers again, since an environment already taken does not
 * follow later changes. Steps within a test build on each other, so their order matters.
 */
#include <QCoreApplication>

#include "App/ShowCheck/ShowCheckGatherRig.h"

namespace brevant {
namespace {

using namespace ShowCheck;
using testing::codesOf;
using testing::findCode;
using testing::GatherRig;
using testing::ListedVoices;

TEST(ShowCheckGather, DevicesEngineAndShow)
{
    GatherRig rig;
    // No rig device has the identifier "gone", while the backup "desk" exists, so the chosen
    // identifier stays "gone" and the effective one becomes "desk".
    rig.app.engine.engine->setOutputDeviceUID("gone");
    rig.app.engine.engine->setBackupOutputDeviceUID("desk");
    const Environment env = rig.gather();
    // The microphone is absent because it has 0 output channels.
    EXPECT_EQ(env.outputDevices, (std::vector<DeviceInfo>{{"system", "Built-in", 2}, {"desk", "Desk", 8}}));
    EXPECT_EQ(env.systemDefaultDeviceUID, "desk");
    EXPECT_EQ(env.outputDeviceUID, "gone");
    EXPECT_EQ(env.effectiveOutputDeviceUID(), "desk");
    EXPECT_FALSE(env.showIsSaved);
    EXPECT_EQ(env.mainRoute, (RowRoute{0, true}));
    EXPECT_EQ(env.chaseSource, "off");
    EXPECT_TRUE(env.chaseInputAvailable);
    EXPECT_TRUE(env.guideVoiceInstalled);
    EXPECT_EQ(env.guideVoiceStandIn, "English (America)");
    const auto found = rig.check();
    const Finding* backup = findCode(found, Code::runningOnBackupDevice);
    ASSERT_TRUE(backup);
    EXPECT_EQ(*backup, (Finding{Code::runningOnBackupDevice, Severity::warning, "Playing on the backup device",
                                "The chosen output device is not connected, so audio goes to Desk. Playback returns to "
                                "the chosen device when it is back and nothing is playing.",
                                std::nullopt, Action{Fix::OpenSettings{"Audio"}}, std::nullopt}));
    EXPECT_TRUE(findCode(found, Code::showNeverSaved));

    // A default device without outputs is no default here.
    rig.devices.setDefault(2);
    // Device 2 is the microphone, with 0 outputs and 1 input, so the default comes back empty
    // instead of naming it.
    EXPECT_FALSE(rig.gather().systemDefaultDeviceUID);
    rig.app.engine.engine->setLimiterEnabled(false);
    EXPECT_FALSE(rig.gather().limiterEnabled);
}

TEST(ShowCheckGather, MidiDestinationsAndChase)
{
    GatherRig rig;
    rig.midi.addDestination("Desk In");
    rig.midiOutput.setEnabled(true);
    // Only "Desk In" exists on the loopback, so the finding must name "Lights" alone.
    rig.midiOutput.setSelectedDestinationNames({"Desk In", "Lights"});
    Environment env = rig.gather();
    EXPECT_TRUE(env.midiDestinationNames.contains("Desk In"));
    const auto found = rig.check();
    const Finding* missing = findCode(found, Code::midiTriggerDestinationMissing);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->detail, "\u201CLights\u201D is selected for triggers but not connected.");

    rig.chase.setEnabled(true);
    rig.chase.setSource(ChaseController::Source::mtc);
    env = rig.gather();
    EXPECT_EQ(env.chaseSource, "mtc");
    EXPECT_FALSE(env.chaseInputAvailable); // no source chosen
    // The source is chosen by name before any endpoint has that name; adding "Clock Out" is what
    // makes the input available, and removing it makes the input missing again.
    rig.chase.setMtcSourceName("Clock Out");
    const auto source = rig.midi.addSource("Clock Out");
    EXPECT_TRUE(rig.gather().chaseInputAvailable);
    rig.midi.removeEndpoint(source);
    const auto lost = rig.check();
    const Finding* chaseMissing = findCode(lost, Code::chaseInputMissing);
    ASSERT_TRUE(chaseMissing);
    EXPECT_EQ(chaseMissing->title, "Chase MIDI source not connected");
    EXPECT_EQ(lost.front().code, Code::chaseInputMissing); // errors first

    rig.chase.setSource(ChaseController::Source::ltc);
    rig.chase.setLtcInputKind(ChaseController::LtcInputKind::device);
    // An unchosen LTC device counts as available, unlike the unchosen MIDI source above.
    EXPECT_TRUE(rig.gather().chaseInputAvailable); // no device chosen
    // The desk has 8 outputs and 0 inputs, so being connected is not enough for a chase input; the
    // microphone with its 1 input passes.
    rig.chase.setLtcDeviceUID("desk"); // outputs only
    EXPECT_FALSE(rig.gather().chaseInputAvailable);
    rig.chase.setLtcDeviceUID("mic");
    EXPECT_TRUE(rig.gather().chaseInputAvailable);

    rig.chase.setLtcInputKind(ChaseController::LtcInputKind::app);
    rig.chase.setLtcAppKey("mixxx");
    rig.chase.setLtcAppName("Mixxx");
    env = rig.gather();
    EXPECT_TRUE(env.chaseFromApp);
    EXPECT_EQ(env.chaseAppName, "Mixxx");
    EXPECT_FALSE(env.chaseInputAvailable);
    // The app input becomes available only once the process list holds an entry with the key
    // "mixxx"; the key and name set above were not enough.
    rig.sources.audioProcesses = [] { return std::vector<AudioProcess>{{7, 0, std::string("mixxx"), "Mixxx", true}}; };
    EXPECT_TRUE(rig.gather().chaseInputAvailable);
}

TEST(ShowCheckGather, ListenersRemoteAndVoice)
{
    GatherRig rig;
    const auto port = rig.osc.listen();
    Environment env = rig.gather();
    EXPECT_TRUE(env.oscEnabled);
    EXPECT_TRUE(env.oscListening);

    // A second controller cannot take the port.
    testing::OscRig second;
    OSCController::Settings taken = second.osc->settings();
    taken.enabled = true;
    taken.port = port;
    second.osc->applySettings(taken);
    // Called directly because rig.gather() would pass the rig's own OSC controller, which is
    // listening. For the same reason the result is evaluated here and not through rig.check().
    env = ShowCheck::gather(*rig.app.state, *rig.app.engine.engine, rig.timecode, rig.midiOutput, *second.osc,
                            rig.sources);
    EXPECT_FALSE(env.oscListening);
    EXPECT_TRUE(findCode(evaluate(rig.app.state->show(), env), Code::oscListenerDown));

    // The error text of the reading is expected unchanged as the detail of the finding.
    rig.sources.webRemote = [] { return WebRemoteReading{true, false, std::string("Port 8080 is in use.")}; };
    const auto withRemote = rig.check();
    const Finding* remote = findCode(withRemote, Code::remoteListenerDown);
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->detail, "Port 8080 is in use.");

    Show show = rig.app.state->show();
    show.guideVoice.identifier = "missing-voice";
    show.guideVoice.language = "fr-FR";
    rig.app.state->setShow(show);
    rig.sources.speech = std::make_shared<ListedVoices>(std::vector<SpeechVoice>{});
    // Needed after swapping the speech source: the earlier gathers in this test read the English
    // voice list, and the new empty list must be read in its place.
    GuideVoices::invalidate();
    env = rig.gather();
    EXPECT_FALSE(env.guideVoiceInstalled);
    EXPECT_EQ(env.guideVoiceStandIn, "the system voice");
}

} // namespace
} // namespace brevant
