#pragma once

#include <string>

#include "Audio/Timecode/Common/TimecodeRate.h"

namespace brevant {

class PublishedState;
class PlaybackEngine;
class TimecodeController;

// The timecode every readout shows: it follows the selected cue (its timecode start, plus the
// position when it is the loaded cue; the engine's last emitted timecode while playing) at the
// controller's rate; "--:--:--:--" for a playlist cue. Reads only; main thread.
std::string currentTimecodeString(const PublishedState& appState, const PlaybackEngine& engine,
                                  const TimecodeController& timecode);
// The same at a given rate, for readouts shown while no timecode controller runs.
std::string currentTimecodeString(const PublishedState& appState, const PlaybackEngine& engine, TimecodeRate rate);

} // namespace brevant
