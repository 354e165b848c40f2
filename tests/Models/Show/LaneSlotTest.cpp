/*
 * Checks how a lane slot is read from JSON, written back and named for display. The reader accepts
 * an older "route" key and unknown roles, but throws for other values of the wrong type. Most
 * cases go through one helper that adds members to an object with a fixed id.
 */
#include <gtest/gtest.h>

#include "Models/Show/LaneSlot.h"

namespace brevant {
namespace {

const char* const kId = "11111111-2222-4333-8444-555555555555";

// The members are spliced in right after the id, so a non-empty text must begin with a comma.
LaneSlot read(const std::string& members)
{
    return LaneSlot::fromJson(json::Json::parse(std::string(R"({"id": ")") + kId + "\"" + members + "}"));
}

TEST(LaneSlotTest, SlotWithOnlyAnIdReadsAsDefaults)
{
    const LaneSlot slot = read("");
    EXPECT_EQ(slot.id.toString(), kId);
    EXPECT_EQ(slot.name, "");
    EXPECT_EQ(slot.colorHex, std::nullopt);
    EXPECT_EQ(slot.routing, LaneRouting::mainMix());
    EXPECT_FALSE(slot.hiddenInShowMode);
    EXPECT_EQ(slot.matchTargetLufs, std::nullopt);
    EXPECT_EQ(slot.role, std::nullopt);
    // The index counts from 0 and the shown number from 1.
    EXPECT_EQ(slot.displayName(2), "Lane 3");
}

TEST(LaneSlotTest, RoutingFromTheOlderRouteKey)
{
    EXPECT_EQ(read(R"(, "route": {"channel": 4, "stereo": false})").routing, LaneRouting::channels(RowRoute{4, false}));
    // With both keys present, "routing" decides and the slot is not sent to channel 4.
    EXPECT_EQ(read(R"(, "route": {"channel": 4}, "routing": {"kind": "unrouted"})").routing,
              LaneRouting::unrouted(true));
    EXPECT_EQ(read(R"(, "route": null)").routing, LaneRouting::mainMix());
}

// A role of an unknown name, other case or wrong type reads as none, and the rest of the slot
// survives.
TEST(LaneSlotTest, RoleNeverFails)
{
    for (const char* role : {R"("metronome")", "7", "null", "{}", R"("Click")"})
        EXPECT_EQ(read(std::string(R"(, "name": "X", "role": )") + role).role, std::nullopt) << role;
    EXPECT_EQ(read(R"(, "role": "guide")").role, GeneratedAudio::Kind::guide);
    EXPECT_EQ(read(R"(, "role": 7, "name": "Keys")").name, "Keys");
}

TEST(LaneSlotTest, WrongFormsFailTheSlot)
{
    for (const char* members :
         {R"(, "name": 3)", R"(, "routing": 1)", R"(, "route": {"stereo": 1})", R"(, "hiddenInShowMode": "no")",
          R"(, "matchTargetLufs": "-14")", R"(, "colorHex": false)"})
        EXPECT_THROW(read(members), json::DecodeError) << members;
    // A malformed id throws, whereas an absent one is replaced by a new id.
    EXPECT_THROW(LaneSlot::fromJson(json::Json::parse(R"({"id": "not-an-id"})")), json::DecodeError);
}

TEST(LaneSlotTest, WritesRoutingNeverRoute)
{
    const LaneSlot slot = read(R"(, "route": {"channel": 2, "stereo": true}, "matchTargetLufs": -14.5)");
    const json::Json written = slot.toJson();
    EXPECT_FALSE(written.contains("route"));
    EXPECT_EQ(written.at("routing"), json::Json::parse(R"({"kind": "channels", "channel": 2, "stereo": true})"));
    EXPECT_FALSE(written.contains("colorHex"));
    EXPECT_FALSE(written.contains("role"));
    // Although the input used the older key, the slot read back from "routing" is equal to it.
    EXPECT_EQ(LaneSlot::fromJson(written), slot);
}

TEST(LaneSlotTest, DisplayNameKeepsSpaces)
{
    LaneSlot slot;
    EXPECT_EQ(slot.displayName(0), "Lane 1");
    // Only an empty name falls back to the lane number; spaces count as a name.
    slot.name = "  ";
    EXPECT_EQ(slot.displayName(0), "  ");
}

TEST(LaneSlotTest, MissingIdGivesAFreshOneEachTime)
{
    const json::Json empty = json::Json::object();
    EXPECT_NE(LaneSlot::fromJson(empty).id, LaneSlot::fromJson(empty).id);
}

} // namespace
} // namespace brevant
