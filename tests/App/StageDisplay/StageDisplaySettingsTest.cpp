/*
 * Checks how the stage display's panel list is loaded from a SettingsStore, changed through
 * bindings, presets and setPanels(), and written back. Tests fill a store first and then create
 * StageDisplaySettings on it, because the stored data decides what the new object starts with.
 * Lists are compared whole, so order, weights and row links count as much as the switches. Several
 * tests create a second object on the same store, or decode the stored array, to see what was
 * really written.
 */
#include <gtest/gtest.h>

#include "App/StageDisplay/StageDisplaySettings.h"
#include "Platform/Core/SettingsStore.h"

using namespace brevant;

namespace {

using P = StagePanel;
using Preset = StageDisplaySettings::Preset;

// Changes one switch and leaves order, weights and links as they are in the defaults. This is what
// migrating a single old switch should give.
std::vector<StagePanelConfig> defaultsWith(P panel, bool on)
{
    auto list = StagePanelConfig::defaults();
    for (auto& c : list)
        if (c.panel == panel)
            c.isOn = on;
    return list;
}

TEST(StageDisplaySettings, LoadingStoredMigratedOrDefault)
{
    // The note entry has weight 9, which is expected to come back as 5 in threeLoaded.
    const nlohmann::json threeStored = nlohmann::json::parse(
        R"([{"panel":"timecode","isOn":true,"weight":4,"sharesRowWithNext":false},
            {"panel":"note","isOn":false,"weight":9,"sharesRowWithNext":true},
            {"panel":"cueName","isOn":true,"weight":1,"sharesRowWithNext":false}])");
    // The entry has no sharesRowWithNext. That makes the whole array unusable, so loading goes on
    // to the old keys.
    const nlohmann::json oneBad = nlohmann::json::parse(R"([{"panel":"note","isOn":true,"weight":2}])");
    struct Case {
        const char* name;
        std::function<void(SettingsStore&)> prepare;
        std::vector<StagePanelConfig> expected;
    };
    auto threeLoaded = StagePanelConfig::normalized(
        {{P::timecode, true, 4, false}, {P::note, false, 5, true}, {P::cueName, true, 1, false}});
    // The cases follow the order of preference: a usable array, then the old per-panel switches,
    // then the defaults. An old switch counts only if it holds a bool, so the text "no" leaves
    // countdown at its default.
    const std::vector<Case> cases{
        {"nothing stored", [](SettingsStore&) {}, StagePanelConfig::defaults()},
        {"three stored", [&](SettingsStore& s) { s.setJson("stageDisplay.panels", threeStored); }, threeLoaded},
        {"old note switch off", [](SettingsStore& s) { s.setBool("stageDisplay.note", false); },
         defaultsWith(P::note, false)},
        {"old switch holding text", [](SettingsStore& s) { s.setString("stageDisplay.countdown", "no"); },
         StagePanelConfig::defaults()},
        {"bad array with old keys",
         [&](SettingsStore& s) {
             // With both present, the bad array must not hide the old switch: the result is the
             // defaults with timecode off.
             s.setJson("stageDisplay.panels", oneBad);
             s.setBool("stageDisplay.timecode", false);
         },
         defaultsWith(P::timecode, false)},
        {"not an array", [](SettingsStore& s) { s.setString("stageDisplay.panels", "[]"); },
         StagePanelConfig::defaults()},
        {"empty array", [](SettingsStore& s) { s.setJson("stageDisplay.panels", nlohmann::json::array()); },
         StagePanelConfig::defaults()},
    };
    for (const auto& c : cases) {
        SettingsStore store;
        c.prepare(store);
        // Read before the settings object exists, so that a write made by its constructor would
        // show up in the comparison.
        const auto before = store.jsonValue("stageDisplay.panels");
        StageDisplaySettings settings(store);
        EXPECT_EQ(settings.panels(), c.expected) << c.name;
        // Creation writes nothing: bad data stays until the next change.
        EXPECT_EQ(store.jsonValue("stageDisplay.panels"), before) << c.name;
    }
}

TEST(StageDisplaySettings, LegacySwitchesMigrateAgainUntilTheFirstChange)
{
    SettingsStore store;
    store.setBool("stageDisplay.cueName", false);
    // Creating an object stores nothing, so the second one has to work out the same list from the
    // old key again.
    StageDisplaySettings first(store);
    StageDisplaySettings second(store);
    EXPECT_EQ(second.panels(), defaultsWith(P::cueName, false));
    // The first change stores the full list, including the cueName switch that had come from the
    // old key.
    second.binding(P::note).member(&StagePanelConfig::isOn).set(false);
    EXPECT_TRUE(store.contains("stageDisplay.cueName")); // old keys are kept
    // From the old key alone, note would be on again. Matching second proves that the stored array
    // now takes precedence.
    StageDisplaySettings third(store);
    EXPECT_EQ(third.panels(), second.panels());
}

