/*
 * Reads a whole show from JSON and writes it back, handling the cues on several threads. Reading
 * decodes each cue twice, as a current track and as a legacy one, because migration needs both
 * along with the lane layout. The order matters: the layout is migrated first, cues are then
 * fitted to it and roles stamped, and only after that are the backup routing and live-click
 * switches filled in from older data. Finished cues are handed to the show last.
 */
#include "Models/Show/Show.h"

#include <concepts>
#include <memory>

#include "Models/ShowControl/KeyStroke.h"
#include "Models/Show/ShowMigration.h"
#include "Models/Show/ShowParallel.h"

namespace brevant {

namespace mig = showmigration;

namespace {

// Cues are read on their own, so a long show reads them on several threads.
constexpr std::size_t cuesPerThread = 8;

// Covers types with their own fromJson; the constrained overload below is preferred for shared
// tracks.
template <class T>
T decoded(const json::Json& value)
{
    return T::fromJson(value);
}

// Cues are decoded straight into the shared values the show keeps, so a cue takes its room once.
template <class T>
requires std::same_as<T, std::shared_ptr<Track>> T decoded(const json::Json& value)
{
    return std::make_shared<Track>(Track::fromJson(value));
}

// Decodes every array element into the slot of the same index, so the order holds whichever thread
// finishes first. Decoding and JSON library errors both leave as a DecodeError that names the
// field.
template <class T>
void readEach(const json::Json& array, std::vector<T>& into)
{
    // Sized before the threads start: each one writes only its own elements, and growing the
    // vector meanwhile would move them.
    into.resize(array.size());
    try {
        showparallel::forEach(array.size(), cuesPerThread, [&](std::size_t i) { into[i] = decoded<T>(array[i]); });
    } catch (const json::DecodeError& error) {
        throw json::DecodeError(std::string("show \"tracks\": ") + error.what());
    } catch (const json::Json::exception& error) {
        throw json::DecodeError(std::string("show \"tracks\": ") + error.what());
    }
}

// "tracks" holds the cues, read a second time as older cues.
void readCues(const json::ObjectReader& reader, std::vector<std::shared_ptr<Track>>& tracks,
              std::vector<mig::LegacyTrack>& legacy)
{
    // A missing or null "tracks" is a show without cues, not an error.
    const json::Json* array = reader.raw("tracks");
    if (!array || array->is_null())
        return;
    if (!array->is_array())
        (void)reader.value<std::vector<Track>>("tracks", {}); // fails with the reader's reason
    // Both lists come from the same array, so equal indexes describe the same cue when they are
    // passed to migration.
    readEach(*array, tracks);
    readEach(*array, legacy);
}

} // namespace

// An identifier not found in the layout counts as visible.
bool Show::laneIsHiddenInShowMode(const Uuid& laneID) const
{
    for (const LaneSlot& slot : laneLayout)
        if (slot.id == laneID)
            return slot.hiddenInShowMode;
    return false;
}

// Identifiers come in layout order, which is the order routing rows are matched in.
std::vector<Uuid> Show::slotIDs() const
{
    std::vector<Uuid> ids;
    ids.reserve(laneLayout.size());
    for (const LaneSlot& slot : laneLayout)
        ids.push_back(slot.id);
    return ids;
}

Show Show::fromJson(const json::Json& value)
{
    const json::ObjectReader reader(value, "show");
    // Both budgets are checked on the raw JSON, before any cue or lane is decoded.
    mig::checkCueBudget(value);
    mig::checkLaneBudget(value);

    Show show;
    show.name = reader.value<std::string>("name", "Untitled Show");
    show.midiTrackMappings = reader.value<std::map<std::string, MidiKey>>("midiTrackMappings", {});
    // No MIDI message can match a key outside the MIDI ranges; dropping it keeps the numbers
    // every reader of the mappings sees inside them.
    std::erase_if(show.midiTrackMappings, [](const auto& entry) { return !entry.second.isValid(); });
    std::map<std::string, std::string> keys = reader.value<std::map<std::string, std::string>>("keyMappings", {});
    // The older number mappings are consulted only when there are no key mappings, so they never
    // mix with or replace newer ones.
    if (keys.empty()) {
        if (auto numbers = reader.tolerant<std::map<std::string, std::int64_t>>("numberMappings"))
            keys = mig::keyMappingsFromNumberMappings(*numbers);
    }
    // Keys are kept in normalized form; a text that yields no token loses its mapping without
    // failing the load.
    for (const auto& [cue, text] : keys)
        if (auto token = KeyStroke::normalizedToken(text))
            show.keyMappings.emplace(cue, std::move(*token));

    show.oscTriggerHost = reader.value<std::string>("oscTriggerHost", {});
    show.oscTriggerPort = reader.value<std::int64_t>("oscTriggerPort", 53000);
    show.storedMainRoute = reader.optional<RowRoute>("storedMainRoute");
    show.mainRouted = reader.value<bool>("mainRouted", true);
    show.playlistRouting = reader.value<LaneRouting>("playlistRouting", {});
    show.routingDevice = reader.optional<DeviceKey>("routingDevice");
    show.deviceRoutings = reader.value<std::vector<DeviceRouting>>("deviceRoutings", {});
    show.pendingBackupRouting = reader.optional<StoredRouting>("pendingBackupRouting");
    show.showNoteTimeline = reader.value<bool>("showNoteTimeline", true);
    show.showMidiTimeline = reader.value<bool>("showMidiTimeline", true);
    show.showOSCTimeline = reader.value<bool>("showOSCTimeline", true);
    show.showSectionStrip = reader.value<bool>("showSectionStrip", false);
    show.setlists = reader.value<std::vector<Setlist>>("setlists", {});
    show.activeSetlistID = reader.optional<Uuid>("activeSetlistID");
    // Has to follow the reading of the setlists, since the selection is dropped when it leads to
    // none of them.
    if (show.activeSetlistID && !show.activeSetlistIndex())
        show.activeSetlistID.reset();
    show.lastMode = reader.value<AppMode>("lastMode", AppMode::edit);
    show.hideEmptyLanesInShowMode = reader.value<bool>("hideEmptyLanesInShowMode", false);
    // A scope that cannot be read falls back to the show-wide switch instead of stopping the load.
    show.emptyLaneHidingScope =
        reader.tolerant<EmptyLaneHidingScope>("emptyLaneHidingScope").value_or(EmptyLaneHidingScope::show);
    show.guideVoice = reader.tolerant<GuideVoice>("guideVoice").value_or(GuideVoice{});

    std::vector<std::shared_ptr<Track>> tracks;
    std::vector<mig::LegacyTrack> legacy;
    readCues(reader, tracks, legacy);
    std::vector<LaneSlot> layout = reader.value<std::vector<LaneSlot>>("laneLayout", {});
    const auto laneRouting = reader.value<std::map<std::string, std::int64_t>>("laneRouting", {});

    // Migration may change the layout as well as the cues, so each cue is fitted to it afterwards,
    // and before the layout is moved into the show.
    mig::migrate(tracks, legacy, layout, laneRouting);
    for (const auto& track : tracks)
        mig::fitLanesToLayout(*track, layout);
    show.laneLayout = std::move(layout);
    show.stampLaneRoles();

    // A backup routing read from its current key wins; the older form is converted only in its
    // absence, against the final layout.
    if (!show.pendingBackupRouting)
        show.pendingBackupRouting = mig::legacyBackupRouting(reader, show.laneLayout);

    // Older cues had no live-click switch: their click lane's audio meant a live click.
    if (const auto clickSlot = show.slotIndex(GeneratedAudio::Kind::click)) {
        for (std::size_t i = 0; i < tracks.size() && i < legacy.size(); ++i) {
            // A cue with savedLiveClick set keeps the switch as decoded, even when it is off and
            // the click lane has audio.
            if (legacy[i].savedLiveClick)
                continue;
            if (*clickSlot < tracks[i]->lanes.size() && tracks[i]->lanes[*clickSlot].url)
                tracks[i]->liveClickEnabled = true;
        }
    }
    // The cues are moved out here and the local pointers left empty, so changes to them belong
    // above.
    show.tracks.reserve(tracks.size());
    for (auto& track : tracks)
        show.tracks.pushShared(std::move(track));
    return show;
}

json::Json Show::toJson() const
{
    // Each cue is encoded into its own preallocated element, then the results are gathered on one
    // thread in cue order.
    std::vector<json::Json> encoded(tracks.size());
    showparallel::forEach(tracks.size(), cuesPerThread, [&](std::size_t i) { encoded[i] = tracks[i].toJson(); });
    json::Json cues = json::Json::array();
    for (json::Json& cue : encoded)
        cues.push_back(std::move(cue));
    json::ObjectWriter writer;
    writer.set("name", name);
    writer.set("laneLayout", laneLayout);
    writer.setIfPresent("storedMainRoute", storedMainRoute);
    writer.set("mainRouted", mainRouted);
    writer.set("playlistRouting", playlistRouting);
    writer.setIfPresent("routingDevice", routingDevice);
    writer.set("deviceRoutings", deviceRoutings);
    writer.setIfPresent("pendingBackupRouting", pendingBackupRouting);
    writer.set("midiTrackMappings", midiTrackMappings);
    writer.set("keyMappings", keyMappings);
    writer.set("oscTriggerHost", oscTriggerHost);
    writer.set("oscTriggerPort", oscTriggerPort);
    writer.set("showNoteTimeline", showNoteTimeline);
    writer.set("showMidiTimeline", showMidiTimeline);
    writer.set("showOSCTimeline", showOSCTimeline);
    writer.set("showSectionStrip", showSectionStrip);
    writer.set("setlists", setlists);
    writer.setIfPresent("activeSetlistID", activeSetlistID);
    writer.set("lastMode", lastMode);
    writer.set("hideEmptyLanesInShowMode", hideEmptyLanesInShowMode);
    writer.set("emptyLaneHidingScope", emptyLaneHidingScope);
    writer.set("guideVoice", guideVoice);
    json::Json object = writer.take();
    // Added after the writer is done, so the encoded cues are moved in rather than copied.
    object["tracks"] = std::move(cues);
    return object;
}

} // namespace brevant
