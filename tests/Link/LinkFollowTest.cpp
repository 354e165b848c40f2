// Following the main: actions carried out on a real application state and engine, and a backup
// following a main over loopback.
#include <gtest/gtest.h>

#include "App/Playback/SelectionLoader.h"
#include "App/ShowControl/ShowCommands.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Link/LinkTestSupport.h"
#include "App/AppState/ShowSelection.h"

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
    state.selection().setSelectedTrackID(fixture.cue(0));
    // As the main window installs it: a cue change is refused unless the link applies it.
    std::vector<bool> asked;
    state.selection().setCueChangeRefused([&] {
        asked.push_back(link.isApplying);
        return !link.isApplying;
    });

    link.apply(A::Start{fixture.cue(1), 1.5, std::nullopt});
    EXPECT_EQ(asked, std::vector<bool>{true});
    EXPECT_FALSE(link.isApplying);
    EXPECT_EQ(state.selection().selectedTrackID(), fixture.cue(1));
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
    EXPECT_EQ(state.selection().selectedTrackID(), fixture.cue(0));
    EXPECT_EQ(rig.engine().currentCueID(), fixture.cue(0));
    EXPECT_FALSE(rig.engine().isPlaying());
    EXPECT_DOUBLE_EQ(rig.engine().currentTime(), 0.5);
    EXPECT_FALSE(link.isApplying);
}

