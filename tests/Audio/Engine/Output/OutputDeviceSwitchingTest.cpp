/*
 * Exercises device switching against a fake device list, a fake engine and a main queue run by
 * hand. A test changes the devices, the settings or the engine's state, calls one entry point of
 * the switching, and reads the outcome from what the fake engine recorded: notices, logs, the
 * device the bus was pointed at and the restarts handed back. The result of a rate switch arrives
 * as queued work, so such a test waits for the item and then runs it; until then the restart stays
 * pending. The fixture applies the stage device once, so tests begin with the bus on it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "Audio/Engine/Output/OutputDeviceSwitching.h"
#include "AudioDeviceTestSupport.h"

namespace brevant {
namespace {

using test::FakeAudioDevices;

// Compared by value, so a test can tell that the pending jump came through a restart unchanged.
struct Intent {
    int jump = 0;
    bool operator==(const Intent&) const = default;
};
// Field order matters: a test builds the expected value by position, as in Resume{8, true, false,
// Intent{2}}.
struct Resume {
    double position = 0;
    bool playing = false;
    bool leadIn = false;
    Intent intent;
    bool operator==(const Resume&) const = default;
};
// The capture that travels from stopping the engines to finishing the apply. The fake engine fills
// in only wasRunning, runningExtras and resumeFrom; the tests read the other fields as the
// switching left them, or write the two request flags while the restart is pending.
struct Restart {
    bool wasRunning = false;
    std::vector<RowRoute> runningExtras;
    std::optional<double> resumeFrom;
    bool startRequested = false;
    bool playRequested = false;
    std::optional<Resume> reroute;
    Intent intent;
};

// Work posted to the main thread, run when the test says so. Outlives the engine side.
struct MainQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> work;

    std::size_t size()
    {
        std::lock_guard lock(mutex);
        return work.size();
    }
    // Swaps the whole queue out under the lock and runs the items after releasing it. An item that
    // posts again would otherwise lock the same non-recursive mutex twice; what it posts stays for
    // the next call.
    void runAll()
    {
        std::deque<std::function<void()>> now;
        {
            std::lock_guard lock(mutex);
            now.swap(work);
        }
        for (auto& item : now) {
            item();
        }
    }
    // Waits for at least count items without running them. It polls every 2 ms and gives up after
    // 5 seconds, so a result that never comes fails the test instead of hanging it.
    bool waitFor(std::size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (size() < count) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};

// Plays the engine: a transport with a position and a pending intent, buses that follow what
// they are pointed at, and a record of what device switching asked of it.
class FakeEngine final : public OutputDeviceHost<Restart, Intent> {
public:
    explicit FakeEngine(FakeAudioDevices& devices) : devices_(devices) {}

    // Moves only when a test sets it, so the time since the last apply is exact.
    double clock = 100;
    OutputDeviceSettings settings;
    OutputDeviceChoice::BusState bus;
    bool playing = false;
    bool busesRunning = true;
    double position = 0;
    Intent intent;
    // These two are set separately: the first is the answer to adoptRouting, the second decides
    // whether rerouteLoadedCue gives a resume.
    bool routingChanges = false;
    bool layoutMoves = false;

    double currentTime = 0;
    std::vector<std::optional<std::string>> pointedAt;
    std::vector<Restart> finished;
    std::vector<std::string> notices;
    std::vector<OutputDeviceLogLine> logs;
    int tailsEnded = 0;
    // Runs as a restart begins (the device list may change under it).
    std::function<void()> onRestart;

    double now() const override { return clock; }
    OutputDeviceSettings outputSettings() const override { return settings; }
    OutputDeviceChoice::BusState mainBusState() const override { return bus; }
    bool isPlaying() const override { return playing; }
    bool allBusesRunning() const override { return busesRunning; }
    // The hook runs before this returns, so its changes to the device list are in place for
    // whatever the same restart looks up next.
    void endTail() override
    {
        ++tailsEnded;
        if (onRestart) {
            onRestart();
        }
    }
    Intent transportIntent() override { return intent; }
    bool adoptRouting() override { return routingChanges; }
    // No UID means following the system default: deviceUID stays empty while the applied ID is
    // that of the current default, 30 in the fixture. Asked and applied IDs are kept equal, so
    // this bus never looks as if it had fallen back.
    void pointBusesAt(const std::optional<std::string>& uid) override
    {
        pointedAt.push_back(uid);
        bus.deviceUID = uid;
        bus.appliedDeviceID = uid ? devices_.deviceIDForUID(*uid) : devices_.defaultOutputDevice();
        bus.askedDeviceID = bus.appliedDeviceID;
    }
    // One extra row is always reported as running, so a test can see whether it is kept or
    // cleared. A position is captured only while playing; a stopped transport leaves resumeFrom
    // empty.
    Restart stopEnginesForDeviceChange() override
    {
        Restart restart;
        restart.wasRunning = true;
        restart.runningExtras = {RowRoute{2, true}};
        if (playing) {
            restart.resumeFrom = position;
        }
        return restart;
    }
    std::optional<Resume> rerouteLoadedCue(const Restart& restart) override
    {
        if (!layoutMoves) {
            return std::nullopt;
        }
        return routingResumeFor<Resume>(restart, playing, false, currentTime);
    }
    void setCurrentTime(double value) override { currentTime = value; }
    void finishApplyingOutputDevice(Restart restart) override { finished.push_back(std::move(restart)); }
    void showNotice(const std::string& text) override { notices.push_back(text); }
    void log(const OutputDeviceLogLine& line) override { logs.push_back(line); }

private:
    FakeAudioDevices& devices_;
};

class DeviceSwitching : public ::testing::Test {
protected:
    DeviceSwitching()
    {
        devices->add({10, "stage", "Stage Interface", 8});
        devices->add({20, "spare", "Spare Interface", 2});
        devices->add({30, "builtin", "Built-in Output", 2});
        devices->setDefault(30);
        engine.settings = {"stage", "spare", std::nullopt};
        // Moves the bus to stage. The restart this causes is dropped on the next line so that
        // tests count only their own; the other records are not cleared.
        switching.applyOutputDevice();
        engine.finished.clear();
    }
    OutputDeviceRateSwitcher::Post post()
    {
        // Captures the shared pointer to the queue and not the fixture, so work posted late, from
        // a switch that outlived its owner, still has a live queue to land in.
        return [queue = queue](std::function<void()> work) {
            std::lock_guard lock(queue->mutex);
            queue->work.push_back(std::move(work));
        };
    }

    // Declaration order counts: the engine holds a reference to the devices, and the switching is
    // built from the engine, the devices and the queue. Destruction runs in reverse, so the
    // switching goes first.
    std::shared_ptr<FakeAudioDevices> devices = std::make_shared<FakeAudioDevices>();
    std::shared_ptr<MainQueue> queue = std::make_shared<MainQueue>();
    FakeEngine engine{*devices};
    OutputDeviceSwitching<Restart, Intent> switching{engine, devices, post()};
};

TEST_F(DeviceSwitching, ALostInterfaceFailsOverWhilePlayingAndTheCueCarriesOn)
{
    ASSERT_EQ(engine.bus.deviceUID, "stage");
    engine.playing = true;
    engine.position = 42.5;
    engine.intent = Intent{5};
    devices->remove("stage");
    switching.handleDeviceChange();

    EXPECT_EQ(engine.notices,
              std::vector<std::string>{"Audio output device disconnected — switched to Spare Interface."});
    ASSERT_FALSE(engine.logs.empty());
    EXPECT_EQ(engine.logs.back().level, OutputDeviceLogLine::Level::error);
    EXPECT_EQ(engine.pointedAt.back(), "spare");
    ASSERT_EQ(engine.finished.size(), 1u);
    EXPECT_EQ(engine.finished[0].resumeFrom, 42.5);
    EXPECT_EQ(engine.finished[0].intent, Intent{5}) << "the pending jump is kept";
    // The fixture does not reset this count, so it includes the apply made in the constructor.
    EXPECT_EQ(engine.tailsEnded, 2);

    // With the chosen device and the backup both gone, the bus is pointed at no UID and follows
    // the default.
    devices->remove("spare");
    switching.handleDeviceChange();
    EXPECT_EQ(engine.notices.back(), "Audio output device disconnected — switched to the system default.");
    EXPECT_EQ(engine.pointedAt.back(), std::nullopt);
}

TEST_F(DeviceSwitching, AReturningInterfaceIsTakenUpOnlyOncePlaybackStops)
{
    devices->remove("stage");
    engine.playing = true;
    switching.handleDeviceChange();
    ASSERT_EQ(engine.bus.deviceUID, "spare");
    engine.notices.clear();

    // The chosen device is back, but a cue is playing on the spare: the change must pass without a
    // notice or a move.
    devices->add({10, "stage", "Stage Interface", 8});
    switching.handleDeviceChange();
    EXPECT_TRUE(engine.notices.empty());
    EXPECT_EQ(engine.bus.deviceUID, "spare");

    engine.playing = false;
    // This only queues a check. Whether to move is decided when the check runs, so playback
    // started in between keeps the bus on the spare.
    switching.followDeviceWhenStopped();
    engine.playing = true; // started again before the queued check ran
    queue->runAll();
    EXPECT_EQ(engine.bus.deviceUID, "spare");

    engine.playing = false;
    switching.followDeviceWhenStopped();
    queue->runAll();
    EXPECT_EQ(engine.notices, std::vector<std::string>{"Audio output back on Stage Interface."});
    EXPECT_EQ(engine.bus.deviceUID, "stage");
    switching.followDeviceWhenStopped();
    EXPECT_EQ(queue->size(), 0u) << "nothing to follow";
}

TEST_F(DeviceSwitching, SettingsObserversApply)
{
    switching.outputDeviceSet();
    EXPECT_EQ(engine.finished.size(), 1u) << "the same device chosen again restarts all the same";
    switching.backupSet();
    EXPECT_EQ(engine.finished.size(), 1u) << "the chosen device is there: the backup changes nothing now";
    // No device change is reported here; setting the backup has to find the loss by itself. The
    // bus is on the spare at once, while the restart is counted only after the queue has run.
    devices->remove("stage");
    engine.settings.outputSampleRate = 44100;
    switching.backupSet();
    EXPECT_EQ(engine.bus.deviceUID, "spare");
    EXPECT_TRUE(queue->waitFor(1)) << "the spare is switched to the rate before the restart";
    queue->runAll();
    EXPECT_EQ(engine.finished.size(), 2u);
    EXPECT_EQ(devices->rateOf(20), 44100);
}

TEST_F(DeviceSwitching, TheRestartWaitsForTheRateSwitchAndTakesTheRequestsMadeMeanwhile)
{
    engine.playing = true;
    engine.position = 12;
    engine.settings.outputSampleRate = 44100;
    switching.sampleRateSet();
    EXPECT_TRUE(engine.finished.empty());
    ASSERT_TRUE(switching.pendingOutputRestart());
    EXPECT_EQ(engine.currentTime, 12) << "the readouts hold the position";

    // A pause and a bus start while switching.
    switching.pendingForUpdate()->playRequested = false;
    // Writes through pendingForUpdate land in the held capture, which is the one handed to the
    // engine when the switch is done.
    switching.pendingForUpdate()->startRequested = true;
    ASSERT_TRUE(queue->waitFor(1));
    queue->runAll();
    ASSERT_EQ(engine.finished.size(), 1u);
    EXPECT_TRUE(engine.finished[0].startRequested);
    EXPECT_FALSE(engine.finished[0].playRequested);
    EXPECT_FALSE(switching.pendingOutputRestart());
    EXPECT_EQ(devices->rateOf(10), 44100);
    // The engine's clock at the apply, still 100 here.
    EXPECT_EQ(switching.lastDeviceApply(), 100);
}

TEST_F(DeviceSwitching, ASecondApplyDuringASwitchKeepsTheFirstCaptureAndIgnoresTheOldResult)
{
    engine.playing = true;
    engine.position = 30;
    engine.settings.outputSampleRate = 44100;
    switching.applyOutputDevice();
    // One queued item means the device has changed rate but nobody has been told yet.
    ASSERT_TRUE(queue->waitFor(1)); // the first switch landed but its result waits on the main queue
    // A fresh capture would hold 31, so the 30 expected below shows that the first one was kept.
    engine.position = 31;
    switching.applyOutputDevice(); // the device already runs at the rate: finishes at once
    ASSERT_EQ(engine.finished.size(), 1u);
    EXPECT_EQ(engine.finished[0].resumeFrom, 30) << "the transport saved by the first apply";
    queue->runAll();
    EXPECT_EQ(engine.finished.size(), 1u) << "the stale result is ignored";
}

TEST_F(DeviceSwitching, RatesTheDeviceCannotRunOrDidNotTakeGiveNoticesAndPlayGoesOn)
{
    FakeAudioDevices::Device jack{40, "jack", "System (JACK)", 2};
    // 48000 is the only rate, so a request for 96000 is settled without a switch: the notice and
    // the restart come before the call returns.
    jack.rates = {48000};
    devices->add(jack);
    engine.settings = {"jack", std::nullopt, 96000};
    switching.applyOutputDevice();
    EXPECT_EQ(engine.notices.back(), "System (JACK) doesn't run at 96 kHz — using 48 kHz.");
    EXPECT_EQ(engine.finished.size(), 1u);

    FakeAudioDevices::Device stubborn{50, "stubborn", "Stubborn Box", 2};
    // Here a switch is tried and the restart waits for its outcome, so the count stays at 1 until
    // the queued result runs.
    stubborn.takesRate = false;
    devices->add(stubborn);
    engine.settings = {"stubborn", std::nullopt, 44100};
    switching.applyOutputDevice();
    EXPECT_EQ(engine.finished.size(), 1u);
    ASSERT_TRUE(queue->waitFor(1)); // after the one-second wait
    queue->runAll();
    EXPECT_EQ(engine.notices.back(), "Stubborn Box could not be switched to 44.1 kHz.");
    EXPECT_EQ(engine.logs.back().text, "Sample rate 44100.000000 Hz did not take on Stubborn Box");
    EXPECT_EQ(engine.finished.size(), 2u) << "the restart goes on at the device's own rate";
}

TEST_F(DeviceSwitching, ADeviceWithItsOwnRoutingReloadsTheCueInsteadOfResuming)
{
    engine.playing = true;
    engine.position = 8;
    engine.intent = Intent{2};
    engine.routingChanges = true;
    engine.layoutMoves = true;
    devices->remove("stage");
    switching.handleDeviceChange();
    ASSERT_EQ(engine.finished.size(), 1u);
    const auto& restart = engine.finished[0];
    ASSERT_TRUE(restart.reroute);
    // Position, playing state and pending jump move into the reroute, and resumeFrom and
    // playRequested are cleared, leaving one place that says how the cue goes on.
    EXPECT_EQ(*restart.reroute, (Resume{8, true, false, Intent{2}}));
    EXPECT_FALSE(restart.resumeFrom);
    EXPECT_FALSE(restart.playRequested);
    EXPECT_TRUE(restart.runningExtras.empty()) << "the lane buses were retired";
}

TEST_F(DeviceSwitching, ConfigurationChangesRestartOnlyWhenTheyAreNoEcho)
{
    engine.playing = true;
    engine.busesRunning = false;
    // The fixture applied at 100. A change 0.8 later counts as an echo of that apply, and one 1.5
    // later does not. The buses report stopped both times, so only the time differs.
    engine.clock = 100.8;
    switching.handleEngineConfigurationChange();
    EXPECT_TRUE(engine.finished.empty());
    engine.clock = 101.5;
    switching.handleEngineConfigurationChange();
    EXPECT_EQ(engine.finished.size(), 1u);
    EXPECT_EQ(engine.logs.back().text, "Audio hardware configuration changed — restarting output");
}

TEST_F(DeviceSwitching, ALostDeviceIsAnnouncedOnceWhicheverNoticeArrivesFirst)
{
    // A device that dies mid-cue raises both the bus configuration change and the device list
    // change, in either order.
    for (const bool restartFirst : {true, false}) {
        SCOPED_TRACE(restartFirst ? "restart first" : "device change first");
        // The first pass ends with stage gone and the bus on the spare, so the second has to put
        // both back.
        devices->add({10, "stage", "Stage Interface", 8});
        engine.playing = false;
        switching.applyOutputDevice();
        ASSERT_EQ(engine.bus.deviceUID, "stage");
        engine.notices.clear();
        engine.logs.clear();
        engine.playing = true;
        engine.busesRunning = false;
        // Takes the clock well past the last apply, or the configuration change would be ignored
        // as its echo.
        engine.clock += 10;
        devices->remove("stage");
        if (restartFirst) {
            switching.handleEngineConfigurationChange();
            switching.handleDeviceChange();
        } else {
            switching.handleDeviceChange();
            engine.clock += 10; // not an echo of the apply
            switching.handleEngineConfigurationChange();
        }
        EXPECT_EQ(engine.notices,
                  std::vector<std::string>{"Audio output device disconnected — switched to Spare Interface."});
        EXPECT_EQ(std::count_if(engine.logs.begin(), engine.logs.end(),
                                [](const auto& line) { return line.level == OutputDeviceLogLine::Level::error; }),
                  1);
        EXPECT_EQ(engine.bus.deviceUID, "spare");
    }
}

// The server's death ends the stream first; the device leaves the list only as the restart
// starts, which then takes the bus off it: the device change that follows finds nothing to do,
// so the restart itself tells of the move.
// Chosen, or followed as the system default (a dying sound server takes the default sink with it
// and leaves the silent device the default).
TEST_F(DeviceSwitching, ADeviceGoneDuringTheRestartIsAnnouncedByIt)
{
    struct Case {
        const char* what;
        OutputDeviceSettings settings;
        const char* movedTo;
    };
    const std::vector<Case> cases{
        {"the chosen device", {"stage", "spare", std::nullopt}, "Spare Interface"},
        {"the system default followed", {}, "Built-in Output"},
    };
    for (const auto& c : cases) {
        devices->remove("stage");
        devices->add({10, "stage", "Stage Interface", 8});
        // Stage is also the default, so both cases start on device 10, one by choice and one by
        // following.
        devices->setDefault(10);
        engine.settings = c.settings;
        switching.applyOutputDevice();
        ASSERT_EQ(engine.bus.appliedDeviceID, std::optional<AudioDeviceID>(10)) << c.what;
        engine.notices.clear();
        engine.logs.clear();
        engine.playing = true;
        engine.busesRunning = false;
        engine.clock += 10;
        // Stage goes and the default moves to 30 inside the restart. The chosen case then ends on
        // the spare, 20, and the following case on the built-in output, 30.
        engine.onRestart = [&] {
            devices->remove("stage");
            devices->setDefault(30);
        };
        switching.handleEngineConfigurationChange();
        // Left in place, the hook would take stage away again during the next case's apply.
        engine.onRestart = {};
        switching.handleDeviceChange();
        EXPECT_EQ(engine.bus.appliedDeviceID, devices->deviceIDForUID(c.settings.outputDeviceUID ? "spare" : "builtin"))
            << c.what;
        EXPECT_EQ(engine.notices, std::vector<std::string>{"Audio output device disconnected — switched to "
                                                           + std::string(c.movedTo) + "."})
            << c.what;
        // Calling back() on an empty vector is undefined, so a missing log line is compared as a
        // default one and fails the check normally.
        EXPECT_EQ(engine.logs.empty() ? OutputDeviceLogLine{} : engine.logs.back(),
                  (OutputDeviceLogLine{OutputDeviceLogLine::Level::error,
                                       "Selected output device disappeared — switching to " + std::string(c.movedTo)}))
            << c.what;
    }
}

TEST_F(DeviceSwitching, ASwitchStillRunningWhenTheEngineGoesIsDropped)
{
    // A second switching on the same engine, held by pointer so that it can be destroyed while its
    // rate switch is under way.
    auto local = std::make_unique<OutputDeviceSwitching<Restart, Intent>>(engine, devices, post());
    engine.settings.outputSampleRate = 44100;
    local->applyOutputDevice();
    local.reset();
    // The switch still posts its result after its owner is gone; running it must not hand a
    // restart to the engine.
    ASSERT_TRUE(queue->waitFor(1));
    queue->runAll();
    EXPECT_TRUE(engine.finished.empty());
}

} // namespace
} // namespace brevant
