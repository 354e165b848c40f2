/*
 * Checks the routing grid from show data to the pixel under the mouse. A Rig pairs a fake device
 * list with editable inputs and builds a model from them and a show; the model yields rows,
 * channel count, width and status texts. The click tests turn a row and a clicked cell into a new
 * routing, the writer tests turn that routing into a changed show, and the geometry test maps
 * points to cells and back. Channels in routes count from 0, and a stereo route names the first of
 * its two channels.
 */
#include <gtest/gtest.h>

#include <memory>

#include "App/Tools/MatrixGeometry.h"
#include "App/Tools/RoutingMatrixModel.h"
#include "Audio/Engine/Output/AudioDeviceTestSupport.h"

namespace brevant {
namespace {

// The channel count is given by hand, not read from the file, so the mono and stereo cases depend
// only on the number passed in.
Lane laneWithFile(const std::string& path, std::int64_t channels)
{
    Lane lane;
    lane.url = FileUrl::fromPath(path);
    lane.channelCount = channels;
    return lane;
}

// A show of three lane slots; cue A has a mono file in slot 0, cue B a stereo file there.
Show threeSlotShow()
{
    Show show;
    // The slots have to exist before laneLayout is indexed below, and the tracks go through
    // normalizeLanes before their lanes are written by index.
    show.ensureLaneCount(3);
    show.laneLayout[0].name = "Band";
    show.laneLayout[1].name = "Keys";
    Track a;
    a.name = "A";
    Track b;
    b.name = "B";
    show.tracks.push_back(a);
    show.tracks.push_back(b);
    show.normalizeLanes();
    show.tracks.update(0, [](Track& t) { t.lanes[0] = laneWithFile("/media/a.wav", 1); });
    show.tracks.update(1, [](Track& t) { t.lanes[0] = laneWithFile("/media/b.wav", 2); });
    show.normalizeLanes();
    return show;
}

// Tests set only the inputs they care about; model() works on a copy, so one Rig can build several
// models while the test changes inputs or the show in between.
struct Rig {
    Rig()
    {
        catalogue->add({1, "desk", "Desk", 16, 0});
        catalogue->add({2, "spare", "Spare", 2, 0});
        // Id 1 is the desk, so a test that names no output device gets its 16 channels.
        catalogue->setDefault(1);
    }
    RoutingMatrixModel model(const Show& show) const
    {
        // The show and the catalogue go in as plain pointers, so both must outlive the model's use
        // of them. The device list is fetched on each call, which lets a device added later show
        // up in the next model.
        RoutingMatrixInputs in = inputs;
        in.show = &show;
        in.catalogue = catalogue.get();
        in.devices = catalogue->devices(AudioScope::output);
        return RoutingMatrixModel(in);
    }
    std::shared_ptr<test::FakeAudioDevices> catalogue = std::make_shared<test::FakeAudioDevices>();
    RoutingMatrixInputs inputs;
};

TEST(RoutingMatrixModel, RowsLabelsRoutesAndHints)
{
    Rig rig;
    Show show = threeSlotShow();
    show.laneLayout[0].routing = LaneRouting::channels({2, true});
    show.laneLayout[1].routing = LaneRouting::unrouted(false);
    const auto rows = rig.model(show).rows();
    // One main row, three lane rows and one playlist row. Slot i therefore sits at rows[i + 1],
    // and the playlist row is last.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].label, "Main Mix");
    EXPECT_EQ(rows[0].id(), -1);
    EXPECT_EQ(rows[0].routing, LaneRouting::channels({0, true}));
    EXPECT_EQ(rows[1].label, "Band");
    // Slot 0 holds a mono and a stereo file. The hint is about the one whose width differs from
    // the route: the mono file on a stereo route here, the stereo file once the route is mono.
    EXPECT_EQ(rows[1].fileHint, "mono file → dual mono");
    EXPECT_EQ(rows[3].label, "Lane 3");
    EXPECT_TRUE(rows[3].routing.isMain());
    EXPECT_FALSE(rows[3].fileHint); // no files in that slot
    EXPECT_EQ(rows[4].id(), -2);
    EXPECT_EQ(rows[4].fileHint, "no playlist cue yet");

    // The same slot routed mono reads the other hint; a playlist cue removes the playlist hint.
    show.laneLayout[0].routing = LaneRouting::channels({2, false});
    Track playlist;
    playlist.playlist = Playlist{};
    show.tracks.push_back(playlist);
    show.normalizeLanes();
    const auto again = rig.model(show).rows();
    EXPECT_EQ(again[1].fileHint, "stereo file → downmix");
    EXPECT_FALSE(again.back().fileHint);

    Show empty;
    // Without lanes only the main row and the playlist row remain.
    EXPECT_EQ(rig.model(empty).rows().size(), 2u);
}

TEST(RoutingMatrixModel, MainMixOffLeavesRowsWithoutOutput)
{
    Rig rig;
    Show show = threeSlotShow();
    // The stored route stays in the show while the main mix is off. Its mono width still reaches
    // the main row, which reads unrouted(false) and not unrouted(true).
    show.storedMainRoute = RowRoute{4, false};
    show.mainRouted = false;
    const auto rows = rig.model(show).rows();
    EXPECT_EQ(rows[0].routing, LaneRouting::unrouted(false));
    for (const auto& row : rows) {
        EXPECT_FALSE(row.mainDestination) << row.label;
        EXPECT_FALSE(row.mainStereo) << row.label;
    }
    bool warn = false;
    // Row 3 is the slot left on the main mix, so it loses its output together with the main row
    // and warns.
    EXPECT_EQ(matrixRowSubtitle(rows[3], warn), "main mix has no output");
    EXPECT_TRUE(warn);
    EXPECT_EQ(matrixRowSubtitle(rows[0], warn), "not routed");
}

// A listed device gives its own channel count. For one that isn't there, a count stored with its
// routing is used, held between 2 and 1024; with no count stored, the highest channel in the
// routing decides.
TEST(RoutingMatrixModel, ChannelCountAndWidth)
{
    struct Case {
        const char* name;
        std::optional<std::string> output;
        bool backup;
        std::optional<std::string> backupUID;
        std::optional<DeviceKey> stored; // an own routing stored for the backup UID
        std::int64_t highest; // channel of a lane route in the show routing
        std::int64_t expected;
    };
    const std::vector<Case> cases{
        {"listed 16", "desk", false, {}, {}, 0, 16},
        {"listed 2", "spare", false, {}, {}, 0, 2},
        {"default device", {}, false, {}, {}, 0, 16},
        {"no backup set: routing", {}, true, {}, {}, 6, 8},
        {"unplugged, stored 0: routing", {}, true, "gone", DeviceKey{"gone", "Gone", 0}, 6, 8},
        {"unplugged, stored 1: raised to 2", {}, true, "gone", DeviceKey{"gone", "Gone", 1}, 0, 2},
        {"stored absurd count: capped", {}, true, "gone", DeviceKey{"gone", "Gone", 1'000'000'000'000}, 0, 1024},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.inputs.outputDeviceUID = c.output;
        rig.inputs.showsBackup = c.backup;
        rig.inputs.backupOutputDeviceUID = c.backupUID;
        Show show = threeSlotShow();
        // A stereo lane at 6 takes channels 6 and 7, so a grid sized by the routing needs 8
        // columns.
        show.laneLayout[1].routing = LaneRouting::channels({c.highest, true});
        if (c.stored)
            show.deviceRoutings.push_back({*c.stored, StoredRouting::from(show.showRouting(), show.slotIDs())});
        const auto model = rig.model(show);
        EXPECT_EQ(model.channelCount(), c.expected) << c.name;
        // Every channel column is 28 wide, after 288 for the columns before them: 16 channels give
        // 16 * 28 + 288 = 736, and 2 give 344.
        EXPECT_EQ(model.gridWidth(), double(c.expected) * 28 + 288) << c.name;
    }
    Rig rig;
    Show show;
    rig.inputs.outputDeviceUID = "spare";
    EXPECT_EQ(rig.model(show).gridWidth(), 344);
    rig.inputs.outputDeviceUID = "desk";
    EXPECT_EQ(rig.model(show).gridWidth(), 736);
}

// The LTC counts as being on the shown device when it is enabled, that device is connected, and
// the LTC device is either unset or the same one. An unset LTC device matches the backup as well
// as the main device.
TEST(RoutingMatrixModel, LtcOnThisDevice)
{
    struct Case {
        const char* name;
        bool enabled;
        std::optional<std::string> ltcDevice;
        std::optional<std::string> output;
        bool backup;
        std::optional<std::string> backupUID;
        bool expected;
    };
    const std::vector<Case> cases{
        {"off", false, {}, "desk", false, {}, false},
        {"main, no LTC device, same default", true, {}, {}, false, {}, true},
        {"main, LTC on the main device", true, "desk", "desk", false, {}, true},
        {"main, LTC elsewhere", true, "spare", "desk", false, {}, false},
        {"main not connected", true, {}, "gone", false, {}, false},
        {"backup, no LTC device", true, {}, "desk", true, "spare", true},
        {"backup, LTC on the backup", true, "spare", "desk", true, "spare", true},
        {"backup, LTC on the main", true, "desk", "desk", true, "spare", false},
        {"backup chosen, none set", true, {}, "desk", true, {}, false},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.inputs.ltcEnabled = c.enabled;
        rig.inputs.ltcDeviceUID = c.ltcDevice;
        rig.inputs.outputDeviceUID = c.output;
        rig.inputs.showsBackup = c.backup;
        rig.inputs.backupOutputDeviceUID = c.backupUID;
        Show show;
        EXPECT_EQ(rig.model(show).ltcOnThisDevice(), c.expected) << c.name;
    }
}

TEST(RoutingMatrixModel, SourceAndStatusTexts)
{
    Rig rig;
    rig.inputs.outputDeviceUID = "desk";
    Show show = threeSlotShow();
    EXPECT_EQ(rig.model(show).sourceText(), "The show's routing.");
    show.routingDevice = DeviceKey{"desk", "", 16};
    EXPECT_EQ(rig.model(show).sourceText(), "The show's routing, made for another device.");
    show.routingDevice = DeviceKey{"desk", "Studio", 16};
    EXPECT_EQ(rig.model(show).sourceText(), "The show's routing, made for Studio.");

    // A show routing past the fourth channel on a 4-channel device is fitted.
    show.routingDevice.reset();
    // Channels 6 and 7 lie outside the quad's 0 to 3, which is what forces the fitted routing.
    show.laneLayout[0].routing = LaneRouting::channels({6, true});
    rig.catalogue->add({5, "quad", "Quad", 4, 0});
    rig.inputs.outputDeviceUID = "quad";
    EXPECT_EQ(rig.model(show).sourceText(),
              "Automatic: the show's routing fitted to 4 channels — rows past them follow the main mix, the Click "
              "and Guide go nowhere. Edit the grid to give this device a routing of its own.");
    show.deviceRoutings.push_back({DeviceKey{"quad", "Quad", 4}, StoredRouting::from(OutputRouting{}, show.slotIDs())});
    // The stored routing is found by the device's UID and wins over fitting the show's routing,
    // although lane 0 still points past channel 3.
    EXPECT_EQ(rig.model(show).source(), RoutingTable::Source::own);
    EXPECT_EQ(rig.model(show).sourceText(),
              "A routing of its own for this device. The show's routing is left as it is.");

    bool warn = false;
    // Back on the main mix, no lane of the show reaches past the two channels of the spare device
    // used as backup below.
    show.laneLayout[0].routing = LaneRouting::mainMix();
    rig.inputs.showsBackup = true;
    EXPECT_EQ(rig.model(show).deviceStatus(warn), "No backup device set");
    EXPECT_TRUE(warn);
    rig.inputs.backupOutputDeviceUID = "unplugged";
    EXPECT_EQ(rig.model(show).deviceStatus(warn), "Not connected");
    rig.inputs.backupOutputDeviceUID = "spare";
    EXPECT_EQ(rig.model(show).deviceStatus(warn), "Spare");
    // The flag was true after the first status, so this also proves that the call clears it and
    // doesn't only set it.
    EXPECT_FALSE(warn);
    EXPECT_EQ(rig.model(show).sourceText(),
              "Plays the main device's routing. Editing here gives this device a routing of its own.");
}

TEST(RoutingMatrixModel, LtcRowSaysWhenItSharesAChannel)
{
    Rig rig;
    rig.inputs.outputDeviceUID = "desk";
    rig.inputs.ltcEnabled = true;
    rig.inputs.ltcChannel = 7;
    Show show = threeSlotShow();
    // Starts true so that the check below fails if the call leaves the flag alone.
    bool warn = true;
    EXPECT_EQ(rig.model(show).ltcSubtitle(warn), "SMPTE, always mono");
    EXPECT_FALSE(warn);
    show.laneLayout[1].routing = LaneRouting::channels({6, true}); // 7-8 counted from 1
    EXPECT_EQ(rig.model(show).ltcSubtitle(warn), "shares a channel — not sent");
    EXPECT_TRUE(warn);
}

// Builds a row without a model, for a lane slot that follows a stereo main mix on channels 0 and
// 1. Passing another lane index gives a row that need not exist in any show.
MatrixRow rowWith(LaneRouting routing, std::optional<std::int64_t> lane = 0)
{
    MatrixRow row;
    row.laneIndex = lane;
    row.routing = routing;
    row.mainDestination = RowRoute{0, true};
    row.mainStereo = true;
    return row;
}

TEST(RoutingMatrixClicks, CellsAndWidthSwitch)
{
    const auto stereo34 = rowWith(LaneRouting::channels({2, true}));
    // Clicking the pair's first channel switches the row off but keeps its stereo width. Clicking
    // the second channel is no switch-off: the pair moves to start there.
    EXPECT_EQ(MatrixClicks::channel(stereo34, 2), LaneRouting::unrouted(true));
    EXPECT_EQ(MatrixClicks::channel(stereo34, 3), LaneRouting::channels({3, true}));
    // A pair starting at 7 would need channel 8, past the last of 8 channels. A mono route fits
    // there.
    EXPECT_TRUE(MatrixClicks::channelDisabled(stereo34, 7, 8));
    EXPECT_FALSE(MatrixClicks::channelDisabled(rowWith(LaneRouting::channels({2, false})), 7, 8));

    // Widening a mono route on the last channel moves the start down by one so that the pair fits:
    // 7 becomes 6 of 8 channels, and 1 becomes 0 of 2.
    EXPECT_EQ(MatrixClicks::width(rowWith(LaneRouting::channels({7, false})), true, 8),
              LaneRouting::channels({6, true}));
    EXPECT_EQ(MatrixClicks::width(rowWith(LaneRouting::channels({1, false})), true, 2),
              LaneRouting::channels({0, true}));
    // With no channel to move, only the remembered width changes.
    EXPECT_EQ(MatrixClicks::width(rowWith(LaneRouting::unrouted(false)), true, 8), LaneRouting::unrouted(true));
    EXPECT_EQ(MatrixClicks::mainCell(rowWith(LaneRouting::mainMix())), LaneRouting::unrouted(true));
    EXPECT_EQ(MatrixClicks::mainCell(stereo34), LaneRouting::mainMix());
}

// The writer leaves the given show untouched and returns a changed copy, or nothing when there is
// nothing to store.
TEST(RoutingMatrixWriter, StoresOnlyChangesOnTheRoutingTheDevicePlays)
{
    const Show show = threeSlotShow();
    const DeviceKey desk{"desk", "Desk", 16};
    // The rows are returned by value, so they stay usable after the Rig that made them is gone.
    const auto rows = [&](const Show& s) {
        Rig rig;
        rig.inputs.outputDeviceUID = "desk";
        return rig.model(s).rows();
    };
    const auto r = rows(show);

    // Unchanged writes store nothing.
    EXPECT_FALSE(RoutingMatrixWriter::write(show, r[0], LaneRouting::channels({0, true}), desk, true));
    EXPECT_FALSE(RoutingMatrixWriter::write(show, r[3], LaneRouting::mainMix(), desk, true));
    EXPECT_FALSE(RoutingMatrixWriter::write(show, r.back(), LaneRouting::mainMix(), desk, true));
    // A lane past the layout stores nothing.
    EXPECT_FALSE(RoutingMatrixWriter::write(show, rowWith(LaneRouting::mainMix(), 9), LaneRouting::channels({2, true}),
                                            desk, true));

    // A lane row routed: the show routing changes.
    const auto routed = RoutingMatrixWriter::write(show, r[1], LaneRouting::channels({2, true}), desk, true);
    // Has to stop the test on failure, because the next line reads through the optional.
    ASSERT_TRUE(routed);
    EXPECT_EQ(routed->laneLayout[0].routing, LaneRouting::channels({2, true}));

    // The main row off keeps its route; on again routes it.
    const auto off = RoutingMatrixWriter::write(show, r[0], LaneRouting::unrouted(true), desk, true);
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->mainRouted);
    EXPECT_EQ(off->showRouting().mainRoute, (RowRoute{0, true}));
    // The rows are built again from the changed show, since the old main row still carries the
    // routing from before it was switched off.
    const auto on = RoutingMatrixWriter::write(*off, rows(*off)[0], LaneRouting::channels({4, true}), desk, true);
    ASSERT_TRUE(on);
    EXPECT_TRUE(on->mainRouted);
    EXPECT_EQ(on->showRouting().mainRoute, (RowRoute{4, true}));

