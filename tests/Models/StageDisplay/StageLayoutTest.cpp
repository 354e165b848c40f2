/*
 * Checks the two steps that turn panel settings into rectangles. The first, rows(), drops the
 * panels that are off and joins a linked panel with the next shown one. The second, place(),
 * shares out the height by row weight and splits the width of a joined row in half. The output of
 * the first is the input of the second, and degenerate sizes give an empty list or zero extents,
 * not negative ones.
 */
#include <gtest/gtest.h>

#include "Models/StageDisplay/StageLayout.h"

using namespace brevant;

namespace {

using P = StagePanel;
using Row = StageLayout::Row;
using Placement = StageLayout::Placement;

TEST(StageLayout, RowsPairAPanelWithTheNextShownOne)
{
    struct Case {
        const char* name;
        std::vector<StagePanelConfig> configs;
        std::vector<Row> rows;
    };
    // A config lists panel, shown, weight and link; a row lists its panels and then their weights.
    // A row takes two panels at most, so in the fourth case the note's own link is ignored and the
    // timecode starts a new row.
    const std::vector<Case> cases{
        {"nothing on", {{P::cueName, false, 2, false}, {P::note, false, 3, true}}, {}},
        {"one on", {{P::cueName, false, 2, false}, {P::note, true, 3, false}}, {{{P::note}, {3}}}},
        {"link skips an off panel",
         {{P::cueName, true, 2, true}, {P::note, false, 3, false}, {P::timecode, true, 4, false}},
         {{{P::cueName, P::timecode}, {2, 4}}}},
        {"second's link pulls nothing in",
         {{P::cueName, true, 2, true}, {P::note, true, 3, true}, {P::timecode, true, 4, false}},
         {{{P::cueName, P::note}, {2, 3}}, {{P::timecode}, {4}}}},
        {"link on the last shown panel",
         {{P::cueName, true, 2, false}, {P::note, true, 3, true}, {P::timecode, false, 4, false}},
         {{{P::cueName}, {2}}, {{P::note}, {3}}}},
        {"defaults",
         StagePanelConfig::defaults(),
         {{{P::cueName}, {2}}, {{P::countdown}, {5}}, {{P::note}, {3}}, {{P::nextCue, P::timecode}, {2, 2}}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StageLayout::rows(c.configs), c.rows) << c.name;
}

TEST(StageLayout, DefaultLayoutPlacesAsFigured)
{
    // The row weights 2, 5, 3 and 2 add up to 12. Three gaps of 10 leave 570 of the height, or
    // 47.5 per unit, so the rows are 95, 237.5, 142.5 and 95 high. The joined panels are (800 -
    // 10) / 2 = 395 wide. The final flag is true for panels with a row to themselves.
    const auto placements = StageLayout::place(StageLayout::rows(StagePanelConfig::defaults()), 800, 600, 10);
    const std::vector<Placement> expected{
        {P::cueName, {0, 0, 800, 95}, true},       {P::countdown, {0, 105, 800, 237.5}, true},
        {P::note, {0, 352.5, 800, 142.5}, true},   {P::nextCue, {0, 505, 395, 95}, false},
        {P::timecode, {405, 505, 395, 95}, false},
    };
    EXPECT_EQ(placements, expected);
}

TEST(StageLayout, PlacementEdges)
{
    // A lone panel fills the area.
    EXPECT_EQ(StageLayout::place({{{P::note}, {3}}}, 300, 200, 10),
              (std::vector<Placement>{{P::note, {0, 0, 300, 200}, true}}));
    // A shared row is as tall as its first weight says.
    const auto shared = StageLayout::place({{{P::note, P::timecode}, {1, 5}}, {{P::cueName}, {1}}}, 100, 210, 10);
    // The weight 5 does not count: (210 - 10) / (1 + 1) gives 100 for both rows.
    ASSERT_EQ(shared.size(), 3u);
    EXPECT_DOUBLE_EQ(shared[0].rect.height, shared[2].rect.height);
    EXPECT_DOUBLE_EQ(shared[0].rect.height, 100);
    // Spacing larger than the height: rows of height 0 still advance by the spacing.
    const auto squeezed =
        StageLayout::place({{{P::note}, {1}}, {{P::cueName}, {1}}, {{P::timecode}, {1}}}, 100, 15, 10);
    // Two gaps take 20 of the 15 available, so the remainder is held at 0 and the last row starts
    // at 20, below the area.
    ASSERT_EQ(squeezed.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(squeezed[i].rect.height, 0);
        EXPECT_EQ(squeezed[i].rect.y, 10.0 * static_cast<double>(i));
    }
    // Nothing to place.
    EXPECT_TRUE(StageLayout::place({}, 100, 100, 10).empty());
    EXPECT_TRUE(StageLayout::place({{{P::note}, {1}}}, 0, 100, 10).empty());
    EXPECT_TRUE(StageLayout::place({{{P::note}, {1}}}, 100, 0, 10).empty());
    // With a total weight of 0 there is nothing to divide the height by.
    EXPECT_TRUE(StageLayout::place({{{P::note}, {0}}}, 100, 100, 10).empty());
    // A shared row narrower than the spacing gets halves of zero width.
    const auto narrow = StageLayout::place({{{P::note, P::cueName}, {1, 1}}}, 5, 100, 10);
    // Half of 5 - 10 is held at 0, yet the second panel still moves right by the spacing.
    EXPECT_EQ(narrow[1].rect, (StageLayout::Rect{10, 0, 0, 100}));
}

} // namespace
