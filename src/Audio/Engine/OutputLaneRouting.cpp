// Which bus each lane plays on, and the buses themselves.
#include <QPointer>
#include <algorithm>
#include <set>

#include "Audio/Engine/PlaybackEngine.h"

namespace brevant {

namespace {

// Describes a device by its entry in the current list. A UID that isn't listed gives nothing
// rather than the default device, so an unplugged choice isn't mistaken for another one.
std::optional<DeviceKey> deviceKeyFor(const OutputDevices& devices, const std::optional<std::string>& uid)
{
    const auto listed = devices.outputDevices();
    if (uid) {
        for (const auto& device : listed) {
            if (device.uid == *uid) {
                return DeviceKey{device.uid, device.name, device.channelCount};
            }
        }
        return std::nullopt;
    }
    const auto id = devices.defaultOutputDevice();
    if (!id) {
        return std::nullopt;
    }
    for (const auto& device : listed) {
        if (device.id == *id) {
            return DeviceKey{device.uid, device.name, device.channelCount};
        }
    }
    return std::nullopt;
}

} // namespace

// During a playlist session the playlist's own routing replaces that of the lane it plays on. The
// list grows with main-mix entries until that lane exists: with one entry and playlist lane 2 it
// becomes three long, entry 1 on the main mix and entry 2 the playlist's. The result is a copy;
// activeRouting_ is unchanged.
std::vector<LaneRouting> PlaybackEngine::laneRoutes() const
{
    auto routes = activeRouting_.lanes;
    if (!hasPlaylistSession() || !playlistLaneIndex_) {
        return routes;
    }
    while (routes.size() <= *playlistLaneIndex_) {
        routes.push_back(LaneRouting::mainMix());
    }
    routes[*playlistLaneIndex_] = activeRouting_.playlist;
    return routes;
}

// Empty means the lane is not to be heard: either it is unrouted itself, or it follows the main
// mix and the main mix isn't routed. A lane beyond the end of the list follows the main mix.
std::optional<RowRoute> PlaybackEngine::resolveRoute(std::size_t index) const
{
    const auto routes = laneRoutes();
    const LaneRouting routing = index < routes.size() ? routes[index] : LaneRouting::mainMix();
    switch (routing.kind()) {
    case LaneRouting::Kind::channels:
        return routing.route();
    case LaneRouting::Kind::main:
        return activeRouting_.mainRouted ? std::optional<RowRoute>(mainRoute_) : std::nullopt;
    case LaneRouting::Kind::unrouted:
        return std::nullopt;
    }
    return std::nullopt;
}

// Must agree with resolveRoute: true exactly where that gives a route.
bool PlaybackEngine::laneIsRouted(std::size_t index) const
{
    const auto routes = laneRoutes();
    if (index < routes.size() && routes[index].isChannels()) {
        return true;
    }
    if (index < routes.size() && routes[index].isUnrouted()) {
        return false;
    }
    return activeRouting_.mainRouted;
}

// Finds or builds the bus for a route. Lanes with the same route share one bus, and a lane whose
// own channels equal the main route joins the main bus. A new bus has its device applied but isn't
// started; startEngines does that.
std::shared_ptr<OutputEngine> PlaybackEngine::engineFor(const RowRoute& route)
{
    if (route == mainRoute_) {
        return mainBus_;
    }
    if (const auto found = extraBuses_.find(route); found != extraBuses_.end()) {
        return found->second;
    }
    auto bus = std::make_shared<OutputEngine>(route, effectiveOutputDeviceUID(), *devices_);
    // The callbacks hold a guarded pointer, which turns null when the playback engine is
    // destroyed, so a bus that outlives it calls nothing.
    QPointer<PlaybackEngine> weak(this);
    bus->onNotice = [weak](const std::string& text) {
        if (weak) {
            weak->setNotice(text);
        }
    };
    bus->onConfigurationChange = [weak] {
        if (weak) {
            weak->handleEngineConfigurationChange();
        }
    };
    bus->setLimiterEnabled(limiterEnabled_);
    bus->applyDevice();
    extraBuses_[route] = bus;
    return bus;
}

void PlaybackEngine::attach(const std::shared_ptr<PlayerNode>& node, const std::shared_ptr<OutputEngine>& bus)
{
    // A node belongs to one bus at a time, so it leaves the old one before joining the new.
    // Staying on the same bus skips this and keeps its connection.
    if (const auto found = nodeAssignments_.find(node); found != nodeAssignments_.end() && found->second != bus) {
        found->second->detach(node);
    }
    bus->attach(node);
    nodeAssignments_[node] = bus;
}

// Only nodes without a bus go to the main one; those already routed elsewhere stay where they are.
void PlaybackEngine::attachLaneNodes()
{
    for (const auto& node : scheduler_->laneNodes()) {
        if (!nodeAssignments_.contains(node)) {
            attach(node, mainBus_);
        }
    }
}

// Gives each lane a bus and an input of its own on it, then removes the buses that are no longer
// used. Lanes without a format or a route are disconnected but stay attached to their last bus.
void PlaybackEngine::routeLanes(const std::vector<std::optional<AudioFormat>>& formats)
{
    const auto nodes = scheduler_->laneNodes();
    std::set<RowRoute, RouteLess> used{mainRoute_};
    // Inputs still held by the tail's nodes must not be given to new lanes, and their buses must
    // not be removed. If the tail holds input 1 of the main bus, two new lanes there get inputs 0
    // and 2.
    std::map<const OutputEngine*, std::set<int>> reserved;
    if (tail_) {
        for (const auto& node : tail_->nodes) {
            if (const auto found = laneInputs_.find(node); found != laneInputs_.end()) {
                reserved[found->second.bus].insert(found->second.input);
                used.insert(found->second.key);
            }
        }
    }
    std::map<const OutputEngine*, int> nextInput;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto& node = nodes[i];
        const bool hasFormat = i < formats.size() && formats[i].has_value();
        const auto route = hasFormat ? resolveRoute(i) : std::nullopt;
        if (!route) {
            if (const auto found = nodeAssignments_.find(node); found != nodeAssignments_.end()) {
                AudioEngine::attempt([&] { found->second->engine().disconnectNodeOutput(*node); });
            }
            laneInputs_.erase(node);
            continue;
        }
        auto bus = engineFor(*route);
        used.insert(*route);
        attach(node, bus);
        int input = nextInput[bus.get()];
        const auto& taken = reserved[bus.get()];
        while (taken.contains(input)) {
            ++input;
        }
        nextInput[bus.get()] = input + 1;
        bus->connectSource(*node, formats[i], input);
        laneInputs_[node] = LaneInput{bus.get(), input, *route};
    }
    for (auto it = extraBuses_.begin(); it != extraBuses_.end();) {
        if (!used.contains(it->first)) {
            // Stopped explicitly, because erasing the entry may not destroy the bus:
            // nodeAssignments_ can still hold it for a lane that lost its route.
            it->second->engine().stop();
            it = extraBuses_.erase(it);
        } else {
            ++it;
        }
    }
}

