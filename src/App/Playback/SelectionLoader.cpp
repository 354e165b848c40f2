#include "App/Playback/SelectionLoader.h"

#include "App/AppState/AppState.h"
#include "Audio/Engine/PlaybackEngine.h"

namespace brevant {

SelectionLoader::SelectionLoader(AppState& state, PlaybackEngine& engine, QObject* parent)
    : QObject(parent), state_(state), engine_(engine)
{
    connect(&state_, &AppState::selectedTrackIDChanged, this, &SelectionLoader::selectionChanged);
}

void SelectionLoader::selectionChanged()
{
    const auto& id = state_.selectedTrackID();
    if (id)
        for (const auto& track : state_.show().tracks)
            if (track.id == *id) {
                engine_.load(track);
                return;
            }
    engine_.stop();
}

const TrackList& AppStateChaseSelection::tracks() const { return state_.show().tracks; }
std::optional<Uuid> AppStateChaseSelection::selectedTrackID() const { return state_.selectedTrackID(); }
void AppStateChaseSelection::selectTrack(const Uuid& id) { state_.setSelectedTrackID(id); }
bool AppStateChaseSelection::isShowLocked() const { return state_.isShowLocked(); }

} // namespace brevant
