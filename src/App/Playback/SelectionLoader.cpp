#include "App/Playback/SelectionLoader.h"

#include "App/AppState/AppState.h"
#include "Audio/Engine/PlaybackEngine.h"

namespace brevant {

SelectionLoader::SelectionLoader(AppState& state, PlaybackEngine& engine, QObject* parent)
    : QObject(parent), state_(state), engine_(engine), switchedTo_(state.selectedTrackID())
{
    connect(&state_, &AppState::selectedTrackIDChanged, this, &SelectionLoader::selectionChanged);
}

void SelectionLoader::selectionChanged()
{
    if (state_.selectedTrackID() == switchedTo_)
        return;
    switchedTo_ = state_.selectedTrackID();
    switchEngineCue(state_.selectedTrack(), engine_);
}

const TrackList& AppStateChaseSelection::tracks() const { return state_.show().tracks; }
std::optional<Uuid> AppStateChaseSelection::selectedTrackID() const { return state_.selectedTrackID(); }
void AppStateChaseSelection::selectTrack(const Uuid& id) { state_.setSelectedTrackID(id); }
bool AppStateChaseSelection::isShowLocked() const { return state_.isShowLocked(); }

} // namespace brevant
