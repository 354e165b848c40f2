#include <gtest/gtest.h>

#include "App/AppTestSupport.h"
#include "App/Shell/TrackingPrompter.h"

namespace brevant::testing {
namespace {

// Every kind of question must reach the real prompter: a kind left to the base class's default
// answered nothing in the running application (the add-audio panel never opened).
TEST(TrackingPrompter, PassesEveryQuestionOnAndKnowsWhileOneIsOpen)
{
    ScriptedPrompter inner;
    TrackingPrompter tracking(inner);
    int lastClosed = 0;
    tracking.setOnLastClosed([&] { ++lastClosed; });
    bool askingDuringWork = false;

    inner.alertAnswers = {1, 2};
    EXPECT_EQ(tracking.alert({"Save Show?", "", {"Save", "Don't Save"}}), 1);
    EXPECT_EQ(tracking.alertWithDestructiveButton({"Replace or Swap Audio?", "", {"Swap", "Cancel", "Replace"}}, 2), 2);
    EXPECT_EQ(inner.destructiveButtons, (std::vector<std::optional<int>>{std::nullopt, 2}));

    inner.itemsAnswers = {{"/a.wav", "/b.wav"}};
    EXPECT_EQ(tracking.chooseItemsToOpen({"Choose audio files", "Audio files", {"*.wav"}, true, false}),
              (std::vector<std::filesystem::path>{"/a.wav", "/b.wav"}));
    ASSERT_EQ(inner.itemsPanels.size(), 1u);

    tracking.runWhileBusy("Copying", [&] { askingDuringWork = tracking.isAsking(); });
    EXPECT_EQ(inner.busyMessages, std::vector<std::string>{"Copying"});
    EXPECT_TRUE(askingDuringWork);
    EXPECT_FALSE(tracking.isAsking());
    EXPECT_EQ(lastClosed, 4);
    inner.expectNothingPending();
}

} // namespace
} // namespace brevant::testing
