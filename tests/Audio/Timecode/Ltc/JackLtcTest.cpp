// LTC input and output on a private JACK server: our encoder on one client, decoded through the
// capture path; judged by decoded frames, channels and connections.
#include <atomic>
#include <cmath>
#include <future>
#include <functional>
#include <mutex>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "App/AppTestSupport.h"
#include "App/Playback/SelectionLoader.h"
#include "Audio/Timecode/Chase/ChasePolicy.h"
#include "Audio/Timecode/Chase/ChaseWiring.h"
#include "Audio/Timecode/Ltc/LtcAppTap.h"
#include "Audio/Timecode/Ltc/LtcChaseInput.h"
#include "Audio/Timecode/Ltc/LtcOutputEngine.h"
#include "Audio/Timecode/Output/LtcRouting.h"
#include "Audio/Timecode/Output/TimecodeController.h"
#include "JackLtcPeer.h"
#include "Platform/Audio/Devices/AudioDevices.h"
#include "Platform/Audio/Devices/JackCapture.h"
#include "Platform/Audio/Devices/JackOutput.h"
#include "Platform/Audio/Devices/ServerCalls.h"
#include "Platform/Audio/Devices/StreamParts.h"
#include "Platform/Core/SettingsStore.h"
#include "Support/JackMidiPeer.h"
#include "Support/JackServer.h"
#include "Support/JackStageBox.h"
#include "Audio/Timecode/SenderTestSupport.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {
namespace {

using test::eventually;

struct MainQueue {
    std::mutex mutex;
    std::vector<std::function<void()>> tasks;
    std::function<void(std::function<void()>)> post()
    {
        return [this](std::function<void()> task) {
            std::lock_guard lock(mutex);
            tasks.push_back(std::move(task));
        };
    }
    void drain()
    {
        std::vector<std::function<void()>> now;
        {
            std::lock_guard lock(mutex);
            now.swap(tasks);
        }
        for (auto& task : now)
            task();
    }
};

struct Collected {
    std::vector<TimecodeReading> readings;
    LtcChannelBank::Deliver deliver()
    {
        return [this](const TimecodeReading& r, double) { readings.push_back(r); };
    }
    // Readings stepping one frame at a time at the end of the list.
    std::size_t steadyTail() const
    {
        std::size_t n = readings.empty() ? 0 : 1;
        for (std::size_t i = readings.size();
             i > 1 && std::abs(readings[i - 1].seconds - readings[i - 2].seconds - 0.04) < 1e-6; --i)
            ++n;
        return n;
    }
};

double monotonic()
{
    return devices::monotonicSeconds();
}

std::string connectionsOf(const std::string& server, const std::string& port)
{
    const std::string listing = test::runTool(server, "jack_lsp -c");
    std::string result;
    bool inside = false;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] != ' ' && line[0] != '\t') {
            inside = line == port;
            continue;
        }
        if (inside)
            result += line.substr(line.find_first_not_of(" \t")) + ";";
    }
    return result;
}

