/*
 * Checks how a selection's two optional ends become drawn ends, a range and a duration. The ends
 * keep the order of the drag and need just both values. The range is sorted by time and needs more
 * than 0.001 s between them, and there is a duration exactly when there is a range.
 */
#include <gtest/gtest.h>
#include <limits>
#include <vector>

#include "App/ShowControl/StripSelection.h"

using namespace brevant;

TEST(StripSelection, RangeDurationAndEnds)
{
    using Range = StripSelection::Range;
    struct Case {
        const char* name;
        StripSelection selection;
        std::optional<Range> range;
        std::optional<Range> ends;
    };
    const std::vector<Case> cases{
        {"dragged forwards", {2.5, 4.0}, Range{2.5, 4.0}, Range{2.5, 4.0}},
        {"dragged backwards: the range runs from the earlier end", {4.0, 2.5}, Range{2.5, 4.0}, Range{4.0, 2.5}},
        {"closer than the minimum span: drawn, no range", {3.0, 3.0005}, std::nullopt, Range{3.0, 3.0005}},
        {"exactly the minimum span apart: no range", {0, 0.001}, std::nullopt, Range{0, 0.001}},
        {"just over the minimum span", {0.0015, 0}, Range{0, 0.0015}, Range{0.0015, 0}},
        {"both ends at one time", {5, 5}, std::nullopt, Range{5, 5}},
        {"before the cue's start", {-2, 1}, Range{-2, 1}, Range{-2, 1}},
        {"no start yet", {std::nullopt, 4.0}, std::nullopt, std::nullopt},
        {"no end yet", {1.0, std::nullopt}, std::nullopt, std::nullopt},
        {"nothing", {}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.selection.range(), c.range);
        EXPECT_EQ(c.selection.ends(), c.ends);
        if (c.range)
            EXPECT_DOUBLE_EQ(*c.selection.duration(), c.range->second - c.range->first);
        else
            EXPECT_FALSE(c.selection.duration());
    }
}

// Comparisons with NaN are false, so a check that merely rejects spans that are too short would
// let it through.
TEST(StripSelection, NotANumberMakesNoRange)
{
    constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_FALSE((StripSelection{notANumber, 4.0}.range()));
    EXPECT_FALSE((StripSelection{1.0, notANumber}.duration()));
}
