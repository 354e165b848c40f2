#pragma once

#include <functional>

#include "Models/Show/Routing.h"

namespace brevant {

class AudioDevices;
class LtcOutputEngine;
class PlaybackEngine;
class TimecodeController;

// Decides whether LTC may play: on, its device connected, its channel on the device and used
// by no output row. Then configures and switches on the output engine (showing its failure,
// if any); otherwise switches it off with the reason. The reason goes into the controller's
// `ltcSilencedReason`. Returns whether LTC was switched on. Main thread.
bool applyLtcRouting(TimecodeController& timecode, LtcOutputEngine& engine, const AudioDevices& devices,
                     const OutputRouting& routingInUse);

// Calls `apply` and reports a silent LTC output through the engine's notice, once per distinct
// reason: the same reason again stays quiet until LTC plays or is switched off.
void applyLtcWithNotice(TimecodeController& timecode, PlaybackEngine& engine, const std::function<void()>& apply);

} // namespace brevant