TEST(JackLtc, OutputEngineSendsTimecodeOnTheChosenChannelOnly)
{
    test::JackServer server;
    AudioDevices::Options options;
    options.jackServerName = server.name();
    options.jackRetryMilliseconds = 100;
    AudioDevices devices(options);
    ASSERT_TRUE(eventually([&] { return devices.deviceIDForUID("system").has_value(); }));
    MainQueue main;
    LtcOutputEngine engine(devices, main.post(), &monotonic);

    const auto opened = [&] {
        return eventually([&] {
            main.drain();
            return !engine.isOpening();
        });
    };
    {
        SCOPED_TRACE("a channel beyond the device stays stopped");
        engine.configure(std::string("system"), 2);
        engine.setActive(true);
        EXPECT_TRUE(engine.isOpening()) << "opened on a thread of its own";
        ASSERT_TRUE(opened());
        EXPECT_FALSE(engine.routeApplied());
        EXPECT_FALSE(engine.isRunning());
    }
    engine.configure(std::string("system"), 1);
    engine.setActive(true);
    engine.locate(3600);
    ASSERT_TRUE(opened());
    ASSERT_TRUE(engine.routeApplied());
    ASSERT_TRUE(engine.isRunning());
    const auto ports = static_cast<devices::JackOutput*>(engine.output())->portNames();
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(connectionsOf(server.name(), ports[1]), "system:playback_2;") << "patched to the set channel only";
    EXPECT_EQ(connectionsOf(server.name(), ports[0]), "") << "the device's other channel stays free";

    // A listener on both of the stream's ports decodes LTC on the second one only.
    MainQueue listenerMain;
    Collected heard;
    LtcChannelBank bank({2, -1, 48000, std::nullopt, 16}, listenerMain.post(), heard.deliver(), &monotonic);
    devices::JackCapture listener(
        server.name(), "ltc-listener",
        [&](jack_client_t*) {
            return std::vector<devices::JackCapture::Source>{{ports[0], "a"}, {ports[1], "b"}};
        },
        "none");
    listener.start(bank);
    ASSERT_TRUE(eventually([&] {
        bank.drain();
        listenerMain.drain();
        return heard.steadyTail() >= 10;
    }));
    listener.stop();
    EXPECT_EQ(bank.locked(), 1);
    EXPECT_GE(heard.readings.front().seconds, 3600);
    EXPECT_LT(heard.readings.front().seconds, 3610);

    // Another channel of the same device moves the patch with it.
    engine.configure(std::string("system"), 0);
    ASSERT_TRUE(opened());
    ASSERT_TRUE(engine.routeApplied());
    const auto moved = static_cast<devices::JackOutput*>(engine.output())->portNames();
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(connectionsOf(server.name(), moved[0]), "system:playback_1;");
    EXPECT_EQ(connectionsOf(server.name(), moved[1]), "");

    engine.stop();
    engine.setActive(false);
    EXPECT_FALSE(engine.isRunning());
}

// LTC set to an interface that is not plugged in waits for it, follows it away and back, and
// patches its channel on it each time.
TEST(JackLtc, TheRoutingWaitsForItsDeviceAndFollowsItAwayAndBack)
{
    test::JackServer server;
    AudioDevices::Options options;
    options.jackServerName = server.name();
    options.jackRetryMilliseconds = 100;
    AudioDevices devices(options);
    ASSERT_TRUE(eventually([&] { return devices.deviceIDForUID("system").has_value(); }));
    MainQueue main;
    test::SimulatedMidi sim;
    SettingsStore settings;
    MidiSetupWatcher watcher{sim.midi, [](std::function<void()> task) { task(); }};
    auto owned = std::make_unique<LtcOutputEngine>(devices, main.post(), &monotonic);
    LtcOutputEngine& engine = *owned;
    TimecodeController timecode(settings, watcher, std::move(owned), [&](const char*) { return sim.queue(); });
    OutputRouting routing;
    routing.mainRoute = RowRoute{0, false}; // playback on channel 1 alone
    engine.onDevicesChanged = [&] { applyLtcRouting(timecode, engine, devices, routing); };
    timecode.setLtcDeviceUID(std::string("stage-box"));
    timecode.setLtcChannel(1);
    timecode.setLtcEnabled(true);
    const std::optional<std::string> missing("LTC output device is not connected — timecode is off until it returns.");

    EXPECT_FALSE(applyLtcRouting(timecode, engine, devices, routing));
    EXPECT_EQ(timecode.ltcSilencedReason, missing);
    const auto patchedToStageBox = [&] {
        const auto* output = static_cast<devices::JackOutput*>(engine.output());
        if (output == nullptr || output->portNames().size() != 2)
            return false;
        return connectionsOf(server.name(), output->portNames()[1]) == "stage-box:playback_2;";
    };
    for (const char* round : {"plugged in after the launch", "plugged in again"}) {
        SCOPED_TRACE(round);
        test::StageBox box(server.name(), "stage-box", 2);
        ASSERT_TRUE(eventually([&] {
            main.drain();
            return engine.isRunning();
        })) << timecode.ltcSilencedReason.value_or("");
        EXPECT_EQ(timecode.ltcSilencedReason, std::nullopt);
        EXPECT_TRUE(patchedToStageBox()) << test::runTool(server.name(), "jack_lsp -c");
        box.unplug();
        ASSERT_TRUE(eventually([&] {
            main.drain();
            return !engine.isRunning();
        }));
        EXPECT_EQ(timecode.ltcSilencedReason, missing);
    }
}

