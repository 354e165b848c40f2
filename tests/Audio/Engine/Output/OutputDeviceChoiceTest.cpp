/*
 * Checks the decisions about which output device to use, at which rate, and when to move or
 * restart, without playing audio. The choice tests alter a fake catalogue and ask
 * OutputDeviceChoice again; no change notice is needed, as its answers follow the current device
 * list. The gate tests check that overlapping restarts keep the transport state captured first.
 * The rate switcher and listener tests need the Qt event loop, because results from other threads
 * are queued and run while the test pumps events.
 */
#include <gtest/gtest.h>

#include <QObject>

#include "Audio/Engine/Output/OutputDeviceChoice.h"
#include "Audio/Engine/Output/OutputDeviceRateSwitcher.h"
#include "Audio/Engine/Output/OutputDeviceRestart.h"
#include "AudioDeviceTestSupport.h"
#include "Support/CommaLocale.h"

namespace brevant {
namespace {

using test::FakeAudioDevices;
using Level = OutputDeviceLogLine::Level;

constexpr AudioDeviceID mainID = 10;
constexpr AudioDeviceID backupID = 20;
constexpr AudioDeviceID builtInID = 30;

// A stage interface, a backup interface and the built-in output (the system default).
class OutputChoice : public ::testing::Test {
protected:
    OutputChoice()
    {
        devices.add({mainID, "stage", "Stage Interface", 8});
        devices.add({backupID, "spare", "Spare Interface", 2});
        devices.add({builtInID, "builtin", "Built-in Output", 2});
        // The default is neither the main nor the backup device, so a fall to the default can be
        // told from a fall to the backup.
        devices.setDefault(builtInID);
    }
    // An argument left out is an unset option: no backup, or no chosen rate.
    static OutputDeviceSettings chosen(std::optional<std::string> main, std::optional<std::string> backup = {},
                                       std::optional<double> rate = {})
    {
        return {std::move(main), std::move(backup), rate};
    }

