#pragma once

// Header-only: the Zoom In and Zoom Out commands and the toolbar's zoom buttons take the same step.

#include <cmath>

#include "App/AppState/PublishedState.h"
#include "App/AppState/ShowSelection.h"
#include "App/ShowControl/WaveformController.h"
#include "Audio/Engine/PlaybackEngine.h"

namespace brevant {

// The cue fraction the zoom keeps in view: the playhead of the selected cue when it is the one
// loaded, else the middle of the visible strip.
inline double zoomFocusFraction(const PublishedState& state, const PlaybackEngine& engine,
                                const WaveformController& waveform)
{
    const Track* cue = state.selection().selectedTrack();
    const double duration = engine.duration();
    if (cue && engine.currentCueID() == cue->id && std::isfinite(duration) && duration > 0)
        return engine.currentTime() / duration;
    return waveform.centerFraction();
}

// One zoom step by `factor` about the focus, after committing a running gesture.
inline void zoomStep(const PublishedState& state, const PlaybackEngine& engine, WaveformController& waveform,
                     double factor)
{
    const double focus = zoomFocusFraction(state, engine, waveform);
    waveform.endViewportGesture();
    waveform.setZoom(waveform.zoom() * factor, focus, waveform.viewWidth() * 0.5);
}

constexpr double zoomInFactor = 1.6;
constexpr double zoomOutFactor = 0.625;

} // namespace brevant
