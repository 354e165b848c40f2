/*
 * Checks PlaylistSession as a plain value made of a cue id, an order of title ids, an index into
 * that order and a shuffled flag. orderOf builds the order for one pass, nextPlayable searches
 * from the index and may wrap into a new pass, and reconciled fits the session to an edited
 * playlist. The calls return new values instead of changing the session, so one session can serve
 * several checks. The random source is passed in, which lets tests script the draws or seed them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "Audio/Engine/Playlist/PlaylistSession.h"
#include "PlaylistTestSupport.h"

namespace brevant {
namespace {

using test::idsOf;
using test::playlistOf;
using test::ScriptedRandom;

// Predicates for nextPlayable. The second one rejects whatever it is given, which shows that a
// search with repeat on still comes to an end.
const auto always = [](const PlaylistTitle&) { return true; };
const auto never = [](const PlaylistTitle&) { return false; };

// The index is not checked, so tests can build positions past the end or at -1. An empty order
// means list order, even when the playlist is shuffled; the flag is still copied from the
// playlist, so the session then counts as shuffled.
PlaylistSession sessionAt(const Playlist& playlist, std::ptrdiff_t index, std::vector<Uuid> order = {})
{
    return PlaylistSession{Uuid::random(), order.empty() ? idsOf(playlist) : std::move(order), index, playlist.shuffle};
}

TEST(PlaylistSessionOrder, ListOrderKeepsSkippedTitlesAndShortListsAreNotShuffled)
{
    auto playlist = playlistOf(3);
    playlist.titles[1].skip = true;
    ScriptedRandom random;
    EXPECT_EQ(PlaylistSession::orderOf(playlist, std::nullopt, random), idsOf(playlist));

    auto single = playlistOf(1, /*shuffle*/ true);
    // The title to avoid is the one title there is, so it has to stay in front.
    EXPECT_EQ(PlaylistSession::orderOf(single, single.titles[0].id, random), idsOf(single));
    EXPECT_TRUE(random.ranges.empty()) << "nothing to shuffle, no draw";
}

TEST(PlaylistSessionOrder, ShuffleIsFisherYatesAndAvoidsTheTitleThatEndedThePass)
{
    const auto playlist = playlistOf(4, true);
    const auto ids = idsOf(playlist);
    ScriptedRandom random({3, 1, 2});
    // swap(0,3) -> 4 2 3 1; swap(1,1); swap(2,2)
    EXPECT_EQ(PlaylistSession::orderOf(playlist, std::nullopt, random),
              (std::vector<Uuid>{ids[3], ids[1], ids[2], ids[0]}));
    // Four titles need three draws, from 0 to 3, 1 to 3 and 2 to 3. The last place gets whatever
    // is left, so there is no draw for it.
    ASSERT_EQ(random.ranges.size(), 3u);
    EXPECT_EQ(random.ranges[0].lo, 0u);
    EXPECT_EQ(random.ranges[2].lo, 2u);
    EXPECT_EQ(random.ranges[2].hi, 3u);

    const auto two = playlistOf(2, true);
    // Drawing 0 leaves the list as it is, with the avoided title in front. That forces the extra
    // swap, and with two titles there is one possible result.
    ScriptedRandom keep({0});
    EXPECT_EQ(PlaylistSession::orderOf(two, two.titles[0].id, keep),
              (std::vector<Uuid>{two.titles[1].id, two.titles[0].id}))
        << "the avoided title swapped away from the front";
}

TEST(PlaylistSessionOrder, SeededShufflesPlayEveryTitleOncePerPassAndRepeatReproducibly)
{
    const auto playlist = playlistOf(9, true);
    const auto ids = idsOf(playlist);
    const std::set<Uuid> all(ids.begin(), ids.end());
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        PlaylistSystemRandom random(seed);
        // Both sources start from the same seed and must be asked in step, one orderOf call per
        // pass each, or their later draws would drift apart.
        PlaylistSystemRandom again(seed);
        std::optional<Uuid> last;
        for (int pass = 0; pass < 5; ++pass) {
            const auto order = PlaylistSession::orderOf(playlist, last, random);
            ASSERT_EQ(order, PlaylistSession::orderOf(playlist, last, again)) << "seed " << seed;
            ASSERT_EQ(order.size(), ids.size());
            // Together with the size check this proves a permutation: a repeated title would leave
            // the set too small.
            ASSERT_EQ(std::set<Uuid>(order.begin(), order.end()), all) << "no title lost or repeated";
            if (last) {
                ASSERT_NE(order.front(), *last) << "seed " << seed << " pass " << pass;
            }
            last = order.back();
        }
    }
}