TEST(StageDisplaySettings, BindingWritesTheWholeList)
{
    SettingsStore store;
    StageDisplaySettings settings(store);
    int changes = 0;
    QObject::connect(&settings, &StageDisplaySettings::panelsChanged, [&] { ++changes; });
    const auto on = settings.binding(P::note).member(&StagePanelConfig::isOn);
    on.set(false);
    EXPECT_FALSE(on.get());
    on.set(true);
    // One signal for each set(). Note is on by default, so switching it off and on again ends at
    // the default list, both in memory and in the store.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(decodeStageLayout(*store.jsonValue("stageDisplay.panels")), settings.panels());
    EXPECT_EQ(settings.panels(), StagePanelConfig::defaults());

    // A panel missing from the list reads as on, weight 3, unlinked, and takes no writes.
    settings.setPanels({{P::note, true, 2, false}});
    // The list keeps the single entry it was given; the other panels are not filled in, and the
    // write below must not add one.
    const auto missing = settings.binding(P::timecode);
    EXPECT_EQ(missing.get(), (StagePanelConfig{P::timecode, true, 3, false}));
    missing.set({P::timecode, false, 5, true});
    EXPECT_EQ(settings.panels().size(), 1u);

    // A binding outliving its settings object reads the fallback and writes nothing.
    Binding<StagePanelConfig> orphan;
    {
        // The inner scope destroys the settings object while the store lives on. The binding has
        // to notice this by itself, since reaching for the object would be undefined behaviour.
        StageDisplaySettings gone(store);
        orphan = gone.binding(P::cueName);
    }
    EXPECT_EQ(orphan.get(), (StagePanelConfig{P::cueName, true, 3, false}));
    orphan.set({P::cueName, false, 1, false});
}

TEST(StageDisplaySettings, PairingQuestionsFollowTheRows)
{
    SettingsStore store;
    StageDisplaySettings settings(store);
    // A link target is the panel a row could be shared with, not proof of a pair: note has one but
    // is not paired. Timecode, already second in a row, has none.
    EXPECT_EQ(settings.linkTarget(P::nextCue), P::timecode);
    EXPECT_EQ(settings.linkTarget(P::timecode), std::nullopt);
    EXPECT_EQ(settings.linkTarget(P::section), std::nullopt);
    EXPECT_EQ(settings.linkTarget(P::note), P::nextCue);
    for (const auto panel : allStagePanels) {
        const bool pair = panel == P::nextCue || panel == P::timecode;
        EXPECT_EQ(settings.isPaired(panel), pair) << stagePanelRawValue(panel);
        EXPECT_EQ(settings.isPairedAsSecond(panel), panel == P::timecode) << stagePanelRawValue(panel);
    }
    // The second panel of a pair answers with its leader's weight. Changing nextCue alone from 2
    // to 4 therefore changes the answer for timecode too.
    EXPECT_EQ(settings.pairLeaderWeight(P::timecode), 2);
    EXPECT_EQ(settings.pairLeaderWeight(P::section), 2);
    settings.binding(P::nextCue).member(&StagePanelConfig::weight).set(4);
    EXPECT_EQ(settings.pairLeaderWeight(P::timecode), 4);

    // A pair needs its leader switched on. Only isOn is written here, so the link survives and the
    // pair returns when nextCue is switched on again.
    settings.binding(P::nextCue).member(&StagePanelConfig::isOn).set(false);
    EXPECT_FALSE(settings.isPaired(P::timecode));
    EXPECT_FALSE(settings.isPairedAsSecond(P::timecode));
    settings.binding(P::nextCue).member(&StagePanelConfig::isOn).set(true);
    settings.binding(P::section).member(&StagePanelConfig::isOn).set(true);
    EXPECT_FALSE(settings.isPaired(P::section));
    EXPECT_TRUE(settings.isPairedAsSecond(P::timecode));

    settings.setPanels({{P::note, true, 3, false}});
    EXPECT_EQ(settings.pairLeaderWeight(P::cueName), 3); // not in the list
    settings.setPanels(StagePanelConfig::normalized({}));
    for (const auto panel : allStagePanels)
        settings.binding(panel).member(&StagePanelConfig::isOn).set(false);
    EXPECT_TRUE(settings.isEmpty());
}

TEST(StageDisplaySettings, PresetsAndTheActiveOne)
{
    SettingsStore store;
    StageDisplaySettings settings(store);
    EXPECT_EQ(settings.activePreset(), std::nullopt); // the defaults match none
    settings.applyPreset(Preset::stage);
    EXPECT_EQ(settings.activePreset(), Preset::stage);
    // One differing weight is enough to lose the match; the preset is not remembered as the last
    // one applied.
    settings.binding(P::countdown).member(&StagePanelConfig::weight).set(3);
    EXPECT_EQ(settings.activePreset(), std::nullopt);
    settings.applyPreset(Preset::control);
    EXPECT_EQ(settings.activePreset(), Preset::control);
    // A change of an off panel's weight still breaks the match.
    settings.binding(P::note).member(&StagePanelConfig::weight).set(1);
    EXPECT_EQ(settings.activePreset(), std::nullopt);
    settings.applyPreset(Preset::countdown);
    auto moved = settings.panels();
    // The entries themselves stay the same, so it is their order that breaks the match.
    std::swap(moved[0], moved[1]);
    settings.setPanels(moved);
    EXPECT_EQ(settings.activePreset(), std::nullopt);
    // A reset stores the default list as an array instead of leaving the key empty, so old
    // switches cannot come back at the next load.
    settings.reset();
    EXPECT_EQ(settings.panels(), StagePanelConfig::defaults());
    EXPECT_EQ(decodeStageLayout(*store.jsonValue("stageDisplay.panels")), StagePanelConfig::defaults());
}

} // namespace
