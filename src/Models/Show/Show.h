#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Models/Cue/GeneratedAudio.h"
#include "Models/Common/Json.h"
#include "Models/Show/LaneSlot.h"
#include "Models/ShowControl/MidiKey.h"
#include "Models/Show/Modes.h"
#include "Models/Show/Routing.h"
#include "Models/Show/Setlist.h"
#include "Models/Show/ShowTrackList.h"
#include "Models/Cue/Track.h"
#include "Models/Common/Uuid.h"

namespace brevant {

// The show document: a plain value, copied and assigned whole by every edit. Every cue has
// exactly one lane per lane slot, lane i carrying slot i's identifier.
struct Show {
    // Documents are refused beyond these sizes, so that no short document makes reading
    // allocate without bound: every cue has one lane per slot, padded when the document holds
    // fewer. A layout never grows past maxLaneSlots, and the lanes of all cues together (padding
    // included) never past maxLanes: some hundred times what a large show uses (a few hundred
    // cues of a few dozen lanes), and few enough to read in a few hundred megabytes at most.
    static constexpr std::size_t maxLaneSlots = 1024;
    static constexpr std::size_t maxLanes = 262144;
    // Reading a lane costs about a kilobyte; one saved with its identifier takes some hundred
    // bytes of the document. Beyond freeLanes, a document must hold documentBytesPerLane bytes
    // per lane it asks for, so that reading it costs a small multiple of its size.
    static constexpr std::size_t freeLanes = 16384;
    static constexpr std::size_t documentBytesPerLane = 128;
    // Far beyond any real show (a few hundred cues, some tens of thousands of timeline items),
    // so that a short document of empty records cannot take gigabytes to read and write.
    static constexpr std::size_t maxCues = 10000;
    // Loops, sections, notes, automation points, triggers and playlist titles of all cues.
    static constexpr std::size_t maxTimelineItems = 500000;

    std::string name = "Untitled Show";
    TrackList tracks;
    std::vector<LaneSlot> laneLayout;
    std::optional<RowRoute> storedMainRoute;
    bool mainRouted = true;
    LaneRouting playlistRouting;
    std::optional<DeviceKey> routingDevice;
    std::vector<DeviceRouting> deviceRoutings;
    std::optional<StoredRouting> pendingBackupRouting;
    std::map<std::string, MidiKey> midiTrackMappings; // cue identifier text -> MIDI key
    std::map<std::string, std::string> keyMappings; // cue identifier text -> key token
    std::string oscTriggerHost;
    std::int64_t oscTriggerPort = 53000;
    bool showNoteTimeline = true;
    bool showMidiTimeline = true;
    bool showOSCTimeline = true;
    bool showSectionStrip = false;
    std::vector<Setlist> setlists;
    std::optional<Uuid> activeSetlistID;
    AppMode lastMode = AppMode::edit;
    bool hideEmptyLanesInShowMode = false;
    EmptyLaneHidingScope emptyLaneHidingScope = EmptyLaneHidingScope::show;
    GuideVoice guideVoice;

    bool operator==(const Show&) const = default;

    // Reads a document's root object, converting older documents; throws json::DecodeError.
    static Show fromJson(const json::Json& value);
    // Throws json::EncodeError for a value that cannot be written.
    json::Json toJson() const;

    // The hiddenInShowMode flag of the slot with that identifier; false when none has it.
    bool laneIsHiddenInShowMode(const Uuid& laneID) const;
    std::vector<Uuid> slotIDs() const;

    // --- Routing (ShowRouting.cpp) ---

    OutputRouting showRouting() const;
    std::vector<LaneRole> laneRoles() const;
    RoutingTable routingTable() const;
    // Applies an edit to the routing the device's edits belong to: the show routing, or a
    // routing stored for that device alone. No device edits the show routing.
    void editRouting(const std::optional<DeviceKey>& device, bool isMainDevice,
                     const std::function<void(OutputRouting&)>& edit);
    void setPlaylistRouting(const LaneRouting& routing, const std::optional<DeviceKey>& device, bool isMainDevice);
    // A position outside the layout changes nothing.
    void setLaneSlotRouting(std::int64_t at, const LaneRouting& routing, const std::optional<DeviceKey>& device,
                            bool isMainDevice);
    void setMainRouting(const RowRoute& route, bool routed, const std::optional<DeviceKey>& device, bool isMainDevice);
    // Gives a routing read from an older document to the backup device.
    void adoptPendingBackupRouting(const DeviceKey& device);

    // --- Click and guide slots (ShowLanes.cpp) ---

    // The slot with that role, else the first role-less slot named "Click" / "Guide" in any case.
    std::optional<std::size_t> slotIndex(GeneratedAudio::Kind kind) const;
    std::set<Uuid> specialLaneIDs() const;
    std::optional<GeneratedAudio::Kind> specialLaneKind(std::int64_t index) const;
    // Gives the role to a click or guide slot found only by its name.
    void stampLaneRoles();
    bool offersHideInShowMode(const Uuid& slotID) const;

    // --- Lane layout (ShowLanes.cpp); positions outside the layout change nothing ---

    std::string laneName(std::int64_t at) const;
    void setLaneSlotName(std::int64_t at, std::string_view text);
    void removeLaneSlot(std::int64_t at);
    void moveLaneSlot(std::int64_t from, std::int64_t to);
    // At most maxLaneSlots.
    void ensureLaneCount(std::int64_t count);
    // Pads or cuts every cue to one lane per slot and gives lane i slot i's identifier.
    void normalizeLanes();
    void setHideEmptyLanesInShowMode(bool hide, const Uuid& trackID);
    void setEmptyLaneHidingScope(EmptyLaneHidingScope scope);
    // The lanes show mode displays for the cue; never none while the cue has visible lanes.
    std::vector<Lane> showModeLanes(const Track& track) const;

    // --- Running order (ShowRunningOrder.cpp) ---

    std::optional<Setlist> activeSetlist() const;
    // The cues of the active setlist in its order, else every cue. Shares the cues.
    TrackList playOrder() const;
    // Puts cue identifiers into the active setlist before the cue at that running-order
    // position (at the end for none or a position past the end; a negative one counts as 0).
    void insertIntoActiveSetlist(const std::vector<Uuid>& trackIDs, std::optional<std::int64_t> at);

private:
    void setShowRouting(const OutputRouting& routing);
    std::optional<std::size_t> activeSetlistIndex() const;
};

// Reads a show document from its bytes; throws json::DecodeError naming the reason.
Show readShowDocument(std::string_view bytes);
// The document's bytes: UTF-8, pretty-printed, keys sorted; throws json::EncodeError.
std::string writeShowDocument(const Show& show);

} // namespace brevant