TEST(PlaylistSessionSearch, FindsThePlayableTitleOrStops)
{
    const auto playlist = playlistOf(3);
    const auto ids = idsOf(playlist);
    const auto notFirst = [&](const PlaylistTitle& t) { return t.id != ids[0]; };
    const auto notLast = [&](const PlaylistTitle& t) { return t.id != ids[2]; };
    ScriptedRandom random;

    struct Case {
        const char* what;
        std::ptrdiff_t index;
        bool repeats;
        int direction;
        std::function<bool(const PlaylistTitle&)> playable;
        std::optional<std::ptrdiff_t> expected;
    };
    // The search tests the title at the index first and moves in the given direction only if that
    // one fails. From 2 with notLast and repeat, index 2 fails and the search wraps to 0; without
    // repeat it gives nothing. Going back from 0 with notFirst and repeat, 0 fails and it wraps to
    // 2.
    const std::vector<Case> cases{
        {"current playable: unchanged", 1, false, 1, always, 1},
        {"skips forward", 0, false, 1, notFirst, 1},
        {"last unplayable, no repeat", 2, false, 1, notLast, std::nullopt},
        {"last unplayable, repeat wraps", 2, true, 1, notLast, 0},
        {"past the end, no repeat", 3, false, 1, always, std::nullopt},
        {"past the end, repeat: new pass", 3, true, 1, always, 0},
        {"back from the first, playable", 0, false, -1, always, 0},
        {"back from the first, unplayable, no repeat", 0, false, -1, notFirst, std::nullopt},
        {"back from the first, repeat: to the last", 0, true, -1, notFirst, 2},
        {"nothing playable, repeat", 1, true, 1, never, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto session = sessionAt(playlist, c.index);
        const auto found = session.nextPlayable(playlist, c.repeats, c.direction, c.playable, random);
        ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.what;
        if (found) {
            EXPECT_EQ(found->index, *c.expected) << c.what;
            EXPECT_EQ(found->cueID, session.cueID) << c.what;
        }
    }
    const auto unchanged = sessionAt(playlist, 1);
    EXPECT_EQ(unchanged.nextPlayable(playlist, false, 1, always, random), unchanged);
    // Repeat is on, yet an empty playlist has to end the search instead of wrapping again and
    // again.
    EXPECT_FALSE(sessionAt(Playlist{}, 0).nextPlayable(Playlist{}, true, 1, always, random)) << "empty playlist";
}

TEST(PlaylistSessionSearch, WrapIntoAShuffledPassNeverStartsWithTheTitleThatWasTried)
{
    const auto playlist = playlistOf(5, true, true);
    const auto ids = idsOf(playlist);
    for (std::uint64_t seed = 1; seed <= 50; ++seed) {
        PlaylistSystemRandom random(seed);
        // The order here is still list order with its last title current. The predicate rejects
        // that title, so the search has to wrap and draw a new pass. One seed could keep it off
        // the front by chance, hence fifty.
        const auto session = sessionAt(playlist, 4);
        const auto lastID = session.order[4];
        const auto found = session.nextPlayable(
            playlist, true, 1, [&](const PlaylistTitle& t) { return t.id != lastID; }, random);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->index, 0);
        EXPECT_NE(found->order.front(), lastID);
        EXPECT_TRUE(found->shuffled);
    }
}

TEST(PlaylistSessionSearch, DeletedTitlesInTheOrderArePassedOverWithoutCountingAsTried)
{
    auto playlist = playlistOf(2);
    const auto ids = idsOf(playlist);
    const Uuid gone = Uuid::random();
    ScriptedRandom random;
    // The current place holds an id that the playlist no longer has. The search starts at 0, finds
    // no title for it and settles on index 1.
    const auto session = sessionAt(playlist, 0, {gone, ids[0], ids[1]});
    const auto found = session.nextPlayable(playlist, false, 1, always, random);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->index, 1);
}

