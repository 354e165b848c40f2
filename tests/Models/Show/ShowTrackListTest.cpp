/*
 * Checks that copies of a Show hold the same cue objects until one of them is edited, and that an
 * edit replaces just the cue it touches. The tests build a small show, copy it, edit one side and
 * compare the handles from shared(), which tell sharing apart from equal values. Setlists and
 * out-of-range edits go through the same list.
 */
#include <gtest/gtest.h>

#include "Models/Show/Show.h"

namespace brevant {
namespace {

Show showOf(std::size_t cues)
{
    Show show;
    for (std::size_t i = 0; i < cues; ++i) {
        Track track;
        track.name = "Cue " + std::to_string(i);
        show.tracks.push_back(track);
    }
    return show;
}

TEST(TrackListTest, CopiesShareCuesUntilOneChanges)
{
    const Show original = showOf(3);
    Show copy = original;
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(copy.tracks.shared(i), original.tracks.shared(i));

    copy.tracks.update(1, [](Track& t) { t.name = "Changed"; });
    EXPECT_EQ(original.tracks[1].name, "Cue 1");
    EXPECT_EQ(copy.tracks[1].name, "Changed");
    EXPECT_NE(copy.tracks.shared(1), original.tracks.shared(1));
    EXPECT_EQ(copy.tracks.shared(0), original.tracks.shared(0));
    EXPECT_NE(copy, original);
}

TEST(TrackListTest, EqualityComparesValuesNotSharing)
{
    const Show a = showOf(2);
    Show b = a;
    b.tracks.set(0, a.tracks[0]); // an equal cue in a new allocation
    EXPECT_NE(b.tracks.shared(0), a.tracks.shared(0));
    EXPECT_EQ(a, b);
    // Copied cues keep their ids, so an id taken from a finds the matching cue in b.
    b.tracks.update(a.tracks[1].id, [](Track& t) { t.volume = 0.5; });
    EXPECT_NE(a, b);
}

TEST(TrackListTest, AnUpdateThatChangesNothingKeepsTheCueShared)
{
    const Show a = showOf(1);
    Show b = a;
    // An update whose result equals the old value keeps the old allocation.
    b.tracks.update(0, [](Track&) {});
    EXPECT_EQ(b.tracks.shared(0), a.tracks.shared(0));
    // An unknown id changes nothing and is reported as false.
    EXPECT_FALSE(b.tracks.update(Uuid::random(), [](Track& t) { t.name = "x"; }));
}

TEST(TrackListTest, ListEdits)
{
    Show show = showOf(2);
    Track extra;
    extra.name = "Extra";
    show.tracks.insert(1, extra);
    // An index past the end appends, giving Cue 0, Extra, Cue 1, Extra.
    show.tracks.insert(99, extra);
    ASSERT_EQ(show.tracks.size(), 4u);
    EXPECT_EQ(show.tracks[1].name, "Extra");
    EXPECT_EQ(show.tracks.back().name, "Extra");
    show.tracks.erase(0);
    // Erasing past the end is ignored, so Extra, Cue 1, Extra remain.
    show.tracks.erase(99);
    EXPECT_EQ(show.tracks.front().name, "Extra");
    // Both inserted copies carry the same id, and find returns the first.
    EXPECT_EQ(show.tracks.find(extra.id), &show.tracks[0]);
    EXPECT_EQ(show.tracks.toVector().size(), 3u);
}

TEST(TrackListTest, PlayOrderSharesTheCues)
{
    Show show = showOf(2);
    Setlist setlist;
    setlist.trackIDs = {show.tracks[1].id};
    show.setlists = {setlist};
    show.activeSetlistID = setlist.id;
    const TrackList order = show.playOrder();
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(order.shared(0), show.tracks.shared(1));
}

} // namespace
} // namespace brevant
