/*
 * Checks how the cue sheet's choices travel between an options value, the settings store and the
 * presets. Loading starts from the defaults and takes over stored values it understands; saving
 * writes them back under keys that begin with cueSheet. A preset is a set of switches, and the
 * sort order lies outside it. The switch table joins each key to its field, so the last test goes
 * through it to catch a key tied to the wrong field.
 */
#include <gtest/gtest.h>

#include "App/CueSheet/CueSheetOptions.h"
#include "Platform/Core/SettingsStore.h"

namespace brevant::CueSheet {
namespace {

TEST(CueSheetOptions, FirstUseIsAllOnByTimeAndComplete)
{
    const SettingsStore empty;
    const Options options = Options::load(empty);
    EXPECT_EQ(options, Options{});
    EXPECT_EQ(options.order, Options::Order::time);
    EXPECT_EQ(matchingPreset(options), Preset::complete);
}

TEST(CueSheetOptions, StoredValuesAreReadByTheirKeys)
{
    struct Case {
        const char* name;
        std::function<void(SettingsStore&)> store;
        Options expected;
    };
    // Each expected value differs from the defaults in one field, so a key that also changed
    // another field would fail.
    Options notesOff;
    notesOff.notes = false;
    Options midiOff;
    midiOff.midi = false;
    Options byType;
    byType.order = Options::Order::type;
    // The order is matched with its case: "Type", an unknown word and a bool leave the default. A
    // bool may also be stored as a number, 0 being false.
    const std::vector<Case> cases{
        {"notes false", [](SettingsStore& s) { s.setBool("cueSheet.notes", false); }, notesOff},
        {"midi as a number 0", [](SettingsStore& s) { s.setInt64("cueSheet.midi", 0); }, midiOff},
        {"order type", [](SettingsStore& s) { s.setString("cueSheet.order", "type"); }, byType},
        {"order Type", [](SettingsStore& s) { s.setString("cueSheet.order", "Type"); }, Options{}},
        {"order other", [](SettingsStore& s) { s.setString("cueSheet.order", "alphabet"); }, Options{}},
        {"order of another kind", [](SettingsStore& s) { s.setBool("cueSheet.order", true); }, Options{}},
        {"unrelated key", [](SettingsStore& s) { s.setBool("cueSheet.summaries", false); }, Options{}},
    };
    for (const Case& c : cases) {
        SettingsStore store;
        c.store(store);
        EXPECT_EQ(Options::load(store), c.expected) << c.name;
    }
    // With just the notes off, the switches equal no preset, so there is none to name.
    EXPECT_EQ(matchingPreset(notesOff), std::nullopt);
}

TEST(CueSheetOptions, SaveWritesEveryKeyExceptInAnAutomatedRun)
{
    SettingsStore store;
    // These options differ from the defaults in switches and in order, so the load below cannot
    // pass by returning defaults.
    Options options = presetOptions(Preset::band);
    options.order = Options::Order::type;
    options.save(store, false);
    EXPECT_EQ(store.boolValue("cueSheet.summary"), true);
    EXPECT_EQ(store.boolValue("cueSheet.timecode"), false);
    EXPECT_EQ(store.boolValue("cueSheet.control"), false);
    EXPECT_EQ(store.stringValue("cueSheet.order"), "type");
    EXPECT_EQ(Options::load(store), options);

    Options later;
    // Differs from what is stored, so a write in the automated run would show in the load.
    later.summary = false;
    later.save(store, true);
    EXPECT_EQ(Options::load(store), options) << "an automated run leaves the stored values";
}

TEST(CueSheetOptions, PresetsMatchTheirSwitchesWhateverTheOrder)
{
    for (const Preset preset : allPresets) {
        Options options = presetOptions(preset);
        EXPECT_EQ(options.order, Options::Order::time);
        EXPECT_EQ(matchingPreset(options), preset) << rawValue(preset);
        options.order = Options::Order::type;
        EXPECT_EQ(matchingPreset(options), preset) << rawValue(preset);
    }
    const Options band = presetOptions(Preset::band);
    EXPECT_TRUE(band.summary && band.waveform && band.notes);
    EXPECT_FALSE(band.timecode || band.midi || band.osc || band.audio || band.control);
    const Options sound = presetOptions(Preset::sound);
    EXPECT_TRUE(sound.audio && sound.timecode);
    EXPECT_FALSE(sound.midi || sound.osc || sound.control);

    // Turning everything off through the table gives a set that no preset has.
    Options none;
    for (const auto& entry : Options::switches())
        none.*entry.path = false;
    EXPECT_EQ(matchingPreset(none), std::nullopt);
}

TEST(CueSheetOptions, SwitchTableLeadsToTheFieldOfItsKey)
{
    const auto& table = Options::switches();
    // Must stop the test on failure, since the loop uses the table's size to index the eight keys.
    ASSERT_EQ(table.size(), 8u);
    const char* keys[] = {"summary", "waveform", "timecode", "notes", "midi", "osc", "audio", "control"};
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].key, keys[i]);
        Options options;
        // One field is off and the others keep their default of true. If the path led to another
        // field, the value stored under this key would be true.
        options.*table[i].path = false;
        SettingsStore store;
        options.save(store, false);
        EXPECT_EQ(store.boolValue(std::string("cueSheet.") + keys[i]), false) << keys[i];
    }
    EXPECT_EQ(table[6].title, "Stems & Routing");
    EXPECT_EQ(formatFromRawValue("csv"), Format::csv);
    EXPECT_EQ(formatFromRawValue("CSV"), std::nullopt);
}

} // namespace
} // namespace brevant::CueSheet