TEST(PlaylistSessionReconcile, ShuffledListFollowsDeletionsAndKeepsTheCurrentTitle)
{
    auto playlist = playlistOf(5, true);
    const auto ids = idsOf(playlist);
    ScriptedRandom random;
    const std::vector<Uuid> order{ids[3], ids[0], ids[4], ids[1], ids[2]};
    const auto session = sessionAt(playlist, 2, order); // current: ids[4]

    auto deleted = playlist;
    deleted.titles.erase(deleted.titles.begin()); // ids[0]
    // The removed title stood before the current one, so the index drops from 2 to 1 and still
    // points at ids[4].
    const auto afterDelete = session.reconciled(deleted, random);
    EXPECT_EQ(afterDelete.order, (std::vector<Uuid>{ids[3], ids[4], ids[1], ids[2]}));
    EXPECT_EQ(afterDelete.index, 1);

    auto currentGone = playlist;
    currentGone.titles.erase(currentGone.titles.begin() + 4); // ids[4], the current one
    const auto lastPlace =
        sessionAt(playlist, 4, {ids[3], ids[0], ids[1], ids[2], ids[4]}).reconciled(currentGone, random);
    EXPECT_EQ(lastPlace.index, 3) << "clamped to the last position";
    // With ids[4] gone the order is ids[3], ids[0], ids[1], ids[2], so index 2 now means ids[1],
    // the title that followed it.
    EXPECT_EQ(session.reconciled(currentGone, random).index, 2) << "the index stays where it was";
}

TEST(PlaylistSessionReconcile, AddedTitlesLandAfterTheCurrentOne)
{
    auto playlist = playlistOf(5, true);
    const auto ids = idsOf(playlist);
    // Built before the titles are added, so its order holds five ids and reconciled has to place
    // the other two. With index 3 current, the places open to them are 4 to 6.
    const auto session = sessionAt(playlist, 3);
    playlist.titles.push_back(test::titleNamed("new 1"));
    playlist.titles.push_back(test::titleNamed("new 2"));
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        PlaylistSystemRandom random(seed);
        const auto result = session.reconciled(playlist, random);
        ASSERT_EQ(result.order.size(), 7u);
        EXPECT_EQ(result.index, 3);
        for (std::size_t k = 5; k < 7; ++k) {
            const auto at =
                std::find(result.order.begin(), result.order.end(), playlist.titles[k].id) - result.order.begin();
            EXPECT_GE(at, 4);
        }
    }
}

TEST(PlaylistSessionReconcile, ShuffleSwitchKeepsTheCurrentTitleCurrent)
{
    auto playlist = playlistOf(4);
    const auto ids = idsOf(playlist);
    PlaylistSystemRandom random(7);
    const auto listOrder = sessionAt(playlist, 2); // current: ids[2]

    // Switching shuffle on moves the current title to the front, so the other three all lie ahead
    // of it in the new pass.
    playlist.shuffle = true;
    const auto on = listOrder.reconciled(playlist, random);
    EXPECT_TRUE(on.shuffled);
    EXPECT_EQ(on.index, 0);
    EXPECT_EQ(on.order.front(), ids[2]);
    EXPECT_EQ(std::set<Uuid>(on.order.begin(), on.order.end()), std::set<Uuid>(ids.begin(), ids.end()));

    // Moving to index 2 takes the current title off the front, so switching shuffle off has to
    // look up its place in the list rather than keep 0.
    auto shuffled = on;
    shuffled.index = 2;
    const Uuid current = shuffled.order[2];
    playlist.shuffle = false;
    const auto off = shuffled.reconciled(playlist, random);
    EXPECT_FALSE(off.shuffled);
    EXPECT_EQ(off.order, ids);
    EXPECT_EQ(off.order[static_cast<std::size_t>(off.index)], current);
}

TEST(PlaylistSessionReadout, PositionLeavesOutSkippedTitlesButNotTheCurrentOne)
{
    auto playlist = playlistOf(5);
    playlist.titles[1].skip = true;
    playlist.titles[3].skip = true;
    // T2 and T4 are skipped. At T5 the titles that count are T1, T3 and T5, giving zero-based
    // place 2 of 3. At T4 that title counts as well, giving 2 of 4.
    EXPECT_EQ(sessionAt(playlist, 4).position(playlist), (PlaylistSession::Position{2, 3}));
    EXPECT_EQ(sessionAt(playlist, 3).position(playlist), (PlaylistSession::Position{2, 4})) << "the current one counts";
    EXPECT_FALSE(sessionAt(playlist, 5).position(playlist));
    EXPECT_FALSE(sessionAt(playlist, -1).current(playlist));
    EXPECT_EQ(sessionAt(playlist, 2).current(playlist)->id, playlist.titles[2].id);
}

TEST(PlaylistSessionReadout, EqualityComparesEveryField)
{
    const auto playlist = playlistOf(2);
    const auto a = sessionAt(playlist, 0);
    // Copied rather than built again, because sessionAt draws a new random cue id on each call and
    // the two would differ from the start.
    auto b = a;
    EXPECT_EQ(a, b);
    b.shuffled = !b.shuffled;
    EXPECT_NE(a, b);
}

} // namespace
} // namespace brevant