// A private server with another application on it, listed as playing to the system's first channel.
class JackLtcApplication : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(player.ok());
        ASSERT_EQ(jack_connect(player.client(), player.outName().c_str(), "system:playback_1"), 0);
        ASSERT_TRUE(eventually([&] {
            listed = apps.list();
            return listed.size() == 1 && listed[0].isPlaying;
        }));
    }

    test::JackServer server;
    MainQueue main;
    JackApplications apps{server.name(), [] {}};
    test::JackLtcPeer player{server.name(), "player", "Show Player"};
    std::vector<AudioProcess> listed;
};

TEST_F(JackLtcApplication, AnotherApplicationsOutputIsTappedMutedAndRestored)
{
    EXPECT_EQ(listed[0].bundleID, "player");
    EXPECT_EQ(listed[0].name, "Show Player");
    EXPECT_EQ(listed[0].key(), "player");

    Collected heard;
    LtcAppTapInput tap(apps, main.post(), &monotonic);
    tap.onReading = heard.deliver();
    ASSERT_EQ(tap.start({listed[0].objectID}, -1, true, std::nullopt), std::nullopt);
    EXPECT_TRUE(tap.isOpening()) << "opened on a thread of its own";
    EXPECT_EQ(tap.tappedDeviceUIDs(), std::vector<std::string>{"system"});
    ASSERT_TRUE(eventually([&] {
        main.drain();
        return !tap.isOpening();
    }));
    EXPECT_EQ(tap.channelNames(), std::vector<std::string>{"player 1"});
    EXPECT_EQ(connectionsOf(server.name(), "player:out"), "Brevant LTC Tap:in_1;");

    player.play(3600);
    ASSERT_TRUE(eventually([&] {
        main.drain();
        return heard.steadyTail() >= 10;
    }));
    EXPECT_EQ(tap.bank()->locked(), 0);
    EXPECT_GT(tap.bank()->peak(), 0.1f);

    tap.stop();
    EXPECT_TRUE(eventually([&] { return connectionsOf(server.name(), "player:out") == "system:playback_1;"; }));
    // Our own clients are never offered as applications.
    for (const auto& process : apps.list())
        EXPECT_EQ(process.bundleID, "player");
}

TEST(JackLtc, TheChaseWaitsForTheApplicationAndRetapsItOnceWhenItReturns)
{
    test::JackServer server;
    MainQueue main;
    JackApplications apps(server.name(), [] {});
    std::vector<std::pair<double, std::function<void()>>> deferred;
    std::vector<std::optional<std::string>> waits;
    std::vector<std::string> notices;
    LtcAppFollower::Settings settings{true, std::string("player"), std::string("Show Player"), -1, false, std::nullopt};
    LtcAppFollower follower(
        apps, main.post(), &monotonic, [&] { return settings; }, [&](const std::string& n) { notices.push_back(n); },
        [&](std::optional<std::string> w) { waits.push_back(w); },
        [&](double after, std::function<void()> task) { deferred.emplace_back(after, std::move(task)); });

    EXPECT_EQ(follower.startAppTap(), "Show Player"); // not running yet
    EXPECT_EQ(follower.tap(), nullptr);

    auto player = std::make_unique<test::JackLtcPeer>(server.name(), "player");
    ASSERT_TRUE(eventually([&] { return apps.list().size() == 1; }));
    // A burst of graph changes leads to one check 0.3 s after the last.
    follower.processesChanged();
    follower.processesChanged();
    ASSERT_EQ(deferred.size(), 2u);
    EXPECT_DOUBLE_EQ(deferred.back().first, 0.3);
    for (auto& [after, task] : deferred)
        task();
    deferred.clear();
    EXPECT_EQ(follower.rebuilds(), 1);
    ASSERT_NE(follower.tap(), nullptr);
    EXPECT_EQ(waits, (std::vector<std::optional<std::string>>{std::nullopt}));

    follower.retapIfNeeded(); // nothing changed
    EXPECT_EQ(follower.rebuilds(), 1);

    player->quit();
    ASSERT_TRUE(eventually([&] { return apps.list().empty(); }));
    follower.retapIfNeeded();
    EXPECT_EQ(follower.rebuilds(), 2);
    EXPECT_EQ(follower.tap(), nullptr);
    EXPECT_EQ(waits.back(), "Show Player");
    EXPECT_TRUE(notices.empty());
}

