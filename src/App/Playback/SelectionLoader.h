#pragma once

#include <QObject>
#include <optional>

#include "Audio/Timecode/Chase/ChasePlayback.h"
#include "Models/Cue/Track.h"

namespace brevant {

class PublishedState;
class PlaybackEngine;

// The cue switch of a selection change, one for the playback section's engine follow and the
// SelectionLoader: the selected cue goes into the engine, or the engine stops when none is
// selected. The load consumes a start or park position the chase left in the engine.
template <class Engine>
void switchEngineCue(const Track* selected, Engine& engine)
{
    if (selected != nullptr)
        engine.load(*selected);
    else
        engine.stop();
}

// Runs the cue switch where no playback section follows the selection (headless rigs), on the
// same rule as its engine follow: only when the selected cue changed. A refused cue change
// publishes the kept cue again, which must not load it afresh under the playback that follows an
// outside source.
class SelectionLoader : public QObject {
    Q_OBJECT

public:
    SelectionLoader(PublishedState& state, PlaybackEngine& engine, QObject* parent = nullptr);

private:
    void selectionChanged();

    PublishedState& state_;
    PlaybackEngine& engine_;
    std::optional<Uuid> switchedTo_;
};

// The application state as the chase sees it.
class AppStateChaseSelection final : public ChaseSelection {
public:
    explicit AppStateChaseSelection(PublishedState& state) : state_(state) {}
    const TrackList& tracks() const override;
    std::optional<Uuid> selectedTrackID() const override;
    void selectTrack(const Uuid& id) override;
    bool isShowLocked() const override;

private:
    PublishedState& state_;
};

} // namespace brevant
