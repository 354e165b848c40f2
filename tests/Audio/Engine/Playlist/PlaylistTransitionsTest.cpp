/*
 * Checks how PlaylistPlayback moves between titles: advancing at the end of one, stepping by hand,
 * jumping to an id and playing a preselected title. The fixture's load() builds a cue and a new
 * playback, a test sets host.playing to choose between running and stopped behaviour, and the
 * title, hand-overs and end count show the result. Two further tests cover how long a crossfade
 * lasts and whether its two curves keep the level steady.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Audio/Engine/Playlist/PlaylistPlayback.h"
#include "Audio/Engine/Transport/VolumeEnvelope.h"
#include "PlaylistTestSupport.h"

namespace brevant {
namespace {

using test::FakePlaylistHost;
using test::TitleFolder;

class PlaylistMoves : public ::testing::Test {
protected:
    // A loaded playlist of `count` titles T1 ... Tn, each `seconds` long.
    PlaylistPlayback& load(std::size_t count, bool repeats = false, bool shuffle = false, double seconds = 200)
    {
        std::vector<PlaylistTitle> titles;
        for (std::size_t i = 1; i <= count; ++i) {
            titles.push_back(folder.title("T" + std::to_string(i), seconds));
        }
        cue = folder.cue(titles);
        cue.playlist->repeats = repeats;
        cue.playlist->shuffle = shuffle;
        cue.playlist->crossfadeEnabled = true;
        // A test may call load() several times. That replaces the playback and ends references to
        // the old one, but the host stays, so its notices, end count and loads carry over from
        // earlier rounds.
        playback = std::make_unique<PlaylistPlayback>(host, std::make_unique<PlaylistSystemRandom>(11));
        playback->loadPlaylist(cue);
        return *playback;
    }
    std::string playing() const { return playback->title() ? playback->title()->displayName() : "(none)"; }
    // Counts from 1 to match the title names: idOf(5) is T5 at index 4. Passing 0 would wrap round
    // to a huge index.
    const Uuid& idOf(std::size_t n) const { return cue.playlist->titles[n - 1].id; }

    TitleFolder folder;
    FakePlaylistHost host;
    Track cue;
    // Declared last so that it is destroyed first, while the host it refers to still exists.
    std::unique_ptr<PlaylistPlayback> playback;
};

TEST(PlaylistCrossfadeLength, IsThePlaylistsLengthAtMostHalfTheOutgoingTitle)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        bool enabled;
        double seconds;
        double duration;
        double expected;
    };
    // A 4 s title allows half its length, so 3 s becomes 2 s. A 0.15 s title would allow 0.075 s,
    // which is too short and becomes 0, as does a set length of 0.05 s. Negative and non-finite
    // values also give 0.
    const std::vector<Case> cases{
        {true, 3.0, 200, 3.0}, {true, 3.0, 4, 2.0}, {true, 0.05, 200, 0}, {false, 3.0, 200, 0}, {true, nan, 200, 0},
        {true, -2.0, 200, 0},  {true, 3.0, -1, 0},  {true, 3.0, 0.15, 0}, {true, 3.0, nan, 0},
    };
    for (const auto& c : cases) {
        Playlist playlist;
        playlist.crossfadeEnabled = c.enabled;
        playlist.crossfadeSeconds = c.seconds;
        EXPECT_DOUBLE_EQ(PlaylistPlayback::titleCrossfadeSeconds(playlist, c.duration), c.expected)
            << c.seconds << " s over " << c.duration << " s";
    }
}

// The outgoing title's tail and the incoming title's fade-in run over the same length from the
// same moment: together they keep the level (equal power) throughout the crossfade.
TEST(PlaylistCrossfadeLength, TheCrossfadeCurvesSumToUnityPower)
{
    Playlist playlist;
    playlist.crossfadeEnabled = true;
    // The half-length rule turns these into crossfades of 3, 2 and 0.25 s.
    for (const double outgoing : {200.0, 4.0, 0.5}) {
        const double c = PlaylistPlayback::titleCrossfadeSeconds(playlist, outgoing);
        ASSERT_GT(c, 0);
        for (int step = 0; step <= 1000; ++step) {
            const double elapsed = c * step / 1000.0;
            const double out = VolumeEnvelope::tailGain(elapsed, c);
            const double in = VolumeEnvelope::quarterSine(elapsed / c);
            // Power is the sum of the squared gains, and a sum of 1 is 0 dB. Gains of 0.5 and 0.5
            // would give 0.5, a dip of about 3 dB in the middle.
            const double db = 10 * std::log10(out * out + in * in);
            ASSERT_NEAR(db, 0.0, 0.1) << "at " << elapsed << " s of " << c << " s";
        }
        EXPECT_NEAR(VolumeEnvelope::tailGain(c, c), 0.0f, 1e-6) << "the tail is silent at the end";
    }
}

TEST_F(PlaylistMoves, AdvancingLoadsTheNextTitleWithTheCrossfadeAndEndsAfterTheLast)
{
    load(3);
    host.playing = true;
    EXPECT_TRUE(playback->hasNext());
    EXPECT_DOUBLE_EQ(playback->upcomingCrossfadeSeconds(), 3.0);
    playback->advanceTitle(3.0);
    EXPECT_EQ(playing(), "T2");
    EXPECT_EQ(host.handOvers.back(), (PlaylistTitleHandOver{3.0, true, 3.0}));
    playback->advanceTitle(0);
    EXPECT_EQ(playing(), "T3");

    // On the last title without repeat there is no next title, so the crossfade length comes from
    // the host. Advancing then reports the end once and leaves T3 in place.
    host.nextCrossfade = 1.5;
    EXPECT_FALSE(playback->hasNext());
    EXPECT_DOUBLE_EQ(playback->upcomingCrossfadeSeconds(), 1.5) << "the next cue's crossfade";
    playback->advanceTitle(0);
    EXPECT_EQ(host.ends, 1);
    EXPECT_EQ(playing(), "T3");
}

TEST_F(PlaylistMoves, WithoutCrossfadeNoCrossfadePointIsOffered)
{
    load(3);
    cue.playlist->crossfadeEnabled = false;
    // Loading the cue that is already loaded passes on the changed setting and keeps the current
    // title.
    playback->loadPlaylist(cue);
    EXPECT_TRUE(playback->hasNext());
    EXPECT_EQ(playback->upcomingCrossfadeSeconds(), 0.0);
}

TEST_F(PlaylistMoves, RepeatWrapsIntoANewPass)
{
    for (const bool shuffle : {false, true}) {
        load(4, /*repeats*/ true, shuffle);
        host.playing = true;
        playback->jump(playback->session()->order.back());
        const Uuid last = playback->title()->id;
        EXPECT_TRUE(playback->hasNext());
        playback->advanceTitle(0);
        EXPECT_EQ(host.ends, 0);
        EXPECT_EQ(playback->session()->index, 0);
        if (shuffle) {
            EXPECT_NE(playback->title()->id, last);
        } else {
            EXPECT_EQ(playing(), "T1");
        }
    }
}

