/*
 * Checks the order in which a show's cues are played and how cues are inserted into the active
 * setlist. The fixture makes three cues, activate adds a setlist and makes it the active one, and
 * order turns the resulting play order into names that are easy to compare.
 */
#include <gtest/gtest.h>

#include "Models/Show/Show.h"

namespace brevant {
namespace {

// x and n belong to no cue: x stands in setlists as an unknown entry, and n is the identifier
// being inserted.
struct RunningOrderTest : ::testing::Test {
    Show show;
    Uuid a, b, c, x = Uuid::random(), n = Uuid::random();

    void SetUp() override
    {
        for (const char* name : {"A", "B", "C"}) {
            Track track;
            track.name = name;
            show.tracks.push_back(track);
        }
        a = show.tracks[0].id;
        b = show.tracks[1].id;
        c = show.tracks[2].id;
    }

    void activate(std::vector<Uuid> ids)
    {
        Setlist setlist;
        setlist.trackIDs = std::move(ids);
        show.setlists.push_back(setlist);
        show.activeSetlistID = setlist.id;
    }

    std::vector<std::string> order() const
    {
        std::vector<std::string> names;
        for (const Track& track : show.playOrder())
            names.push_back(track.name);
        return names;
    }
};

TEST_F(RunningOrderTest, WithoutActiveSetlistEveryCue)
{
    EXPECT_EQ(order(), (std::vector<std::string>{"A", "B", "C"}));
    // An active identifier that matches no setlist acts like none: all cues play, and inserting
    // changes nothing.
    show.activeSetlistID = Uuid::random();
    EXPECT_EQ(show.activeSetlist(), std::nullopt);
    EXPECT_EQ(order(), (std::vector<std::string>{"A", "B", "C"}));
    const Show before = show;
    show.insertIntoActiveSetlist({n}, 0);
    EXPECT_EQ(show, before);
}

TEST_F(RunningOrderTest, EmptySetlistGivesEmptyOrder)
{
    activate({});
    EXPECT_TRUE(order().empty());
}

TEST_F(RunningOrderTest, UnknownEntriesAreSkippedAndCountNoPosition)
{
    // Positions count only entries that have a cue. In a, x, c the cue C is at 1, so inserting
    // there puts n after x and directly before c. A missing or too large position appends, and a
    // negative one inserts at the front.
    const std::pair<std::optional<std::int64_t>, std::vector<Uuid>> cases[] = {
        {1, {a, x, n, c}}, {2, {a, x, c, n}}, {std::nullopt, {a, x, c, n}},
        {5, {a, x, c, n}}, {0, {n, a, x, c}}, {-3, {n, a, x, c}},
    };
    for (const auto& [position, expected] : cases) {
        // activate adds to the list, so setlists of earlier rounds are removed first.
        show.setlists.clear();
        activate({a, x, c});
        EXPECT_EQ(order(), (std::vector<std::string>{"A", "C"}));
        show.insertIntoActiveSetlist({n}, position);
        EXPECT_EQ(show.activeSetlist()->trackIDs, expected) << position.value_or(-99);
    }
}

TEST_F(RunningOrderTest, InsertingMovesExistingEntries)
{
    activate({a, b, c});
    Setlist other;
    other.trackIDs = {c};
    show.setlists.push_back(other);
    // An identifier already in the setlist is moved, not repeated: b goes from 1 to 0. Setlists
    // that are not active stay as they are.
    show.insertIntoActiveSetlist({b}, 0);
    EXPECT_EQ(show.activeSetlist()->trackIDs, (std::vector<Uuid>{b, a, c}));
    EXPECT_EQ(show.setlists[1].trackIDs, (std::vector<Uuid>{c}));
}

TEST_F(RunningOrderTest, DuplicateIdentifiersShowTheEarlierCue)
{
    // The copy keeps the identifier of the first cue, so the setlist entry matches two cues and
    // must give only the earlier one.
    Track twin = show.tracks[0];
    twin.name = "A twin";
    show.tracks.push_back(twin);
    activate({a});
    EXPECT_EQ(order(), (std::vector<std::string>{"A"}));
}

} // namespace
} // namespace brevant
