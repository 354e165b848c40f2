#pragma once

// The application state, an engine on offline outputs with a hand-driven clock, and a timecode
// controller on loopback MIDI: what the stage display reads.

#include <memory>

#include "App/AppTestSupport.h"
#include "App/StageDisplay/StageDisplaySettings.h"
#include "Audio/Timecode/Output/TimecodeController.h"
#include "Platform/Midi/LoopbackMidi.h"
#include "App/AppState/ShowSelection.h"

namespace brevant::testing {

struct StageRig {
    StageRig()
    {
        app.start();
        app.state->setPlaybackEngine(&engine());
    }

    AppState& state() { return *app.state; }
    PlaybackEngine& engine() { return *app.engine.engine; }
    double now() const { return app.engine.clockSeconds; }

    // Replaces the show with `tracks` and selects the first cue.
    void setCues(std::vector<Track> tracks)
    {
        Show show = state().show();
        show.tracks = TrackList(std::move(tracks));
        state().setShow(show);
        if (!state().show().tracks.empty())
            state().selection().setSelectedTrackID(state().show().tracks.front().id);
    }

    AppRig app;
    midi::LoopbackMidi midi{[] { return std::int64_t{0}; }};
    MidiSetupWatcher watcher{midi, [](std::function<void()> task) { task(); }};
    TimecodeController timecode{app.settings, watcher};
    StageDisplaySettings stage{app.settings};
};

} // namespace brevant::testing
