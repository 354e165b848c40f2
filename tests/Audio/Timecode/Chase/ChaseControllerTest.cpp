/*
 * Exercises a ChaseController against a fake playback, a fake selection and input callbacks that
 * only record that they were called. A reading goes in through deliver; the controller sets a park
 * or start position and selects a cue, and the fake selection loads that cue into the fake
 * playback, which uses the position up. Time is the fake's clock, which moves only when a test
 * adds to it, and silence is noticed only when checkSignal is called. Settings that should be in
 * force from the start go into the store before Rig::make, because the controller reads them in
 * its constructor. Rig::reading and Rig::wait need make to have run, since there is no controller
 * before it.
 */
#include <gtest/gtest.h>

#include "Audio/Timecode/Chase/ChaseController.h"
#include "Platform/Core/SettingsStore.h"

namespace brevant {
namespace {

using R = TimecodeRate;
using S = ChaseStatus::Kind;

// An engine that records what the chase asks of it; its clock is set by the test.
struct FakePlayback final : ChasePlayback {
    double clock = 1000;
    bool playing = false;
    std::optional<Uuid> loaded;
    double position = 0;
    bool chasing = false;
    // Positions waiting for the next load, in seconds on the cue's own timeline. They are empty
    // when nothing waits.
    std::optional<double> startAt, parkAt;
    std::optional<std::string> notice;
    double throttled = -1e9;
    int stops = 0;

    double now() const override { return clock; }
    bool isPlaying() const override { return playing; }
    std::optional<Uuid> loadedCue() const override { return loaded; }
    // The time passed in is ignored: the position stays where the last seek or load put it, even
    // while playing, so the fake cue does not run on by itself.
    double displayTime(double) const override { return position; }
    bool isChasing() const override { return chasing; }
    void setChasing(bool on) override
    {
        // Only the change from on to off drops the waiting positions. Switching on, or off twice,
        // leaves them alone.
        if (chasing && !on)
            startAt.reset(), parkAt.reset();
        chasing = on;
    }
    void seek(double p) override { position = p; }
    void stopHere() override { playing = false, ++stops; }
    void startPlaying() override { playing = true; }
    void load(const Track& track) override
    {
        // A start position wins over a park position and also sets the cue playing. With neither
        // set, a load changes only the loaded cue and leaves position and play state as they were.
        loaded = track.id;
        if (startAt)
            position = *startAt, playing = true;
        else if (parkAt)
            position = *parkAt;
        // Both go, even the one that was not used, so a position serves one load and cannot move a
        // cue loaded later.
        startAt.reset(), parkAt.reset();
    }
    void setChaseStartPosition(std::optional<double> p) override { startAt = p; }
    void setChaseParkPosition(std::optional<double> p) override { parkAt = p; }
    void setNotice(std::string text) override { notice = std::move(text); }
    double& lastThrottledDevLog() override { return throttled; }
};

// The show and its selection; selecting loads the cue as the playback section does.
struct FakeSelection final : ChaseSelection {
    // Not owned, and null until Rig::make sets it; selecting a cue of the show before that would
    // dereference null.
    FakePlayback* engine = nullptr;
    TrackList show;
    std::optional<Uuid> selected;
    bool refuse = false;
    bool locked = false;
    const TrackList& tracks() const override { return show; }
    std::optional<Uuid> selectedTrackID() const override { return selected; }
    void selectTrack(const Uuid& id) override
    {
        // A refusal is silent: selection, loaded cue and waiting positions all stay as they were,
        // so the caller has to look at the state to learn of it.
        if (refuse)
            return;
        selected = id;
        // An id that is not in the show becomes the selection but loads nothing.
        for (const auto& t : show)
            if (t.id == id)
                engine->load(t);
    }
    bool isShowLocked() const override { return locked; }
};

// Builds a 60 s cue with one audio lane. cueAt(100) therefore covers timecode 100 to 160, and a
// reading of 110 belongs at position 10. The fakes never open the path.
Track cueAt(double tcStart)
{
    Track t;
    t.timecodeStartSeconds = tcStart;
    t.duration = 60;
    Lane lane;
    lane.url = FileUrl::fromPath("/show/a.wav");
    t.lanes.push_back(lane);
    return t;
}

// The controller is declared last and so destroyed first, while the settings, playback and
// selection it was given still exist. A Rig must stay where it was built, because the input
// callbacks capture this.
struct Rig {
    SettingsStore settings;
    FakePlayback engine;
    FakeSelection selection;
    std::vector<std::string> calls;
    std::unique_ptr<ChaseController> chase;