TEST(JackLtc, DeviceInputOpensTheDevicesCapturePorts)
{
    test::JackServer server;
    AudioDevices::Options options;
    options.jackServerName = server.name();
    AudioDevices devices(options);
    ASSERT_TRUE(eventually([&] { return devices.defaultInputDevice().has_value(); }));
    MainQueue main;
    LtcChaseInput input(devices, main.post(), &monotonic);
    EXPECT_EQ(input.start(std::string("nothing"), -1, std::nullopt), "The LTC input device is not connected.");
    ASSERT_EQ(input.start(std::nullopt, 5, std::nullopt), std::nullopt);
    EXPECT_TRUE(input.isOpening()) << "opened on a thread of its own";
    ASSERT_TRUE(eventually([&] {
        main.drain();
        return !input.isOpening();
    }));
    ASSERT_NE(input.stream(), nullptr);
    EXPECT_EQ(input.info(), "device=system default rate=48000.0 channels=2 listening=channel 2");
    const auto* capture = static_cast<const devices::JackCapture*>(input.stream());
    ASSERT_EQ(capture->portNames().size(), 2u);
    EXPECT_EQ(connectionsOf(server.name(), capture->portNames()[1]), "system:capture_2;");
    input.stop();
}

// Choosing an LTC input or an application to tap, moving LTC out, and turning them off again, while the
// server is frozen: nothing waits for it, and what was asked for last is running once it answers.
TEST_F(JackLtcApplication, NothingWaitsForAServerThatFreezesOnceConnected)
{
    AudioDevices::Options options;
    options.jackServerName = server.name();
    AudioDevices devices(options);
    ASSERT_TRUE(eventually([&] { return devices.defaultInputDevice().has_value(); }));
    LtcChaseInput input(devices, main.post(), &monotonic);
    LtcAppTapInput tap(apps, main.post(), &monotonic);
    LtcOutputEngine output(devices, main.post(), &monotonic);
    output.configure(std::string("system"), 0);
    output.setActive(true);
    // One let go of while frozen: its stream still runs there, its source is gone at once.
    auto leaving = std::make_unique<LtcOutputEngine>(devices, main.post(), &monotonic);
    leaving->configure(std::string("system"), 1);
    leaving->setActive(true);
    leaving->locate(3600);
    std::vector<std::string> failures;
    input.onFailure = [&](const std::string& failure) { failures.push_back(failure); };
    tap.onFailure = input.onFailure;
    // A tap that took the application's sound away while frozen.
    ASSERT_EQ(tap.start({listed[0].objectID}, -1, true, std::nullopt), std::nullopt);
    ASSERT_TRUE(eventually([&] {
        main.drain();
        return !tap.isOpening() && output.isRunning() && leaving->isRunning();
    }));
    const auto leavingPorts = static_cast<devices::JackOutput*>(leaving->output())->portNames();
    ASSERT_EQ(leavingPorts.size(), 2u);

    server.freeze();
    std::optional<std::string> inputFailure{"not asked"};
    std::optional<std::string> tapFailure{"not asked"};
    const auto failSafe = std::chrono::seconds(60);
    const std::string stuck = test::firstWaitingForTheServer(
        server,
        {
            {"stopping the tap", [&] { tap.stop(); }},
            {"choosing the default LTC input", [&] { inputFailure = input.start(std::nullopt, 1, std::nullopt); }},
            {"choosing another LTC input", [&] { inputFailure = input.start(std::string("system"), 0, std::nullopt); }},
            {"starting the tap", [&] { tapFailure = tap.start({listed[0].objectID}, -1, true, std::nullopt); }},
            {"moving LTC out to another channel", [&] { output.configure(std::string("system"), 1); }},
            {"turning LTC out off and on", [&] { output.setActive(false), output.setActive(true); }},
            {"letting an LTC output go", [&] { leaving.reset(); }},
            {"telling how they stand", [&] { (void)input.info(), (void)tap.isOpening(), (void)output.isRunning(); }},
        },
        failSafe);
    EXPECT_EQ(stuck, "") << "waited for the frozen server";
    EXPECT_EQ(inputFailure, std::nullopt);
    EXPECT_EQ(tapFailure, std::nullopt);

    // Thawed: the last of each is running, the muted connection put back and taken again.
    ASSERT_TRUE(eventually([&] {
        main.drain();
        return !input.isOpening() && !tap.isOpening() && !output.isOpening();
    }));
    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_TRUE(output.isRunning()) << output.failure().value_or("");
    ASSERT_NE(output.output(), nullptr);
    const auto ltcPorts = static_cast<devices::JackOutput*>(output.output())->portNames();
    ASSERT_EQ(ltcPorts.size(), 2u);
    EXPECT_TRUE(eventually([&] { return connectionsOf(server.name(), ltcPorts[1]) == "system:playback_2;"; }))
        << "patched to the channel chosen last";
    EXPECT_EQ(connectionsOf(server.name(), ltcPorts[0]), "");
    EXPECT_TRUE(eventually([&] {
        return test::runTool(server.name(), "jack_lsp").find(leavingPorts[1]) == std::string::npos;
    })) << "the output let go of is closed";
    ASSERT_NE(input.stream(), nullptr);
    EXPECT_EQ(input.info(), "device=system rate=48000.0 channels=2 listening=channel 1");
    EXPECT_EQ(tap.channelNames(), std::vector<std::string>{"player 1"});
    EXPECT_TRUE(eventually([&] { return connectionsOf(server.name(), "player:out") == "Brevant LTC Tap:in_1;"; }));
    EXPECT_EQ(tap.mutedConnections().size(), 1u);
}

