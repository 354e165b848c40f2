#pragma once

#include <QObject>

#include "Audio/Timecode/ChasePlayback.h"

namespace brevant {

class AppState;
class PlaybackEngine;

// Loads the newly selected cue into the engine, or stops it when no cue is selected. The load
// consumes a start or park position the chase left in the engine.
class SelectionLoader : public QObject {
    Q_OBJECT

public:
    SelectionLoader(AppState& state, PlaybackEngine& engine, QObject* parent = nullptr);

private:
    void selectionChanged();

    AppState& state_;
    PlaybackEngine& engine_;
};

// The application state as the chase sees it.
class AppStateChaseSelection final : public ChaseSelection {
public:
    explicit AppStateChaseSelection(AppState& state) : state_(state) {}
    const TrackList& tracks() const override;
    std::optional<Uuid> selectedTrackID() const override;
    void selectTrack(const Uuid& id) override;
    bool isShowLocked() const override;

private:
    AppState& state_;
};

} // namespace brevant
