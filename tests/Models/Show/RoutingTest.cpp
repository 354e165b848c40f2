/*
 * Checks where lane, main and playlist rows are sent, and how that routing is adapted to a device.
 * A LaneRouting is read from JSON with its channel clamped, and OutputRouting resolves it to a
 * destination and can fit all rows to a channel count. StoredRouting keeps rows by slot identifier
 * and is resolved against the slot order and a fallback. RoutingTable joins these: it looks up the
 * device's own entry, fills its gaps from the show routing fitted to that device, and fits the
 * result as well.
 */
#include <gtest/gtest.h>

#include "Models/Show/Routing.h"

namespace brevant {
namespace {

using Kind = GeneratedAudio::Kind;

// Channels count from 0, and a stereo route also takes the next one: ch(2) covers channels 2 and
// 3.
LaneRouting ch(std::int64_t channel, bool stereo = true)
{
    return LaneRouting::channels(RowRoute{channel, stereo});
}

LaneRouting readRouting(const char* text)
{
    return LaneRouting::fromJson(json::Json::parse(text));
}

TEST(LaneRoutingTest, ReadsEachFormLeniently)
{
    struct Case {
        const char* json;
        LaneRouting expected;
    };
    // A missing or unknown kind, even one that is not a string, reads as the main mix, and the
    // other keys are then ignored. Where channels are meant, a missing channel is 0 and a missing
    // stereo is true. A null stereo passes like an absent one.
    const Case cases[] = {
        {R"({"kind": "channels"})", ch(0, true)},
        {R"({})", LaneRouting::mainMix()},
        {R"({"kind": 7})", LaneRouting::mainMix()},
        {R"({"kind": "Main", "channel": 4})", LaneRouting::mainMix()},
        {R"({"kind": "unrouted", "stereo": false, "channel": 9})", LaneRouting::unrouted(false)},
        {R"({"kind": "channels", "channel": 5, "stereo": false})", ch(5, false)},
        {R"({"kind": "main", "stereo": null})", LaneRouting::mainMix()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readRouting(c.json), c.expected) << c.json;
}

TEST(LaneRoutingTest, WrongFormsFail)
{
    // Leniency ends at a present value of the wrong type. The first text has no kind and would
    // read as the main mix, which uses no stereo flag, yet its stereo string still fails.
    for (const char* text : {R"({"stereo": "yes"})", R"({"kind": "channels", "channel": "2"})",
                             R"({"kind": "channels", "channel": 1.5})", R"([])", R"("main")"})
        EXPECT_THROW(readRouting(text), json::DecodeError) << text;
}

TEST(LaneRoutingTest, OutOfRangeChannelsAreBroughtIntoRangeOnReading)
{
    // A whole number outside the range is clamped instead of refused: -3 becomes 0 and the largest
    // 64-bit value becomes maxChannel.
    EXPECT_EQ(readRouting(R"({"kind": "channels", "channel": -3})"), ch(0));
    EXPECT_EQ(readRouting(R"({"kind": "channels", "channel": 9223372036854775807})"), ch(RowRoute::maxChannel));
    EXPECT_EQ(RowRoute::fromJson(json::Json::parse(R"({"channel": -9223372036854775807})")).channel, 0);
}

TEST(LaneRoutingTest, WritesOnlyTheKeysOfItsCase)
{
    EXPECT_EQ(LaneRouting::mainMix().toJson(), json::Json::parse(R"({"kind": "main"})"));
    EXPECT_EQ(LaneRouting::unrouted(true).toJson(), json::Json::parse(R"({"kind": "unrouted", "stereo": true})"));
    EXPECT_EQ(ch(3, false).toJson(), json::Json::parse(R"({"kind": "channels", "channel": 3, "stereo": false})"));
    EXPECT_EQ(RowRoute::fromJson(json::Json::object()), (RowRoute{0, true}));
}

TEST(LaneRoutingTest, EqualityLooksAtThePayloadOfTheCaseOnly)
{
    EXPECT_NE(LaneRouting::unrouted(true), LaneRouting::unrouted(false));
    EXPECT_NE(ch(0, true), LaneRouting::unrouted(true));
    EXPECT_NE(ch(1), ch(2));
    // A default-constructed row follows the main mix, so rows that nobody has set behave like main
    // rows.
    EXPECT_EQ(LaneRouting::mainMix(), LaneRouting());
}

TEST(LaneRoutingTest, Labels)
{
    const RowRoute main{0, true};
    // Labels count channels from 1, so ch(2, false) shows as Ch 3 and the pair at 0 as Ch 1-2.
    // Passing nullopt stands for a main that is off; it changes the main mix label but not that of
    // a row with its own channels.
    EXPECT_EQ(LaneRouting::mainMix().label(main), "Main Mix");
    EXPECT_EQ(LaneRouting::mainMix().label(std::nullopt), "Main Mix (off)");
    EXPECT_EQ(LaneRouting::unrouted(true).label(main), "No output");
    EXPECT_EQ(ch(2, false).label(main), "Ch 3");
    EXPECT_EQ(ch(0, true).label(std::nullopt), "Ch 1-2");
}

TEST(OutputRoutingTest, DestinationOfRows)
{
    OutputRouting r;
    r.mainRoute = {4, true};
    r.lanes = {ch(7, false), LaneRouting::unrouted(true), LaneRouting::mainMix()};
    EXPECT_EQ(r.destinationForLaneAt(0), (RowRoute{7, false}));
    EXPECT_EQ(r.destinationForLaneAt(1), std::nullopt);
    EXPECT_EQ(r.destinationForLaneAt(2), (RowRoute{4, true}));
    // Index 3 lies past the three lanes and -1 before them. Both are treated as main rows instead
    // of failing, so they follow the main route and have no destination once main is off.
    EXPECT_EQ(r.destinationForLaneAt(3), (RowRoute{4, true}));
    EXPECT_EQ(r.destinationForLaneAt(-1), (RowRoute{4, true}));
    r.mainRouted = false;
    EXPECT_EQ(r.destinationForLaneAt(2), std::nullopt);
    EXPECT_EQ(r.destinationForLaneAt(9), std::nullopt);
}

TEST(OutputRoutingTest, OccupiedAndHighestChannels)
{
    OutputRouting r;
    r.mainRoute = {6, true};
    r.mainRouted = false;
    r.lanes = {ch(0, false), LaneRouting::mainMix(), LaneRouting::unrouted(true), ch(2, true)};
    r.playlist = ch(4, false);
    // The mono row takes 0, the pair at 2 takes 2 and 3, and the playlist takes 4. Main is off, so
    // its 6 and 7 are not occupied, but highestChannel() still counts them: 6 + 1 = 7.
    EXPECT_EQ(r.occupiedChannels(), (std::set<std::int64_t>{0, 2, 3, 4}));
    EXPECT_EQ(r.highestChannel(), 7);
    r.mainRouted = true;
    EXPECT_EQ(r.occupiedChannels(), (std::set<std::int64_t>{0, 2, 3, 4, 6, 7}));
}

TEST(OutputRoutingTest, FittingToFewerChannels)
{
    struct Case {
        const char* name;
        RowRoute main;
        bool mainRouted;
        std::int64_t channels;
        std::vector<LaneRouting> lanes;
        // Matched to lanes by index and allowed to be shorter; a lane past its end is handled as
        // one without a role.
        std::vector<LaneRole> roles;
        RowRoute expectedMain;
        std::vector<LaneRouting> expectedLanes;
    };
    // A plain row that does not fit falls back to the main mix, or to no output when main is off;
    // a click or guide row goes to no output. A main that is on and does not fit moves to channel
    // 0, and becomes mono if there is one channel. Click and guide rows that fit but now lie under
    // the changed main are cleared too: main at 2-3 on 2 channels becomes 0-1, which covers the
    // guide on channel 1.
    const Case cases[] = {
        {"no channels known", {2, true}, true, 0, {ch(9)}, {Kind::click}, {2, true}, {ch(9)}},
        {"pair onto one channel",
         {0, true},
         true,
         1,
         {ch(0, false), ch(0, false)},
         {Kind::click, std::nullopt},
         {0, false},
         {LaneRouting::unrouted(false), ch(0, false)}},
        {"moved main clears click and guide rows",
         {2, true},
         true,
         2,
         {ch(1, false), ch(5, false), ch(5, false), ch(0, false)},
         {Kind::guide, Kind::guide, std::nullopt},
         {0, true},
         {LaneRouting::unrouted(false), LaneRouting::unrouted(false), LaneRouting::mainMix(), ch(0, false)}},
        {"main off stays and rows go nowhere",
         {2, true},
         false,
         2,
         {ch(5, false), ch(1, false)},
         {std::nullopt, Kind::guide},
         {2, true},
         {LaneRouting::unrouted(false), ch(1, false)}},
        {"negative channels never fit", {-1, false}, true, 8, {ch(-2, true)}, {}, {0, false}, {LaneRouting::mainMix()}},
        {"main rows stay main",
         {0, true},
         false,
         2,
         {LaneRouting::mainMix(), LaneRouting::unrouted(true)},
         {},
         {0, true},
         {LaneRouting::mainMix(), LaneRouting::unrouted(true)}},
    };
    for (const Case& c : cases) {
        OutputRouting r;
        r.mainRoute = c.main;
        r.mainRouted = c.mainRouted;
        r.lanes = c.lanes;
        const OutputRouting fitted = r.fitted(c.channels, c.roles);
        EXPECT_EQ(fitted.mainRoute, c.expectedMain) << c.name;
        EXPECT_EQ(fitted.mainRouted, c.mainRouted) << c.name;
        EXPECT_EQ(fitted.lanes, c.expectedLanes) << c.name;
    }
}

TEST(OutputRoutingTest, FittingThePlaylistRowAndFits)
{
    OutputRouting r;
    r.playlist = ch(6);
    // The playlist row is fitted like a lane without a role. The pair at 6 needs 8 channels, so
    // with 4 it goes to the main mix, or to no output with its stereo flag kept when main is off.
    EXPECT_EQ(r.fitted(4, {}).playlist, LaneRouting::mainMix());
    r.mainRouted = false;
    EXPECT_EQ(r.fitted(4, {}).playlist, LaneRouting::unrouted(true));
    EXPECT_FALSE(r.fits(4));
    EXPECT_TRUE(r.fits(8));
    // A count of 0 means the channels are unknown: everything fits and fitted() changes nothing.
    EXPECT_TRUE(r.fits(0));
    EXPECT_EQ(r.fitted(0, {}), r);
    OutputRouting offMain;
    offMain.mainRoute = {10, true};
    offMain.mainRouted = false;
    EXPECT_TRUE(offMain.fits(2)); // a main that is off is not fitted
}

TEST(StoredRoutingTest, ResolvesAgainstSlotsAndFallback)
{
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
    StoredRouting stored;
    stored.mainRoute = {2, false};
    stored.mainRouted = false;
    stored.lanes[a.toString()] = ch(3);
    stored.lanes[Uuid::random().toString()] = ch(9); // a slot that no longer exists
    OutputRouting fallback;
    fallback.mainRoute = {0, true};
    fallback.lanes = {LaneRouting::unrouted(true), LaneRouting::unrouted(false)};
    fallback.playlist = ch(1);
    // Slot a uses its stored row. Slot b has none and takes the fallback row at its own position,
    // index 1. Slot c lies past the two fallback rows and gets the main mix. The main route, its
    // on/off state and the playlist row do not come from the fallback.
    const OutputRouting resolved = stored.resolved({a, b, c}, fallback);
    EXPECT_EQ(resolved.mainRoute, (RowRoute{2, false}));
    EXPECT_FALSE(resolved.mainRouted);
    EXPECT_EQ(resolved.lanes, (std::vector<LaneRouting>{ch(3), LaneRouting::unrouted(false), LaneRouting::mainMix()}));
    EXPECT_EQ(resolved.playlist, LaneRouting::mainMix());

    // Rows are paired with slots by position, so with two slots the third row is left out, and the
    // entry of the vanished slot is gone as well.
    const StoredRouting rebuilt = StoredRouting::from(resolved, {a, b});
    EXPECT_EQ(rebuilt.lanes.size(), 2u);
    EXPECT_EQ(rebuilt.lanes.at(b.toString()), LaneRouting::unrouted(false));
}

TEST(StoredRoutingTest, KeysAreExactCanonicalText)
{
    const Uuid slot = Uuid::parse("0A1B2C3D-0000-4000-8000-00000000ABCD").value();
    std::string lower = slot.toString();
    // std::tolower is undefined for negative values other than EOF, hence the cast through
    // unsigned char.
    for (char& x : lower)
        x = static_cast<char>(std::tolower(static_cast<unsigned char>(x)));
    const json::Json doc = {{"lanes", {{lower, {{"kind", "unrouted"}}}}}};
    const StoredRouting stored = StoredRouting::fromJson(doc);
    // Keys are compared as text with toString(), not parsed as identifiers. The lower-case key
    // names the same identifier but does not match, so the slot falls back to the main mix.
    EXPECT_EQ(stored.resolved({slot}, OutputRouting{}).lanes.front(), LaneRouting::mainMix());
}

TEST(DeviceRoutingTest, EmptyObjectsReadAsDefaults)
{
    const DeviceRouting routing = DeviceRouting::fromJson(json::Json::object());
    EXPECT_EQ(routing.device, DeviceKey{});
    EXPECT_EQ(routing.routing, StoredRouting{});
    EXPECT_TRUE(routing.routing.mainRouted);
    EXPECT_EQ(routing.routing.mainRoute, (RowRoute{0, true}));
    // Only missing keys take defaults; a count given as a string fails.
    EXPECT_THROW(DeviceKey::fromJson(json::Json::parse(R"({"channelCount": "8"})")), json::DecodeError);
    EXPECT_EQ(DeviceRouting::fromJson(routing.toJson()), routing);
}

// A table whose show routing has its main on channels 0-1 and one lane slot per role.
struct TableFixture : ::testing::Test {
    Uuid music = Uuid::random();
    Uuid click = Uuid::random();
    RoutingTable table;

    void SetUp() override
    {
        // Lanes, slot identifiers and roles run in parallel by index: music is mono on channel 2,
        // the click mono on channel 7. The highest channel in use is 7, so this routing fits 8
        // channels but not 4.
        table.showRouting.lanes = {ch(2, false), ch(7, false)};
        table.slotIDs = {music, click};
        table.roles = {std::nullopt, Kind::click};
    }

    // Stores a row for the music slot only, which leaves the click row to be filled from the show
    // routing.
    DeviceRouting entry(std::string uid, std::string name, std::int64_t channels, LaneRouting musicRow)
    {
        DeviceRouting routing{DeviceKey{std::move(uid), std::move(name), channels}, {}};
        routing.routing.lanes[music.toString()] = musicRow;
        return routing;
    }
};

TEST_F(TableFixture, NoDeviceGetsTheShowRoutingUnfitted)
{
    EXPECT_EQ(table.routing(std::nullopt), table.showRouting);
    EXPECT_EQ(table.playedRouting(std::nullopt), table.showRouting);
    EXPECT_EQ(table.source(std::nullopt), RoutingTable::Source::show);
}

TEST_F(TableFixture, EntryFoundByUidBeforeName)
{
    table.deviceRoutings = {entry("u1", "Desk", 8, ch(3)), entry("u2", "Desk", 8, ch(4))};
    // Entry 0 matches this key by name and channel count, but the uid of entry 1 wins. With the
    // unknown uid u3, the first entry equal in both name and channel count is taken, and with 6
    // channels there is none.
    EXPECT_EQ(table.deviceRoutingIndex({"u2", "Desk", 8}), 1u);
    EXPECT_EQ(table.deviceRoutingIndex({"u3", "Desk", 8}), 0u);
    EXPECT_EQ(table.deviceRoutingIndex({"u3", "Desk", 6}), std::nullopt);
    EXPECT_EQ(table.source(DeviceKey{"u2", "Desk", 8}), RoutingTable::Source::own);
    EXPECT_EQ(table.routing(DeviceKey{"u2", "Desk", 8}).lanes.front(), ch(4));
}

TEST_F(TableFixture, EntryWithoutNameIsFoundOnlyByUid)
{
    table.deviceRoutings = {entry("u1", "", 8, ch(3))};
    // Two empty names do not count as a match. A uid match, in contrast, needs neither the name
    // nor the channel count to agree.
    EXPECT_EQ(table.deviceRoutingIndex({"u9", "", 8}), std::nullopt);
    EXPECT_EQ(table.deviceRoutingIndex({"u1", "Other", 2}), 0u);
}

TEST_F(TableFixture, RoutingDeviceIsNeverMatchedByName)
{
    table.routingDevice = DeviceKey{"r", "A", 8};
    table.deviceRoutings = {entry("x", "A", 8, ch(3))};
    const DeviceKey third{"y", "A", 8};
    // The third device shares its name and channel count with the routing device, so it is taken
    // for that device: it gets the show routing, and the entry of the same name is passed over.
    EXPECT_EQ(table.deviceRoutingIndex(third), std::nullopt);
    EXPECT_EQ(table.source(third), RoutingTable::Source::show);
    EXPECT_EQ(table.routing(third), table.showRouting);
}

TEST_F(TableFixture, WithRoutingDeviceAnotherDeviceIsFittedEvenWhenTheRoutingFits)
{
    table.routingDevice = DeviceKey{"r", "A", 8};
    const DeviceKey big{"b", "B", 16};
    // The show routing reaches channel 7 and needs no change on 16 channels. The source is still
    // fitted, because the routing belongs to a different device.
    EXPECT_EQ(table.source(big), RoutingTable::Source::fitted);
    EXPECT_EQ(table.routing(big), table.showRouting);
}

TEST_F(TableFixture, WithoutRoutingDeviceSourceFollowsFit)
{
    // Without a routing device only the channel count decides: 0 is unknown and counts as fitting,
    // 8 holds channel 7, and 4 does not.
    EXPECT_EQ(table.source(DeviceKey{"z", "Z", 0}), RoutingTable::Source::show);
    EXPECT_EQ(table.source(DeviceKey{"z", "Z", 8}), RoutingTable::Source::show);
    EXPECT_EQ(table.source(DeviceKey{"z", "Z", 4}), RoutingTable::Source::fitted);
}

TEST_F(TableFixture, OwnRoutingIsFittedToTheDevice)
{
    // The stored routing names channel 7 on a device that now has 4 channels; the click row
    // (not stored) comes from the show routing fitted to the device.
    table.deviceRoutings = {entry("u", "Small", 4, ch(7, false))};
    const OutputRouting played = table.routing(DeviceKey{"u", "Small", 4});
    // Both rows name channel 7, but music has no role and falls back to the main mix, while the
    // click goes to no output and keeps its mono flag.
    EXPECT_EQ(played.lanes, (std::vector<LaneRouting>{LaneRouting::mainMix(), LaneRouting::unrouted(false)}));
}

TEST_F(TableFixture, SlotAddedLaterPlaysTheFittedShowRow)
{
    table.deviceRoutings = {entry("u", "Big", 8, ch(5))};
    const OutputRouting played = table.routing(DeviceKey{"u", "Big", 8});
    // Music uses its stored pair 5-6; the click keeps channel 7 because the show row already fits
    // 8 channels.
    EXPECT_EQ(played.lanes, (std::vector<LaneRouting>{ch(5), ch(7, false)}));
}

} // namespace
} // namespace brevant
