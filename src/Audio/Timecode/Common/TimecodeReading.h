#pragma once

#include "Audio/Timecode/Common/TimecodeRate.h"

namespace brevant {

// One decoded piece of incoming timecode: the position when it became complete.
struct TimecodeReading {
    double seconds = 0;
    TimecodeRate rate;
    bool isLocate = false; // a MIDI full frame: a jump, not running timecode
    bool operator==(const TimecodeReading&) const = default;
};

} // namespace brevant
