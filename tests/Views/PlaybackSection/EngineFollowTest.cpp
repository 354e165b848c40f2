/*
 * Tests how selection, cue edits, waveform selections and lane marks travel from the app state to
 * the engine. Most tests give EngineFollow a recording target and compare the names and order of
 * the calls it receives, along with the values last pushed. The target's fields also act as input:
 * they say which cue is loaded and whether a stop fade is running. A second fixture puts the real
 * engine behind the same follower and measures the captured output.
 */
#include <gtest/gtest.h>

#include "App/AppTestSupport.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Views/KitTestSupport.h"
#include "Views/PlaybackSection/EngineFollow.h"
#include "Views/PlaybackSection/RecordingEngine.h"
#include "App/AppState/ShowSelection.h"

using namespace brevant;
using namespace brevant::testing;

namespace {

// Fixture with two cues, A and B, and nothing selected at first. A test sets up the recording
// engine, makes an edit and reads the calls that result.
class EngineFollowTest : public KitTest {
protected:
    EngineFollowTest()
    {
        app.start();
        auto target = std::make_unique<RecordingEngine>();
        // The raw pointer has to be taken before the move below. The follower owns the engine, so
        // the pointer is valid as long as follow lives.
        engine = target.get();
        follow = std::make_unique<EngineFollow>(state(), waveform, std::move(target));
        Show show = showWithCues({"A", "B"});
        for (std::size_t i = 0; i < show.tracks.size(); ++i)
            show.tracks.update(i, [](Track& cue) {
                cue.duration = 20;
                cue.endSeconds = 20;
            });
        // The follower already exists when the show arrives, so it has to pick the cues up from
        // the state's changes.
        app.edit(show);
        a = state().show().tracks[0].id;
        b = state().show().tracks[1].id;
    }
    AppState& state() { return *app.state; }
    void editCue(const Uuid& id, const std::function<void(Track&)>& change)
    {
        Show show = state().show();
        show.tracks.update(id, change);
        app.edit(show);
    }

    AppRig app;
    WaveformController waveform;
    RecordingEngine* engine = nullptr;
    std::unique_ptr<EngineFollow> follow;
    Uuid a, b;
};

// The calls of a complete push, in order. The volumes are applied twice, once after the fades and
// once after the track volume.
const std::vector<std::string> fullPush{
    "setBounds",        "fades",           "applyVolumes", "trackVolume", "applyVolumes", "loops",      "beatGrid",
    "preRollClickGrid", "sectionCountIns", "clickRate",    "liveClick",   "guide",        "automation", "lanes",
    "syncLoadedCue",    "midiTriggers",    "oscTriggers",  "timecode"};

// Works on its own copy and removes every occurrence of the call, so both applyVolumes entries go.
std::vector<std::string> without(std::vector<std::string> calls, const std::string& call)
{
    calls.erase(std::remove(calls.begin(), calls.end(), call), calls.end());
    return calls;
}

} // namespace

TEST_F(EngineFollowTest, ACueSwitchClearsSelectionsAndLoadsBeforeTheBoundsPush)
{
    waveform.setSelection(WaveformController::Strip::waveform, 1.0, 3.0);
    waveform.setSelection(WaveformController::Strip::notes, 2.0, 4.0);
    state().selection().setSelectedTrackID(a);
    // Ranges in seconds belong to the cue they were drawn on, so the switch has to clear them in
    // both strips.
    EXPECT_FALSE(waveform.selectionRange());
    EXPECT_FALSE(waveform.noteSelectionRange());
    ASSERT_GE(engine->calls.size(), 2u);
    // Loading comes first, since the bounds pushed next are meant for the new cue and not for the
    // one loaded before it. That load is the very first call also shows that the waveform
    // selections made earlier pushed nothing.
    EXPECT_EQ(engine->calls[0], "load");
    EXPECT_EQ(engine->calls[1], "setBounds");
    EXPECT_DOUBLE_EQ(engine->pushed.duration, 20);

    // Nothing selected: stop, then the empty values.
    engine->calls.clear();
    state().selection().setSelectedTrackID(std::nullopt);
    ASSERT_FALSE(engine->calls.empty());
    EXPECT_EQ(engine->calls.front(), "stop");
    // The empty values are a length of 0 and no lanes, but a volume of 1, not silence.
    EXPECT_EQ(engine->pushed.duration, 0);
    EXPECT_EQ(engine->pushed.volume, 1.0);
    EXPECT_TRUE(engine->pushed.lanes.empty());
}

