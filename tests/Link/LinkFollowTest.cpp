// Following the main: actions carried out on a real application state and engine, and a backup
// following a main over loopback.
#include <gtest/gtest.h>

#include "App/Playback/SelectionLoader.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Link/LinkTestSupport.h"

namespace brevant {
namespace {

using namespace linktest;
using A = LinkFollowPolicy::Actions;
using Kind = LinkController::Status::Kind;

// Two cues of the same media; every side of a test gets the same show.
struct ShowFixture {
    ShowFixture()
    {
        show.name = "Tour";
        show.tracks.push_back(testing::cueWith({media.constant("one.wav", 20)}, 20));
        show.tracks.push_back(testing::cueWith({media.constant("two.wav", 20)}, 20));
        Setlist setlist;
        setlist.name = "Late";
        setlist.trackIDs = {show.tracks[1].id};
        show.setlists.push_back(setlist);
    }
    const Uuid& cue(std::size_t i) const { return show.tracks[i].id; }
    testing::Media media;
    Show show;
};

struct Applying {
    explicit Applying(const Show& show)
    {
        side.state->setShow(show);
        side.link->start(side.engine.engine.get(), side.state.get());
    }
    PlaybackEngine& engine() { return *side.engine.engine; }
    Side side{std::make_shared<FakeDiscoveryNetwork>(), "Booth"};
    SelectionLoader loader{*side.state, *side.engine.engine};
};

TEST(LinkApply, StartsParksAndStopsThroughTheSelection)
{
    ShowFixture fixture;
    Applying rig(fixture.show);
    LinkController& link = *rig.side.link;
    AppState& state = *rig.side.state;
    state.setSelectedTrackID(fixture.cue(0));
    // As the main window installs it: a cue change is refused unless the link applies it.
    std::vector<bool> asked;
    state.setCueChangeRefused([&] {
        asked.push_back(link.isApplying);
        return !link.isApplying;
    });

    link.apply(A::Start{fixture.cue(1), 1.5, std::nullopt});
    EXPECT_EQ(asked, std::vector<bool>{true});
    EXPECT_FALSE(link.isApplying);
    EXPECT_EQ(state.selectedTrackID(), fixture.cue(1));
    EXPECT_EQ(rig.engine().currentCueID(), fixture.cue(1));
    EXPECT_TRUE(rig.engine().isPlaying());
    EXPECT_DOUBLE_EQ(rig.engine().currentTime(), 1.5);

    // The selected, loaded cue seeks and starts at once.
    link.apply(A::Start{fixture.cue(1), 4.0, std::nullopt});
    EXPECT_DOUBLE_EQ(rig.engine().currentTime(), 4.0);
    EXPECT_TRUE(rig.engine().isPlaying());

    link.apply(A::Stop{0.05});
    EXPECT_FALSE(rig.engine().isPlaying());
    EXPECT_FALSE(rig.engine().isEscFading());
    link.apply(A::Start{fixture.cue(1), 2.0, std::nullopt});
    link.apply(A::Stop{0.06});
    EXPECT_TRUE(rig.engine().isEscFading());
    rig.side.engine.advance(0.2);
    EXPECT_FALSE(rig.engine().isPlaying());

    // A park on another cue selects and loads it and stands still at the position.
    link.apply(A::Park{fixture.cue(0), 0.5});
    EXPECT_EQ(state.selectedTrackID(), fixture.cue(0));
    EXPECT_EQ(rig.engine().currentCueID(), fixture.cue(0));
    EXPECT_FALSE(rig.engine().isPlaying());
    EXPECT_DOUBLE_EQ(rig.engine().currentTime(), 0.5);
    EXPECT_FALSE(link.isApplying);
}

TEST(LinkApply, SetlistPreselectionAndSwitchesTakeOnlyWhatTheShowHolds)
{
    ShowFixture fixture;
    Applying rig(fixture.show);
    LinkController& link = *rig.side.link;
    AppState& state = *rig.side.state;
    const Uuid stranger = Uuid::random();

    link.apply(A::Setlist{stranger});
    EXPECT_FALSE(state.show().activeSetlistID);
    link.apply(A::Setlist{fixture.show.setlists[0].id});
    EXPECT_EQ(state.show().activeSetlistID, fixture.show.setlists[0].id);
    link.apply(A::Setlist{std::nullopt});
    EXPECT_FALSE(state.show().activeSetlistID);

    link.apply(A::Preselect{stranger});
    EXPECT_FALSE(state.preselectedTrackID());
    link.apply(A::Preselect{fixture.cue(1)});
    EXPECT_EQ(state.preselectedTrackID(), fixture.cue(1));
    link.apply(A::Preselect{std::nullopt});
    EXPECT_FALSE(state.preselectedTrackID());

    rig.engine().load(state.show().tracks[0]);
    link.apply(A::Click{fixture.cue(0), true});
    EXPECT_TRUE(state.show().tracks.find(fixture.cue(0))->liveClickEnabled);
    EXPECT_TRUE(rig.engine().liveClickOn());
    link.apply(A::Guide{fixture.cue(0), false});
    EXPECT_FALSE(state.show().tracks.find(fixture.cue(0))->guideEnabled);
    EXPECT_FALSE(rig.engine().guideOn());

    // Unknown cues are neither started nor parked.
    link.apply(A::Start{stranger, 1, std::nullopt});
    EXPECT_EQ(rig.engine().currentCueID(), fixture.cue(0));
    EXPECT_FALSE(rig.engine().isPlaying());
}

// A main and a backup with the same show, each with the selection loading its cue.
struct FollowRig {
    FollowRig()
    {
        rig.main.state->setShow(fixture.show);
        Side& b = rig.addBackup("Booth", rig.main.link->pin());
        b.state->setShow(fixture.show);
        loaders.push_back(std::make_unique<SelectionLoader>(*rig.main.state, *rig.main.engine.engine));
        loaders.push_back(std::make_unique<SelectionLoader>(*b.state, *b.engine.engine));
    }
    Side& backup() { return *rig.backups.front(); }
    PlaybackEngine& mainEngine() { return *rig.main.engine.engine; }
    PlaybackEngine& backupEngine() { return *backup().engine.engine; }
    // Moves every clock on together in steps binary fractions hold exactly (the hand-moved
    // clocks would otherwise step back by rounding after a timer fires), letting messages
    // arrive between steps.
    void run(double seconds)
    {
        constexpr double step = 0.125;
        for (double t = 0; t < seconds - 1e-9; t += step) {
            rig.main.engine.advance(step);
            backup().engine.advance(step);
            rig.main.timers->advance(step);
            backup().timers->advance(step);
            settle(rig.allTimers());
        }
    }
    ShowFixture fixture;
    Rig rig{true};
    std::vector<std::unique_ptr<SelectionLoader>> loaders;
};

TEST(LinkFollow, ABackupFollowsStandsBackAndReportsAMissingCue)
{
    FollowRig f;
    ASSERT_TRUE(f.rig.wait([&] { return f.backup().link->status().kind == Kind::following; }));
    f.run(1.0); // three pongs for the clock

    // The main plays the second cue: the backup starts it near the main's position.
    f.rig.main.state->setSelectedTrackID(f.fixture.cue(1));
    f.rig.main.engine.play();
    f.run(1.5);
    EXPECT_TRUE(f.backupEngine().isPlaying());
    EXPECT_EQ(f.backupEngine().currentCueID(), f.fixture.cue(1));
    EXPECT_NEAR(f.backupEngine().currentTime(), f.mainEngine().currentTime(), 0.1);

    // The main's setlist and preselection follow.
    f.rig.main.state->activateSetlist(f.fixture.show.setlists[0].id);
    f.rig.main.state->setPreselectedTrackID(f.fixture.cue(0));
    f.run(0.3);
    EXPECT_EQ(f.backup().state->show().activeSetlistID, f.fixture.show.setlists[0].id);
    EXPECT_EQ(f.backup().state->preselectedTrackID(), f.fixture.cue(0));

    // The main's click switch, on the cue and in the engine.
    f.mainEngine().setLiveClickOn(true);
    f.run(0.5);
    EXPECT_TRUE(f.backupEngine().liveClickOn());
    EXPECT_TRUE(f.backup().state->show().tracks.find(f.fixture.cue(1))->liveClickEnabled);

    // The main's stop fade: the backup fades over what is left of it, then plays on with it.
    f.mainEngine().fadeOutAndStop(2.0);
    f.run(0.25);
    EXPECT_TRUE(f.backupEngine().isEscFading());
    EXPECT_EQ(f.backup().link->status().label(), "Following Stage") << "the link's own stop stood back";
    f.run(2.5);
    EXPECT_FALSE(f.backupEngine().isPlaying());
    f.rig.main.engine.play();
    f.run(1.5);
    EXPECT_TRUE(f.backupEngine().isPlaying());

    // The backup's operator stops: it stands back while the main plays on.
    f.backupEngine().fadeOutAndStop(0);
    EXPECT_EQ(f.backup().link->status().label(), "Stood back from Stage until it stops");
    f.run(1.0);
    EXPECT_FALSE(f.backupEngine().isPlaying());
    // The main stops: following resumes and the backup parks on the main's position.
    f.mainEngine().stopHere();
    f.run(1.5);
    EXPECT_EQ(f.backup().link->status().label(), "Following Stage");
    EXPECT_FALSE(f.backupEngine().isPlaying());
    EXPECT_NEAR(f.backupEngine().currentTime(), f.mainEngine().currentTime(), 0.051);

    // A cue the backup lacks: the text, published once.
    int published = 0;
    QObject::connect(f.backup().link.get(), &LinkController::missingCueNameChanged, [&] { ++published; });
    Show extra = f.rig.main.state->show();
    extra.tracks.push_back(testing::cueWith({f.fixture.media.constant("three.wav", 20)}, 20));
    const Uuid third = extra.tracks.back().id;
    f.rig.main.state->setShow(extra);
    f.rig.main.state->setSelectedTrackID(third);
    f.rig.main.engine.play();
    f.run(1.0);
    EXPECT_EQ(f.backup().link->missingCueName(), "a cue this show doesn't have");
    EXPECT_EQ(published, 1);
    EXPECT_FALSE(f.backupEngine().isPlaying());
}

} // namespace
} // namespace brevant

namespace brevant {
namespace {

TEST(LinkFollow, ABackupFollowsACountedLoopWithoutSeekingAtItsSeams)
{
    FollowRig f;
    Show show = f.fixture.show;
    Loop loop;
    loop.startSeconds = 2;
    loop.endSeconds = 4;
    loop.playCountEnabled = true;
    loop.playCount = 3;
    show.tracks.update(f.fixture.cue(1), [&](Track& t) { t.loops = {loop}; });
    f.rig.main.state->setShow(show);
    f.backup().state->setShow(show);
    ASSERT_TRUE(f.rig.wait([&] { return f.backup().link->status().kind == Kind::following; }));
    f.run(1.0);
    f.rig.main.state->setSelectedTrackID(f.fixture.cue(1));
    f.rig.main.engine.play();
    // Three passes of the loop and on past it.
    f.run(9.0);
    EXPECT_TRUE(f.backupEngine().isPlaying());
    EXPECT_GT(f.mainEngine().currentTime(), 4.5);
    EXPECT_NEAR(f.backupEngine().currentTime(), f.mainEngine().currentTime(), 0.15);
    EXPECT_FALSE(f.backup().link->policy().lastMoveWasSeek) << "sought while following a loop";
}

} // namespace
} // namespace brevant