    // Each callback adds one text to calls, so a test can compare both the kind and the order of
    // the requests. A missing name or uid is written as "-", and the rate given to startLtc is not
    // recorded. The tap answers "Player", the name that later turns up in the status label.
    ChaseInputs inputs()
    {
        ChaseInputs in;
        in.listenMtc = [this](std::optional<std::string> name) { calls.push_back("mtc:" + name.value_or("-")); };
        in.startLtc = [this](std::optional<std::string> uid, int channel,
                             std::optional<R>) -> std::optional<std::string> {
            calls.push_back("ltc:" + uid.value_or("-") + ":" + std::to_string(channel));
            return std::nullopt;
        };
        in.stopLtc = [this] { calls.push_back("stopLtc"); };
        in.startAppTap = [this]() -> std::optional<std::string> {
            calls.push_back("tap");
            return std::string("Player");
        };
        in.stopAppTap = [this] { calls.push_back("stopTap"); };
        in.retapIfNeeded = [this] { calls.push_back("retap"); };
        return in;
    }
    ChaseController& make()
    {
        chase = std::make_unique<ChaseController>(settings);
        // Set before start, so that a cue selected by the controller finds an engine to load into.
        selection.engine = &engine;
        chase->start(engine, selection, inputs(), false);
        return *chase;
    }
    // The arrival time equals the current clock, so the reading has no age and its seconds are the
    // target as they stand.
    void reading(double seconds, bool locate = false) { chase->deliver({seconds, R::fps25, locate}, engine.clock); }
    // Advances the clock in watchdog steps of 0.1 s.
    void wait(double seconds)
    {
        // Rounding keeps a product that falls just short of a whole number from losing a step:
        // wait(0.9) makes nine steps.
        for (int i = 0; i < static_cast<int>(std::lround(seconds * 10)); ++i) {
            // The clock moves first, so each check already sees the silence that this step adds.
            engine.clock += 0.1;
            chase->checkSignal();
        }
    }
};

// Each case writes raw keys into an empty store, builds a controller on it and checks what it made
// of them. The controller is never started, so loading and repairing both belong to the
// constructor.
TEST(ChaseController, SettingsLoadWithTheirDefaultsAndRepairs)
{
    struct Case {
        const char* name;
        std::function<void(SettingsStore&)> stored;
        // Takes the store as well as the controller, because loading can change it: a rate that
        // names none is deleted from it.
        std::function<void(const ChaseController&, const SettingsStore&)> check;
    };
    const std::vector<Case> cases{
        {"fresh installation", [](SettingsStore&) {},
         [](const ChaseController& c, const SettingsStore&) {
             EXPECT_FALSE(c.isEnabled());
             EXPECT_EQ(c.source(), ChaseController::Source::mtc);
             EXPECT_EQ(c.ltcChannel(), -1);
             EXPECT_EQ(c.ltcAppChannel(), -1);
             EXPECT_EQ(c.ltcInputKind(), ChaseController::LtcInputKind::device);
             EXPECT_FALSE(c.ltcRate());
             EXPECT_EQ(c.status().label(), "Off");
         }},
        {"a stored source without the on/off key chases", [](SettingsStore& s) { s.setString("chaseSource", "ltc"); },
         [](const ChaseController& c, const SettingsStore&) {
             EXPECT_TRUE(c.isEnabled());
             EXPECT_EQ(c.source(), ChaseController::Source::ltc);
         }},
        {"a rate that names none is removed", [](SettingsStore& s) { s.setString("chaseLTCRate", "fps99"); },
         [](const ChaseController& c, const SettingsStore& s) {
             EXPECT_FALSE(c.ltcRate());
             EXPECT_FALSE(s.contains("chaseLTCRate"));
         }},
        {"values of the wrong kind read as defaults",
         [](SettingsStore& s) {
             // A number stored as text is not converted, so the channel stays at -1 and does not
             // become 3.
             s.setString("chaseLTCChannel", "3");
             s.setString("chaseLTCAppMute", "yes");
             // The comparison minds upper and lower case: "app" selects the application input,
             // "APP" falls back to the device.
             s.setString("chaseLTCInputKind", "APP");
             s.setString("chaseSource", "smpte");
             s.setBool("chaseEnabled", true);
         },
         [](const ChaseController& c, const SettingsStore&) {
             EXPECT_EQ(c.ltcChannel(), -1);
             EXPECT_FALSE(c.ltcAppMuted());
             EXPECT_EQ(c.ltcInputKind(), ChaseController::LtcInputKind::device);
             EXPECT_EQ(c.source(), ChaseController::Source::mtc);
             EXPECT_TRUE(c.isEnabled());
         }},
        {"stored values load",
         [](SettingsStore& s) {
             // A stored off wins over a stored source. Only when this key is absent does the
             // source alone switch the chase on, as in the second case.
             s.setBool("chaseEnabled", false);
             s.setString("chaseSource", "ltc");
             s.setInt64("chaseLTCChannel", 5);
             s.setString("chaseLTCInputKind", "app");
             s.setString("chaseLTCApp", "player");
             s.setInt64("chaseLTCAppChannelUnmixed", 2);
             s.setBool("chaseLTCAppMute", true);
             s.setString("chaseLTCRate", "fps2997df");
         },
         [](const ChaseController& c, const SettingsStore&) {
             EXPECT_FALSE(c.isEnabled());
             EXPECT_EQ(c.ltcChannel(), 5);
             EXPECT_EQ(c.ltcInputKind(), ChaseController::LtcInputKind::app);
             EXPECT_EQ(c.ltcAppKey(), "player");
             EXPECT_EQ(c.ltcAppChannel(), 2);
             EXPECT_TRUE(c.ltcAppMuted());
             EXPECT_EQ(c.ltcRate(), R::fps2997df);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsStore settings;
        c.stored(settings);
        const ChaseController controller(settings);
        c.check(controller, settings);
    }
}

TEST(ChaseController, EachSettingRestartsTheChosenInputAndIsStored)
{
    Rig rig;
    auto& chase = rig.make();
    EXPECT_FALSE(rig.engine.chasing);
    // Forgets what start itself asked of the inputs, so that the calls below come from the setters
    // alone.
    rig.calls.clear();
    // Set while the chase is off: the name is kept, and switching on then passes it to the MTC
    // input.
    chase.setMtcSourceName("Desk");
    chase.setEnabled(true);
    EXPECT_TRUE(rig.engine.chasing);
    EXPECT_EQ(rig.calls.back(), "mtc:Desk");
    EXPECT_EQ(chase.status().kind, S::noSignal);
    EXPECT_EQ(rig.settings.stringValue("chaseMTCSource"), "Desk");

    rig.calls.clear();
    chase.setSource(ChaseController::Source::ltc);
    chase.setLtcChannel(3);
    // Every change first lets go of all three inputs and then starts the chosen one, which makes
    // four calls. Two setters give two full rounds: the first still has the default channel -1,
    // the second has 3.
    EXPECT_EQ(rig.calls, (std::vector<std::string>{"mtc:-", "stopLtc", "stopTap", "ltc:-:-1", "mtc:-", "stopLtc",
                                                   "stopTap", "ltc:-:3"}));
    chase.setLtcInputKind(ChaseController::LtcInputKind::app);
    EXPECT_EQ(chase.status().label(), "Waiting for Player");

    // Stands for a start that no load has used yet. Switching off has to clear it through
    // setChasing(false), or the next cue loaded by hand would jump to 4 and play.
    rig.engine.startAt = 4;
    chase.setEnabled(false);
    EXPECT_FALSE(rig.engine.chasing);
    EXPECT_FALSE(rig.engine.startAt);
    EXPECT_EQ(chase.status().kind, S::off);
    EXPECT_EQ(rig.settings.boolValue("chaseEnabled"), false);
}

// The first reading parks the cue at 110 - 100 = 10 and the second, one frame later, starts it.
// After that only the length of the silence decides: playback goes on through the freewheel and
// ends after a second.
TEST(ChaseController, WatchdogFreewheelsThenStopsOnTheEngineClock)
{
    Rig rig;
    rig.settings.setBool("chaseEnabled", true);
    const auto cue = cueAt(100);
    rig.selection.show = {cue};
    auto& chase = rig.make();

    rig.reading(110);
    EXPECT_EQ(rig.engine.parkAt, std::nullopt); // consumed by the load
    EXPECT_EQ(rig.engine.loaded, cue.id);
    EXPECT_DOUBLE_EQ(rig.engine.position, 10);
    // Clock and timecode both move by 0.04 s, one frame at 25 fps, which is how a running master
    // looks.
    rig.engine.clock += 0.04;
    rig.reading(110.04);
    EXPECT_TRUE(rig.engine.playing);
    EXPECT_EQ(chase.status().label(), "Locked · 25 fps");

    // The last reading came at clock 1000.04. Two checks later the status is still locked; the
    // third, at 0.3 s of silence, turns it to freewheel while the cue plays on.
    rig.wait(0.2);
    EXPECT_EQ(chase.status().kind, S::locked);
    rig.wait(0.1);
    EXPECT_EQ(chase.status().kind, S::freewheel);
    EXPECT_TRUE(rig.engine.playing);
    rig.reading(110.5);
    EXPECT_EQ(chase.status().kind, S::locked);
    // Silence counts from the newest reading. By now 1.2 s have passed since 110.04 but only 0.9 s
    // since 110.5, so the cue still plays; one more step completes the second and stops it.
    rig.wait(0.9);
    EXPECT_TRUE(rig.engine.playing);
    rig.wait(0.1);
    EXPECT_FALSE(rig.engine.playing);
    EXPECT_EQ(chase.status().kind, S::noSignal);
}

// With no reading ever received there is no second of freewheel: the check stops playback although
// the clock has not moved since switching on.
TEST(ChaseController, SwitchingOnWhilePlayingWithoutTimecodeStopsAtTheFirstCheck)
{
    Rig rig;
    auto& chase = rig.make();
    rig.engine.playing = true;
    chase.setEnabled(true);
    chase.checkSignal();
    EXPECT_FALSE(rig.engine.playing);
}

TEST(ChaseController, SuspensionHoldsWhileTheMasterRunsAndEndsWhenItStops)
{
    Rig rig;
    rig.settings.setBool("chaseEnabled", true);
    const auto cue = cueAt(100);
    rig.selection.show = {cue};
    auto& chase = rig.make();
    rig.reading(110);
    rig.engine.clock += 0.04;
    rig.reading(110.04);
    ASSERT_TRUE(rig.engine.playing);

    // Stopped by hand first, then suspended. Without the suspension the running master would start
    // the cue again.
    rig.engine.stopHere();
    chase.suspendUntilMasterStops();
    // Ten more frames of a running master, up to 110.04 + 10 * 0.04 = 110.44. None of them may
    // start the cue, yet the last one is still kept as the latest reading.
    for (int i = 1; i <= 10; ++i) {
        rig.engine.clock += 0.04;
        rig.reading(110.04 + 0.04 * i);
        chase.checkSignal();
    }
    EXPECT_FALSE(rig.engine.playing);
    EXPECT_EQ(chase.status().label(), "Suspended until the master stops");
    EXPECT_DOUBLE_EQ(chase.lastReading()->seconds, 110.44);

    // A second without readings counts as the master having stopped and ends the suspension, so
    // the next two readings park and start as they did at the beginning.
    rig.wait(1.0);
    EXPECT_FALSE(chase.suspended());
    EXPECT_EQ(chase.status().kind, S::noSignal);
    rig.reading(120);
    rig.engine.clock += 0.04;
    rig.reading(120.04);
    EXPECT_TRUE(rig.engine.playing);
}

TEST(ChaseController, RemoteRequests)
{
    struct Case {
        const char* name;
        bool enabled;
        bool suspend;
        // Empty asks for a toggle, true for on and false for off.
        std::optional<bool> request;
        bool locked;
        // False only where the show lock refuses a change, and those are also the only cases with
        // a notice. A request that finds nothing to change returns true.
        bool result;
        bool enabledAfter;
        std::optional<std::string> notice;
    };
    // The lock guards the on/off state, not the suspension: a toggle while suspended resumes even
    // in a locked show, with the chase still on. Asking a locked show for the state it already has
    // passes without a notice.
    const Case cases[] = {
        {"toggle while suspended resumes", true, true, std::nullopt, true, true, true, std::nullopt},
        {"off while suspended switches off", true, true, false, false, true, false, std::nullopt},
        {"locked toggle is refused", true, false, std::nullopt, true, false, true,
         "Show is locked — timecode chase stays on."},
        {"locked on is refused", false, false, true, true, false, false, "Show is locked — timecode chase stays off."},
        {"nothing to change", true, false, true, true, true, true, std::nullopt},
        {"toggle unlocked", false, false, std::nullopt, false, true, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.settings.setBool("chaseEnabled", c.enabled);
        auto& chase = rig.make();
        if (c.suspend)
            chase.suspendUntilMasterStops();
        EXPECT_EQ(chase.toggleFromControl(c.request, c.locked), c.result);
        EXPECT_EQ(chase.isEnabled(), c.enabledAfter);
        EXPECT_FALSE(chase.suspended());
        EXPECT_EQ(rig.engine.notice, c.notice);
    }
}

// A refused selection never reaches load, so nothing uses up the position set for it. The
// controller has to take it back itself, once for the park and once for the start; otherwise the
// next cue loaded by hand would begin at position 10.
TEST(ChaseController, ARefusedSelectionLeavesNoPositionForTheNextLoad)
{
    Rig rig;
    rig.settings.setBool("chaseEnabled", true);
    const auto first = cueAt(100);
    rig.selection.show = {first};
    rig.make();
    rig.selection.refuse = true;
    rig.reading(110); // park
    EXPECT_FALSE(rig.engine.parkAt);
    rig.engine.clock += 0.04;
    rig.reading(110.04); // start
    EXPECT_FALSE(rig.engine.startAt);
    EXPECT_FALSE(rig.engine.loaded);
}

TEST(ChaseController, ReadingsAgeOnTheEngineClockNotTheWallClock)
{
    Rig rig;
    rig.settings.setBool("chaseEnabled", true);
    const auto cue = cueAt(100);
    rig.selection.show = {cue};
    auto& chase = rig.make();
    // Arrived half a second before it is handled: the target moves on by that age.
    chase.deliver({110, R::fps25, false}, rig.engine.clock - 0.5);
    // 110 plus an age of 0.5 is 110.5, less the cue's start at 100. An age taken from any other
    // clock would not come to 0.5.
    EXPECT_DOUBLE_EQ(rig.engine.position, 10.5);
}

} // namespace
} // namespace brevant