// An input, a tap and an output let go while their clients open on a frozen server: once it
// answers, nothing more is posted for them (the receiver may be gone with them) and their clients
// close.
TEST(JackLtc, LetGoWhileOpeningTheyPostNothingOnceTheServerAnswers)
{
    test::JackServer server;
    JackApplications apps(server.name(), [] {});
    test::JackLtcPeer player(server.name(), "player", "Show Player");
    ASSERT_TRUE(player.ok());
    std::vector<AudioProcess> listed;
    ASSERT_TRUE(eventually([&] {
        listed = apps.list();
        return listed.size() == 1;
    }));
    AudioDevices::Options options;
    options.jackServerName = server.name();
    AudioDevices devices(options);
    ASSERT_TRUE(eventually([&] { return devices.defaultInputDevice().has_value(); }));

    MainQueue main;
    std::atomic<bool> letGo{false};
    std::atomic<int> postedAfter{0};
    const auto post = [&](std::function<void()> task) {
        if (letGo.load())
            ++postedAfter;
        main.post()(std::move(task));
    };
    server.freeze();
    {
        LtcChaseInput input(devices, post, &monotonic);
        LtcAppTapInput tap(apps, post, &monotonic);
        LtcOutputEngine output(devices, post, &monotonic);
        EXPECT_EQ(input.start(std::nullopt, 0, std::nullopt), std::nullopt);
        EXPECT_EQ(tap.start({listed[0].objectID}, -1, false, std::nullopt), std::nullopt);
        output.configure(std::string("system"), 0);
        output.setActive(true);
        EXPECT_TRUE(input.isOpening() && tap.isOpening() && output.isOpening());
        letGo = true;
    }
    server.thaw();
    // Everything asked of the server's thread until now has been done.
    std::promise<void> done;
    devices::serverCalls().post([&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(postedAfter.load(), 0);
    main.drain();
    EXPECT_TRUE(eventually([&] {
        const std::string ports = test::runTool(server.name(), "jack_lsp");
        return ports.find("Brevant LTC Tap") == std::string::npos && ports.find(":out_1") == std::string::npos
               && ports.find(":in_1") == std::string::npos;
    })) << "no client left behind";
}

} // namespace
} // namespace brevant

