/*
 * Chooses the seconds to show from the selected cue and the engine, then formats them at a rate
 * that the first overload takes from the controller.
 */
#include "App/Timecode/CurrentTimecode.h"

#include "App/AppState/PublishedState.h"
#include "App/AppState/ShowSelection.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Audio/Timecode/Output/TimecodeController.h"

namespace brevant {

std::string currentTimecodeString(const PublishedState& appState, const PlaybackEngine& engine,
                                  const TimecodeController& timecode)
{
    return currentTimecodeString(appState, engine, timecode.rate());
}

std::string currentTimecodeString(const PublishedState& appState, const PlaybackEngine& engine, TimecodeRate rate)
{
    const Track* cue = appState.selection().selectedTrack();
    if (cue != nullptr && cue->isPlaylist())
        return "--:--:--:--";
    double seconds = 0;
    if (cue != nullptr) {
        // The engine's position counts only when the selected cue is the loaded one. Stopped
        // there, a start of 3600 s and a position of 12.5 s give 3612.5 s.
        if (engine.currentCueID() && *engine.currentCueID() == cue->id)
            seconds =
                engine.isPlaying() ? engine.emittedTimecodeSeconds() : cue->timecodeStartSeconds + engine.currentTime();
        else
            seconds = cue->timecodeStartSeconds;
    }
    return rate.string(seconds);
}

} // namespace brevant
