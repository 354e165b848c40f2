/*
 * Follows selection changes into the playback engine, and gives the chase a view of the
 * application state that forwards each call to the show, selection or lock. The cue selected at
 * construction counts as already switched to, so it is not loaded until the selection moves away
 * and returns.
 */
#include "App/Playback/SelectionLoader.h"

#include "App/AppState/PublishedState.h"
#include "App/AppState/ShowSelection.h"
#include "App/AppState/ShowLock.h"
#include "Audio/Engine/PlaybackEngine.h"

namespace brevant {

SelectionLoader::SelectionLoader(PublishedState& state, PlaybackEngine& engine, QObject* parent)
    : QObject(parent), state_(state), engine_(engine), switchedTo_(state.selection().selectedTrackID())
{
    connect(&state_.selection(), &ShowSelection::selectedTrackIDChanged, this, &SelectionLoader::selectionChanged);
}

void SelectionLoader::selectionChanged()
{
    if (state_.selection().selectedTrackID() == switchedTo_)
        return;
    // Recorded before the switch, so a repeated notification for this cue during the load stops at
    // the check above.
    switchedTo_ = state_.selection().selectedTrackID();
    switchEngineCue(state_.selection().selectedTrack(), engine_);
}

const TrackList& AppStateChaseSelection::tracks() const
{
    return state_.show().tracks;
}
std::optional<Uuid> AppStateChaseSelection::selectedTrackID() const
{
    return state_.selection().selectedTrackID();
}
void AppStateChaseSelection::selectTrack(const Uuid& id)
{
    state_.selection().setSelectedTrackID(id);
}
bool AppStateChaseSelection::isShowLocked() const
{
    return state_.lock().isShowLocked();
}

} // namespace brevant