// The steps of a push in their order, with the re-applies each condition allows.
TEST_F(EngineFollowTest, BoundsPushOrder)
{
    state().selection().setSelectedTrackID(a);
    struct Case {
        const char* name;
        bool escFading;
        std::function<void(Track&)> edit;
        std::vector<std::string> calls;
    };
    auto withClickOn = fullPush;
    // Switching the live click on re-applies the volumes directly after the liveClick call, just
    // before guide.
    withClickOn.insert(std::find(withClickOn.begin(), withClickOn.end(), "guide"), "applyVolumes");
    auto withRate = fullPush;
    // A new click rate rebuilds the click lanes between the clickRate and liveClick calls.
    withRate.insert(std::find(withRate.begin(), withRate.end(), "liveClick"), "clickLanes");
    // The cases run in order on the same cue and their edits add up. Each one therefore has to
    // change a value, as the fade-out going from 3 to 4 does, because an edit that changes no
    // pushed value causes no push.
    const Case cases[] = {
        {"fade-out", false, [](Track& t) { t.fade.fadeOutSeconds = 3; }, fullPush},
        {"during a stop fade", true, [](Track& t) { t.fade.fadeOutSeconds = 4; }, without(fullPush, "applyVolumes")},
        {"live click switched on", false, [](Track& t) { t.liveClickEnabled = true; }, withClickOn},
        {"click rate", false, [](Track& t) { t.clickRate = 2; }, withRate},
        {"click rate unchanged, grid on", false, [](Track& t) { t.beatgridEnabled = true; }, fullPush},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the edit, since the push triggered by it looks at the fade to decide whether
        // the volumes may be touched.
        engine->escFading = c.escFading;
        engine->calls.clear();
        editCue(a, c.edit);
        EXPECT_EQ(engine->calls, c.calls);
    }
    EXPECT_TRUE(engine->pushed.beatGrid.has_value());
    // Edits outside the pushed values push nothing.
    engine->calls.clear();
    editCue(a, [](Track& t) { t.name = "Renamed"; });
    EXPECT_TRUE(engine->calls.empty());
}

// The engine was handed another cue (a chase park, a link follow): edits of the selected cue
// stay out of the one that plays.
TEST_F(EngineFollowTest, EditsNeverReachAnotherLoadedCue)
{
    state().selection().setSelectedTrackID(a);
    // The selection stays on A while the engine reports B as loaded, which is the state the
    // follower has to detect.
    engine->cueID = b;
    engine->calls.clear();
    editCue(a, [](Track& t) {
        t.fade.fadeOutSeconds = 5;
        t.startSeconds = 2;
    });
    EXPECT_EQ(engine->count("setBounds"), 0u);
    EXPECT_EQ(engine->count("lanes"), 0u);
    // Once it is the loaded cue again, the next edit is pushed.
    engine->cueID = a;
    editCue(a, [](Track& t) { t.fade.fadeOutSeconds = 6; });
    EXPECT_EQ(engine->count("setBounds"), 1u);
    EXPECT_DOUBLE_EQ(engine->pushed.fadeOut, 6);
}

