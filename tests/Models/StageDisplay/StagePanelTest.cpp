/*
 * Checks the stage panel names, the repair of a panel list and its JSON form. Repair and decoding
 * are separate steps: decodeStageLayout refuses a malformed list as a whole but accepts a short
 * one, and normalized() then removes repeats, limits weights and adds missing panels. The helpers
 * build settings briefly and look up a panel's default for comparison.
 */
#include <algorithm>
#include <stdexcept>

#include <gtest/gtest.h>

#include "Models/StageDisplay/StagePanel.h"

using namespace brevant;

namespace {

using P = StagePanel;
using Json = nlohmann::json;

StagePanelConfig config(P panel, bool on, std::int64_t weight, bool linked = false)
{
    return {panel, on, weight, linked};
}

// The reference points into the list behind defaults(), so that list must outlive the loop; a
// temporary would leave it dangling.
const StagePanelConfig& defaultOf(P panel)
{
    for (const auto& c : StagePanelConfig::defaults())
        if (c.panel == panel)
            return c;
    // Reached when a panel lacks a default, which ends the calling test with an exception.
    throw std::logic_error("missing default");
}

TEST(StagePanel, VocabularyRoundTripsAndUnknownNamesAreRefused)
{
    std::vector<std::string> titles;
    for (const auto panel : allStagePanels) {
        EXPECT_EQ(stagePanelFromRawValue(stagePanelRawValue(panel)), panel);
        titles.emplace_back(stagePanelTitle(panel));
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Cue Name", "Countdown", "Section", "Note", "Next Cue", "Timecode"}));
    EXPECT_EQ(stagePanelSymbolName(P::section), "rectangle.split.3x1");
    // Names match exactly: a capital, an underscore, a plural or a trailing space is enough to be
    // refused.
    for (const char* other : {"", "CueName", "cue_name", "notes", "timecode "})
        EXPECT_FALSE(stagePanelFromRawValue(other)) << other;
    EXPECT_EQ(stageWeightLabel(1), "Tiny");
    EXPECT_EQ(stageWeightLabel(5), "Huge");
}

TEST(StagePanel, NormalizationRepairsAnyList)
{
    EXPECT_EQ(StagePanelConfig::normalized({}), StagePanelConfig::defaults());

    const auto onlyTimecode = StagePanelConfig::normalized({config(P::timecode, true, 5)});
    // The given panel stays in front and the five missing ones follow in default order. Checking
    // the size first keeps the indexing below in range.
    ASSERT_EQ(onlyTimecode.size(), 6u);
    EXPECT_EQ(onlyTimecode[0], config(P::timecode, true, 5));
    const std::vector<P> rest{P::cueName, P::countdown, P::section, P::note, P::nextCue};
    for (std::size_t i = 0; i < rest.size(); ++i)
        EXPECT_EQ(onlyTimecode[i + 1], defaultOf(rest[i]));
    EXPECT_TRUE(onlyTimecode[5].sharesRowWithNext); // the appended next cue keeps its link

    // The first entry for a panel wins, even when it is off and a later one is on.
    const auto repeated = StagePanelConfig::normalized({config(P::note, false, 4), config(P::note, true, 1)});
    EXPECT_EQ(repeated[0], config(P::note, false, 4));
    EXPECT_EQ(std::count_if(repeated.begin(), repeated.end(), [](const auto& c) { return c.panel == P::note; }), 1);

    // Weights are limited to 1 through 5, so -3 becomes 1 and 99 becomes 5.
    const std::vector<std::pair<std::int64_t, std::int64_t>> weights{{0, 1}, {-3, 1}, {6, 5}, {99, 5}, {1, 1},
                                                                     {2, 2}, {3, 3},  {4, 4}, {5, 5}};
    for (const auto& [given, kept] : weights)
        EXPECT_EQ(StagePanelConfig::normalized({config(P::countdown, true, given)})[0].weight, kept) << given;

    // A repeat, two weights out of range and four missing panels together. The first pass keeps
    // nextCue with weight 5 and cueName with weight 1, then adds four defaults; a second pass must
    // find nothing to change.
    const std::vector<StagePanelConfig> shuffled{config(P::nextCue, true, 9, true), config(P::cueName, false, -1),
                                                 config(P::nextCue, false, 2)};
    const auto once = StagePanelConfig::normalized(shuffled);
    EXPECT_EQ(StagePanelConfig::normalized(once), once);
}

TEST(StagePanel, JsonRoundTripAndStrictReading)
{
    const auto encoded = encodeStageLayout(StagePanelConfig::defaults());
    EXPECT_EQ(encoded[4], (Json{{"panel", "nextCue"}, {"isOn", true}, {"weight", 2}, {"sharesRowWithNext", true}}));
    EXPECT_EQ(decodeStageLayout(encoded), StagePanelConfig::defaults());
    // An empty array stays empty here; filling in defaults is left to normalized().
    EXPECT_EQ(decodeStageLayout(Json::array()), std::vector<StagePanelConfig>{});

    // The library reads a braced list of pairs that start with strings as an object, not as an
    // array. Each variant below spoils one member of this valid entry.
    const Json good{{"panel", "note"}, {"isOn", false}, {"weight", 4}, {"sharesRowWithNext", false}};
    auto without = good;
    without.erase("sharesRowWithNext");
    auto unknown = good;
    unknown["panel"] = "clock";
    auto textWeight = good;
    textWeight["weight"] = "4";
    auto fractionWeight = good;
    fractionWeight["weight"] = 4.5;
    auto numberFlag = good;
    numberFlag["isOn"] = 1;
    // One bad entry fails the whole list, even next to a good one. The last value is a string that
    // merely looks like an array.
    const std::vector<Json> failing{Json::array({without}),
                                    Json::array({good, unknown}),
                                    Json::array({textWeight}),
                                    Json::array({fractionWeight}),
                                    Json::array({numberFlag}),
                                    Json::array({1}),
                                    Json::object(),
                                    Json("[]")};
    for (const auto& value : failing)
        EXPECT_FALSE(decodeStageLayout(value)) << value.dump();
    // Extra keys and another key order are fine.
    auto extra = good;
    extra["colour"] = "red";
    EXPECT_EQ(decodeStageLayout(Json::array({extra})), (std::vector<StagePanelConfig>{config(P::note, false, 4)}));
}

} // namespace
