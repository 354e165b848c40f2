/*
 * Works out which output channels the main mix, the lanes and the playlist play on, for the show
 * and for a particular device. RoutingTable picks a device's stored entry or the show routing,
 * StoredRouting turns rows keyed by slot identifier into rows by position, and
 * OutputRouting::fitted adapts the result to the device's channel count. Lane rows, slot
 * identifiers and roles are matched by position, so their lists must keep the same order.
 */
#include "Models/Show/Routing.h"

#include <algorithm>

namespace brevant {
namespace {

// Applied to channel numbers read from JSON: -3 becomes 0 and 5000 becomes 1023.
std::int64_t clampedChannel(std::int64_t channel)
{
    return std::clamp<std::int64_t>(channel, 0, RowRoute::maxChannel);
}

// The roles list may be shorter than the lanes; rows past its end count as having no role.
LaneRole roleAt(const std::vector<LaneRole>& roles, std::size_t i)
{
    return i < roles.size() ? roles[i] : std::nullopt;
}

// Both ends are inclusive: a pair at 0 covers 0 and 1, so it overlaps a mono route at 1 but not
// one at 2.
bool overlaps(const RowRoute& a, const RowRoute& b)
{
    return a.channel <= b.lastChannel() && b.channel <= a.lastChannel();
}

} // namespace

// ---- RowRoute -------------------------------------------------------------------------------

bool RowRoute::fits(std::int64_t deviceChannels) const
{
    // The width is subtracted from the device count instead of added to the channel, so a huge
    // channel number cannot overflow. With 4 outputs a pair fits at 2 (2 <= 4 - 2) but not at 3.
    return channel >= 0 && width() <= deviceChannels && channel <= deviceChannels - width();
}

RowRoute RowRoute::fromJson(const json::Json& value)
{
    const json::ObjectReader reader(value, "route");
    RowRoute route;
    route.channel = clampedChannel(reader.value<std::int64_t>("channel", 0));
    route.stereo = reader.value<bool>("stereo", true);
    return route;
}

json::Json RowRoute::toJson() const
{
    json::ObjectWriter writer;
    writer.set("channel", channel);
    writer.set("stereo", stereo);
    return writer.take();
}

// ---- LaneRouting ----------------------------------------------------------------------------

std::optional<RowRoute> LaneRouting::route() const
{
    // An unrouted row also holds a route, at channel 0, just to carry its pair flag; returning it
    // would make a silent row look like one playing on the first output.
    if (kind_ == Kind::channels)
        return route_;
    return std::nullopt;
}

std::string LaneRouting::label(const std::optional<RowRoute>& main) const
{
    switch (kind_) {
    case Kind::main:
        return main ? "Main Mix" : "Main Mix (off)";
    case Kind::unrouted:
        return "No output";
    case Kind::channels:
        break;
    }
    // Channels count from 0 inside and from 1 in the label, so a pair at channel 0 reads "Ch 1-2".
    const std::string first = std::to_string(route_.channel + 1);
    if (!route_.stereo)
        return "Ch " + first;
    return "Ch " + first + "-" + std::to_string(route_.channel + 2);
}

LaneRouting LaneRouting::fromJson(const json::Json& value)
{
    const json::ObjectReader reader(value, "lane routing");
    const bool stereo = reader.value<bool>("stereo", true);
    // The kind is read leniently: anything unknown follows the main mix.
    const std::optional<std::string> kind = reader.tolerant<std::string>("kind");
    const std::optional<Kind> parsed = kind ? enumFromName<Kind>(*kind) : std::nullopt;
    switch (parsed.value_or(Kind::main)) {
    case Kind::main:
        return mainMix();
    case Kind::channels:
        return channels(RowRoute{clampedChannel(reader.value<std::int64_t>("channel", 0)), stereo});
    case Kind::unrouted:
        return unrouted(stereo);
    }
    return mainMix();
}

json::Json LaneRouting::toJson() const
{
    json::ObjectWriter writer;
    writer.set("kind", kind_);
    // The channel means something for a `channels` row alone. An unrouted row still writes its
    // pair flag so that it survives a save, and a main row needs neither since reading rebuilds
    // its default payload.
    if (kind_ == Kind::channels)
        writer.set("channel", route_.channel);
    if (kind_ != Kind::main)
        writer.set("stereo", route_.stereo);
    return writer.take();
}

// ---- OutputRouting --------------------------------------------------------------------------

std::optional<RowRoute> OutputRouting::destinationForLaneAt(std::int64_t index) const
{
    // A negative index is treated like one past the list and follows the main mix.
    const LaneRouting row = index >= 0 && static_cast<std::uint64_t>(index) < lanes.size()
                                ? lanes[static_cast<std::size_t>(index)]
                                : LaneRouting::mainMix();
    switch (row.kind()) {
    case LaneRouting::Kind::channels:
        return row.route();
    case LaneRouting::Kind::unrouted:
        return std::nullopt;
    case LaneRouting::Kind::main:
        break;
    }
    // No destination therefore has two causes: an unrouted row, or a row following a main mix that
    // is off.
    return mainRouted ? std::optional<RowRoute>(mainRoute) : std::nullopt;
}

std::set<std::int64_t> OutputRouting::occupiedChannels() const
{
    // A set counts shared outputs once: a main pair at 0 and a mono lane at 1 give {0, 1}.
    std::set<std::int64_t> channels;
    const auto add = [&](const RowRoute& route) {
        for (std::int64_t k = 0; k < route.width(); ++k)
            channels.insert(route.channel + k);
    };
    if (mainRouted)
        add(mainRoute);
    // Rows following the main mix have no route of their own, so they add nothing here.
    for (const LaneRouting& row : lanes)
        if (const auto route = row.route())
            add(*route);
    if (const auto route = playlist.route())
        add(*route);
    return channels;
}

std::int64_t OutputRouting::highestChannel() const
{
    std::int64_t highest = mainRoute.lastChannel();
    for (const LaneRouting& row : lanes)
        if (const auto route = row.route())
            highest = std::max(highest, route->lastChannel());
    if (const auto route = playlist.route())
        highest = std::max(highest, route->lastChannel());
    return highest;
}

bool OutputRouting::fits(std::int64_t deviceChannels) const
{
    // A count below 1 sets no limit, in agreement with fitted, which then returns the routing
    // unchanged.
    if (deviceChannels < 1)
        return true;
    // A main route that is off is not checked, just as fitted leaves it where it is.
    if (mainRouted && !mainRoute.fits(deviceChannels))
        return false;
    for (const LaneRouting& row : lanes)
        if (const auto route = row.route(); route && !route->fits(deviceChannels))
            return false;
    if (const auto route = playlist.route(); route && !route->fits(deviceChannels))
        return false;
    return true;
}

OutputRouting OutputRouting::fitted(std::int64_t channels, const std::vector<LaneRole>& roles) const
{
    if (channels < 1)
        return *this;
    OutputRouting result = *this;
    bool mainMoved = false;
    if (mainRouted && !mainRoute.fits(channels)) {
        // The main mix moves to the first outputs and turns mono if there is just one: a pair at 4
        // becomes a pair at 0 on a two-channel device and mono at 0 on a one-channel device.
        result.mainRoute = RowRoute{0, mainRoute.stereo && channels >= 2};
        mainMoved = true;
    }
    for (std::size_t i = 0; i < result.lanes.size(); ++i) {
        const auto route = result.lanes[i].route();
        if (!route)
            continue;
        const bool hasRole = roleAt(roles, i).has_value();
        if (!route->fits(channels)) {
            // Joining the main mix is an option only for a row without a role while the main mix
            // is on. Otherwise the row becomes unrouted and keeps its pair flag; with the main mix
            // off, this also keeps it silent if the main mix is switched on later.
            result.lanes[i] = !hasRole && mainRouted ? LaneRouting::mainMix() : LaneRouting::unrouted(route->stereo);
        } else if (hasRole && mainMoved && overlaps(*route, result.mainRoute)) {
            result.lanes[i] = LaneRouting::unrouted(route->stereo);
        }
    }
    if (const auto route = playlist.route(); route && !route->fits(channels))
        result.playlist = mainRouted ? LaneRouting::mainMix() : LaneRouting::unrouted(route->stereo);
    return result;
}

// ---- DeviceKey, StoredRouting, DeviceRouting ------------------------------------------------

DeviceKey DeviceKey::fromJson(const json::Json& value)
{
    const json::ObjectReader reader(value, "device");
    DeviceKey key;
    key.uid = reader.value<std::string>("uid", {});
    key.name = reader.value<std::string>("name", {});
    key.channelCount = reader.value<std::int64_t>("channelCount", 0);
    return key;
}

json::Json DeviceKey::toJson() const
{
    json::ObjectWriter writer;
    writer.set("uid", uid);
    writer.set("name", name);
    writer.set("channelCount", channelCount);
    return writer.take();
}

OutputRouting StoredRouting::resolved(const std::vector<Uuid>& slotIDs, const OutputRouting& fallback) const
{
    OutputRouting result;
    result.mainRoute = mainRoute;
    result.mainRouted = mainRouted;
    result.playlist = playlist;
    result.lanes.reserve(slotIDs.size());
    // Stored rows are found by identifier, so they follow their slot when the layout is reordered.
    // Fallback rows go by position and must match the order of slotIDs. Stored rows whose slot is
    // not listed are left out.
    for (std::size_t i = 0; i < slotIDs.size(); ++i) {
        if (const auto it = lanes.find(slotIDs[i].toString()); it != lanes.end())
            result.lanes.push_back(it->second);
        else if (i < fallback.lanes.size())
            result.lanes.push_back(fallback.lanes[i]);
        else
            result.lanes.push_back(LaneRouting::mainMix());
    }
    return result;
}

StoredRouting StoredRouting::from(const OutputRouting& routing, const std::vector<Uuid>& slotIDs)
{
    StoredRouting stored;
    stored.mainRoute = routing.mainRoute;
    stored.mainRouted = routing.mainRouted;
    stored.playlist = routing.playlist;
    // Rows past the end of slotIDs have no identifier to be stored under and are dropped.
    for (std::size_t i = 0; i < slotIDs.size(); ++i)
        stored.lanes[slotIDs[i].toString()] = i < routing.lanes.size() ? routing.lanes[i] : LaneRouting::mainMix();
    return stored;
}

StoredRouting StoredRouting::fromJson(const json::Json& value)
{
    const json::ObjectReader reader(value, "stored routing");
    StoredRouting stored;
    stored.mainRoute = reader.value<RowRoute>("mainRoute", {});
    stored.mainRouted = reader.value<bool>("mainRouted", true);
    stored.lanes = reader.value<std::map<std::string, LaneRouting>>("lanes", {});
    stored.playlist = reader.value<LaneRouting>("playlist", {});
    return stored;
}

json::Json StoredRouting::toJson() const
{
    json::ObjectWriter writer;
    writer.set("mainRoute", mainRoute);
    writer.set("mainRouted", mainRouted);
    writer.set("lanes", lanes);
    writer.set("playlist", playlist);
    return writer.take();
}

DeviceRouting DeviceRouting::fromJson(const json::Json& value)
{
    const json::ObjectReader reader(value, "device routing");
    DeviceRouting routing;
    routing.device = reader.value<DeviceKey>("device", {});
    routing.routing = reader.value<StoredRouting>("routing", {});
    return routing;
}

json::Json DeviceRouting::toJson() const
{
    json::ObjectWriter writer;
    writer.set("device", device);
    writer.set("routing", routing);
    return writer.take();
}

// ---- RoutingTable ---------------------------------------------------------------------------

bool RoutingTable::isRoutingDevice(const DeviceKey& device) const
{
    if (!routingDevice)
        return false;
    // A matching UID is enough, even if the name or channel count has changed since the key was
    // stored.
    if (routingDevice->uid == device.uid)
        return true;
    return !routingDevice->name.empty() && routingDevice->name == device.name
           && routingDevice->channelCount == device.channelCount;
}

std::optional<std::size_t> RoutingTable::deviceRoutingIndex(const DeviceKey& device) const
{
    // The UID pass covers the whole list before names are tried, so an earlier entry with the same
    // name cannot win over a later one with the right UID.
    for (std::size_t i = 0; i < deviceRoutings.size(); ++i)
        if (deviceRoutings[i].device.uid == device.uid)
            return i;
    // Placed between the passes on purpose: the routing device may still use an entry with its
    // UID, but must fall back to the show routing rather than take the entry of a device that
    // merely shares its name and channel count.
    if (isRoutingDevice(device))
        return std::nullopt;
    for (std::size_t i = 0; i < deviceRoutings.size(); ++i) {
        const DeviceKey& entry = deviceRoutings[i].device;
        if (!entry.name.empty() && entry.name == device.name && entry.channelCount == device.channelCount)
            return i;
    }
    return std::nullopt;
}

OutputRouting RoutingTable::routing(const std::optional<DeviceKey>& device) const
{
    if (!device)
        return showRouting;
    OutputRouting chosen = showRouting;
    if (const auto index = deviceRoutingIndex(*device)) {
        // Slots without a stored row borrow from the show routing. It is fitted first, so those
        // rows are judged against the show's own main route; the final fit then checks them
        // against the stored main route.
        const OutputRouting fallback = showRouting.fitted(device->channelCount, roles);
        chosen = deviceRoutings[*index].routing.resolved(slotIDs, fallback);
    }
    return chosen.fitted(device->channelCount, roles);
}

RoutingTable::Source RoutingTable::source(const std::optional<DeviceKey>& device) const
{
    if (!device)
        return Source::show;
    if (deviceRoutingIndex(*device))
        return Source::own;
    // With a known routing device, another device without an entry counts as fitted even if the
    // show routing would fit it unchanged. Without one, the channel numbers decide.
    if (routingDevice)
        return isRoutingDevice(*device) ? Source::show : Source::fitted;
    return showRouting.fits(device->channelCount) ? Source::show : Source::fitted;
}

} // namespace brevant
