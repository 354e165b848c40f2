/*
 * Drives PlaylistPlayback against a fake host and small files in a temporary folder, then reads
 * the outcome from what the host recorded: loaded cues, hand-overs and notices. A test builds a
 * playlist cue, passes it to loadPlaylist, and may then step, jump, edit or leave before checking
 * which title is up and on which lane. Host state such as playing or click is set by hand before
 * the call that should react to it. The loudness gain is also checked directly on
 * PlaylistTitleResolver, which needs neither files nor host.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Audio/Engine/Playlist/PlaylistPlayback.h"
#include "Audio/Engine/Playlist/PlaylistTitleResolver.h"
#include "Models/Common/Constraint.h"
#include "PlaylistTestSupport.h"

namespace brevant {
namespace {

using test::FakePlaylistHost;
using test::ScriptedRandom;
using test::TitleFolder;

// The playback refers to the fixture's host instead of owning one, so a test can change host
// fields after makePlayback and the next call sees them. Tests keep the playback as a local, which
// is destroyed before the host.
class PlaylistLoading : public ::testing::Test {
protected:
    PlaylistPlayback makePlayback(std::uint64_t seed = 1)
    {
        return PlaylistPlayback(host, std::make_unique<PlaylistSystemRandom>(seed));
    }
    Track fiveTitles(bool shuffle = false)
    {
        std::vector<PlaylistTitle> titles;
        for (int i = 1; i <= 5; ++i) {
            titles.push_back(folder.title("T" + std::to_string(i)));
        }
        auto cue = folder.cue(titles);
        cue.playlist->shuffle = shuffle;
        return cue;
    }
    std::string loadedName(const PlaylistPlayback& playback) const
    {
        return playback.title() ? playback.title()->displayName() : "(none)";
    }

    TitleFolder folder;
    FakePlaylistHost host;
};

TEST_F(PlaylistLoading, FirstLoadCuesTheFirstTitleOnTheTitleLaneWithoutStarting)
{
    auto playback = makePlayback();
    const auto cue = fiveTitles();
    playback.loadPlaylist(cue);

    EXPECT_EQ(loadedName(playback), "T1");
    ASSERT_EQ(host.loads.size(), 1u);
    EXPECT_EQ(host.loads.back().id, cue.id) << "the title cue carries the playlist cue's identity";
    EXPECT_EQ(host.lastFileOn(0), cue.playlist->titles[0].url->path());
    EXPECT_FALSE(host.lastFileOn(1));
    EXPECT_EQ(host.handOvers.back(), (PlaylistTitleHandOver{0, false, std::nullopt}));
    EXPECT_FALSE(host.autoPlayOnNextLoad);
    EXPECT_EQ(playback.laneIndex(), 0u);
    EXPECT_TRUE(playback.isLoaded());
    EXPECT_EQ(playback.session()->position(*cue.playlist), (PlaylistSession::Position{0, 5}));
}

TEST_F(PlaylistLoading, LoadingTheLoadedCueAgainKeepsItsTitleAndFiringItAgainGoesOn)
{
    auto playback = makePlayback();
    const auto cue = fiveTitles();
    playback.loadPlaylist(cue);
    playback.rememberPosition();
    playback.stepTitle(1);
    playback.rememberPosition(); // T2 started last
    EXPECT_EQ(loadedName(playback), "T2");

    playback.loadPlaylist(cue);
    EXPECT_EQ(loadedName(playback), "T2") << "reconciled, not advanced";

    // Leaving takes two steps: the host moves to another cue, then leave() drops the title. The
    // remembered start of T2 outlives this, so the next load of the same cue goes on with T3
    // instead of T1.
    Track other;
    host.loadCue(other);
    playback.leave();
    EXPECT_FALSE(playback.title());
    playback.loadPlaylist(cue);
    EXPECT_EQ(loadedName(playback), "T3");
}

TEST_F(PlaylistLoading, AfterTheLastTitleARememberedCueStartsANewPassEvenWithoutRepeat)
{
    // Twenty seeds are tried because a newly shuffled pass could avoid the last title by luck with
    // a single one.
    for (bool shuffle : {false, true}) {
        for (std::uint64_t seed = 1; seed <= 20; ++seed) {
            FakePlaylistHost freshHost;
            PlaylistPlayback playback(freshHost, std::make_unique<PlaylistSystemRandom>(seed));
            const auto cue = fiveTitles(shuffle);
            playback.loadPlaylist(cue);
            // Taking the end of the session's own order serves both cases: T5 in list order,
            // whichever title was drawn last when shuffled.
            playback.jump(playback.session()->order.back());
            playback.rememberPosition();
            const Uuid last = playback.title()->id;

            Track other;
            freshHost.loadCue(other);
            playback.leave();
            playback.loadPlaylist(cue);
            ASSERT_TRUE(playback.title());
            EXPECT_EQ(playback.session()->index, 0);
            if (shuffle) {
                EXPECT_NE(playback.title()->id, last) << "seed " << seed;
            } else {
                EXPECT_EQ(loadedName(playback), "T1");
            }
        }
    }
}

TEST_F(PlaylistLoading, MissingAndSkippedTitlesArePassedOverAndOnlyAMissingOneIsReported)
{
    {
        auto playback = makePlayback();
        auto cue = folder.cue({folder.missing("Gone"), folder.title("B")});
        playback.loadPlaylist(cue);
        EXPECT_EQ(loadedName(playback), "B");
        EXPECT_EQ(host.notices, std::vector<std::string>{"Skipped a missing title: Gone"});
    }
    // Both blocks share the fixture's host, so the first one's notice must go before the second
    // can check for silence.
    host.notices.clear();
    {
        auto playback = makePlayback();
        auto skipped = folder.title("A");
        skipped.skip = true;
        auto cue = folder.cue({skipped, folder.title("B")});
        playback.loadPlaylist(cue);
        EXPECT_EQ(loadedName(playback), "B");
        EXPECT_TRUE(host.notices.empty());

        playback.jump(skipped.id);
        EXPECT_EQ(loadedName(playback), "A") << "the picked title passes despite skip";
        EXPECT_FALSE(playback.preselectedID()) << "the load consumed the mark";
    }
}

TEST_F(PlaylistLoading, NothingPlayableLoadsTheBareCueAndSaysWhy)
{
    auto playback = makePlayback();
    auto cue = folder.cue({folder.missing("A"), folder.missing("B")});
    // Session and loaded state are separate things here: afterwards session() exists while title()
    // is empty and isLoaded() is false.
    playback.loadPlaylist(cue);

    EXPECT_FALSE(playback.title());
    ASSERT_FALSE(host.loads.empty());
    EXPECT_EQ(host.loads.back(), cue);
    EXPECT_EQ(host.notices.back(), "No title of this playlist can be played — files missing: Walk-in");
    EXPECT_TRUE(playback.session()) << "kept, so a step can load a title once the files are back";
    EXPECT_FALSE(playback.isLoaded());

    // A playlist without titles differs from one whose files are missing: no later step could find
    // anything in it, so the previous session is dropped too.
    Track empty = folder.cue({});
    playback.loadPlaylist(empty);
    EXPECT_FALSE(playback.session());
    EXPECT_EQ(host.loads.back(), empty);
}

// The gain in dB is the target minus the measured loudness, limited by the cue level and the
// true-peak ceiling, then converted with 10^(dB/20). A title at -20 against a target of -16 asks
// for +4 dB, which is 1.5849. Missing or non-finite input gives a gain of 1.
TEST(PlaylistLoudnessMatch, GainFollowsTargetAndTruePeakCeilingWithinTheCueLevelLimit)
{
    Playlist playlist;
    playlist.loudnessMatch = true;
    playlist.targetLufs = -16;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<double> lufs, peak, truePeak;
        double gain;
    };
    // In the fourth row the loudness asks for +4 dB, but a true peak of -2 may rise by just 1 dB
    // to reach -1, hence 1.1220.
    const std::vector<Case> cases{
        {-20, -7, -6, 1.5849}, // +4 dB
        {-10, -2, -1, 0.5012}, // -6 dB
        {-40, -31, -30, 5.6234}, // +24 asked, +15 dB at most
        {-20, -3, -2, 1.1220}, // +1 dB: the true-peak ceiling wins
        {-20, std::nullopt, -6, 1}, // unmeasured peak
        {nan, -7, -6, 1}, // non-finite measurements say nothing
        {-20, -7, inf, 1},          {-inf, -7, -6, 1},
    };
    for (const auto& c : cases) {
        PlaylistTitle title;
        title.lufs = c.lufs;
        title.peakDb = c.peak;
        title.truePeakDb = c.truePeak;
        const double gain = PlaylistTitleResolver::loudnessMatchGain(playlist, title);
        EXPECT_NEAR(gain, c.gain, 1e-4) << (c.lufs ? *c.lufs : 0);
        EXPECT_LE(gain, Constraint::maxTrackAmplitude);
    }
    // These are the values of the third row, which give 5.6234 with a usable target. A result of
    // 1.0 below therefore comes from the target or the switch, not from the measurements.
    PlaylistTitle measured;
    measured.lufs = -40;
    measured.peakDb = -31;
    measured.truePeakDb = -30;
    playlist.targetLufs = nan;
    EXPECT_EQ(PlaylistTitleResolver::loudnessMatchGain(playlist, measured), 1.0);
    playlist.targetLufs = -16;
    playlist.loudnessMatch = false;
    EXPECT_EQ(PlaylistTitleResolver::loudnessMatchGain(playlist, measured), 1.0);
}

TEST_F(PlaylistLoading, TheMatchGainBecomesTheTitleLaneVolumeAndClickLanesAreLeftFree)
{
    auto playback = makePlayback();
    auto title = folder.title("A");
    title.lufs = -20;
    title.peakDb = -7;
    title.truePeakDb = -6;
    auto cue = folder.cue({title}, 3);
    cue.playlist->loudnessMatch = true;
    host.click = 0;
    playback.loadPlaylist(cue);
    EXPECT_EQ(playback.laneIndex(), 1u);
    ASSERT_TRUE(host.lastFileOn(1));
    EXPECT_NEAR(host.loads.back().lanes[1].volume, 1.5849, 1e-4);

    // When the single lane is also the click lane there is no free one left, and the title takes
    // lane 0 rather than having none.
    FakePlaylistHost clickOnly;
    clickOnly.click = 0;
    PlaylistPlayback single(clickOnly, std::make_unique<PlaylistSystemRandom>(1));
    single.loadPlaylist(folder.cue({folder.title("B")}, 1));
    EXPECT_EQ(single.laneIndex(), 0u);
    EXPECT_TRUE(clickOnly.lastFileOn(0));
}

TEST_F(PlaylistLoading, ATitleChangeWhilePlayingContinuesWithACrossfadeAndAStoppedOneOnlyCues)
{
    auto playback = makePlayback();
    const auto cue = fiveTitles();
    playback.loadPlaylist(cue);
    host.playing = true;
    ASSERT_TRUE(playback.loadTitle(3));
    EXPECT_EQ(host.handOvers.back(), (PlaylistTitleHandOver{3, true, 3.0}));
    EXPECT_EQ(host.current, cue.id);

    // The host is still playing, as in the first call, but now reports that it carries on after a
    // routing swap. That alone must turn the continuing flag off.
    host.carryingOn = true;
    ASSERT_TRUE(playback.loadTitle(3));
    EXPECT_EQ(host.handOvers.back(), (PlaylistTitleHandOver{3, false, std::nullopt}))
        << "a routing reload is no continuation";
}

TEST_F(PlaylistLoading, ReadoutsCountWithinTheTitleWhileItsCueIsLoaded)
{
    auto playback = makePlayback();
    auto cue = fiveTitles();
    cue.startSeconds = 5;
    cue.endSeconds = 50;
    EXPECT_EQ(playback.readoutWindow(&cue), (PlaylistPlayback::ReadoutWindow{5, 50})) << "not loaded: its own span";
    playback.loadPlaylist(cue);
    EXPECT_EQ(playback.readoutWindow(&cue), (PlaylistPlayback::ReadoutWindow{0, 200}));
    EXPECT_EQ(playback.readoutWindow(nullptr), (PlaylistPlayback::ReadoutWindow{0, 200}));
    // An end of 0 counts as no end, so the window closes at the cue's duration: 5 to 80. Clearing
    // current makes the cue count as not loaded; otherwise the title's 0 to 200 would still apply.
    cue.endSeconds = 0;
    cue.duration = 80;
    host.current.reset();
    EXPECT_EQ(playback.readoutWindow(&cue), (PlaylistPlayback::ReadoutWindow{5, 80}));
}

TEST_F(PlaylistLoading, ResolvingGivesTheTitleCueOfTheCurrentTitleAfterAnEdit)
{
    auto playback = makePlayback();
    auto cue = fiveTitles();
    Track plain;
    EXPECT_EQ(playback.resolvedForEngine(plain), plain);
    EXPECT_EQ(playback.resolvedForEngine(cue), cue) << "no session for it";

    playback.loadPlaylist(cue);
    playback.stepTitle(1); // T2
    // The edit comes after loading and uses the measurements of the +4 dB case. Resolving must
    // take the new gain from the cue passed in, and cue() then returns the edited cue.
    cue.playlist->titles[1].lufs = -20;
    cue.playlist->titles[1].peakDb = -7;
    cue.playlist->titles[1].truePeakDb = -6;
    cue.playlist->loudnessMatch = true;
    const auto resolved = playback.resolvedForEngine(cue);
    EXPECT_EQ(resolved.lanes[0].url, cue.playlist->titles[1].url);
    EXPECT_NEAR(resolved.lanes[0].volume, 1.5849, 1e-4);
    EXPECT_EQ(playback.cue(), cue);

    cue.playlist->titles.erase(cue.playlist->titles.begin()); // T1 gone: T2 is now at index 0
    playback.resolvedForEngine(cue);
    EXPECT_EQ(playback.session()->index, 0);
}

TEST_F(PlaylistLoading, ResolvingALoadedCueWithoutTitleUsesItsFirstPlainTitle)
{
    auto playback = makePlayback();
    auto skipped = folder.title("A");
    skipped.skip = true;
    auto cue = folder.cue({folder.missing("Gone"), skipped, folder.title("C")});
    // The host reports the cue as loaded although the playback has no session for it. Without this
    // line the cue would come back unchanged, as in the previous test. Gone has no file and A is
    // skipped, which leaves index 2.
    host.loaded = cue.id;
    const auto resolved = playback.resolvedForEngine(cue);
    EXPECT_EQ(resolved.lanes[0].url, cue.playlist->titles[2].url);
}

} // namespace
} // namespace brevant
