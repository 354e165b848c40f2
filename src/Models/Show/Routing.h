#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Models/Common/EnumText.h"
#include "Models/Cue/GeneratedAudio.h"
#include "Models/Common/Json.h"
#include "Models/Common/Uuid.h"

namespace brevant {

// The output channels of one routing row: a first channel (counted from 0) and a pair flag.
struct RowRoute {
    // Channels read from documents are kept in this range, so that no later user indexes a
    // channel map with a negative or absurd number.
    static constexpr std::int64_t maxChannel = 1023;

    std::int64_t channel = 0;
    bool stereo = true;

    std::int64_t width() const { return stereo ? 2 : 1; }
    std::int64_t lastChannel() const { return channel + width() - 1; }
    // channel >= 0 and channel + width <= n.
    bool fits(std::int64_t deviceChannels) const;

    bool operator==(const RowRoute&) const = default;

    static RowRoute fromJson(const json::Json& value);
    json::Json toJson() const;
};

// Where one row plays: the main mix, channels of its own, or nowhere (keeping its pair flag).
class LaneRouting {
public:
    enum class Kind { main, channels, unrouted };

    LaneRouting() = default; // main
    static LaneRouting mainMix() { return {}; }
    static LaneRouting channels(RowRoute route) { return LaneRouting(Kind::channels, route); }
    static LaneRouting unrouted(bool stereo) { return LaneRouting(Kind::unrouted, RowRoute{0, stereo}); }

    Kind kind() const { return kind_; }
    bool isMain() const { return kind_ == Kind::main; }
    bool isChannels() const { return kind_ == Kind::channels; }
    bool isUnrouted() const { return kind_ == Kind::unrouted; }
    // The route of a `channels` row, none otherwise.
    std::optional<RowRoute> route() const;
    // The pair flag of a `channels` or `unrouted` row (true for `main`).
    bool stereo() const { return route_.stereo; }

    // "Main Mix", "Main Mix (off)", "No output", "Ch 3", "Ch 1-2". `main` is the main route
    // while the main mix is on, none while it is off.
    std::string label(const std::optional<RowRoute>& main) const;

    bool operator==(const LaneRouting&) const = default;

    static LaneRouting fromJson(const json::Json& value);
    json::Json toJson() const;

private:
    LaneRouting(Kind kind, RowRoute route) : kind_(kind), route_(route) {}

    // Canonical payload: `main` holds the default route, `unrouted` channel 0.
    Kind kind_ = Kind::main;
    RowRoute route_;
};

using LaneRole = std::optional<GeneratedAudio::Kind>;

// A complete routing for one output device. Never stored.
struct OutputRouting {
    RowRoute mainRoute;
    bool mainRouted = true;
    std::vector<LaneRouting> lanes; // row i: lane slot i
    LaneRouting playlist;

    // The channels lane slot `index` plays on; rows past the list follow the main mix.
    std::optional<RowRoute> destinationForLaneAt(std::int64_t index) const;
    // Every channel the routing sends audio to.
    std::set<std::int64_t> occupiedChannels() const;
    // The highest channel named, the main route counted even while it is off.
    std::int64_t highestChannel() const;
    // Fitting to that many channels (no roles) would change nothing.
    bool fits(std::int64_t deviceChannels) const;
    // The routing as a device with `channels` outputs plays it. Click and guide rows are never
    // folded into the main mix nor left on channels the moved main mix has taken.
    OutputRouting fitted(std::int64_t channels, const std::vector<LaneRole>& roles) const;

    bool operator==(const OutputRouting&) const = default;
};

// An output device's identity.
struct DeviceKey {
    std::string uid;
    std::string name;
    std::int64_t channelCount = 0;

    bool operator==(const DeviceKey&) const = default;

    static DeviceKey fromJson(const json::Json& value);
    json::Json toJson() const;
};

// The routing kept for one device; lane rows keyed by the slot's canonical identifier text.
struct StoredRouting {
    RowRoute mainRoute;
    bool mainRouted = true;
    std::map<std::string, LaneRouting> lanes;
    LaneRouting playlist;

    // One row per slot: the stored row, else the fallback's row, else `main`. Main and
    // playlist come from the stored routing.
    OutputRouting resolved(const std::vector<Uuid>& slotIDs, const OutputRouting& fallback) const;
    // One entry per slot from the routing's rows (`main` past its end).
    static StoredRouting from(const OutputRouting& routing, const std::vector<Uuid>& slotIDs);

    bool operator==(const StoredRouting&) const = default;

    static StoredRouting fromJson(const json::Json& value);
    json::Json toJson() const;
};

struct DeviceRouting {
    DeviceKey device;
    StoredRouting routing;

    bool operator==(const DeviceRouting&) const = default;

    static DeviceRouting fromJson(const json::Json& value);
    json::Json toJson() const;
};

// The show routing with the routings stored per device: answers what a device plays.
struct RoutingTable {
    enum class Source { show, own, fitted };

    OutputRouting showRouting;
    std::optional<DeviceKey> routingDevice;
    std::vector<DeviceRouting> deviceRoutings;
    std::vector<Uuid> slotIDs;
    std::vector<LaneRole> roles;

    // The device is the one the show routing was made for (by UID, or by non-empty name and
    // channel count).
    bool isRoutingDevice(const DeviceKey& device) const;
    // The device's own entry: by UID first, never by name for the routing device.
    std::optional<std::size_t> deviceRoutingIndex(const DeviceKey& device) const;
    // The routing the device plays, always fitted to its channels.
    OutputRouting routing(const std::optional<DeviceKey>& device) const;
    OutputRouting playedRouting(const std::optional<DeviceKey>& device) const { return routing(device); }
    Source source(const std::optional<DeviceKey>& device) const;

    bool operator==(const RoutingTable&) const = default;
};

template <>
struct EnumText<LaneRouting::Kind> {
    static constexpr std::array<std::pair<LaneRouting::Kind, std::string_view>, 3> names{{
        {LaneRouting::Kind::main, "main"},
        {LaneRouting::Kind::channels, "channels"},
        {LaneRouting::Kind::unrouted, "unrouted"},
    }};
};

template <>
struct EnumText<RoutingTable::Source> {
    static constexpr std::array<std::pair<RoutingTable::Source, std::string_view>, 3> names{{
        {RoutingTable::Source::show, "show"},
        {RoutingTable::Source::own, "own"},
        {RoutingTable::Source::fitted, "fitted"},
    }};
};

} // namespace brevant