TEST_F(EngineFollowTest, NothingSelectedPushesOnce)
{
    // A value that differs from itself, such as NaN, would make each later edit look like a change
    // and push again.
    EXPECT_EQ(trimBounds(nullptr), trimBounds(nullptr)) << "the empty values compare equal";
    state().selection().setSelectedTrackID(a);
    state().selection().setSelectedTrackID(std::nullopt);
    engine->calls.clear();
    // The show changes ten times, but with nothing selected the values to push stay the same empty
    // ones.
    for (int i = 0; i < 10; ++i)
        editCue(b, [i](Track& t) { t.name = "B" + std::to_string(i); });
    EXPECT_TRUE(engine->calls.empty());
}

TEST_F(EngineFollowTest, AuditionLoopAndSoloOnlyForTheLoadedCue)
{
    const Uuid lane = state().show().tracks[0].lanes[0].id;
    state().selection().setSelectedTrackID(a);
    // The selected cue is not the loaded one: nothing.
    engine->cueID = b;
    engine->calls.clear();
    waveform.setSelection(WaveformController::Strip::waveform, 1.0, 2.0);
    waveform.setMarkedLaneIDs({lane});
    EXPECT_TRUE(engine->calls.empty());

    engine->cueID = a;
    // Marks and range were stored above while the other cue was loaded. Clearing the marks and
    // moving the end from 2.0 to 3.0 makes real changes, so they are followed now.
    waveform.setMarkedLaneIDs({});
    waveform.setSelection(WaveformController::Strip::waveform, 1.0, 3.0);
    EXPECT_EQ(engine->count("auditionLoop"), 1u);

    // During a stop fade the set is stored, the fade keeps the volumes.
    engine->escFading = true;
    engine->calls.clear();
    waveform.setMarkedLaneIDs({lane});
    EXPECT_EQ(engine->calls, std::vector<std::string>{"auditionSolo"});
    EXPECT_EQ(engine->solo, std::set<Uuid>{lane});
    engine->escFading = false;
    engine->calls.clear();
    // Without a stop fade, even an emptied set is passed on and the volumes are applied again,
    // which brings the other lanes back.
    waveform.setMarkedLaneIDs({});
    EXPECT_EQ(engine->calls, (std::vector<std::string>{"auditionSolo", "applyVolumes"}));
}

