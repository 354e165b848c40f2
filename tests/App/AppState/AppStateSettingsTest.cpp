/*
 * Checks how preferences travel between the settings store and AppState: defaults, repair of
 * stored values, and what is written back. Stored values are put into rig.settings before
 * rig.start(), because the start is where they are read; the tests then look at the state, the
 * store and the rig's timers. Settings changed after the start are expected to reach the store at
 * once. A fresh AppRig per case keeps one case's settings out of the next.
 */
#include <cmath>
#include <fstream>

#include "App/AppTestSupport.h"

namespace brevant::testing {
namespace {

TEST(AppStateSettings, FirstStartUsesDefaultsAndWritesOnlyTheAlwaysReadKeys)
{
    AppRig rig;
    AppState& state = rig.start();
    EXPECT_EQ(state.autosaveInterval(), 30);
    EXPECT_FALSE(state.openLastShowOnLaunch());
    EXPECT_TRUE(state.showCheckOnShowMode());
    EXPECT_FALSE(state.preserveZoomOnTrackSwitch());
    EXPECT_FALSE(state.spectralColoringEnabled());
    EXPECT_TRUE(state.helplineEnabled());
    EXPECT_EQ(state.waveformVerticalScale(), 1);
    EXPECT_TRUE(state.recentShowURLs().empty());
    EXPECT_EQ(state.mode(), AppMode::edit);
    EXPECT_EQ(state.show().name, "Untitled Show");

    // The start stores these four defaults, while the three keys after them stay absent.
    // contains() is needed there, as the getter returns the default either way.
    EXPECT_EQ(rig.settings.boolValue("openLastShowOnLaunch"), false);
    EXPECT_EQ(rig.settings.boolValue("showCheckOnShowMode"), true);
    EXPECT_EQ(rig.settings.boolValue("preserveZoomOnTrackSwitch"), false);
    EXPECT_EQ(rig.settings.boolValue("spectralColoringEnabled"), false);
    EXPECT_FALSE(rig.settings.contains("autosaveInterval"));
    EXPECT_FALSE(rig.settings.contains("helplineEnabled"));
    EXPECT_FALSE(rig.settings.contains("waveformVerticalScale"));

    const auto timers = rig.timers->activeRepeatingTimers();
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_DOUBLE_EQ(timers.front().interval, 30);
    // The tolerance is a sixth of the period: 30 / 6 = 5 here, and 120 / 6 = 20 in the next test.
    EXPECT_DOUBLE_EQ(timers.front().tolerance, 5);
}

TEST(AppStateSettings, StoredValuesAreReadAndNormalised)
{
    AppRig rig;
    // 3 is not a scale the cycle passes through, so it becomes 1 and the corrected value is
    // written back.
    rig.settings.setDouble("waveformVerticalScale", 3);
    // A string under a boolean key ends up as true, which is also the default.
    rig.settings.setString("showCheckOnShowMode", "yes");
    rig.settings.setDouble("autosaveInterval", 120);
    rig.settings.setBool("helplineEnabled", false);
    AppState& state = rig.start();
    EXPECT_EQ(state.waveformVerticalScale(), 1);
    EXPECT_EQ(rig.settings.doubleValue("waveformVerticalScale"), 1.0);
    EXPECT_TRUE(state.showCheckOnShowMode());
    EXPECT_FALSE(state.helplineEnabled());
    EXPECT_EQ(state.autosaveInterval(), 120);
    const auto timers = rig.timers->activeRepeatingTimers();
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_DOUBLE_EQ(timers.front().interval, 120);
    EXPECT_DOUBLE_EQ(timers.front().tolerance, 20);
}

TEST(AppStateSettings, KeptScaleAndUnchangedIntervalAreNotRewritten)
{
    AppRig rig;
    // -1 is one of the scales in the cycle, so unlike 3 it survives the start.
    rig.settings.setDouble("waveformVerticalScale", -1);
    rig.settings.setInt64("autosaveInterval", 30); // an integer stays one unless written again
    AppState& state = rig.start();
    EXPECT_EQ(state.waveformVerticalScale(), -1);
    // Comparing values would not reveal a rewrite, since 30 and 30.0 are equal; the JSON number
    // type does.
    EXPECT_TRUE(rig.settings.jsonValue("autosaveInterval")->is_number_integer());
}

TEST(AppStateSettings, UnusableAutosavePeriodsNeverMakeTheTimerSpin)
{
    struct Case {
        double stored;
        double period;
    };
    // Zero and negative periods fall back to the default of 30, a positive one below a second is
    // raised to 1, and 1 and 45 pass through unchanged.
    for (const Case c : {Case{0, 30}, Case{-5, 30}, Case{0.2, 1}, Case{1, 1}, Case{45, 45}}) {
        AppRig rig;
        rig.settings.setDouble("autosaveInterval", c.stored);
        AppState& state = rig.start();
        EXPECT_EQ(state.effectiveAutosaveInterval(), c.period) << c.stored;
        const auto timers = rig.timers->activeRepeatingTimers();
        ASSERT_EQ(timers.size(), 1u);
        EXPECT_DOUBLE_EQ(timers.front().interval, c.period) << c.stored;
    }
    // Text that is no number counts as unusable too and gives the default.
    AppRig rig;
    rig.settings.setString("autosaveInterval", "often");
    EXPECT_EQ(rig.start().effectiveAutosaveInterval(), 30);
}

TEST(AppStateSettings, CyclingTheVerticalScale)
{
    AppRig rig;
    AppState& state = rig.start();
    // The cycle runs 1, 2, 4, 0, -1 and back to 1. A value outside it, such as 0.5, goes to 1.
    const std::pair<double, double> steps[] = {{1, 2}, {2, 4}, {4, 0}, {0, -1}, {-1, 1}, {0.5, 1}};
    for (const auto& [from, to] : steps) {
        // Setting the start value every time keeps one wrong step from spoiling the following
        // ones.
        state.setWaveformVerticalScale(from);
        state.cycleWaveformVerticalScale();
        EXPECT_EQ(state.waveformVerticalScale(), to) << from;
        EXPECT_EQ(rig.settings.doubleValue("waveformVerticalScale"), to);
    }
}

TEST(AppStateSettings, RecentShowsThatVanishedAreDroppedAtStart)
{
    AppRig rig;
    const auto kept = rig.folder.path() / "Kept.bv";
    std::ofstream(kept) << "{}";
    // Gone.bv is never created, so its entry is the one to drop.
    rig.settings.setStringList("recentShowURLs", {(rig.folder.path() / "Gone.bv").string(), kept.string()});
    AppState& state = rig.start();
    ASSERT_EQ(state.recentShowURLs().size(), 1u);
    EXPECT_EQ(state.recentShowURLs().front(), kept);
    EXPECT_EQ(rig.settings.stringListValue("recentShowURLs")->size(), 2u) << "the stored list is left alone";

    // Clearing removes the key itself instead of storing an empty list.
    state.clearRecentShows();
    EXPECT_TRUE(state.recentShowURLs().empty());
    EXPECT_FALSE(rig.settings.contains("recentShowURLs"));
}

TEST(AppStateSettings, ReopeningTheLastShowOnlyWhenNothingElseIsOpen)
{
    enum class Before { nothing, unsavedChange, cueInShow, fileDeleted };
    for (const Before before : {Before::nothing, Before::unsavedChange, Before::cueInShow, Before::fileDeleted}) {
        AppRig rig;
        const auto newest = rig.folder.path() / "Newest.bv";
        const auto older = rig.folder.path() / "Older.bv";
        std::ofstream(newest) << writeShowDocument(showWithCues({"Newest"}));
        std::ofstream(older) << writeShowDocument(showWithCues({"Older"}));
        // Two recent shows are listed so that a failed reopening of the first would be noticed if
        // it fell through to the second.
        rig.settings.setStringList("recentShowURLs", {newest.string(), older.string()});
        rig.settings.setBool("openLastShowOnLaunch", true);
        AppState& state = rig.start();
        if (before == Before::unsavedChange) {
            Show edited = state.show();
            edited.name = "Edited";
            state.setShow(edited);
        } else if (before == Before::cueInShow) {
            Show restored = state.show();
            restored.tracks.push_back(namedCue("Restored"));
            state.setShow(restored);
            // Drops the undo history, leaving the cue in the show as the reason not to reopen.
            state.resetHistory();
        } else if (before == Before::fileDeleted) {
            // Deleted after the start, because the start drops entries whose file is gone. The
            // list in memory therefore still names Newest.bv when the reopening is tried.
            std::filesystem::remove(newest);
        }
        state.openLastShowIfRequested(rig.store);
        if (before == Before::nothing) {
            ASSERT_EQ(state.show().tracks.size(), 1u);
            EXPECT_EQ(state.show().tracks.front().name, "Newest");
            EXPECT_EQ(state.currentFileURL(), newest);
        } else {
            EXPECT_EQ(state.currentFileURL(), std::nullopt) << static_cast<int>(before);
            EXPECT_TRUE(rig.prompter.alerts.empty()) << "nothing is asked or reported";
        }
    }
}

} // namespace
} // namespace brevant::testing
