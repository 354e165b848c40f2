/*
 * Loads cues that can't play, can play in part, or need their bounds corrected, and checks the
 * state the engine reports afterwards. A cue that can't play still counts as loaded, but it has no
 * file, no duration and no current cue. Routing and the click slot are set before the load, since
 * both help decide what the load makes of the lanes. Later tests change a loaded cue through its
 * bounds, its audition loop and a sync with the show.
 */
#include <fstream>

#include "Audio/Engine/EngineTestSupport.h"
#include "Models/Common/Constraint.h"

namespace brevant {
namespace {

using testing::EngineRig;
using testing::Media;

// Sets the rig's routing: the given lane rows, the main mix on or off.
void route(PlaybackEngine& engine, std::vector<LaneRouting> lanes, bool mainRouted)
{
    RoutingTable table;
    table.showRouting.lanes = std::move(lanes);
    table.showRouting.mainRouted = mainRouted;
    engine.setRouting(table);
}

TEST(CueLoading, UnplayableCuesLoadWithTheirNotice)
{
    Media media;
    const auto good = media.constant("good.wav", 1);
    const auto garbage = FileUrl::fromPath((media.folder.path() / "garbage.wav").string());
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before any load. The file exists but can't be decoded, which sets it apart from the missing
    // one.
    std::ofstream(garbage.path()) << "this is not audio";
    const auto missing = FileUrl::fromPath((media.folder.path() / "missing.wav").string());

    struct Case {
        std::vector<std::optional<FileUrl>> files;
        std::vector<LaneRouting> routes;
        bool mainRouted;
        std::optional<std::string> notice;
    };
    // Lanes without a routing row depend on the main mix, so two good files with the mix off have
    // no output. In the fifth case the lane on the main mix is empty and the one with audio is
    // unrouted, which gives the same notice. Cues without any file load without a notice.
    const Case cases[] = {
        {{missing}, {}, true, "Audio file missing: missing"},
        {{garbage}, {}, true, "Audio file could not be opened: garbage"},
        {{std::nullopt, std::nullopt}, {}, true, std::nullopt},
        {{good, good}, {}, false, "No lane of this cue is routed to an output: good"},
        {{std::nullopt, good},
         {LaneRouting::mainMix(), LaneRouting::unrouted(true)},
         true,
         "No lane of this cue is routed to an output: good"},
        {{}, {}, true, std::nullopt},
    };
    for (const auto& c : cases) {
        EngineRig rig;
        route(*rig.engine, c.routes, c.mainRouted);
        // An earlier notice shows that each load replaces it, even with none for the empty cues.
        rig.engine->setNotice("earlier");
        auto track = testing::cueWith(c.files, 1);
        // With no cue name the notice falls back on the file's name without its extension, as in
        // "good" for good.wav.
        track.name.clear();
        // The failed load must use up this flag, or a later cue would start playing by itself.
        rig.engine->setAutoPlayOnNextLoad(true);
        rig.engine->load(track);
        EXPECT_FALSE(rig.engine->hasFile());
        EXPECT_FALSE(rig.engine->currentCueID());
        EXPECT_EQ(rig.engine->loadedCueID(), std::optional<Uuid>(track.id));
        EXPECT_EQ(rig.engine->duration(), 0.0);
        EXPECT_FALSE(rig.engine->autoPlayOnNextLoad());
        EXPECT_EQ(rig.engine->notice(), c.notice);
        rig.engine->play();
        EXPECT_FALSE(rig.engine->isPlaying());
    }
}

// One missing file among three neither stops the cue nor raises a notice, and the 44.1 kHz lane is
// mixed with the 48 kHz one at its full level.
TEST(CueLoading, LanesOfMixedRatesAndPartlyMissingFilesStillPlay)
{
    Media media;
    const auto at48 = media.constant("a.wav", 1, 0.25f, 48000);
    const auto at44 = media.constant("b.wav", 1, 0.25f, 44100);
    const auto missing = FileUrl::fromPath((media.folder.path() / "gone.wav").string());
    EngineRig rig;
    auto track = testing::cueWith({at48, at44, missing}, 1);
    rig.engine->load(track);
    EXPECT_TRUE(rig.engine->hasFile());
    EXPECT_FALSE(rig.engine->notice());
    rig.play();
    rig.advance(0.5);
    // Both files sound: 0.25 + 0.25.
    EXPECT_NEAR(rig.captured(0).back(), 0.5f, 0.02f);
    for (const auto volume : rig.engine->laneVolumes(0.5, std::nullopt))
        EXPECT_TRUE(std::isfinite(volume));
}

TEST(CueLoading, BoundsDurationAndClick)
{
    Media media;
    const auto file = media.constant("a.wav", 2);
    EngineRig rig;
    // Lane 1 has no file, so as the click slot it becomes a live click when the cue loads.
    rig.engine->setClickSlotIndex(1);
    auto track = testing::cueWith({file, std::nullopt}, 2);
    track.duration = 0; // not measured: taken from the file
    track.startSeconds = 0.5;
    track.endSeconds = 0.25; // not after the in-point: plays to the end
    track.beatgridEnabled = false; // a live click without a grid
    rig.engine->load(track);
    EXPECT_DOUBLE_EQ(rig.engine->duration(), 2.0);
    EXPECT_DOUBLE_EQ(rig.engine->endTime(), 2.0);
    EXPECT_DOUBLE_EQ(rig.engine->currentTime(), 0.5);
    EXPECT_EQ(rig.engine->liveClickLane(), std::optional<std::size_t>(1));
    {
        // The inner braces release the lock before the next load. Even with the beatgrid off, the
        // scheduler holds a grid to split on.
        std::lock_guard guard(rig.engine->scheduler().lock);
        EXPECT_EQ(rig.engine->scheduler().splitGrid, (CuePlan::Grid{0, 0.25}));
    }

    // A click slot holding a rendered file plays it: no live click.
    track.lanes[1].url = file;
    track.lanes[1].fileDuration = 2;
    rig.engine->load(track);
    EXPECT_FALSE(rig.engine->liveClickLane());

    // Stopped outside a new window: the position moves to its nearest edge.
    const auto epoch = rig.engine->positionEpoch();
    // The reload left the position at the in-point, 0.5, which lies before the new window of 1.0
    // to 1.5, so it moves to 1.0. The epoch must grow with it, as that marks a change of position.
    rig.engine->setBounds(1.0, 1.5, 2.0);
    EXPECT_DOUBLE_EQ(rig.engine->currentTime(), 1.0);
    EXPECT_GT(rig.engine->positionEpoch(), epoch);
}

// A range of 0.04 s is refused as too short, while one of 0.05 s is taken. Playing 0.6 s from the
// start passes the end of the loop at 0.55, so by then the loop must hold the playback. Clearing
// it takes effect at once, with no further advance.
TEST(CueLoading, AuditionLoopComesAndGoes)
{
    Media media;
    EngineRig rig;
    rig.engine->load(testing::cueWith({media.constant("a.wav", 2)}, 2));
    rig.engine->setAuditionLoop(std::pair{0.0, 0.04});
    EXPECT_FALSE(rig.engine->auditionLoop());
    rig.engine->setAuditionLoop(std::pair{0.5, 0.55});
    ASSERT_TRUE(rig.engine->auditionLoop());
    EXPECT_EQ(rig.engine->auditionLoop()->id, rig.engine->auditionLoopID());
    rig.play();
    rig.advance(0.6);
    EXPECT_EQ(rig.engine->activeLoopID(), std::optional<Uuid>(rig.engine->auditionLoopID()));
    rig.engine->setAuditionLoop(std::nullopt);
    EXPECT_FALSE(rig.engine->activeLoopID());
}

TEST(CueLoading, SyncReloadsAStoppedCueWhoseLayoutChanged)
{
    Media media;
    EngineRig rig;
    Show show;
    auto track = testing::cueWith({media.constant("a.wav", 2)}, 2);
    LaneSlot slot;
    // The slot carries the loaded lane's ID, so the show describes the same layout as the loaded
    // cue and the first sync finds nothing to change.
    slot.id = track.lanes[0].id;
    show.laneLayout = {slot};
    show.tracks.push_back(track);
    rig.engine->load(track);
    // Off the start, the position is a check as well: a sync without a layout change must leave it
    // at 1.0.
    rig.engine->seek(1.0);
    const auto layout = rig.engine->loadedLayout();
    rig.engine->syncLoadedCue(show);
    EXPECT_EQ(rig.engine->loadedLayout(), layout);
    EXPECT_DOUBLE_EQ(rig.engine->currentTime(), 1.0);

    // Turning the main mix off changes the layout, so the stopped cue is loaded again, and now no
    // lane reaches an output.
    show.mainRouted = false;
    rig.engine->syncLoadedCue(show);
    EXPECT_NE(rig.engine->loadedLayout(), layout);
    EXPECT_FALSE(rig.engine->hasFile());
}

} // namespace
} // namespace brevant
