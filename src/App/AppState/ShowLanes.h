#pragma once

#include <QColor>
#include <QObject>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "App/Support/Binding.h"
#include "Models/Cue/Lane.h"
#include "Models/Show/Modes.h"
#include "Models/Show/Routing.h"
#include "Models/Common/Uuid.h"

namespace brevant {

class ShowHistory;
class PlaybackEngine;
class Prompter;
class TimerSource;
class WaveformStore;
struct Track;

// The lanes of the open show: the lane layout every cue shares, each lane's placement, level,
// flags and audio, the lane selection and the routing the lanes play through. Owned by the
// application state, whose show it edits; lives on the main thread.
class ShowLanes : public QObject {
    Q_OBJECT

public:
    using Path = std::filesystem::path;

    ShowLanes(ShowHistory& state, Prompter& prompter, TimerSource& timers);
    ShowLanes(const ShowLanes&) = delete;
    ShowLanes& operator=(const ShowLanes&) = delete;

    // --- Lane rules (ShowLanes.cpp) ---
    static void clampLaneTrims(Lane& lane);
    static void deriveLaneState(Track& track);
    static bool hasSoloedLane(const Track& track);
    static void clearLaneAudio(Lane& lane);
    void clearAllLaneSolo();
    static std::vector<std::string> nameWords(const Path& url);
    void reportUnreadable(const std::vector<std::string>& names);
    // True, after an alert that says why, when `cues` cues of `rows` lanes each are more than a
    // show document may hold.
    bool refusesToGrow(std::size_t cues, std::size_t rows);

    // --- Lane layout (ShowLaneLayout.cpp) ---
    // The colour of lanes whose slot has none (the theme's lane colour).
    static QColor defaultLaneColor();
    // None when the layout is full.
    std::optional<Uuid> addLaneSlot(const std::string& name);
    void setLaneName(std::int64_t index, const std::string& text);
    Binding<std::string> laneNameBinding(std::int64_t index);
    std::string laneDisplayName(const Track& track, std::int64_t index) const;
    QColor laneColor(std::int64_t index) const;
    std::optional<std::string> laneColorHex(std::int64_t index) const;
    void setLaneColor(std::int64_t index, const std::optional<std::string>& hex);
    void setLaneColor(const std::set<Uuid>& laneIDs, const std::optional<std::string>& hex);
    void moveLane(const Uuid& laneID, const Uuid& toIndexOf);
    void setLaneHiddenInShowMode(const std::set<Uuid>& laneIDs, bool hidden);
    bool hidesEmptyLanesInShowMode(const Uuid& trackID) const;
    void setHideEmptyLanesInShowMode(bool hide, const Uuid& trackID);
    void setEmptyLaneHidingScope(EmptyLaneHidingScope scope);
    std::size_t cueCountUsingLane(std::int64_t index) const;
    // Removes a slot and its lane in every cue without asking; the last slot stays.
    void deleteLaneSlot(std::int64_t index);
    void confirmDeleteLaneSlot(std::int64_t index);
    void confirmDeleteLaneSlots(const std::set<Uuid>& laneIDs);