namespace brevant {
namespace {

// The whole road: another application plays LTC on JACK, the chase taps it and drives the real
// engine (offline device). Readings reach the chase in the order decoded, one frame of engine
// time apart, so the engine is judged against the decoded frames, not against the wall clock.
TEST(JackLtcChase, FollowsAnotherApplicationParksStartsSeeksAndWaitsForItsReturn)
{
    test::JackServer server;
    testing::AppRig app;
    auto& state = app.start();
    testing::Media media;
    auto cue = testing::cueWith({media.constant("a.wav", 30)}, 30);
    cue.duration = 30;
    cue.timecodeStartSeconds = 3600;
    Show show = state.show();
    show.tracks = {cue};
    state.setShow(show);
    auto& rig = app.engine;
    auto& engine = *rig.engine;
    SelectionLoader loader(state, engine);
    EngineChasePlayback playback(engine, [&rig] { return rig.clockSeconds; });
    AppStateChaseSelection selection(state);
    SettingsStore settings;
    ChaseController chase(settings);
    chase.setEnabled(true);
    chase.setSource(ChaseController::Source::ltc);
    chase.setLtcInputKind(ChaseController::LtcInputKind::app);
    chase.setLtcAppKey(std::string("player"));
    chase.setLtcAppName(std::string("Show Player"));

    MainQueue main;
    JackApplications apps(server.name(), [] {});
    std::vector<std::function<void()>> deferred;
    LtcAppFollower follower(
        apps, main.post(), &monotonic,
        [&] {
            return LtcAppFollower::Settings{chase.isEnabled() && chase.source() == ChaseController::Source::ltc
                                                && chase.ltcInputKind() == ChaseController::LtcInputKind::app,
                                            chase.ltcAppKey(),
                                            chase.ltcAppName(),
                                            chase.ltcAppChannel(),
                                            chase.ltcAppMuted(),
                                            chase.ltcRate()};
        },
        [&](const std::string& text) { engine.setNotice(text); },
        [&](std::optional<std::string> name) { chase.setWaitingForApp(std::move(name)); },
        [&](double, std::function<void()> task) { deferred.push_back(std::move(task)); });
    auto inputs = connectChaseInputs(chase, nullptr, nullptr, &follower);
    std::vector<TimecodeReading> pending;
    follower.onReading = [&](const TimecodeReading& r, double) { pending.push_back(r); };

    auto player = std::make_unique<test::JackLtcPeer>(server.name(), "player", "Show Player");
    ASSERT_TRUE(eventually([&] { return apps.list().size() == 1; }));
    chase.start(playback, selection, inputs, false);
    ASSERT_NE(follower.tap(), nullptr);

    // Hands decoded readings to the chase. Engine time moves on as the master did (a frame when
    // a reading jumped), so the engine is judged against the decoded frames. A loaded server that
    // skips the player's or the tap's cycles loses LTC, which reads like a jump the chase then
    // locates after, once its grace time since the last move has passed and its strikes are
    // counted: `after` runs only once readings have stepped one frame `settled` times in a row,
    // and counts in `judged`.
    const ChasePolicy policy;
    const int settled = static_cast<int>(std::ceil(policy.grace / 0.04)) + policy.strikesToSeek + 1;
    double lastSeconds = 0;
    int delivered = 0;
    int steady = 0;
    int judged = 0;
    const auto deliver = [&](const TimecodeReading& r, const std::function<void()>& after) {
        const double step = r.seconds - lastSeconds;
        rig.advance(step > 0 && step < 0.5 ? step : 0.04);
        chase.deliver(r, rig.clockSeconds);
        chase.checkSignal();
        lastSeconds = r.seconds;
        ++delivered;
        steady = std::abs(step - 0.04) < 1e-6 ? steady + 1 : 0;
        if (after && steady >= settled) {
            after();
            ++judged;
        }
    };
    // Hands the next decoded reading to the chase once what the last one posted has run, as the
    // event loop runs them in order; false when none is waiting.
    const auto deliverNext = [&](const std::function<void()>& after) {
        main.drain();
        if (pending.empty())
            return false;
        const TimecodeReading r = pending.front();
        pending.erase(pending.begin());
        deliver(r, after);
        return true;
    };
    // Delivers readings until `done` holds (checked before each one).
    const auto followUntil = [&](const std::function<bool()>& done, const std::function<void()>& after = {}) {
        return eventually([&] {
            while (!done() && deliverNext(after)) {}
            return done();
        });
    };
    const auto follow = [&](int count, const std::function<void()>& after = {}) {
        const int target = delivered + count;
        return followUntil([&] { return delivered >= target; }, after);
    };

    player->play(3602);
    ASSERT_TRUE(follow(1));
    EXPECT_EQ(state.selection().selectedTrackID(), cue.id);
    EXPECT_FALSE(engine.isPlaying());
    EXPECT_NEAR(engine.displayTime(rig.clockSeconds), lastSeconds - 3600, 0.04);
    ASSERT_TRUE(follow(1));
    EXPECT_TRUE(engine.isPlaying());
    // Within the chase's two frames of tolerance, plus the up to 50 ms the engine may hold a
    // start until every lane has audio.
    const double near = 0.08 + 0.05;
    ASSERT_TRUE(follow(10));
    ASSERT_TRUE(followUntil([&] { return judged >= 24; },
                            [&] { EXPECT_NEAR(engine.displayTime(rig.clockSeconds), lastSeconds - 3600, near); }))
        << "LTC was lost again and again on the way: " << judged << " readings judged";

    // A jump: the engine seeks after it.
    player->play(3615);
    ASSERT_TRUE(followUntil([&] { return lastSeconds > 3614; }));
    ASSERT_TRUE(followUntil([&] { return steady >= settled; }));
    EXPECT_TRUE(engine.isPlaying());
    EXPECT_NEAR(engine.displayTime(rig.clockSeconds), lastSeconds - 3600, near);

    // A standing master parks.
    player->hold(3620);
    ASSERT_TRUE(followUntil([&] { return !engine.isPlaying(); }));
    EXPECT_NEAR(engine.displayTime(rig.clockSeconds), 20, 0.08);

    // The application quits: the chase waits for it by name.
    player->quit();
    ASSERT_TRUE(eventually([&] { return apps.list().empty(); }));
    follower.retapIfNeeded();
    EXPECT_EQ(chase.status(), ChaseStatus::waitingFor("Show Player"));

    // It returns: one rebuild after the graph settles.
    player = std::make_unique<test::JackLtcPeer>(server.name(), "player", "Show Player");
    ASSERT_TRUE(eventually([&] { return apps.list().size() == 1; }));
    const int before = follower.rebuilds();
    follower.processesChanged();
    follower.processesChanged();
    for (auto& task : deferred)
        task();
    EXPECT_EQ(follower.rebuilds(), before + 1);
    EXPECT_NE(follower.tap(), nullptr);
    EXPECT_NE(chase.status().kind, ChaseStatus::Kind::waitingForApp);
}

} // namespace
} // namespace brevant
