#pragma once

#include "Audio/Timecode/ChaseController.h"

namespace brevant {

class LtcAppFollower;
class LtcChaseInput;
class MtcChaseInput;

// The chase's inputs as the shell hands them to ChaseController::start: each given input
// delivers its readings to `chase`; a missing one leaves its members unset. The inputs must
// outlive the controller's use of them.
ChaseInputs connectChaseInputs(ChaseController& chase, MtcChaseInput* mtc, LtcChaseInput* ltc, LtcAppFollower* app);

} // namespace brevant
