// The chase on the real playback engine (offline device) and a real application state.
#include <gtest/gtest.h>

#include "App/AppTestSupport.h"
#include "App/Playback/SelectionLoader.h"
#include "Audio/Timecode/ChaseController.h"

namespace brevant {
namespace {

using R = TimecodeRate;

TEST(ChaseOnTheEngine, ParksStartsFollowsSeeksAndStopsOnSilence)
{
    testing::AppRig app;
    auto& state = app.start();
    testing::Media media;
    auto cue = testing::cueWith({media.constant("a.wav", 20)}, 20);
    cue.duration = 20;
    cue.timecodeStartSeconds = 100;
    Show show = state.show();
    show.tracks = {cue};
    state.setShow(show);

    auto& rig = app.engine;
    auto& engine = *rig.engine;
    // The link between selection and engine: the chase only selects a cue, and the loader turns
    // that into a load. It has to exist before the first reading.
    SelectionLoader loader(state, engine);
    // Reads the same clock that stamps the readings below, so they arrive with no age.
    EngineChasePlayback playback(engine, [&rig] { return rig.clockSeconds; });
    AppStateChaseSelection selection(state);
    SettingsStore settings;
    settings.setBool("chaseEnabled", true);
    ChaseController chase(settings);
    // The inputs are left empty; readings come only from the deliver calls in this test.
    chase.start(playback, selection, {}, false);
    ASSERT_TRUE(engine.isChasing);

    double master = 102;
    const auto read = [&](bool locate = false) { chase.deliver({master, R::fps25, locate}, rig.clockSeconds); };
    // Master and engine run on together, 40 ms a reading.
    const auto run = [&](int readings, double offset = 0) {
        for (int i = 0; i < readings; ++i) {
            rig.advance(0.04);
            master += 0.04;
            // The offset changes only what is delivered. The master itself stays in step with the
            // engine, so an offset looks like a jump in the timecode.
            chase.deliver({master + offset, R::fps25, false}, rig.clockSeconds);
            chase.checkSignal();
        }
    };

    read();
    EXPECT_EQ(state.selectedTrackID(), cue.id);
    EXPECT_EQ(engine.currentCueID(), cue.id);
    EXPECT_FALSE(engine.isPlaying());
    // Timecode 102 less the cue's start at 100.
    EXPECT_NEAR(engine.displayTime(rig.clockSeconds), 2.0, 1e-6);
    EXPECT_FALSE(engine.chaseParkPosition);

    run(1);
    EXPECT_TRUE(engine.isPlaying());
    run(20);
    EXPECT_TRUE(engine.isPlaying());
    EXPECT_NEAR(engine.displayTime(rig.clockSeconds), master - 100, 0.08);

    // Three readings 0.2 s ahead: one seek.
    run(2, 0.2);
    // 0.2 s is five frames, well out of step, but two readings are not enough for a seek and the
    // engine still follows the old time.
    EXPECT_NEAR(engine.displayTime(rig.clockSeconds), master - 100, 0.08);
    run(1, 0.2);
    EXPECT_NEAR(engine.displayTime(rig.clockSeconds), master + 0.2 - 100, 0.02);
    // The engine has taken over the offset, so the master does too; otherwise the two would differ
    // by 0.2 s from here on.
    master += 0.2;

    // A locate parks at once.
    master = 110;
    read(true);
    EXPECT_FALSE(engine.isPlaying());
    EXPECT_NEAR(engine.displayTime(rig.clockSeconds), 10, 1e-6);

    run(1);
    EXPECT_TRUE(engine.isPlaying());
    // Silence: freewheel, then stop after a second.
    for (int i = 0; i < 9; ++i) {
        rig.advance(0.1);
        chase.checkSignal();
    }
    // Nine checks make 0.9 s of silence, still inside the second that the chase bridges.
    EXPECT_TRUE(engine.isPlaying());
    EXPECT_EQ(chase.status().kind, ChaseStatus::Kind::freewheel);
    rig.advance(0.105); // past the second, whatever the clock's rounding
    chase.checkSignal();
    EXPECT_FALSE(engine.isPlaying());
    EXPECT_EQ(chase.status().kind, ChaseStatus::Kind::noSignal);
}

TEST(SelectionLoader, LoadsTheSelectedCueAndStopsWhenNoneIsSelected)
{
    testing::AppRig app;
    auto& state = app.start();
    testing::Media media;
    auto cue = testing::cueWith({media.constant("a.wav", 5)}, 5);
    cue.duration = 5;
    auto other = testing::cueWith({media.constant("b.wav", 5)}, 5);
    other.duration = 5;
    Show show = state.show();
    show.tracks = {cue, other};
    state.setShow(show);
    auto& engine = *app.engine.engine;
    SelectionLoader loader(state, engine);

    state.setSelectedTrackID(cue.id);
    EXPECT_EQ(engine.currentCueID(), cue.id);
    app.engine.play();
    app.engine.advance(0.1);
    // The cue must really be running here, or the check after the refusal would show nothing about
    // a reload.
    ASSERT_TRUE(engine.isPlaying());

    // A refused cue change publishes the kept cue again: loading it afresh would stop it.
    state.setCueChangeRefused([] { return true; });
    state.setSelectedTrackID(other.id);
    ASSERT_EQ(state.selectedTrackID(), cue.id);
    EXPECT_TRUE(engine.isPlaying());
    EXPECT_EQ(engine.currentCueID(), cue.id);
    // Lifted before the selection is cleared, so that a refusal has no say in the last step.
    state.setCueChangeRefused({});

    state.setSelectedTrackID(std::nullopt);
    EXPECT_FALSE(engine.isPlaying());
}

} // namespace
} // namespace brevant
