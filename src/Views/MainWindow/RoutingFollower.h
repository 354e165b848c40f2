#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Audio/Timecode/Output/LtcRouting.h"
#include "Models/Common/FileUrl.h"
#include "Models/Show/LaneSlot.h"
#include "Models/Show/Routing.h"

namespace brevant {

class AppState;
class PlaybackEngine;
class TimecodeController;
class WaveformStore;

// Keeps the loaded cue, the routing device in use and the LTC output in step with the show's
// routing and the engine's devices. Acts on changes only, never when made.
class RoutingFollower : public QObject {
    Q_OBJECT
public:
    RoutingFollower(AppState& state, PlaybackEngine& engine, std::function<void()> applyLtc, QObject* parent = nullptr);

    // How often each kind of action ran (for tests and the benchmark's sanity).
    int syncs() const { return syncs_; }
    int ltcApplications() const { return ltcApplications_; }
    // The reaction to a changed show: compares the routing fields and acts on those that changed.
    void showChanged();

private:
    struct ShowRouting {
        std::vector<LaneSlot> laneLayout;
        RowRoute mainRoute;
        bool mainRouted = true;
        std::vector<DeviceRouting> deviceRoutings;
        LaneRouting playlistRouting;
        std::optional<DeviceKey> routingDevice;
    };
    static ShowRouting routingOf(const AppState& state);
    void adoptedDeviceChanged();
    void applyLtc();

    AppState& state_;
    PlaybackEngine& engine_;
    std::function<void()> applyLtc_;
    ShowRouting shown_;
    std::optional<std::string> backupUID_;
    std::optional<DeviceKey> adopted_;
    std::optional<std::string> outputUID_;
    RowRoute engineRoute_;
    int syncs_ = 0;
    int ltcApplications_ = 0;
};

// Tells the waveform store which files the cue on screen plays, whenever that list changes.
class ShownCueReporter : public QObject {
    Q_OBJECT
public:
    using Files = std::set<std::filesystem::path>;
    ShownCueReporter(AppState& state, WaveformStore& store, QObject* parent = nullptr);
    // Hands the files to `deliver` instead of a store.
    ShownCueReporter(AppState& state, std::function<void(Files)> deliver, QObject* parent = nullptr);
    int reports() const { return reports_; }

private:
    void refresh();
    AppState& state_;
    std::function<void(Files)> deliver_;
    std::optional<std::vector<FileUrl>> reported_;
    int reports_ = 0;
};

} // namespace brevant