TEST_F(PlaylistMoves, ShuffledRepeatsPlayEveryTitleOncePerPass)
{
    load(6, true, true);
    host.playing = true;
    for (int pass = 0; pass < 4; ++pass) {
        std::set<Uuid> heard;
        for (int i = 0; i < 6; ++i) {
            // Noted before advancing, so the sixth advance already wraps and the next round begins
            // with the first title of a new order. Six entries in the set mean that no title came
            // twice.
            heard.insert(playback->title()->id);
            playback->advanceTitle(0);
        }
        EXPECT_EQ(heard.size(), 6u) << "pass " << pass;
    }
}

TEST_F(PlaylistMoves, SkippedAndMissingTitlesAhead)
{
    load(3);
    host.playing = true;
    cue.playlist->titles[1].skip = true;
    cue.playlist->titles[2].skip = true;
    playback->loadPlaylist(cue);
    EXPECT_FALSE(playback->hasNext()) << "everything after the current title is skipped";

    load(3);
    host.playing = true;
    // The title is replaced by one without a file while T1 plays. hasNext() still says yes; the
    // gap shows up when advanceTitle tries to load it and goes on to T3.
    cue.playlist->titles[1] = folder.missing("Gone");
    playback->loadPlaylist(cue);
    EXPECT_TRUE(playback->hasNext()) << "files are looked at only when loading";
    playback->advanceTitle(3.0);
    EXPECT_EQ(playing(), "T3");
    EXPECT_EQ(host.notices.back(), "Skipped a missing title: Gone");

    load(3);
    host.playing = true;
    cue.playlist->titles[1] = folder.missing("Gone");
    cue.playlist->titles[2] = folder.missing("Gone too");
    playback->loadPlaylist(cue);
    ASSERT_EQ(playing(), "T1") << "the live session keeps its title";
    // The host is shared by the three parts of this test, so the check is made against the count
    // so far.
    const int ends = host.ends;
    playback->advanceTitle(0);
    EXPECT_EQ(host.ends, ends + 1) << "no title left that can play";
    EXPECT_EQ(host.notices.back(), "No title of this playlist can be played — files missing: Walk-in");
}

