/*
 * Checks that the mode enums list their cases in a fixed order and convert by exact,
 * case-sensitive name, and that a MIDI key is read from JSON only when it is complete and well
 * typed.
 */
#include <gtest/gtest.h>

#include "Models/ShowControl/MidiKey.h"
#include "Models/Show/Modes.h"

namespace brevant {
namespace {

TEST(ModesTest, CasesInOrderAndExactNames)
{
    EXPECT_EQ(allCases<AppMode>(), (std::array{AppMode::edit, AppMode::show}));
    EXPECT_EQ(allCases<EditPanelSection>(), (std::array{EditPanelSection::track, EditPanelSection::lanes}));
    EXPECT_EQ(allCases<EmptyLaneHidingScope>(), (std::array{EmptyLaneHidingScope::show, EmptyLaneHidingScope::cue}));
    EXPECT_EQ(enumFromName<AppMode>("show"), AppMode::show);
    EXPECT_EQ(enumFromName<AppMode>("Show"), std::nullopt);
    EXPECT_EQ(enumName(EditPanelSection::lanes), "lanes");
}

TEST(ModesTest, AppModeJson)
{
    EXPECT_EQ(json::decode<AppMode>("edit"), AppMode::edit);
    EXPECT_THROW(json::decode<AppMode>("Show"), json::DecodeError);
    // A number is refused even though an enum has an integer underneath: only the name is a valid
    // form.
    EXPECT_THROW(json::decode<AppMode>(1), json::DecodeError);
    EXPECT_EQ(json::encode(AppMode::show), "show");
}

TEST(MidiKeyTest, AllThreeKeysAreRequired)
{
    const MidiKey key = MidiKey::fromJson(json::Json::parse(R"({"kind": "cc", "channel": 3, "number": 64})"));
    EXPECT_EQ(key, (MidiKey{MidiKey::Kind::cc, 3, 64}));
    EXPECT_EQ(MidiKey::fromJson(key.toJson()), key);
    // Each text breaks one thing: a missing key, a kind outside the known ones, a string or null
    // where the channel number belongs, or an array in place of the object.
    for (const char* text :
         {R"({"channel": 3, "number": 64})", R"({"kind": "cc", "number": 64})", R"({"kind": "cc", "channel": 3})",
          R"({"kind": "pc", "channel": 3, "number": 1})", R"({"kind": "note", "channel": "3", "number": 1})",
          R"({"kind": "note", "channel": null, "number": 1})", "[]"})
        EXPECT_THROW(MidiKey::fromJson(json::Json::parse(text)), json::DecodeError) << text;
}

} // namespace
} // namespace brevant
