/*
 * Checks that a setlist read from JSON holds distinct track identifiers in order, fills in missing
 * keys, refuses wrong types and survives a round trip.
 */
#include <gtest/gtest.h>

#include "Models/Show/Setlist.h"

namespace brevant {
namespace {

TEST(SetlistTest, RepeatedIdentifiersKeepTheFirst)
{
    const std::string a = "AAAAAAAA-0000-4000-8000-000000000001";
    const std::string b = "BBBBBBBB-0000-4000-8000-000000000002";
    const Setlist setlist = Setlist::fromJson({{"trackIDs", {a, b, a}}});
    // The second a is dropped and the order of first appearance kept, so a, b, a reads as a, b.
    EXPECT_EQ(setlist.trackIDs, (std::vector<Uuid>{*Uuid::parse(a), *Uuid::parse(b)}));
    EXPECT_EQ(setlist.name, "");
}

TEST(SetlistTest, MissingIdIsFreshOnEveryRead)
{
    const json::Json empty = json::Json::object();
    EXPECT_NE(Setlist::fromJson(empty).id, Setlist::fromJson(empty).id);
}

TEST(SetlistTest, WrongFormsFailAndRoundTrip)
{
    EXPECT_THROW(Setlist::fromJson({{"trackIDs", "x"}}), json::DecodeError);
    // One element that is no identifier fails the whole read instead of being skipped.
    EXPECT_THROW(Setlist::fromJson({{"trackIDs", {"nope"}}}), json::DecodeError);
    EXPECT_THROW(Setlist::fromJson({{"name", 1}}), json::DecodeError);
    Setlist setlist;
    setlist.name = "Late";
    setlist.trackIDs = {Uuid::random(), Uuid::random()};
    const json::Json written = setlist.toJson();
    EXPECT_EQ(Setlist::fromJson(written), setlist);
    EXPECT_EQ(written.at("id"), setlist.id.toString());
}

} // namespace
} // namespace brevant