    // --- Lane placement, level, flags, selection and routing (ShowLaneEdit.cpp) ---
    // Brings the cue's length, end and start in line with its lanes; nothing during a lane drag.
    void refreshLaneDerivedState(Track& track) const;
    std::optional<std::size_t> laneIndex(const Uuid& laneID) const;
    void setLaneOffset(const Uuid& trackID, const Uuid& laneID, double offset);
    void setLaneTrim(const Uuid& trackID, const Uuid& laneID, std::optional<double> trimStart,
                     std::optional<double> trimEnd);
    // Ends a lane drag and settles the cue's derived values, joining the drag's undo step.
    void endLaneEdit(const Uuid& trackID);
    // Reads the lane (a default lane when it is gone); writes replace it, keeping its identifier.
    Binding<Lane> laneBinding(const Uuid& trackID, const Uuid& laneID);
    void resetLanes(const Uuid& trackID, const std::set<Uuid>& laneIDs);
    void setLaneFlag(const Uuid& trackID, const std::set<Uuid>& laneIDs, bool Lane::*flag, bool value);
    void clearLaneSolo(const Uuid& trackID);
    // A click on a lane header: `add` for Ctrl-click, `extend` for Shift-click.
    void selectLane(const Uuid& laneID, bool add, bool extend);
    std::set<Uuid> laneActionTargets(const Uuid& clicked) const;
    const OutputRouting& routingInUse() const;
    std::string laneRouteLabel(std::int64_t index) const;
    std::string lanePlayedRouteLabel(std::int64_t index) const;
    void setPlaylistRouting(const LaneRouting& routing, const std::optional<DeviceKey>& device, bool isMainDevice);
    void adoptPendingBackupRouting();
    void removeDeviceRouting(const DeviceKey& device);
    // The routing in use is worked out again at its next read (a new show or device).
    void forgetRoutingInUse() { cachedRoutingInUse_.reset(); }
    void setBackupDeviceKey(std::function<std::optional<DeviceKey>()> callback)
    {
        backupDeviceKey_ = std::move(callback);
    }
    // The backup device's key, as the wiring reports it; none without one.
    std::optional<DeviceKey> backupDeviceKey() const { return backupDeviceKey_ ? backupDeviceKey_() : std::nullopt; }
    bool isDraggingLane() const { return isDraggingLane_; }
    void setDraggingLane(bool dragging) { isDraggingLane_ = dragging; }

    // --- Lane audio (ShowLaneAudio.cpp) ---
    void linkLane(const Uuid& trackID, const Uuid& laneID, const Path& url, WaveformStore& store,
                  PlaybackEngine* engine);
    // Readable files into empty lanes (new slots when needed); the lanes filled, in file order.
    std::vector<Uuid> addLanes(const Uuid& trackID, const std::vector<Path>& urls, std::optional<std::int64_t> at);
    void unlinkLane(const Uuid& trackID, const Uuid& laneID, PlaybackEngine* engine);
    void unlinkLanes(const Uuid& trackID, const std::set<Uuid>& laneIDs, PlaybackEngine* engine);
    void moveLaneAudio(const Uuid& trackID, const Uuid& sourceLaneID, const Uuid& targetLaneID, PlaybackEngine* engine);
    void swapLaneAudio(const Uuid& trackID, const Uuid& laneID, const Uuid& withLaneID, PlaybackEngine* engine);
    // Moves at once into an empty lane; otherwise asks on a later turn of the event loop.
    void confirmMoveLaneAudio(const Uuid& trackID, const Uuid& sourceLaneID, const Uuid& targetLaneID,
                              PlaybackEngine* engine);
    // The lane audio Copy Audio took, which Paste Audio puts into another lane.
    const std::optional<Lane>& copiedLaneAudio() const { return copiedLaneAudio_; }
    void copyLaneAudio(const Uuid& trackID, const Uuid& laneID);
    void pasteLaneAudio(const Uuid& trackID, const Uuid& laneID, PlaybackEngine* engine);

signals:
    void copiedLaneAudioChanged();

private:
    // Drops deleted slots from the lane selection.
    void dropDeletedLanesFromSelection(const std::set<Uuid>& deleted);
    // Stores the edited cue at `index` when it differs.
    void commit(const Track& track, std::size_t index);
    void resyncEngine(PlaybackEngine* engine) const;
    void setLaneAudioFields(const Uuid& trackID, const Uuid& laneID, const std::function<void(Track&, Lane&)>& edit,
                            PlaybackEngine* engine);

    ShowHistory& state_;
    Prompter& prompter_;
    TimerSource& timers_;
    bool isDraggingLane_ = false;
    std::function<std::optional<DeviceKey>()> backupDeviceKey_ = [] { return std::optional<DeviceKey>(); };
    mutable std::optional<OutputRouting> cachedRoutingInUse_;
    std::optional<Lane> copiedLaneAudio_;
};

} // namespace brevant