TEST_F(EngineFollowTest, ViewBounds)
{
    struct Case {
        AppMode mode;
        double duration, start, end;
        std::optional<WaveformController::ViewBounds> bounds;
    };
    // The bounds are start and end divided by the duration: 5 and 15 of 20 s give 0.25 and 0.75.
    // The fourth case spans 0.01 of 20 s, a fraction of 0.0005, which is too narrow. Edit mode and
    // a duration of 0 give no bounds, meaning the whole view.
    const Case cases[] = {
        {AppMode::edit, 20, 5, 15, std::nullopt},
        {AppMode::show, 20, 5, 15, WaveformController::ViewBounds{0.25, 0.75}},
        {AppMode::show, 20, 5, 5, WaveformController::ViewBounds{0.25, 1.0}}, // end not after start: the length
        {AppMode::show, 20, 10, 10.01, std::nullopt}, // narrower than 0.001
        {AppMode::show, 0, 0, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        Track cue;
        cue.duration = c.duration;
        cue.startSeconds = c.start;
        cue.endSeconds = c.end;
        EXPECT_EQ(viewBoundsFraction(viewBoundsKey(c.mode, &cue)), c.bounds) << c.start << " " << c.end;
    }
    // The same numbers once more, now through the state: selecting the cue and changing the mode
    // must update the waveform controller.
    editCue(a, [](Track& t) {
        t.startSeconds = 5;
        t.endSeconds = 15;
    });
    state().selection().setSelectedTrackID(a);
    state().setMode(AppMode::show);
    EXPECT_EQ(waveform.viewBounds(), (WaveformController::ViewBounds{0.25, 0.75}));
    state().setMode(AppMode::edit);
    EXPECT_EQ(waveform.viewBounds(), std::nullopt);
}

TEST_F(EngineFollowTest, LaneRowsSwitchTheInspectorAndAppearSetsTheCrossfade)
{
    waveform.setMultitrackExpanded(true);
    EXPECT_TRUE(state().selection().laneViewActive());
    EXPECT_EQ(state().selection().editPanelSection(), EditPanelSection::lanes);
    waveform.setMultitrackExpanded(false);
    EXPECT_EQ(state().selection().editPanelSection(), EditPanelSection::track);

    // B follows A in the show, so its crossfade-in is what the engine needs for the change at the
    // end of A.
    editCue(b, [](Track& t) {
        t.autoplay = true;
        t.crossfadeEnabled = true;
        t.crossfadeInSeconds = 2.5;
    });
    state().selection().setSelectedTrackID(a);
    follow->appear();
    EXPECT_DOUBLE_EQ(engine->nextCrossfade, 2.5);
    // Later edits of the next cue are followed without another appear(), and a negative crossfade
    // is raised to 0.
    editCue(b, [](Track& t) { t.crossfadeInSeconds = -1; });
    EXPECT_DOUBLE_EQ(engine->nextCrossfade, 0);
}

TEST_F(EngineFollowTest, APlaylistCuePushesItsVolumeAndLanesNotBounds)
{
    Uuid title = Uuid::random();
    editCue(b, [&](Track& t) {
        t.playlist = Playlist{};
        PlaylistTitle entry;
        entry.id = title;
        t.playlist->titles.push_back(entry);
    });
    state().selection().setSelectedTrackID(b);
    EXPECT_EQ(engine->count("setBounds"), 0u);
    // The recording engine now reports the playlist as loaded, with the same title in the session
    // and on show. Only while those two agree do lanes belong to what is heard.
    engine->playlistLoaded = true;
    engine->sessionTitle = title;
    engine->shownTitle = title;
    engine->calls.clear();
    editCue(b, [](Track& t) { t.volume = 0.5; });
    EXPECT_EQ(engine->calls, (std::vector<std::string>{"trackVolume", "applyVolumes", "lanes", "syncLoadedCue"}));
    // A title change under way: no lanes.
    engine->shownTitle = Uuid::random();
    engine->calls.clear();
    editCue(b, [](Track& t) { t.volume = 0.25; });
    EXPECT_EQ(engine->calls, (std::vector<std::string>{"trackVolume", "applyVolumes", "syncLoadedCue"}));
}

// The real engine on the offline device.
class EngineFollowRenderTest : public KitTest {
protected:
    // Two cues on the same 20 s audio with the out point at 4 s, so that fades before it can be
    // rendered quickly. The follower reaches the real engine through makeEngineTarget.
    EngineFollowRenderTest()
    {
        app.start();
        follow = std::make_unique<EngineFollow>(state(), waveform, makeEngineTarget(engine()), &engine());
        audio = media.constant("cue.wav", 20);
        Show show;
        show.ensureLaneCount(1);
        for (const char* name : {"A", "B"}) {
            Track cue = cueWith({audio}, 20);
            cue.name = name;
            cue.duration = 20;
            cue.endSeconds = 4;
            show.tracks.push_back(cue);
        }
        show.normalizeLanes();
        app.edit(show);
        a = state().show().tracks[0].id;
        b = state().show().tracks[1].id;
    }
    AppState& state() { return *app.state; }
    PlaybackEngine& engine() { return *app.engine.engine; }
    void editCue(const Uuid& id, const std::function<void(Track&)>& change)
    {
        Show show = state().show();
        show.tracks.update(id, change);
        state().setShow(show);
    }
    // Reads the output at a time counted from the frame where playback began: 1.9 s is 91200
    // samples after from at 48000 per second. One sample can stand for the level because the
    // source is steady. Nothing captured there counts as silence.
    double levelAt(std::int64_t from, double seconds)
    {
        const auto samples = app.engine.captured(0, from + std::int64_t(seconds * 48000));
        return samples.empty() ? 0 : std::abs(samples.front());
    }

    AppRig app;
    Media media;
    FileUrl audio;
    WaveformController waveform;
    std::unique_ptr<EngineFollow> follow;
    Uuid a, b;
};

TEST_F(EngineFollowRenderTest, AFadeEditedOnAPlayingCueIsHeardAtOnce)
{
    state().selection().setSelectedTrackID(a);
    ASSERT_EQ(engine().currentCueID(), a);
    // The length captured before play() is the zero point for the times given to levelAt.
    const auto from = std::int64_t(app.engine.mainOutput().captured(0).size());
    app.engine.play();
    app.engine.advance(0.2);
    editCue(a, [](Track& t) { t.fade.fadeOutSeconds = 2; }); // from 2 s to the out point at 4 s
    // Together with the 0.2 s above this gives 3.7 s of output, enough for the latest reading at
    // 3.4 s and still short of the out point.
    app.engine.advance(3.5);
    const double steady = levelAt(from, 1.0);
    // The checks below are ratios of this level, so silence would make them meaningless.
    ASSERT_GT(steady, 0.05);
    EXPECT_NEAR(levelAt(from, 1.9), steady, steady * 0.02) << "before the fade";
    EXPECT_LT(levelAt(from, 3.0), steady * 0.8) << "half-way down the new fade";
    EXPECT_LT(levelAt(from, 3.4), levelAt(from, 3.0)) << "still falling";
}

TEST_F(EngineFollowRenderTest, EditingTheSelectedCueLeavesTheLoadedOneAlone)
{
    state().selection().setSelectedTrackID(a);
    const Track cueB = state().show().tracks[1];
    // Loading B directly leaves the selection on A, so the two differ just as in the recording
    // test above.
    engine().load(cueB);
    ASSERT_EQ(engine().currentCueID(), b);
    const double endBefore = engine().endTime();
    const auto lanesBefore = engine().lanes();
    editCue(a, [](Track& t) {
        t.endSeconds = 2;
        t.lanes[0].offsetSeconds = 1.5;
        t.fade.fadeOutSeconds = 1;
    });
    EXPECT_DOUBLE_EQ(engine().endTime(), endBefore);
    EXPECT_EQ(engine().lanes(), lanesBefore);
    EXPECT_DOUBLE_EQ(engine().fadeOutSeconds(), 0);
    // Loading A later takes A's values anyway.
    state().selection().setSelectedTrackID(b);
    // A was still selected before, so the step through B turns this into a real switch, which
    // loads A with its edited end.
    state().selection().setSelectedTrackID(a);
    EXPECT_DOUBLE_EQ(engine().endTime(), 2);
}

TEST_F(EngineFollowRenderTest, MarkingLanesDuringAStopFadeKeepsItFalling)
{
    state().selection().setSelectedTrackID(a);
    const auto from = std::int64_t(app.engine.mainOutput().captured(0).size());
    app.engine.play();
    // The stop fade starts 0.5 s into the cue and lasts 2 s, so one second later it is about
    // half-way and still running.
    app.engine.advance(0.5);
    engine().fadeOutAndStop(2.0);
    app.engine.advance(1.0);
    ASSERT_TRUE(engine().isEscFading());
    const Uuid lane = state().show().tracks[0].lanes[0].id;
    const float before = std::abs(app.engine.captured(0).back());
    waveform.setMarkedLaneIDs({lane});
    EXPECT_EQ(engine().auditionSoloLaneIDs(), std::set<Uuid>{lane});
    // Within the next few milliseconds, before any tick: no jump back to full level.
    app.engine.advance(0.02, false);
    const float after = std::abs(app.engine.captured(0).back());
    // A re-applied volume would jump back towards full level here. The 1 percent leaves room for
    // small differences between samples.
    EXPECT_LE(after, before * 1.01f);
    // 0.4 s lies before the fade began at 0.5 s, so it gives the full level to compare with.
    EXPECT_LT(before, levelAt(from, 0.4) * 0.9) << "the fade had begun";
    app.engine.advance(0.3);
    EXPECT_LT(std::abs(app.engine.captured(0).back()), after) << "and keeps falling";
}
