/*
 * Checks where a routing edit ends up: in the show's own routing or in an entry kept for one
 * device. The edit methods take the new value, an optional device and a flag that is true for the
 * main device and false for the backup. Which routing changes depends on the recorded routing
 * device, on whether the show routing fits the device, and on how the two devices match. The last
 * test covers a pending backup routing, which stays, is dropped or becomes an entry once a backup
 * device is known.
 */
#include <gtest/gtest.h>

#include "Models/Show/Show.h"

namespace brevant {
namespace {

using Kind = GeneratedAudio::Kind;

LaneRouting ch(std::int64_t channel, bool stereo = true)
{
    return LaneRouting::channels(RowRoute{channel, stereo});
}

// Each test starts with a plain row 0 and a click row 1, both on the main mix, and with no device
// recorded.
struct ShowRoutingTest : ::testing::Test {
    Show show;
    void SetUp() override
    {
        show.laneLayout.resize(2);
        show.laneLayout[1].role = Kind::click;
    }
};

TEST_F(ShowRoutingTest, ShowRoutingOfANewShow)
{
    const OutputRouting routing = show.showRouting();
    EXPECT_EQ(routing.mainRoute, (RowRoute{0, true}));
    EXPECT_TRUE(routing.mainRouted);
    EXPECT_EQ(routing.lanes, (std::vector<LaneRouting>{LaneRouting::mainMix(), LaneRouting::mainMix()}));
    EXPECT_EQ(show.laneRoles(), (std::vector<LaneRole>{std::nullopt, Kind::click}));
    const RoutingTable table = show.routingTable();
    EXPECT_EQ(table.slotIDs, show.slotIDs());
    EXPECT_EQ(table.showRouting, routing);
}

TEST_F(ShowRoutingTest, NoDeviceEditsTheShowRoutingEvenWithARoutingDevice)
{
    show.routingDevice = DeviceKey{"r", "R", 8};
    // Without a device the edit goes to the show routing, and the recorded routing device gets no
    // entry.
    show.setLaneSlotRouting(0, ch(4), std::nullopt, true);
    EXPECT_EQ(show.laneLayout[0].routing, ch(4));
    EXPECT_TRUE(show.deviceRoutings.empty());
}

TEST_F(ShowRoutingTest, FirstMainDeviceEditRecordsTheRoutingDevice)
{
    const DeviceKey device{"u", "Out", 2};
    // Mono channel 1 and the default main route both fit two channels, so the device becomes the
    // routing device. The edit also writes down the main route, which a new show leaves unset.
    show.setLaneSlotRouting(0, ch(1, false), device, true);
    EXPECT_EQ(show.routingDevice, device);
    EXPECT_EQ(show.laneLayout[0].routing, ch(1, false));
    EXPECT_EQ(show.storedMainRoute, (RowRoute{0, true}));
}

TEST_F(ShowRoutingTest, DeviceWithoutChannelsEditsTheShowRoutingOnly)
{
    // A device with zero channels cannot become the routing device, yet the edit itself is kept.
    show.setLaneSlotRouting(0, ch(1, false), DeviceKey{"u", "Out", 0}, true);
    EXPECT_EQ(show.routingDevice, std::nullopt);
    EXPECT_EQ(show.laneLayout[0].routing, ch(1, false));
}

TEST_F(ShowRoutingTest, ShowRoutingThatDoesNotFitGivesTheDeviceItsOwn)
{
    // Channels count from 0, so a stereo route at 2 needs channels 2 and 3, and a device with two
    // channels has only 0 and 1. The edit then goes to an entry for that device, and the show
    // routing stays as it was.
    show.storedMainRoute = RowRoute{2, true};
    const DeviceKey device{"u", "Out", 2};
    show.setLaneSlotRouting(0, ch(1, false), device, true);
    EXPECT_EQ(show.routingDevice, std::nullopt);
    EXPECT_EQ(show.laneLayout[0].routing, LaneRouting::mainMix());
    EXPECT_EQ(show.storedMainRoute, (RowRoute{2, true}));
    ASSERT_EQ(show.deviceRoutings.size(), 1u);
    const StoredRouting& own = show.deviceRoutings[0].routing;
    // The entry starts from a main route that the device can play instead of copying the show's
    // route at 2.
    EXPECT_EQ(own.mainRoute, (RowRoute{0, true}));
    EXPECT_EQ(own.lanes.at(show.laneLayout[0].id.toString()), ch(1, false));
    EXPECT_EQ(show.routingTable().routing(device).lanes[0], ch(1, false));
}

TEST_F(ShowRoutingTest, BackupDeviceNeedsTheRoutingDevicesUid)
{
    show.routingDevice = DeviceKey{"r", "Desk", 8};
    // For the backup, the same name and channel count are not enough: another uid means an entry
    // of its own.
    show.setLaneSlotRouting(0, ch(3), DeviceKey{"other", "Desk", 8}, false);
    EXPECT_EQ(show.deviceRoutings.size(), 1u);
    EXPECT_EQ(show.laneLayout[0].routing, LaneRouting::mainMix());

    // The same uid is enough, even with another name and fewer channels, so this edit reaches the
    // show routing and adds no entry.
    show.setLaneSlotRouting(0, ch(5), DeviceKey{"r", "Renamed", 4}, false);
    EXPECT_EQ(show.laneLayout[0].routing, ch(5));
    EXPECT_EQ(show.deviceRoutings.size(), 1u);

    // The main device matching by name and channels edits the show routing.
    show.setLaneSlotRouting(0, ch(6), DeviceKey{"third", "Desk", 8}, true);
    EXPECT_EQ(show.laneLayout[0].routing, ch(6));
}

TEST_F(ShowRoutingTest, EditingAnEntryStoresEveryCurrentSlot)
{
    const DeviceKey backup{"b", "Backup", 8};
    DeviceRouting entry{backup, {}};
    entry.routing.lanes[Uuid::random().toString()] = ch(1); // a removed slot
    entry.routing.lanes[show.laneLayout[0].id.toString()] = ch(2);
    show.deviceRoutings.push_back(entry);
    // Editing only the playlist still rewrites the lanes of the entry: the removed slot goes, row
    // 0 keeps channel 2 and row 1 is added on the main mix.
    show.setPlaylistRouting(ch(6), backup, false);
    const StoredRouting& stored = show.deviceRoutings[0].routing;
    EXPECT_EQ(stored.lanes.size(), 2u);
    EXPECT_EQ(stored.lanes.at(show.laneLayout[0].id.toString()), ch(2));
    EXPECT_EQ(stored.lanes.at(show.laneLayout[1].id.toString()), LaneRouting::mainMix());
    EXPECT_EQ(stored.playlist, ch(6));
    EXPECT_EQ(show.deviceRoutings[0].device, backup);
}

TEST_F(ShowRoutingTest, SetMainRoutingAndPositionsOutsideTheLayout)
{
    show.setMainRouting(RowRoute{4, false}, false, std::nullopt, true);
    EXPECT_EQ(show.storedMainRoute, (RowRoute{4, false}));
    EXPECT_FALSE(show.mainRouted);
    const Show before = show;
    // With two rows, position 2 is outside. The call must stop before recording the device, or the
    // comparison below would fail.
    show.setLaneSlotRouting(2, ch(1), DeviceKey{"u", "U", 2}, true);
    show.setLaneSlotRouting(-1, ch(1), std::nullopt, true);
    EXPECT_EQ(show, before);
}

TEST_F(ShowRoutingTest, AdoptingAPendingBackupRouting)
{
    const DeviceKey backup{"b", "Backup", 8};
    StoredRouting pending;
    pending.lanes[show.laneLayout[0].id.toString()] = ch(3);

    // The backup is the routing device itself, so the pending routing is not adopted and stays for
    // later.
    Show routingDevice = show;
    routingDevice.routingDevice = backup;
    routingDevice.pendingBackupRouting = pending;
    routingDevice.adoptPendingBackupRouting(backup);
    EXPECT_TRUE(routingDevice.pendingBackupRouting.has_value());

    // An entry that already exists for the device wins, and the pending routing is dropped.
    Show hasEntry = show;
    hasEntry.deviceRoutings.push_back(DeviceRouting{backup, {}});
    hasEntry.pendingBackupRouting = pending;
    hasEntry.adoptPendingBackupRouting(backup);
    EXPECT_FALSE(hasEntry.pendingBackupRouting.has_value());
    EXPECT_EQ(hasEntry.deviceRoutings.size(), 1u);

    // A pending routing made of defaults says nothing that differs from this show's routing, so it
    // goes without leaving an entry.
    Show same = show;
    same.pendingBackupRouting = StoredRouting{};
    same.adoptPendingBackupRouting(backup);
    EXPECT_FALSE(same.pendingBackupRouting.has_value());
    EXPECT_TRUE(same.deviceRoutings.empty());

    Show adopted = show;
    adopted.pendingBackupRouting = pending;
    adopted.adoptPendingBackupRouting(backup);
    EXPECT_FALSE(adopted.pendingBackupRouting.has_value());
    ASSERT_EQ(adopted.deviceRoutings.size(), 1u);
    // The pending routing is stored as it is: row 1, which it does not mention, is not filled in.
    EXPECT_EQ(adopted.deviceRoutings[0], (DeviceRouting{backup, pending}));
    EXPECT_EQ(adopted.routingTable().playedRouting(backup).lanes[0], ch(3));
}

} // namespace
} // namespace brevant