// A start without a pre-roll joins a main already past its own: the backup must not run the
// cue's pre-roll (or a section's count-in) behind it. One with a pre-roll shortens the cue's.
TEST(LinkApply, AStartRunsOnlyThePreRollTheMainHasLeft)
{
    ShowFixture fixture;
    Show show = fixture.show;
    show.tracks.update(fixture.cue(1), [](Track& t) {
        t.timecodePreRollEnabled = true;
        t.timecodePreRollSeconds = 2.0;
    });
    Applying rig(show);
    struct Case {
        const char* name;
        std::optional<double> preRoll;
        bool inPreRoll;
        double length;
    };
    const Case cases[] = {
        {"main past its pre-roll", std::nullopt, false, 0},
        {"main with 1.5 s left", 1.5, true, 1.5},
        {"main with 0.01 s left", 0.01, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rig.side.link->apply(A::Stop{std::nullopt});
        rig.side.link->apply(A::Start{fixture.cue(1), 0, c.preRoll});
        ASSERT_EQ(rig.engine().currentCueID(), fixture.cue(1));
        EXPECT_TRUE(rig.engine().isPlaying());
        EXPECT_EQ(rig.engine().inPreRoll(), c.inPreRoll);
        if (c.inPreRoll) {
            EXPECT_DOUBLE_EQ(rig.engine().preRollDuration(), c.length);
        }
    }
}

// The main plays on while the backup loads the cue: a start lands where the main is once the
// load is done, or with that much less of the main's pre-roll left.
TEST(LinkApply, AStartThatLoadsItsCueMakesUpTheTimeTheLoadTook)
{
    ShowFixture fixture;
    Show show = fixture.show;
    show.tracks.update(fixture.cue(1), [](Track& t) {
        t.timecodePreRollEnabled = true;
        t.timecodePreRollSeconds = 2.0;
    });
    struct Case {
        const char* name;
        Uuid cue;
        double position;
        std::optional<double> preRoll;
        double landing;
        double preRollLength;
    };
    const Case cases[] = {
        {"past the main's pre-roll", fixture.cue(0), 1.5, std::nullopt, 1.75, 0},
        {"in the main's pre-roll", fixture.cue(1), 0, 1.5, 0, 1.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Applying rig(show);
        // A load that takes a quarter of a second on the link's clock.
        QObject::connect(&rig.side.state->selection(), &ShowSelection::selectedTrackIDChanged,
                         [&] { rig.side.timers->advance(0.25, false); });
        rig.side.link->apply(A::Start{c.cue, c.position, c.preRoll});
        ASSERT_EQ(rig.engine().currentCueID(), c.cue);
        EXPECT_TRUE(rig.engine().isPlaying());
        EXPECT_EQ(rig.engine().inPreRoll(), c.preRollLength > 0);
        if (c.preRollLength > 0) {
            EXPECT_DOUBLE_EQ(rig.engine().preRollDuration(), c.preRollLength);
        } else {
            EXPECT_DOUBLE_EQ(rig.engine().currentTime(), c.landing);
        }
    }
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
    EXPECT_FALSE(state.selection().preselectedTrackID());
    link.apply(A::Preselect{fixture.cue(1)});
    EXPECT_EQ(state.selection().preselectedTrackID(), fixture.cue(1));
    link.apply(A::Preselect{std::nullopt});
    EXPECT_FALSE(state.selection().preselectedTrackID());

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
    // Gives both sides `show` as the main window does when it opens one (the engines learn the
    // click and guide rows) and lets the backup follow.
    void open(const Show& show)
    {
        for (Side* side : {&rig.main, &backup()}) {
            side->state->setShow(show);
            side->engine.engine->syncLoadedCue(show);
        }
        ASSERT_TRUE(rig.wait([&] { return backup().link->status().kind == Kind::following; }));
        run(1.0);
    }
    // Lets a change of the main reach the backup as soon as the event loop would (after the
    // main's debounce), without moving the engines on.
    void deliver()
    {
        rig.main.timers->advance(LinkController::stateDebounce);
        backup().timers->advance(LinkController::stateDebounce);
        settle(rig.allTimers());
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
    f.rig.main.state->selection().setSelectedTrackID(f.fixture.cue(1));
    f.rig.main.engine.play();
    f.run(1.5);
    EXPECT_TRUE(f.backupEngine().isPlaying());
    EXPECT_EQ(f.backupEngine().currentCueID(), f.fixture.cue(1));
    EXPECT_NEAR(f.backupEngine().currentTime(), f.mainEngine().currentTime(), 0.1);

    // The main's setlist and preselection follow.
    f.rig.main.state->activateSetlist(f.fixture.show.setlists[0].id);
    f.rig.main.state->selection().setPreselectedTrackID(f.fixture.cue(0));
    f.run(0.3);
    EXPECT_EQ(f.backup().state->show().activeSetlistID, f.fixture.show.setlists[0].id);
    EXPECT_EQ(f.backup().state->selection().preselectedTrackID(), f.fixture.cue(0));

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
    f.rig.main.state->selection().setSelectedTrackID(third);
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

// The engine ticks 30 times a second while it plays; with only the position moving, the main's
// link wakes for its 0.1 s state ticks alone and the backup still keeps up.
TEST(LinkFollow, APlayingMainWakesOnlyForItsStateTicks)
{
    FollowRig f;
    ASSERT_TRUE(f.rig.wait([&] { return f.backup().link->status().kind == Kind::following; }));
    f.rig.main.state->selection().setSelectedTrackID(f.fixture.cue(0));
    f.rig.main.engine.play();
    f.run(1.0);
    ASSERT_TRUE(f.backupEngine().isPlaying());
    const std::size_t before = f.rig.main.timers->firings();
    f.run(2.0);
    EXPECT_LE(f.rig.main.timers->firings() - before, 21u) << f.rig.main.timers->firings() - before;
    EXPECT_NEAR(f.backupEngine().currentTime(), f.mainEngine().currentTime(), 0.05);
}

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
    f.rig.main.state->selection().setSelectedTrackID(f.fixture.cue(1));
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

namespace brevant {
namespace {

// Where the engine's pending jump leaves and lands.
std::optional<std::pair<double, double>> pendingJump(PlaybackEngine& engine)
{
    std::lock_guard guard(engine.scheduler().lock);
    const auto& jump = engine.scheduler().plan.pendingJump;
    return jump ? std::optional(std::pair{jump->at, jump->to}) : std::nullopt;
}

// The second cue on a 120 BPM grid (2 s bars) with four sections; jumps wait for the end of the
// section playing.
struct SectionRig : FollowRig {
    SectionRig()
    {
        Show show = fixture.show;
        cue = *show.tracks.find(fixture.cue(1));
        cue.duration = 20;
        cue.beatgridEnabled = true;
        for (const auto& [name, start] :
             {std::pair{"Verse", 0.0}, {"Bridge", 6.0}, {"Chorus", 12.0}, {"Outro", 16.0}}) {
            Section section;
            section.name = name;
            section.timeSeconds = start;
            cue.sections.push_back(section);
        }
        cue.sectionJumpQuantize = JumpQuantize::section;
        show.tracks.update(cue.id, [&](Track& t) { t = cue; });
        shown = show;
    }
    // Both playing the cue from its start, the backup following.
    void play()
    {
        open(shown);
        rig.main.state->selection().setSelectedTrackID(cue.id);
        rig.main.engine.play();
        run(1.5);
        ASSERT_TRUE(backupEngine().isPlaying());
    }
    void jumpTo(std::size_t section)
    {
        ShowCommands::jumpToSection(cue.sections[section], cue, *rig.main.state, mainEngine());
    }
    Track cue;
    Show shown;
};

TEST(LinkFollow, ABackupTakesAQuantizedSectionJumpOnTheMainsLine)
{
    SectionRig f;
    f.play();
    // Asked in the verse, the jump to the chorus waits for the verse's end.
    f.jumpTo(2);
    const auto line = std::optional(std::pair{6.0, 12.0});
    ASSERT_EQ(pendingJump(f.mainEngine()), line);
    f.run(0.5);
    EXPECT_EQ(pendingJump(f.backupEngine()), line) << "the backup holds the same jump";
    EXPECT_LT(f.backupEngine().currentTime(), 6.0);

    f.run(5.0);
    EXPECT_FALSE(pendingJump(f.mainEngine()));
    EXPECT_FALSE(pendingJump(f.backupEngine()));
    EXPECT_GT(f.mainEngine().currentTime(), 12.0);
    EXPECT_TRUE(f.backupEngine().isPlaying());
    EXPECT_NEAR(f.backupEngine().currentTime(), f.mainEngine().currentTime(), 0.05);
    EXPECT_FALSE(f.backup().link->policy().lastMoveWasSeek) << "sought instead of jumping on the line";
}

// During a main's count-in the cue plays on and the jump lands a count-in after the next bar
// line. The state carries only the landing: the backup holds the same one (a count-in click is
// not mirrored) and lands with its main, without a seek.
TEST(LinkFollow, ABackupLandsAMainsCountInJumpOnTheMainsLine)
{
    SectionRig f;
    f.play();
    const double asked = f.mainEngine().currentTime();
    ASSERT_TRUE(f.mainEngine().jump(12.0, JumpQuantize::bar, 1));
    const auto line = pendingJump(f.mainEngine());
    ASSERT_TRUE(line);
    ASSERT_GE(line->first, asked + 2.0) << "no count-in bar before the landing";
    f.run(0.5);
    EXPECT_EQ(pendingJump(f.backupEngine()), line);

    while (f.mainEngine().currentTime() < line->first - 0.5)
        f.run(0.125);
    EXPECT_TRUE(f.backupEngine().isPlaying());
    EXPECT_LT(f.backupEngine().currentTime(), line->first) << "the backup jumped before the count-in ended";
    f.run(1.5);
    EXPECT_FALSE(pendingJump(f.mainEngine()));
    EXPECT_FALSE(pendingJump(f.backupEngine()));
    EXPECT_GT(f.mainEngine().currentTime(), 12.0);
    EXPECT_NEAR(f.backupEngine().currentTime(), f.mainEngine().currentTime(), 0.05);
    EXPECT_FALSE(f.backup().link->policy().lastMoveWasSeek) << "sought instead of jumping on the line";
}

// A backup a little ahead passes the line first (its queued audio has), and the main's next state
// still shows the jump pending.
TEST(LinkFollow, ABackupAheadOfItsMainTakesABackJumpOnce)
{
    SectionRig f;
    f.play();
    // Ahead by less than the tolerance: nothing corrects it.
    f.backupEngine().seek(f.backupEngine().currentTime() + 0.03);
    while (f.mainEngine().currentTime() < 12.5)
        f.run(0.125);
    // From the chorus back to the bridge, at the chorus's end.
    f.jumpTo(1);
    const auto line = std::optional(std::pair{16.0, 6.0});
    f.run(0.5);
    ASSERT_EQ(pendingJump(f.backupEngine()), line);
    while (f.mainEngine().currentTime() < 15.0)
        f.run(0.125);
    // The engines alone, in render steps, until the backup has jumped.
    for (int i = 0; i < 400 && pendingJump(f.backupEngine()); ++i) {
        f.rig.main.engine.advance(0.005);
        f.backup().engine.advance(0.005);
    }
    ASSERT_FALSE(pendingJump(f.backupEngine()));
    ASSERT_EQ(pendingJump(f.mainEngine()), line) << "the main has not jumped yet";
    // A state tick of the main now.
    f.rig.main.timers->advance(LinkController::statePeriod);
    f.backup().timers->advance(LinkController::statePeriod);
    settle(f.rig.allTimers());
    EXPECT_FALSE(pendingJump(f.backupEngine())) << "the backup would jump back a second time";

    f.run(2.0);
    EXPECT_FALSE(pendingJump(f.mainEngine()));
    EXPECT_NEAR(f.backupEngine().currentTime(), f.mainEngine().currentTime(), 0.05);
    EXPECT_FALSE(f.backup().link->policy().lastMoveWasSeek);
}

// A playlist cue of 3 s titles, played once through.
Track playlistOf(testing::Media& media, std::initializer_list<const char*> names)
{
    Track list = testing::cueWith({std::nullopt}, 0);
    list.name = "Walk-in";
    list.playlist = Playlist{};
    list.playlist->repeats = false;
    for (const char* name : names) {
        PlaylistTitle title;
        title.name = name;
        title.url = media.constant(std::string(name) + ".wav", 3);
        title.fileDuration = 3;
        list.playlist->titles.push_back(title);
    }
    return list;
}

TEST(LinkFollow, ABackupPlaysTheMainsPlaylistTitle)
{
    FollowRig f;
    Show show = f.fixture.show;
    const Track list = playlistOf(f.fixture.media, {"One", "Two", "Three"});
    const auto& titles = list.playlist->titles;
    show.tracks.push_back(list);
    f.open(show);
    f.rig.main.state->selection().setSelectedTrackID(list.id);
    f.rig.main.engine.play();
    f.run(1.5);
    ASSERT_TRUE(f.backupEngine().isPlaying());
    ASSERT_TRUE(f.backupEngine().playlistTitle());
    EXPECT_EQ(f.backupEngine().playlistTitle()->id, titles[0].id);

    const auto sameTitleAndPlace = [&](const PlaylistTitle& title) {
        ASSERT_TRUE(f.mainEngine().playlistTitle());
        ASSERT_TRUE(f.backupEngine().playlistTitle());
        EXPECT_EQ(f.mainEngine().playlistTitle()->id, title.id);
        EXPECT_EQ(f.backupEngine().playlistTitle()->id, title.id);
        EXPECT_TRUE(f.backupEngine().isPlaying());
        EXPECT_NEAR(f.backupEngine().currentTime(), f.mainEngine().currentTime(), 0.05);
    };
    // The main's operator steps on to the next title.
    f.mainEngine().stepTitle(1);
    f.deliver();
    f.run(0.5);
    sameTitleAndPlace(titles[1]);
    f.run(1.0);
    sameTitleAndPlace(titles[1]);
    EXPECT_FALSE(f.backup().link->policy().lastMoveWasSeek) << "sought after a title change";
}

// Both sides reach the end of a title by themselves, the backup a few milliseconds behind; the
// main's next title reaches the backup a while after it began there.
TEST(LinkFollow, ABackupStartsTheNextTitleOnTheMainsLineAtATitlesEnd)
{
    FollowRig f;
    Show show = f.fixture.show;
    const Track list = playlistOf(f.fixture.media, {"One", "Two"});
    const auto& titles = list.playlist->titles;
    show.tracks.push_back(list);
    f.open(show);
    f.rig.main.state->selection().setSelectedTrackID(list.id);
    f.rig.main.engine.play();
    f.run(1.5);
    ASSERT_TRUE(f.backupEngine().isPlaying());
    const auto on = [](PlaybackEngine& e, const PlaylistTitle& title) {
        return e.playlistTitle() && e.playlistTitle()->id == title.id;
    };
    ASSERT_TRUE(on(f.backupEngine(), titles[0]));
    // On through the first title's end until the backup plays the second.
    for (int i = 0; i < 40 && !on(f.backupEngine(), titles[1]); ++i)
        f.run(0.125);
    ASSERT_TRUE(on(f.backupEngine(), titles[1]));
    ASSERT_TRUE(on(f.mainEngine(), titles[1]));
    EXPECT_NEAR(f.backupEngine().currentTime(), f.mainEngine().currentTime(), 0.05) << "started late";
    int seeks = 0;
    QObject::connect(&f.backupEngine(), &PlaybackEngine::positionEpochChanged, [&] { ++seeks; });
    f.run(2.0);
    EXPECT_TRUE(on(f.backupEngine(), titles[1]));
    EXPECT_NEAR(f.backupEngine().currentTime(), f.mainEngine().currentTime(), 0.05);
    EXPECT_EQ(seeks, 0) << "corrected with a seek";
    EXPECT_FALSE(f.backup().link->policy().lastMoveWasSeek);
}

TEST(LinkFollow, ABackupTakesTheMainsGuideSwitch)
{
    FollowRig f;
    Show show = f.fixture.show;
    LaneSlot music, guide;
    music.name = "Music";
    guide.name = "Guide";
    guide.role = GeneratedAudio::Kind::guide;
    show.laneLayout = {music, guide};
    show.tracks.update(f.fixture.cue(1), [&](Track& t) {
        t = testing::cueWith({f.fixture.media.constant("music.wav", 20), f.fixture.media.constant("guide.wav", 20)},
                             20);
        t.id = f.fixture.cue(1);
    });
    f.open(show);
    f.rig.main.state->selection().setSelectedTrackID(f.fixture.cue(1));
    f.rig.main.engine.play();
    f.run(1.5);
    ASSERT_TRUE(f.backupEngine().isPlaying());
    const auto guideGain = [&] {
        PlaybackEngine& e = f.backupEngine();
        return e.laneVolumes(e.currentTime(), std::nullopt).at(1);
    };
    ASSERT_TRUE(f.backupEngine().guideOn());
    EXPECT_GT(guideGain(), 0.0f);

    // Off and on again: the switch on the cue, in the engine and in what the guide lane plays.
    for (const bool on : {false, true}) {
        f.mainEngine().setGuideOn(on);
        f.run(0.5);
        EXPECT_EQ(f.backupEngine().guideOn(), on);
        EXPECT_EQ(f.backup().state->show().tracks.find(f.fixture.cue(1))->guideEnabled, on);
        EXPECT_EQ(guideGain() > 0.0f, on);
        EXPECT_TRUE(f.backupEngine().isPlaying());
        EXPECT_NEAR(f.backupEngine().currentTime(), f.mainEngine().currentTime(), 0.05);
    }
}

} // namespace
} // namespace brevant