    // A 2-channel device that the routing doesn't fit gets a routing of its own.
    Show wide = *routed;
    const DeviceKey spare{"spare", "Spare", 2};
    // Lane 0 of this show plays on channels 2 and 3, which a 2-channel device lacks. The edit to
    // slot 1 is therefore stored under the spare's key, and the show's routing must come out
    // equal.
    const auto fitted = RoutingMatrixWriter::write(wide, r[2], LaneRouting::channels({0, false}), spare, false);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->showRouting(), wide.showRouting());
    ASSERT_EQ(fitted->deviceRoutings.size(), 1u);
    EXPECT_EQ(fitted->routingTable().routing(spare).lanes[1], LaneRouting::channels({0, false}));

    // The playlist row.
    const auto playlist = RoutingMatrixWriter::write(show, r.back(), LaneRouting::channels({2, false}), desk, true);
    ASSERT_TRUE(playlist);
    EXPECT_EQ(playlist->playlistRouting, LaneRouting::channels({2, false}));
}

TEST(MatrixGeometry, HitsAtColumnEdgesAndCellCentres)
{
    const MatrixGeometry g(5, 8, true);
    const double pad = MatrixGeometry::padding;
    // Rows are 28 high, so 14 below the top is the centre.
    const double rowY = pad + g.band(1).top + 14; // first lane row, centre
    struct Case {
        double x;
        MatrixGeometry::Part part;
        std::int64_t channel;
    };
    // Columns include their left edge and exclude their right one: 201.9 is still the mono button
    // and 202 the stereo button. Channel c starts at 288 + 28 * c, so 288 + 28 * 8 is already past
    // the last of 8 channels.
    const std::vector<Case> cases{
        {168, MatrixGeometry::Part::monoButton, -1},
        {201.9, MatrixGeometry::Part::monoButton, -1},
        {202, MatrixGeometry::Part::stereoButton, -1},
        {243, MatrixGeometry::Part::none, -1},
        {244, MatrixGeometry::Part::mainCell, -1},
        {287, MatrixGeometry::Part::mainCell, -1},
        {288, MatrixGeometry::Part::channel, 0},
        {288 + 28 * 3 + 14, MatrixGeometry::Part::channel, 3},
        {288 + 28 * 8 - 0.5, MatrixGeometry::Part::channel, 7},
        {288 + 28 * 8, MatrixGeometry::Part::none, -1},
    };
    for (const auto& c : cases) {
        const auto hit = g.hit(pad + c.x, rowY);
        EXPECT_EQ(hit.part, c.part) << c.x;
        EXPECT_EQ(hit.channel, c.channel) << c.x;
        if (c.part != MatrixGeometry::Part::none) {
            EXPECT_EQ(hit.row, 1) << c.x;
            // Takes the hit back to a rectangle, which must contain the point under the same edge
            // rule.
            const auto rect = g.rectOf(hit);
            EXPECT_LE(rect.x, pad + c.x);
            EXPECT_GT(rect.x + rect.w, pad + c.x);
        }
    }
    // Rows: header 28, main row + 2, lanes + 1 (the last lane + 2), playlist + 2 before the LTC row.
    EXPECT_EQ(g.band(0).top, 28);
    // Each top is the previous top plus 28 for the row and 1 or 2 for the rule under it: 28 + 28 +
    // 2 = 58, then 58 + 28 + 1 = 87.
    EXPECT_EQ(g.band(1).top, 28 + 30);
    EXPECT_EQ(g.band(2).top, 58 + 29);
    EXPECT_EQ(g.band(3).top, 87 + 29);
    EXPECT_EQ(g.band(4).top, 116 + 30);
    EXPECT_EQ(g.band(5).top, 146 + 30);
    EXPECT_EQ(g.blockHeight(), 176 + 28);
    // The header and the rules between rows hit nothing.
    EXPECT_EQ(g.hit(pad + 300, pad + 10).part, MatrixGeometry::Part::none);
    // The main row ends at 56 and the first lane starts at 58, so 57 falls on the rule. At x = 300
    // the point is within channel 0, which leaves y as the only reason for the miss.
    EXPECT_EQ(g.hit(pad + 300, pad + 28 + 28 + 1).part, MatrixGeometry::Part::none);
    // The LTC row comes after the five counted rows and is hit as row 5.
    EXPECT_EQ(g.hit(pad + 300, pad + g.band(5).top + 1).row, 5);
}

} // namespace
} // namespace brevant
