#pragma once

#include <string>

namespace brevant {

class AppState;
class PlaybackEngine;
class TimecodeController;

// The timecode every readout shows: it follows the selected cue (its timecode start, plus the
// position when it is the loaded cue; the engine's last emitted timecode while playing) at the
// controller's rate; "--:--:--:--" for a playlist cue. Reads only; main thread.
std::string currentTimecodeString(const AppState& appState, const PlaybackEngine& engine,
                                  const TimecodeController& timecode);

} // namespace brevant