TEST_F(PlaylistMoves, StepsWhilePlayingStopAtTheEndsAndWhileStoppedWrap)
{
    load(3);
    host.playing = true;
    // While playing, a step back from T1 stays on T1 and a step beyond T3 ends the cue. Once
    // stopped, the same steps wrap to the other end of the order, although repeat is off.
    playback->stepTitle(-1);
    EXPECT_EQ(playing(), "T1") << "back from the first title reloads it";
    EXPECT_EQ(host.handOvers.back().crossfade, 3.0);
    playback->stepTitle(2);
    EXPECT_EQ(playing(), "T3");
    playback->stepTitle(1);
    EXPECT_EQ(host.ends, 1) << "GO on the last title without repeat ends the cue";

    host.playing = false;
    playback->stepTitle(1);
    EXPECT_EQ(playing(), "T1") << "stopped on the last title: a new pass";
    EXPECT_EQ(host.handOvers.back().crossfade, 0.0);
    playback->stepTitle(-1);
    EXPECT_EQ(playing(), "T3") << "stopped on the first title: the last of the order";
}

TEST_F(PlaylistMoves, APreselectedTitlePlaysNextAndPlayGoesOnAfterIt)
{
    load(6);
    host.playing = true;
    playback->stepTitle(1); // T2
    playback->preselect(idOf(5));
    EXPECT_EQ(playback->preselectedID(), idOf(5));
    playback->advanceTitle(3.0);
    EXPECT_EQ(playing(), "T5");
    EXPECT_FALSE(playback->preselectedID());
    // Play goes on from the place of the marked title, so T6 follows T5 and not T3, which came
    // after T2.
    playback->advanceTitle(3.0);
    EXPECT_EQ(playing(), "T6");

    playback->stepTitle(-3); // T3
    playback->preselect(idOf(3));
    // Without the mark this would load T4. The index stays at 2, since T3 is loaded again in its
    // own place.
    playback->advanceTitle(0);
    EXPECT_EQ(playing(), "T3") << "the playing title, preselected, plays again";
    EXPECT_EQ(playback->session()->index, 2);

    playback->preselect(idOf(4));
    playback->preselect(idOf(4));
    EXPECT_FALSE(playback->preselectedID()) << "marking it again removes the mark";
    playback->preselect(std::nullopt);
    EXPECT_FALSE(playback->preselectedID());

    playback->preselect(idOf(6));
    // The mark replaces the step distance: one step from T3 would otherwise reach T4.
    playback->stepTitle(1);
    EXPECT_EQ(playing(), "T6") << "a forward step honours the mark";
}

TEST_F(PlaylistMoves, JumpingPlaysEvenASkippedTitleOnceAndCarriesOnAfterIt)
{
    load(4);
    cue.playlist->titles[1].skip = true;
    playback->loadPlaylist(cue);
    host.playing = true;
    // Counting loads shows that jumps to the current title and to an unknown id really do nothing;
    // the title alone could not tell a reload from no action.
    const auto loadsBefore = host.loads.size();
    playback->jump(idOf(1));
    EXPECT_EQ(host.loads.size(), loadsBefore) << "jumping to the current title does nothing";
    playback->jump(Uuid::random());
    EXPECT_EQ(host.loads.size(), loadsBefore);

    playback->jump(idOf(2));
    EXPECT_EQ(playing(), "T2");
    EXPECT_EQ(host.handOvers.back().crossfade, 3.0);
    playback->advanceTitle(0);
    EXPECT_EQ(playing(), "T3");
    // Steps two places from T3 to T1, so that the next advance meets the skipped T2 in the
    // ordinary way.
    playback->stepTitle(-2);
    EXPECT_EQ(playing(), "T1");
    playback->advanceTitle(0);
    EXPECT_EQ(playing(), "T3") << "advancing passes over the skipped title again";
}

TEST_F(PlaylistMoves, AnEditThatMovesTheSoundingTitlePlaysTheTitleNowInItsPlace)
{
    load(4);
    host.playing = true;
    playback->stepTitle(1); // T2 sounds
    auto edited = cue;
    edited.playlist->titles.erase(edited.playlist->titles.begin() + 1);
    // The index stays at 1, which now means T3. T3 has not been heard yet, so the advance must
    // load index 1 itself; moving on to index 2 would lose a title.
    playback->resolvedForEngine(edited); // T2 gone; the session now points at T3
    playback->advanceTitle(3.0);
    EXPECT_EQ(playing(), "T3") << "not T4";
}

TEST_F(PlaylistMoves, NothingHappensWithoutALoadedPlaylist)
{
    FakePlaylistHost idle;
    idle.nextCrossfade = 2;
    // Built without a random source, which the constructor allows. With no session, the moves
    // below return without loading anything or reporting an end, and the crossfade length is the
    // host's own value.
    PlaylistPlayback none(idle);
    none.advanceTitle(3);
    none.stepTitle(1);
    none.jump(Uuid::random());
    EXPECT_FALSE(none.hasNext());
    EXPECT_EQ(none.upcomingCrossfadeSeconds(), 2.0);
    EXPECT_FALSE(none.loadTitle(0));
    EXPECT_TRUE(idle.loads.empty());
    EXPECT_EQ(idle.ends, 0);
    none.preselect(Uuid::random());
    EXPECT_TRUE(none.preselectedID()) << "a mark needs no loaded playlist";
}

} // namespace
} // namespace brevant