void PlaybackEngine::startEngines()
{
    // With a restart pending nothing starts now; the request is only noted on it.
    if (pendingRestart()) {
        pendingRestart()->startRequested = true;
        return;
    }
    mainBus_->start();
    for (auto& [route, bus] : extraBuses_) {
        bus->start();
    }
}

// The device comes first, because the routing table is read for the adopted device. Returns
// whether the routing played has changed, so the caller can tell if lanes need routing again.
bool PlaybackEngine::adoptRouting()
{
    const auto previous = activeRouting_;
    const auto key = deviceKeyFor(*devices_, effectiveOutputDeviceUID());
    if (key != adoptedDevice_) {
        adoptedDevice_ = key;
        emit adoptedDeviceChanged();
    }
    activeRouting_ = routingTable_.playedRouting(adoptedDevice_);
    if (activeRouting_.mainRoute != mainRoute_) {
        mainRoute_ = activeRouting_.mainRoute;
        emit mainRouteChanged();
    }
    return activeRouting_ != previous;
}

void PlaybackEngine::setRouting(const RoutingTable& table)
{
    routingTable_ = table;
    activeRouting_ = routingTable_.playedRouting(adoptedDevice_);
    // mainRoute_ is left alone here, so applyOutputDevice is entered while it still holds the old
    // route. A change that touches only lanes doesn't apply the device again.
    if (activeRouting_.mainRoute != mainRoute_) {
        applyOutputDevice();
    }
}

std::optional<PlaybackEngine::LaneInput> PlaybackEngine::laneInput(const std::shared_ptr<PlayerNode>& node) const
{
    if (const auto found = laneInputs_.find(node); found != laneInputs_.end()) {
        return found->second;
    }
    return std::nullopt;
}

// Loads the current cue again under the new routing and brings back its position and, if it was
// playing, its playback. If the cue is no longer in the show, everything stops instead.
void PlaybackEngine::followRouting(const Show& show, const RoutingResume& resume)
{
    const Track* cue = loadedCueID_ ? show.tracks.find(*loadedCueID_) : nullptr;
    if (cue == nullptr) {
        stopHere();
        return;
    }
    // Copied, so that loading doesn't depend on a pointer into the show's own list.
    const Track track = *cue;
    // Raised only while load runs, so a later ordinary load isn't taken for a routing swap.
    carryingOnAfterRoutingSwap_ = resume.playing;
    load(track);
    carryingOnAfterRoutingSwap_ = false;
    if (!hasFile_) {
        if (resume.playing) {
            emit timecodeStopped();
        }
        return;
    }
    if (resume.position != currentTime_) {
        seek(resume.position);
    }
    if (resume.playing) {
        // A swap in the middle of a cue skips the pre-roll and count-in; one during them repeats them.
        transport_.markRoutingSwapResume(!resume.leadIn);
        startPlaying();
        restore(resume.intent, resume.position);
    }
}

// Asks the shared system catalogue, not devices_, so an engine that was given its own devices may
// know a different set.
std::optional<DeviceKey> PlaybackEngine::deviceKeyForUID(const std::optional<std::string>& uid)
{
    return deviceKeyFor(SystemOutputDevices(AudioDevices::shared()), uid);
}

// Reads the offset kept under one key per device, such as outputChannelOffset.abc for the UID abc.
// A missing or negative value gives 0.
std::int64_t PlaybackEngine::legacyChannelOffset(const SettingsStore& settings, const std::optional<std::string>& uid)
{
    const auto stored = settings.int64Value("outputChannelOffset." + uid.value_or("__systemDefault__"));
    return std::max<std::int64_t>(stored.value_or(0), 0);
}

} // namespace brevant
