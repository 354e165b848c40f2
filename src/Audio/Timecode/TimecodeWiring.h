#pragma once

namespace brevant {

class PlaybackEngine;
class TimecodeController;

// Connects the engine's timecode and transport callbacks to the MTC and LTC senders and the
// MIDI clock: locate, tick and stop (negative positions as 0). Replaces earlier callbacks; both
// objects must outlive the engine's use of them.
void connectTimecodeOutputs(PlaybackEngine& engine, TimecodeController& timecode);

} // namespace brevant
