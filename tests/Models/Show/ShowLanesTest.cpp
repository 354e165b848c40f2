/*
 * Checks that a show's lane layout and the lanes of its cues stay matched by position and
 * identifier. The helpers build a layout, fill each cue with lanes whose file paths tell where
 * they came from, and let normalizeLanes tie the two together. Tests then edit the layout through
 * the show's methods and use expectInStep, or the paths, to see that audio followed its row.
 * Others cover how click and guide rows are found by role or name, and which lanes show mode
 * presents.
 */
#include <gtest/gtest.h>

#include "Models/Show/Show.h"

namespace brevant {
namespace {

using Kind = GeneratedAudio::Kind;

LaneSlot slot(std::string name, std::optional<Kind> role = std::nullopt)
{
    LaneSlot s;
    s.name = std::move(name);
    s.role = role;
    return s;
}

Lane fileLane(const char* path)
{
    Lane lane;
    lane.url = FileUrl::fromPath(path);
    return lane;
}

// A show of `slots` named rows and cues whose lanes carry files named after their row.
Show showWith(std::vector<LaneSlot> slots, std::size_t cues)
{
    Show show;
    show.laneLayout = std::move(slots);
    for (std::size_t c = 0; c < cues; ++c) {
        Track track;
        // The path is cue, dash, row: cue 0, row 2 carries "/0-2.wav". Later checks use it to tell
        // which row a lane started in.
        for (std::size_t i = 0; i < show.laneLayout.size(); ++i)
            track.lanes.push_back(fileLane(("/" + std::to_string(c) + "-" + std::to_string(i) + ".wav").c_str()));
        show.tracks.push_back(track);
    }
    // The lanes were built without regard to the slots' identifiers; this call gives each lane the
    // identifier of its slot.
    show.normalizeLanes();
    return show;
}

void expectInStep(const Show& show)
{
    for (const Track& track : show.tracks) {
        // The size check must be fatal, since the loop below indexes both vectors. It leaves only
        // this helper, so the calling test carries on.
        ASSERT_EQ(track.lanes.size(), show.laneLayout.size());
        for (std::size_t i = 0; i < track.lanes.size(); ++i)
            EXPECT_EQ(track.lanes[i].id, show.laneLayout[i].id);
    }
}

TEST(ShowSlotsTest, RoleBeatsName)
{
    // Row 1 matches by name and row 2 by role. The role wins although its row comes later, and
    // stamping must not then give row 1 the same role.
    Show show = showWith({slot("Drums"), slot("click"), slot("Metronome", Kind::click)}, 0);
    EXPECT_EQ(show.slotIndex(Kind::click), 2u);
    show.stampLaneRoles();
    EXPECT_EQ(show.laneLayout[1].role, std::nullopt);

    // A row that already has another role is not found by its name: "Click" with the guide role
    // counts as the guide alone.
    const Show guideNamedClick = showWith({slot("Click", Kind::guide)}, 0);
    EXPECT_EQ(guideNamedClick.slotIndex(Kind::click), std::nullopt);
    EXPECT_EQ(guideNamedClick.slotIndex(Kind::guide), 0u);
}

TEST(ShowSlotsTest, StampingRolesFoundByName)
{
    // Letter case does not matter, and of two rows with the same special name the first one gets
    // the role.
    Show show = showWith({slot("CLICK"), slot("Guide"), slot("guide")}, 0);
    EXPECT_EQ(show.slotIndex(Kind::click), 0u);
    EXPECT_EQ(show.slotIndex(Kind::guide), 1u);
    show.stampLaneRoles();
    EXPECT_EQ(show.laneLayout[0].role, Kind::click);
    EXPECT_EQ(show.laneLayout[1].role, Kind::guide);
    EXPECT_EQ(show.laneLayout[2].role, std::nullopt);
    // Stamping a second time must change nothing, because a stored role is found before any name
    // is looked at.
    const Show once = show;
    show.stampLaneRoles();
    EXPECT_EQ(show, once);
}

TEST(ShowSlotsTest, NamesMatchWhole)
{
    // The lookup does not trim: a trailing space is enough to stop the match.
    EXPECT_EQ(showWith({slot("Click ")}, 0).slotIndex(Kind::click), std::nullopt);
    EXPECT_EQ(showWith({slot("Clicks")}, 0).slotIndex(Kind::click), std::nullopt);
}

TEST(ShowSlotsTest, SpecialLanes)
{
    const Show none = showWith({slot("A"), slot("B")}, 0);
    EXPECT_TRUE(none.specialLaneIDs().empty());
    // Two rows have positions 0 and 1, so -1 and 2 test both sides of the valid range.
    for (std::int64_t i = -1; i < 3; ++i)
        EXPECT_EQ(none.specialLaneKind(i), std::nullopt);

    // One special row is known by its name and the other by its role; both must be reported.
    const Show both = showWith({slot("A"), slot("Guide"), slot("X", Kind::click)}, 0);
    EXPECT_EQ(both.specialLaneIDs(), (std::set<Uuid>{both.laneLayout[1].id, both.laneLayout[2].id}));
    EXPECT_EQ(both.specialLaneKind(2), Kind::click);
    EXPECT_EQ(both.specialLaneKind(1), Kind::guide);
    EXPECT_EQ(both.specialLaneKind(0), std::nullopt);
}

TEST(ShowSlotsTest, OffersHideInShowMode)
{
    Show show = showWith({slot("Music"), slot("Click"), slot("Keys")}, 0);
    // A plain row is not offered the switch, but one that is already hidden is, so that it can be
    // shown again. The click row is offered it while still visible.
    show.laneLayout[2].hiddenInShowMode = true;
    EXPECT_FALSE(show.offersHideInShowMode(Uuid::random()));
    EXPECT_TRUE(show.offersHideInShowMode(show.laneLayout[1].id));
    EXPECT_FALSE(show.offersHideInShowMode(show.laneLayout[0].id));
    EXPECT_TRUE(show.offersHideInShowMode(show.laneLayout[2].id));
}

TEST(ShowLayoutTest, NormalizingPadsAndCuts)
{
    Show show = showWith({slot("A"), slot("B"), slot("C")}, 0);
    // With three rows, this cue's single lane is padded with two empty ones, and the next cue's
    // five are cut to the first three.
    Track one;
    one.lanes = {fileLane("/one.wav")};
    Track five;
    for (int i = 0; i < 5; ++i)
        five.lanes.push_back(fileLane(("/" + std::to_string(i) + ".wav").c_str()));
    show.tracks.push_back(one);
    show.tracks.push_back(five);
    show.normalizeLanes();
    expectInStep(show);
    EXPECT_EQ(show.tracks[0].lanes[0].url, FileUrl::fromPath("/one.wav"));
    EXPECT_TRUE(show.tracks[0].lanes[1].isEmpty());
    EXPECT_EQ(show.tracks[0].lanes[2].channelCount, 2);
    EXPECT_EQ(show.tracks[1].lanes[2].url, FileUrl::fromPath("/2.wav"));
}

TEST(ShowLayoutTest, RemovingSlots)
{
    Show single = showWith({slot("A")}, 2);
    single.removeLaneSlot(0);
    EXPECT_TRUE(single.laneLayout.empty());
    for (const Track& track : single.tracks)
        EXPECT_TRUE(track.lanes.empty());

    Show show = showWith({slot("A"), slot("B"), slot("C")}, 1);
    const Show before = show;
    // Positions outside the layout leave the show as it was.
    show.removeLaneSlot(5);
    show.removeLaneSlot(-1);
    EXPECT_EQ(show, before);
    show.removeLaneSlot(1);
    expectInStep(show);
    // With B gone, C moves from position 2 to 1, and its audio "/0-2.wav" moves along.
    EXPECT_EQ(show.laneLayout[1].name, "C");
    EXPECT_EQ(show.tracks[0].lanes[1].url, FileUrl::fromPath("/0-2.wav"));
}

TEST(ShowLayoutTest, MovingSlots)
{
    struct Case {
        std::int64_t from;
        std::int64_t to;
        std::vector<std::string> names;
    };
    // The target is the position the row has after the move: 0 to 2 turns A B C D into B C A D.
    // With four rows, 4 is already outside, so it does not mean "append" and nothing moves.
    const Case cases[] = {
        {0, 2, {"B", "C", "A", "D"}}, {3, 0, {"D", "A", "B", "C"}},  {1, 1, {"A", "B", "C", "D"}},
        {0, 4, {"A", "B", "C", "D"}}, {-1, 0, {"A", "B", "C", "D"}},
    };
    for (const Case& c : cases) {
        Show show = showWith({slot("A"), slot("B"), slot("C"), slot("D")}, 2);
        // An invalid source has no identifier to remember; the placeholder is not compared, as the
        // condition further down leaves such cases out.
        const Uuid movedID = c.from >= 0 && c.from < 4 ? show.laneLayout[static_cast<std::size_t>(c.from)].id : Uuid();
        show.moveLaneSlot(c.from, c.to);
        std::vector<std::string> names;
        for (const LaneSlot& s : show.laneLayout)
            names.push_back(s.name);
        EXPECT_EQ(names, c.names) << c.from << "->" << c.to;
        expectInStep(show);
        if (c.from >= 0 && c.from < 4 && c.to >= 0 && c.to < 4 && c.from != c.to) {
            // The moved slot's audio moved with it, under the same identifier.
            const std::size_t at = static_cast<std::size_t>(c.to);
            EXPECT_EQ(show.tracks[1].lanes[at].id, movedID);
            EXPECT_EQ(show.tracks[1].lanes[at].url, FileUrl::fromPath("/1-" + std::to_string(c.from) + ".wav"));
        }
    }
}

TEST(ShowLayoutTest, EnsuringLaneCount)
{
    Show show = showWith({slot("A"), slot("B"), slot("C"), slot("D")}, 0);
    Track outOfStep;
    show.tracks.push_back(outOfStep);
    // Four rows already satisfy a count of two, so the call returns without touching even a cue
    // that is out of step.
    show.ensureLaneCount(2);
    EXPECT_EQ(show.laneLayout.size(), 4u);
    EXPECT_TRUE(show.tracks[0].lanes.empty()); // nothing normalized
    // Growing to six adds two rows with their own identifiers and pads the cue to match.
    show.ensureLaneCount(6);
    ASSERT_EQ(show.laneLayout.size(), 6u);
    EXPECT_EQ(show.laneName(4), "Lane 5");
    EXPECT_EQ(show.laneName(5), "Lane 6");
    EXPECT_NE(show.laneLayout[4].id, show.laneLayout[5].id);
    expectInStep(show);
}

TEST(ShowLayoutTest, LaneNames)
{
    Show show = showWith({slot("A"), slot(""), slot("C")}, 0);
    // An empty name or a position without a row falls back to "Lane" and the position plus one: 1
    // gives "Lane 2", 7 gives "Lane 8" and -1 gives "Lane 0".
    EXPECT_EQ(show.laneName(0), "A");
    EXPECT_EQ(show.laneName(1), "Lane 2");
    EXPECT_EQ(show.laneName(7), "Lane 8");
    EXPECT_EQ(show.laneName(-1), "Lane 0");
}

TEST(ShowLayoutTest, RenamingTrimsAndKeepsRoles)
{
    Show show = showWith({slot("Click"), slot("Keys")}, 0);
    show.setLaneSlotName(1, " \tPiano \t");
    EXPECT_EQ(show.laneLayout[1].name, "Piano");
    // The row was the click by name alone. Renaming has to store the role first, or the show would
    // lose its click row here.
    show.setLaneSlotName(0, "Metronome");
    EXPECT_EQ(show.laneLayout[0].role, Kind::click);
    EXPECT_EQ(show.slotIndex(Kind::click), 0u);
    show.setLaneSlotName(1, "   ");
    EXPECT_EQ(show.laneName(1), "Lane 2");

    Show untouched = showWith({slot("Guide")}, 0);
    // A rename outside the layout does nothing at all, so the guide row does not get its role
    // stamped either.
    untouched.setLaneSlotName(3, "X");
    EXPECT_EQ(untouched.laneLayout[0].role, std::nullopt);
}

TEST(ShowLayoutTest, HidingSwitchFollowsTheScope)
{
    Show show = showWith({slot("A")}, 2);
    // In show scope the cue identifier plays no part, so a random one works.
    show.setHideEmptyLanesInShowMode(true, Uuid::random());
    EXPECT_TRUE(show.hideEmptyLanesInShowMode);

    // Changing to cue scope hands the show's current setting to the cues, so what is hidden stays
    // the same.
    show.setEmptyLaneHidingScope(EmptyLaneHidingScope::cue);
    for (const Track& track : show.tracks)
        EXPECT_TRUE(track.hideEmptyLanesInShowMode);
    const Show before = show;
    // In cue scope an unknown cue changes nothing, and the show's own switch is not used instead.
    show.setHideEmptyLanesInShowMode(false, Uuid::random());
    EXPECT_EQ(show, before);
    show.setHideEmptyLanesInShowMode(false, show.tracks[1].id);
    EXPECT_FALSE(show.tracks[1].hideEmptyLanesInShowMode);
    EXPECT_TRUE(show.tracks[0].hideEmptyLanesInShowMode);

    show.setEmptyLaneHidingScope(EmptyLaneHidingScope::show);
    EXPECT_TRUE(show.tracks[0].hideEmptyLanesInShowMode);
}

TEST(ShowLayoutTest, ShowModeLanes)
{
    Show show = showWith({slot("Music"), slot("Click"), slot("Pads"), slot("Hidden")}, 0);
    show.laneLayout[3].hiddenInShowMode = true;
    Track cue;
    cue.lanes.resize(4);
    cue.lanes[0].url = FileUrl::fromPath("/m.wav");
    cue.lanes[3].url = FileUrl::fromPath("/h.wav");
    show.tracks.push_back(cue);
    show.normalizeLanes();
    // This refers into the tracks vector, so adding a cue to the show after this point could leave
    // it dangling.
    const Track& t = show.tracks[0];
    const auto ids = [](const std::vector<Lane>& lanes) {
        std::vector<Uuid> out;
        for (const Lane& lane : lanes)
            out.push_back(lane.id);
        return out;
    };
    const Uuid m = show.laneLayout[0].id, c = show.laneLayout[1].id, p = show.laneLayout[2].id;

    // Empty rows are still listed here; only the row marked as hidden is missing, although it has
    // audio.
    EXPECT_EQ(ids(show.showModeLanes(t)), (std::vector<Uuid>{m, c, p}));
    show.hideEmptyLanesInShowMode = true;
    EXPECT_EQ(ids(show.showModeLanes(t)), (std::vector<Uuid>{m}));

    // With the live click and the beatgrid on, the click row stays although it has no file.
    Track live = t;
    live.liveClickEnabled = true;
    live.beatgridEnabled = true;
    EXPECT_EQ(ids(show.showModeLanes(live)), (std::vector<Uuid>{m, c}));

    // The show's switch is still on, but in cue scope the cue's own switch decides, and that one
    // is off.
    show.emptyLaneHidingScope = EmptyLaneHidingScope::cue;
    EXPECT_EQ(ids(show.showModeLanes(t)), (std::vector<Uuid>{m, c, p}));

    // This cue is not part of the show, so its lanes get their slot identifiers by hand. Hiding
    // its empty lanes would leave none, so all four come back, even the hidden row.
    Track empty;
    empty.lanes.resize(4);
    for (std::size_t i = 0; i < 4; ++i)
        empty.lanes[i].id = show.laneLayout[i].id;
    empty.hideEmptyLanesInShowMode = true;
    EXPECT_EQ(ids(show.showModeLanes(empty)), ids(empty.lanes)); // nothing else would remain
}

} // namespace
} // namespace brevant
