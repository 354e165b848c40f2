/*
 * Turns a show's routing for one output device into the rows of a grid, and a click on that grid
 * into a changed copy of the show. The model only reads its inputs: it picks the main or backup
 * device, takes that device's routing from the show's table and adds labels, hints and LTC state.
 * MatrixClicks works out the routing a click asks for without touching the show.
 * RoutingMatrixWriter::write() then puts it into a copy, or returns nothing when nothing would
 * change.
 */
#include "App/Tools/RoutingMatrixModel.h"

#include <algorithm>

#include "Audio/Engine/Output/AudioDeviceCatalogue.h"

namespace brevant {

namespace {

// A device with one channel still gets two columns, and maxColumns limits very wide ones.
std::int64_t atLeastTwo(std::int64_t count)
{
    return std::clamp<std::int64_t>(count, 2, RoutingMatrixModel::maxColumns);
}

} // namespace

// Lane rows use their index, which leaves negative numbers for the two fixed rows: -1 for the main
// mix and -2 for the playlist.
std::int64_t MatrixRow::id() const
{
    if (laneIndex)
        return *laneIndex;
    return isPlaylist ? -2 : -1;
}

RoutingMatrixModel::RoutingMatrixModel(RoutingMatrixInputs inputs) : in_(std::move(inputs))
{}

std::optional<AudioDeviceID> RoutingMatrixModel::defaultOutput() const
{
    return in_.catalogue ? in_.catalogue->defaultOutputDevice() : std::nullopt;
}

// Looks in the connected devices first, since their name and channel count are current, and then
// in what the show remembers. A UID known nowhere still gives a key, with an empty name and 0
// channels, which channelCount() treats as unknown.
DeviceKey RoutingMatrixModel::keyForUID(const std::string& uid) const
{
    for (const auto& device : in_.devices)
        if (device.uid == uid)
            return {device.uid, device.name, device.channelCount};
    for (const auto& entry : show().deviceRoutings)
        if (entry.device.uid == uid)
            return entry.device;
    if (show().routingDevice && show().routingDevice->uid == uid)
        return *show().routingDevice;
    return {uid, {}, 0};
}

// A chosen output is used even when it is not connected. Without one, the default output's id is
// looked up in the device list to find its UID, and there is no key if it is not listed.
std::optional<DeviceKey> RoutingMatrixModel::mainKey() const
{
    if (in_.outputDeviceUID)
        return keyForUID(*in_.outputDeviceUID);
    const auto id = defaultOutput();
    if (!id)
        return std::nullopt;
    for (const auto& device : in_.devices)
        if (device.id == *id)
            return keyForUID(device.uid);
    return std::nullopt;
}

std::optional<DeviceKey> RoutingMatrixModel::shownKey() const
{
    if (!in_.showsBackup)
        return mainKey();
    if (!in_.backupOutputDeviceUID)
        return std::nullopt;
    return keyForUID(*in_.backupOutputDeviceUID);
}

std::optional<AudioDevice> RoutingMatrixModel::device() const
{
    const auto key = shownKey();
    if (!key)
        return std::nullopt;
    for (const auto& device : in_.devices)
        if (device.uid == key->uid)
            return device;
    return std::nullopt;
}

// Prefers the connected device's count, then the one remembered in the key. With neither, the grid
// is made just wide enough for the routing: a highest channel of 5 gives 6 columns.
std::int64_t RoutingMatrixModel::channelCount() const
{
    if (const auto listed = device(); listed && listed->channelCount > 0)
        return atLeastTwo(listed->channelCount);
    if (const auto key = shownKey(); key && key->channelCount > 0)
        return atLeastTwo(key->channelCount);
    return atLeastTwo(shownRouting().highestChannel() + 1);
}

double RoutingMatrixModel::gridWidth() const
{
    return double(channelCount()) * cellWidth + labelWidth + widthColumn + mainColumn;
}

OutputRouting RoutingMatrixModel::shownRouting() const
{
    return show().routingTable().routing(shownKey());
}

std::vector<MatrixRow> RoutingMatrixModel::rows() const
{
    const OutputRouting routing = shownRouting();
    const std::optional<RowRoute> destination =
        routing.mainRouted ? std::optional<RowRoute>(routing.mainRoute) : std::nullopt;
    const bool mainStereo = routing.mainRoute.stereo;

    std::vector<MatrixRow> rows;
    rows.reserve(show().laneLayout.size() + 2);
    MatrixRow main;
    main.label = "Main Mix";
    main.routing = routing.mainRouted ? LaneRouting::channels(routing.mainRoute) : LaneRouting::unrouted(mainStereo);
    main.mainDestination = destination;
    main.mainStereo = mainStereo;
    rows.push_back(std::move(main));

    const auto& layout = show().laneLayout;
    for (std::size_t i = 0; i < layout.size(); ++i) {
        MatrixRow row;
        row.laneIndex = std::int64_t(i);
        row.label = layout[i].displayName(std::int64_t(i));
        // A lane that the routing has no entry for follows the main mix; write() assumes the same
        // when it compares.
        row.routing = i < routing.lanes.size() ? routing.lanes[i] : LaneRouting::mainMix();
        row.mainDestination = destination;
        row.mainStereo = mainStereo;
        // The hint depends on the row's width, so it is worked out after the routing and
        // mainStereo are filled in.
        row.fileHint = fileHint(std::int64_t(i), row.stereo());
        rows.push_back(std::move(row));
    }

    MatrixRow playlist;
    playlist.isPlaylist = true;
    playlist.label = "Playlist";
    playlist.routing = routing.playlist;
    playlist.mainDestination = destination;
    playlist.mainStereo = mainStereo;
    const bool anyPlaylist =
        std::any_of(show().tracks.begin(), show().tracks.end(), [](const Track& track) { return track.isPlaylist(); });
    if (!anyPlaylist)
        playlist.fileHint = "no playlist cue yet";
    rows.push_back(std::move(playlist));
    return rows;
}

// Looks at this lane in every track and hints at a conversion if at least one file needs it, even
// when others fit. A file with fewer than 2 channels counts as mono. Lanes without a file say
// nothing.
std::optional<std::string> RoutingMatrixModel::fileHint(std::int64_t index, bool stereo) const
{
    if (index < 0)
        return std::nullopt;
    bool any = false;
    bool monoFile = false;
    bool stereoFile = false;
    for (const Track& track : show().tracks) {
        if (std::size_t(index) >= track.lanes.size())
            continue;
        const Lane& lane = track.lanes[std::size_t(index)];
        if (!lane.url)
            continue;
        any = true;
        if (lane.channelCount >= 2)
            stereoFile = true;
        else
            monoFile = true;
    }
    if (!any)
        return std::nullopt;
    if (!stereo)
        return stereoFile ? std::optional<std::string>("stereo file → downmix") : std::nullopt;
    return monoFile ? std::optional<std::string>("mono file → dual mono") : std::nullopt;
}

bool RoutingMatrixModel::ltcOnThisDevice() const
{
    if (!in_.ltcEnabled)
        return false;
    const auto key = shownKey();
    if (!key)
        return false;
    // The backup grid compares UIDs and takes an unset LTC device as a match. The main grid
    // compares resolved device ids, so a device named by its UID equals the same device reached as
    // the default output.
    if (in_.showsBackup)
        return !in_.ltcDeviceUID || *in_.ltcDeviceUID == key->uid;
    // Without this check a disconnected device would resolve to the default output and could match
    // the LTC device by accident.
    if (!device())
        return false;
    const auto ltcDevice = resolve(in_.ltcDeviceUID ? in_.ltcDeviceUID : in_.outputDeviceUID);
    const auto shown = resolve(key->uid);
    return ltcDevice == shown;
}

std::optional<AudioDeviceID> RoutingMatrixModel::resolve(const std::optional<std::string>& uid) const
{
    if (uid && in_.catalogue)
        if (const auto id = in_.catalogue->deviceIDForUID(*uid))
            return id;
    return defaultOutput();
}

RoutingTable::Source RoutingMatrixModel::source() const
{
    return show().routingTable().source(shownKey());
}

std::string RoutingMatrixModel::sourceText() const
{
    switch (source()) {
    case RoutingTable::Source::own:
        return "A routing of its own for this device. The show's routing is left as it is.";
    case RoutingTable::Source::fitted:
        return "Automatic: the show's routing fitted to " + std::to_string(channelCount())
               + " channels — rows past them follow the main mix, the Click and Guide go nowhere. Edit the grid to "
                 "give this device a routing of its own.";
    case RoutingTable::Source::show:
        break;
    }
    if (in_.showsBackup)
        return "Plays the main device's routing. Editing here gives this device a routing of its own.";
    if (const auto& device = show().routingDevice)
        return "The show's routing, made for " + (device->name.empty() ? std::string("another device") : device->name)
               + ".";
    return "The show's routing.";
}

std::string RoutingMatrixModel::deviceStatus(bool& isWarning) const
{
    if (device()) {
        isWarning = false;
        // device() can only find a match through shownKey(), so the key has a value here.
        return shownKey()->name;
    }
    isWarning = true;
    if (in_.showsBackup && !in_.backupOutputDeviceUID)
        return "No backup device set";
    return "Not connected";
}

bool RoutingMatrixModel::ltcSharesChannel() const
{
    return shownRouting().occupiedChannels().count(in_.ltcChannel) > 0;
}

std::string RoutingMatrixModel::ltcSubtitle(bool& isWarning) const
{
    // The main grid says so too: the output silences LTC on a channel the audio uses.
    if (ltcSharesChannel()) {
        isWarning = true;
        return "shares a channel — not sent";
    }
    isWarning = false;
    return in_.showsBackup ? "set on the main device grid" : "SMPTE, always mono";
}

bool RoutingMatrixModel::showsLtcNote() const
{
    return !in_.showsBackup && in_.ltcEnabled && !ltcOnThisDevice();
}

std::optional<std::string> matrixRowSubtitle(const MatrixRow& row, bool& isWarning)
{
    // Set first because both early returns are warnings; it is cleared before the plain file hint
    // is returned.
    isWarning = true;
    if (row.routing.isUnrouted())
        return "not routed";
    if (row.routing.isMain() && !row.mainDestination)
        return "main mix has no output";
    isWarning = false;
    return row.fileHint;
}

namespace MatrixClicks {

// A click on the channel where the row's route starts removes the route and keeps the width; any
// other channel becomes the new start. For a stereo row starting at 2, a click on 3 moves the
// start to 3.
LaneRouting channel(const MatrixRow& row, std::int64_t channel)
{
    const auto route = row.routing.route();
    if (route && route->channel == channel)
        return LaneRouting::unrouted(row.stereo());
    return LaneRouting::channels(RowRoute{channel, row.stereo()});
}

// Toggles between following the main mix and not being routed. A row on channels of its own goes
// to the main mix, and its channel is not remembered.
LaneRouting mainCell(const MatrixRow& row)
{
    if (row.followsMain())
        return LaneRouting::unrouted(row.mainStereo);
    return LaneRouting::mainMix();
}

LaneRouting width(const MatrixRow& row, bool stereo, std::int64_t channelCount)
{
    if (row.routing.isUnrouted())
        return LaneRouting::unrouted(stereo);
    if (const auto route = row.routing.route()) {
        if (!stereo)
            return LaneRouting::channels(RowRoute{route->channel, false});
        // A stereo route needs a channel to its right, so the start is moved left if necessary:
        // with 8 channels, a mono route on 7 becomes a stereo route starting at 6.
        return LaneRouting::channels(
            RowRoute{std::min(route->channel, std::max<std::int64_t>(channelCount - 2, 0)), true});
    }
    return LaneRouting::mainMix();
}

// The last column cannot start a stereo pair: with 8 channels, channel 7 is disabled for stereo
// rows.
bool channelDisabled(const MatrixRow& row, std::int64_t channel, std::int64_t channelCount)
{
    return row.stereo() && channel >= channelCount - 1;
}

} // namespace MatrixClicks

namespace RoutingMatrixWriter {

// Works on a copy and leaves the given show untouched. The comparison is made with the routing in
// effect for the device, so a click that repeats it returns nothing and creates no separate
// routing.
std::optional<Show> write(const Show& show, const MatrixRow& row, const LaneRouting& routing,
                          const std::optional<DeviceKey>& device, bool isMainDevice)
{
    const OutputRouting current = show.routingTable().routing(device);
    if (row.isPlaylist) {
        if (current.playlist == routing)
            return std::nullopt;
        Show next = show;
        next.setPlaylistRouting(routing, device, isMainDevice);
        return next;
    }
    if (!row.laneIndex) {
        RowRoute route = current.mainRoute;
        bool routed = false;
        if (const auto own = routing.route()) {
            route = *own;
            routed = true;
        } else if (routing.isUnrouted()) {
            // An unrouted main mix keeps its channel and takes over only the width.
            route = RowRoute{current.mainRoute.channel, routing.stereo()};
        }
        if (route == current.mainRoute && routed == current.mainRouted)
            return std::nullopt;
        Show next = show;
        next.setMainRouting(route, routed, device, isMainDevice);
        return next;
    }
    const std::int64_t index = *row.laneIndex;
    // The row may have been built before the layout changed, so its index is checked against the
    // show given here.
    if (index < 0 || std::size_t(index) >= show.laneLayout.size())
        return std::nullopt;
    const LaneRouting old =
        std::size_t(index) < current.lanes.size() ? current.lanes[std::size_t(index)] : LaneRouting::mainMix();
    if (old == routing)
        return std::nullopt;
    Show next = show;
    next.setLaneSlotRouting(index, routing, device, isMainDevice);
    return next;
}

} // namespace RoutingMatrixWriter

} // namespace brevant
