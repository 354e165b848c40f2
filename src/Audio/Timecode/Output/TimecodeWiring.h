#pragma once

namespace brevant {

class PlaybackEngine;
class TimecodeController;

// Connects the engine's timecode and transport signals to the MTC and LTC senders and the MIDI
// clock: locate, tick and stop (negative positions as 0). Once per pair; the connections end
// when the timecode controller goes.
void connectTimecodeOutputs(PlaybackEngine& engine, TimecodeController& timecode);

} // namespace brevant