    FakeAudioDevices devices;
    // Declared after devices, which it is built from. The constructor body adds the devices later
    // still, so the choice has to see changes made after its construction.
    OutputDeviceChoice choice{devices};
};

TEST_F(OutputChoice, TheEffectiveDeviceFallsToTheBackupAndThenToTheSystemDefault)
{
    EXPECT_EQ(choice.effectiveOutputDeviceUID(chosen(std::nullopt, "spare")), std::nullopt)
        << "without a chosen device the backup is never used";
    EXPECT_EQ(choice.effectiveOutputDeviceUID(chosen("stage", "spare")), "stage");
    devices.remove("stage");
    EXPECT_EQ(choice.effectiveOutputDeviceUID(chosen("stage", "spare")), "spare");
    // An empty answer stands for the system default. It is also what remains when the backup is as
    // absent as the chosen device, as in the next check.
    EXPECT_EQ(choice.effectiveOutputDeviceUID(chosen("stage")), std::nullopt);
    EXPECT_EQ(choice.effectiveOutputDeviceUID(chosen("stage", "stage")), std::nullopt);
    devices.remove("spare");
    EXPECT_EQ(choice.effectiveOutputDeviceUID(chosen("stage", "spare")), std::nullopt);
}

TEST_F(OutputChoice, PlaysOnBackupOnlyWhenTheBackupIsAnotherDevice)
{
    // playsOnBackup is static and gets no catalogue: it judges by the settings and the adopted
    // device alone, so the keys are written out here.
    const DeviceKey spare{"spare", "Spare Interface", 2};
    const DeviceKey stage{"stage", "Stage Interface", 8};
    struct Case {
        OutputDeviceSettings settings;
        std::optional<DeviceKey> adopted;
        bool expected;
    };
    // Two things must hold together: a chosen device with a different backup, and that backup
    // being the adopted device. The third, fifth and last rows break the first condition, the
    // second and fourth rows the second.
    const std::vector<Case> cases{
        {chosen("stage", "spare"), spare, true},
        {chosen("stage", "spare"), stage, false},
        {chosen(std::nullopt, "spare"), spare, false},
        {chosen("stage", "spare"), std::nullopt, false},
        {chosen("stage"), spare, false},
        {chosen("stage", "stage"), stage, false}, // one device in both roles: never "on the backup"
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OutputDeviceChoice::playsOnBackup(c.settings, c.adopted), c.expected)
            << c.settings.outputDeviceUID.value_or("-") << " / " << c.settings.backupOutputDeviceUID.value_or("-");
    }
}

TEST_F(OutputChoice, RateSwitchOnlyWhenNeededAndOfferedOtherwiseANotice)
{
    using RateSwitch = OutputDeviceChoice::RateSwitch;
    FakeAudioDevices::Device fixed{40, "jack", "System (JACK)", 2};
    fixed.nominalRate = 44100;
    fixed.rates = {44100};
    devices.add(fixed);
    FakeAudioDevices::Device unreadable{50, "mute", "Mute Box", 2};
    // Without a readable rate the notice cannot name the one in use and has to say "its own rate".
    unreadable.nominalRate.reset();
    unreadable.rates = {44100};
    devices.add(unreadable);
    // The box is 0.3 Hz below 48000, inside the half hertz allowed. It offers 48000 through the
    // default rate list, so the tolerance alone keeps a switch from being asked for.
    devices.add({60, "near", "Near Box", 2, 0, 47999.7});

    struct Case {
        const char* what;
        std::optional<std::string> uid;
        std::optional<double> rate;
        OutputDeviceChoice::RateDecision expected;
    };
    // A decision carries a switch or a notice, and an empty one leaves the device alone. "stage"
    // at 48000 asked for 44100 gives a switch, as 44100 is offered; "jack" asked for 48000 gives a
    // notice, as it offers 44100 alone.
    const std::vector<Case> cases{
        {"no rate chosen", "stage", std::nullopt, {}},
        {"already there", "stage", 48000, {}},
        {"within half a hertz", "near", 48000, {}},
        {"offered", "stage", 44100, {RateSwitch{mainID, 44100, "Stage Interface"}, std::nullopt}},
        {"default device when none chosen",
         std::nullopt,
         44100,
         {RateSwitch{builtInID, 44100, "Built-in Output"}, std::nullopt}},
        {"default device when not listed",
         "gone",
         44100,
         {RateSwitch{builtInID, 44100, "Built-in Output"}, std::nullopt}},
        {"one-rate device", "jack", 48000, {std::nullopt, "System (JACK) doesn't run at 48 kHz — using 44.1 kHz."}},
        {"rate unreadable", "mute", 48000, {std::nullopt, "Mute Box doesn't run at 48 kHz — using its own rate."}},
    };
    for (const auto& c : cases) {
        // The same uid goes in as the setting and as the second argument, with no backup set, so
        // the failover rules play no part here.
        EXPECT_EQ(choice.sampleRateSwitch(chosen(c.uid, std::nullopt, c.rate), c.uid), c.expected) << c.what;
    }
    devices.setDefault(std::nullopt);
    EXPECT_EQ(choice.sampleRateSwitch(chosen(std::nullopt, std::nullopt, 44100), std::nullopt),
              OutputDeviceChoice::RateDecision{})
        << "no default device readable: nothing";
}

TEST_F(OutputChoice, DeviceChangesFailOverAtOnceAndComeBackOnlyWhenStopped)
{
    using Decision = OutputDeviceChoice::DeviceChangeDecision;
    // The second flag is true in the expectations that move the output and false here. Texts come
    // along where there is something to tell: following a new default is logged but gives no
    // notice.
    const Decision prepareOnly{true, false, std::nullopt, std::nullopt};
    const Decision toSpare{
        false, true, "Audio output device disconnected — switched to Spare Interface.",
        OutputDeviceLogLine{Level::error, "Selected output device disappeared — switching to Spare Interface"}};
    const Decision toDefault{
        false, true, "Audio output device disconnected — switched to the system default.",
        OutputDeviceLogLine{Level::error, "Selected output device disappeared — switching to the system default"}};
    const Decision backOnStage{false, true, "Audio output back on Stage Interface.",
                               OutputDeviceLogLine{Level::info, "Selected output device reconnected — switching back"}};
    const Decision followDefault{true, true, std::nullopt,
                                 OutputDeviceLogLine{Level::info, "System default output changed — following it"}};

    // The pair describes the bus as it is now, the uid it was set up for and the device it plays
    // on; the last argument says whether playback runs.
    EXPECT_EQ(choice.deviceChange(chosen("stage", "spare"), {"stage", mainID}, true), prepareOnly);
    EXPECT_EQ(choice.deviceChange(chosen(std::nullopt), {std::nullopt, builtInID}, true), prepareOnly);
    // No device is chosen and the bus is on the stage interface while the default is the built-in
    // output. The stage interface is still listed, so this is a moved default and not a loss.
    EXPECT_EQ(choice.deviceChange(chosen(std::nullopt), {std::nullopt, mainID}, true), followDefault);

    devices.remove("stage");
    EXPECT_EQ(choice.deviceChange(chosen("stage", "spare"), {"stage", mainID}, true), toSpare) << "also while playing";
    EXPECT_EQ(choice.deviceChange(chosen("stage"), {"stage", mainID}, true), toDefault);
    EXPECT_EQ(choice.deviceChange(chosen("stage", "stage"), {"stage", mainID}, true), toDefault)
        << "a backup that is the lost device itself is no backup";
    const Decision followedGone{
        true, true, "Audio output device disconnected — switched to Built-in Output.",
        OutputDeviceLogLine{Level::error, "Selected output device disappeared — switching to Built-in Output"}};
    // The same arguments as in the followDefault check, but the device is now gone from the list.
    // That alone turns a silent follow into an error with a notice.
    EXPECT_EQ(choice.deviceChange(chosen(std::nullopt), {std::nullopt, mainID}, true), followedGone)
        << "the default played on went away (its server ended, say): the operator is told";

    // The interface returns under its old uid, by which the settings name it.
    devices.add({mainID, "stage", "Stage Interface", 8});
    EXPECT_EQ(choice.deviceChange(chosen("stage", "spare"), {"spare", backupID}, true), Decision{})
        << "back while playing: wait until playback stops";
    // The bus still differs from the settings although deviceChange has just decided to wait, so
    // the pending move can be found again once playback stops.
    EXPECT_TRUE(choice.differsFromBus(chosen("stage", "spare"), {"spare", backupID}));
    EXPECT_EQ(choice.deviceChange(chosen("stage", "spare"), {"spare", backupID}, false), backOnStage);
    // The bus's third value, left at its default in the other checks, is false here for an output
    // no one hears. It lifts the wait for a stop even though the last argument says playback runs.
    EXPECT_EQ(choice.deviceChange(chosen("stage"), {std::nullopt, builtInID, false}, true), backOnStage)
        << "back while the cue plays where no one hears it (the silent device): at once";
    EXPECT_FALSE(choice.differsFromBus(chosen("stage", "spare"), {"stage", mainID}));

    devices.setDefault(std::nullopt);
    // An empty default differs from mainID too, but must not count as a move, as there is no
    // device to follow.
    EXPECT_EQ(choice.deviceChange(chosen(std::nullopt), {std::nullopt, mainID}, false), prepareOnly)
        << "default unreadable while following it: ignored";
}

TEST(AudioDeviceLookup, UIDsAreFoundPerScopeAndTheFirstOfTwoWins)
{
    FakeAudioDevices devices;
    devices.add({1, "twin", "Twin A", 2});
    devices.add({2, "twin", "Twin B", 2});
    // No outputs and four inputs, so the device exists in the input scope alone.
    devices.add({3, "aggregate", "Aggregate", 0, 4});
    // Both twins share a uid, so the order in which they were added decides.
    EXPECT_EQ(devices.deviceIDForUID("twin"), 1u);
    EXPECT_FALSE(devices.deviceIDForUID("aggregate")) << "no output channels: not an output device";
    EXPECT_EQ(devices.inputDeviceIDForUID("aggregate"), 3u);
    EXPECT_FALSE(devices.inputDeviceIDForUID("twin"));
    // The second twin cannot be reached by its uid, but its id still names it.
    EXPECT_EQ(devices.outputDevice(2u)->name, "Twin B");
    EXPECT_FALSE(devices.outputDevice(3u));
}

TEST(OutputConfigurationChange, RestartsOnlyWhilePlayingWithABusDownAndNotAsAnEchoOfAnApply)
{
    // The first two numbers are the time of the change and of the last apply. After 0.8 s the
    // change still counts as an echo of the apply, after 1.5 s it does not, so the limit lies
    // between. The other two checks keep the 1.5 s and turn one flag each.
    EXPECT_FALSE(OutputDeviceChoice::restartsAfterConfigurationChange(10.8, 10.0, true, false));
    EXPECT_TRUE(OutputDeviceChoice::restartsAfterConfigurationChange(11.5, 10.0, true, false));
    EXPECT_FALSE(OutputDeviceChoice::restartsAfterConfigurationChange(11.5, 10.0, false, false));
    EXPECT_FALSE(OutputDeviceChoice::restartsAfterConfigurationChange(11.5, 10.0, true, true));
}

TEST_F(OutputChoice, AStandingByBackupIsPresetToTheChosenRate)
{
    choice.prepareBackupSampleRate(chosen("stage", "spare", 44100));
    // The whole request list is compared, which also shows that the stage interface, the one in
    // use, was not asked to switch.
    EXPECT_EQ(devices.requests(), (std::vector<std::pair<AudioDeviceID, double>>{{backupID, 44100}}));
    EXPECT_EQ(devices.rateOf(backupID), 44100);

    // From here on each check takes away one condition for presetting: first the rate, then the
    // backup.
    EXPECT_FALSE(choice.backupToPrepare(chosen("stage", "spare")));
    EXPECT_FALSE(choice.backupToPrepare(chosen("stage", std::nullopt, 44100)));
    EXPECT_FALSE(choice.backupToPrepare(chosen("stage", "spare", 96000))) << "not offered";
    // With no chosen device the default plays, and the backup named here is that default, so its
    // rate must not be changed beneath it.
    EXPECT_FALSE(choice.backupToPrepare(chosen(std::nullopt, "builtin", 44100))) << "the default is in use";
    EXPECT_FALSE(choice.backupToPrepare(chosen("stage", "gone", 44100)));
    devices.remove("stage");
    EXPECT_FALSE(choice.backupToPrepare(chosen("stage", "spare", 44100))) << "the backup is in use";
}

TEST(OutputRateLabel, KilohertzWithAPointWhateverTheLocale)
{
    CommaLocale comma;
    // One decimal at most, and none for whole kilohertz: 48000 gives "48", while 22050 is 22.05
    // and rounds to "22.1".
    const std::vector<std::pair<double, std::string>> cases{
        {48000, "48 kHz"}, {44100, "44.1 kHz"}, {88200, "88.2 kHz"}, {192000, "192 kHz"}, {22050, "22.1 kHz"}};
    for (const auto& [rate, label] : cases) {
        EXPECT_EQ(OutputDeviceChoice::sampleRateLabel(rate), label);
    }
    const OutputDeviceChoice::RateSwitch failed{1, 96000, "Stage Interface"};
    EXPECT_EQ(OutputDeviceChoice::rateSwitchFailedNotice(failed), "Stage Interface could not be switched to 96 kHz.");
    // The log gives the rate in hertz with six decimals, the notice in kilohertz. Both have to
    // keep the point under the comma locale.
    EXPECT_EQ(OutputDeviceChoice::rateSwitchFailedLog(failed).text,
              "Sample rate 96000.000000 Hz did not take on Stage Interface");
}

// A payload the gate has to hand back unchanged; the number merely tells one from another.
struct Intent {
    int jump = 0;
    bool operator==(const Intent&) const = default;
};
// The state saved when a restart begins. An empty resumeFrom means no position was captured, and
// playRequested records a play asked for while the restart waits.
struct Restart {
    bool wasRunning = false;
    std::optional<double> resumeFrom;
    bool playRequested = false;
    Intent intent;
    bool operator==(const Restart&) const = default;
};
// What the transport does once the restart is over.
struct Resume {
    double position = 0;
    bool playing = false;
    bool leadIn = false;
    Intent intent;
    bool operator==(const Resume&) const = default;
};

TEST(OutputRestartGate, TheNewestApplyWinsAndKeepsTheFirstCapture)
{
    OutputDeviceRestartGate<Restart> gate;
    int captures = 0;
    const auto capture = [&] {
        // Counts the captures, as a second one during a restart would save the state of a
        // transport already halted.
        ++captures;
        return Restart{true, 12.5, false, Intent{7}};
    };
    // Each apply goes in this order: take over what waits or capture anew, draw a generation, hold
    // the restart. Between the first and last step nothing is pending.
    auto first = gate.takeOver(capture);
    const auto g1 = gate.nextGeneration();
    gate.hold(first);

    auto second = gate.takeOver(capture);
    EXPECT_EQ(captures, 1) << "the waiting restart is taken over, not captured again";
    EXPECT_EQ(second.resumeFrom, 12.5);
    EXPECT_FALSE(gate.pending());
    const auto g2 = gate.nextGeneration();
    gate.hold(second);

    // The first switch reports back after the second was begun. Its generation is outdated, so the
    // restart has to stay held for the second.
    EXPECT_FALSE(gate.landed(g1)) << "a stale switch is ignored";
    ASSERT_TRUE(gate.pending());
    // A play pressed during the wait is written into the held restart, so it comes out when the
    // switch lands.
    gate.pendingForUpdate()->playRequested = true;
    const auto finished = gate.landed(g2);
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->intent, Intent{7});
    EXPECT_TRUE(finished->playRequested);
    // Landing empties the gate, so the same generation finds nothing a second time.
    EXPECT_FALSE(gate.landed(g2)) << "nothing waits any more";
    EXPECT_EQ(gate.pendingForUpdate(), nullptr);
}

