/*
 * Reads and edits where a show's lanes, main route and playlist are sent, either for the show as a
 * whole or for one device. showRouting gathers the stored fields into one value and setShowRouting
 * spreads such a value back over them. editRouting decides which stored routing an edit lands in;
 * the setters after it only supply the change as a callback. A backup routing still pending is
 * settled separately, once a device is known.
 */
#include "Models/Show/Show.h"

namespace brevant {

OutputRouting Show::showRouting() const
{
    OutputRouting routing;
    routing.mainRoute = storedMainRoute.value_or(RowRoute{0, true});
    routing.mainRouted = mainRouted;
    routing.lanes.reserve(laneLayout.size());
    for (const LaneSlot& slot : laneLayout)
        routing.lanes.push_back(slot.routing);
    routing.playlist = playlistRouting;
    return routing;
}

std::vector<LaneRole> Show::laneRoles() const
{
    std::vector<LaneRole> roles;
    roles.reserve(laneLayout.size());
    for (const LaneSlot& slot : laneLayout)
        roles.push_back(slot.role);
    return roles;
}

RoutingTable Show::routingTable() const
{
    return RoutingTable{showRouting(), routingDevice, deviceRoutings, slotIDs(), laneRoles()};
}

// The layout decides the lane count: a slot without an entry in the given routing falls back to
// the main mix, and surplus entries are ignored. With three slots and two entries, the third slot
// gets the main mix.
void Show::setShowRouting(const OutputRouting& routing)
{
    storedMainRoute = routing.mainRoute;
    mainRouted = routing.mainRouted;
    for (std::size_t i = 0; i < laneLayout.size(); ++i)
        laneLayout[i].routing = i < routing.lanes.size() ? routing.lanes[i] : LaneRouting::mainMix();
    playlistRouting = routing.playlist;
}

// The target is chosen in order: no device means the show routing, then an entry already stored
// for the device, then the show routing if it is made for that device, and last a new entry.
void Show::editRouting(const std::optional<DeviceKey>& device, bool isMainDevice,
                       const std::function<void(OutputRouting&)>& edit)
{
    const std::vector<Uuid> ids = slotIDs();
    const auto editShowRouting = [&] {
        OutputRouting routing = showRouting();
        edit(routing);
        setShowRouting(routing);
    };
    if (!device) {
        editShowRouting();
        return;
    }
    const RoutingTable table = routingTable();
    if (const auto index = table.deviceRoutingIndex(*device)) {
        const OutputRouting fallback = showRouting().fitted(device->channelCount, laneRoles());
        // Stored entries are tied to slot identifiers, so they are resolved against the current
        // slots before the edit and converted back after it; the show routing, fitted to the
        // device's channels, serves as the fallback.
        OutputRouting routing = deviceRoutings[*index].routing.resolved(ids, fallback);
        edit(routing);
        deviceRoutings[*index].routing = StoredRouting::from(routing, ids);
        return;
    }
    bool editsShowRouting = false;
    if (routingDevice) {
        // A differing uid still matches for the main device when the channel count and a non-empty
        // name agree.
        editsShowRouting = routingDevice->uid == device->uid
                           || (isMainDevice && !routingDevice->name.empty() && routingDevice->name == device->name
                               && routingDevice->channelCount == device->channelCount);
    } else if (isMainDevice && showRouting().fits(device->channelCount)) {
        // The main device the show routing fits becomes the device it is made for.
        if (device->channelCount > 0)
            routingDevice = *device;
        editsShowRouting = true;
    }
    if (editsShowRouting) {
        editShowRouting();
        return;
    }
    // The new entry starts from what the table gives for this device, so the edit changes only its
    // own part.
    OutputRouting routing = table.routing(device);
    edit(routing);
    deviceRoutings.push_back(DeviceRouting{*device, StoredRouting::from(routing, ids)});
}

void Show::setPlaylistRouting(const LaneRouting& routing, const std::optional<DeviceKey>& device, bool isMainDevice)
{
    editRouting(device, isMainDevice, [&](OutputRouting& r) { r.playlist = routing; });
}

void Show::setLaneSlotRouting(std::int64_t at, const LaneRouting& routing, const std::optional<DeviceKey>& device,
                              bool isMainDevice)
{
    // Returning here matters even though the callback checks the index too, because editRouting
    // may set routingDevice or add an entry.
    if (at < 0 || static_cast<std::uint64_t>(at) >= laneLayout.size())
        return;
    const auto index = static_cast<std::size_t>(at);
    editRouting(device, isMainDevice, [&](OutputRouting& r) {
        if (index < r.lanes.size())
            r.lanes[index] = routing;
    });
}

void Show::setMainRouting(const RowRoute& route, bool routed, const std::optional<DeviceKey>& device, bool isMainDevice)
{
    editRouting(device, isMainDevice, [&](OutputRouting& r) {
        r.mainRoute = route;
        r.mainRouted = routed;
    });
}

void Show::adoptPendingBackupRouting(const DeviceKey& device)
{
    if (!pendingBackupRouting)
        return;
    // A routing already stored for the device wins, and the pending one is dropped.
    for (const DeviceRouting& entry : deviceRoutings) {
        if (entry.device.uid == device.uid) {
            pendingBackupRouting.reset();
            return;
        }
    }
    // The device the show routing is made for does not use up the pending routing, which stays for
    // a later call.
    if (routingDevice && routingDevice->uid == device.uid)
        return;
    const StoredRouting pending = std::move(*pendingBackupRouting);
    pendingBackupRouting.reset();
    const OutputRouting current = showRouting();
    // No entry is stored when the pending routing resolves to the show routing anyway.
    if (pending.resolved(slotIDs(), current) == current)
        return;
    deviceRoutings.push_back(DeviceRouting{device, pending});
}

} // namespace brevant