TEST(OutputRestartGate, ARerouteResumesFromTheSavedPosition)
{
    struct Case {
        const char* what;
        Restart restart;
        bool playing;
        bool preRoll;
        Resume expected;
    };
    // The 4.0 passed below is used when resumeFrom is empty. The first row thus resumes at 4.0
    // with its lead-in and a fresh intent; the second has 9.0 saved, so it goes on there without a
    // lead-in and keeps intent 3. In the last row playRequested starts a transport that was
    // stopped.
    const std::vector<Case> cases{
        {"pre-roll not yet scheduled",
         {false, std::nullopt, false, Intent{3}},
         true,
         true,
         {4.0, true, true, Intent{}}},
        {"pre-roll scheduled", {false, 9.0, false, Intent{3}}, true, true, {9.0, true, false, Intent{3}}},
        {"playing", {false, 20.0, false, Intent{3}}, true, false, {20.0, true, false, Intent{3}}},
        {"stopped", {false, std::nullopt, false, Intent{}}, false, false, {4.0, false, false, Intent{}}},
        {"stopped, play asked meanwhile",
         {false, std::nullopt, true, Intent{}},
         false,
         false,
         {4.0, true, false, Intent{}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((routingResumeFor<Resume>(c.restart, c.playing, c.preRoll, 4.0)), c.expected) << c.what;
    }
}

// The switch job runs off the main thread and its result comes back through the main queue.
class RateSwitching : public ::testing::Test {
protected:
    RateSwitching()
    {
        test::ensureApplication();
        FakeAudioDevices::Device box{1, "box", "Box", 2, 0, 44100};
        FakeAudioDevices::Device stubborn{2, "stubborn", "Stubborn Box", 2, 0, 44100};
        // Its rate stays at 44100 whatever is asked, so a switch to 48000 ends in the timeout.
        stubborn.takesRate = false;
        devices->add(box);
        devices->add(stubborn);
    }
    OutputDeviceRateSwitcher::Post post()
    {
        return [this](std::function<void()> work) {
            // A queued call runs later on the thread that context lives in. The results are
            // therefore written on the main thread while the test pumps events, and need no lock.
            QMetaObject::invokeMethod(&context, std::move(work), Qt::QueuedConnection);
        };
    }

    std::shared_ptr<FakeAudioDevices> devices = std::make_shared<FakeAudioDevices>();
    QObject context;
    struct Result {
        bool ok = false;
        std::string name;
        std::int64_t generation = 0;
    };
    std::vector<Result> results;
    OutputDeviceRateSwitcher::Landed record()
    {
        return [this](bool ok, const OutputDeviceChoice::RateSwitch& w, std::int64_t g) {
            results.push_back({ok, w.name, g});
        };
    }
};

TEST_F(RateSwitching, ResultsComeBackOnTheMainQueueWithTheirGeneration)
{
    OutputDeviceRateSwitcher switcher(devices, post());
    switcher.start({1, 48000, "Box"}, 3, record());
    // A short timeout, since this box uses up all of it.
    switcher.start({2, 48000, "Stubborn Box"}, 4, record(), 0.1);
    ASSERT_TRUE(test::processEventsUntil([&] { return results.size() == 2; }));
    // The two jobs may finish in either order; sorting by generation puts the box first and the
    // stubborn one second.
    std::sort(results.begin(), results.end(),
              [](const Result& a, const Result& b) { return a.generation < b.generation; });
    EXPECT_TRUE(results[0].ok);
    EXPECT_EQ(results[0].generation, 3);
    EXPECT_FALSE(results[1].ok) << "the device never reported the rate";
    EXPECT_EQ(results[1].name, "Stubborn Box");
    EXPECT_EQ(devices->rateOf(1), 48000);
}

TEST_F(RateSwitching, AResultArrivingAfterTheSwitcherWentIsDropped)
{
    {
        // The inner scope ends the switcher before any event is pumped, so a result cannot be
        // delivered while it still exists.
        OutputDeviceRateSwitcher switcher(devices, post());
        switcher.start({2, 48000, "Stubborn Box"}, 1, record(), 0.05);
    }
    // The condition never holds, so this pumps for the full 300 ms. That is well past the 50 ms
    // timeout and gives a late result time to show up.
    test::processEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(results.empty());
}

TEST(AudioDeviceListening, NoticesArriveOnTheContextsThreadUntilTheListenerGoes)
{
    test::ensureApplication();
    FakeAudioDevices devices;
    QObject context;
    int heard = 0;
    bool onMainThread = true;
    const auto mainThread = std::this_thread::get_id();
    {
        AudioDeviceListener listener(devices, &context, [&] {
            ++heard;
            // Once false the flag stays false, so a single call on another thread is enough to
            // fail the test.
            onMainThread = onMainThread && std::this_thread::get_id() == mainThread;
        });
        devices.announceChange();
        // announceChange has joined its thread by now, so the notice has been raised. A count of
        // zero therefore means it was queued and not run there.
        EXPECT_EQ(heard, 0) << "nothing runs on the catalogue's thread";
        ASSERT_TRUE(test::processEventsUntil([&] { return heard == 1; }));
        EXPECT_TRUE(onMainThread);
        // This notice is queued but not pumped before the scope closes, so the listener goes while
        // it is still waiting.
        devices.announceChange();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(heard, 1) << "a notice still queued when the listener went is dropped";
    // A notice raised after the listener went must not reach the callback either.
    devices.announceChange();
    QCoreApplication::processEvents();
    EXPECT_EQ(heard, 1);
}

} // namespace
} // namespace brevant
