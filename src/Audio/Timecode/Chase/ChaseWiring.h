#pragma once

#include "Audio/Timecode/Chase/ChaseController.h"

namespace brevant {

class LtcAppFollower;
class LtcChaseInput;
class MtcChaseInput;

// The chase's inputs as the shell hands them to ChaseController::start: each given input
// delivers its readings to `chase`; a missing one leaves its members unset. The inputs must
// outlive the controller's use of them.
ChaseInputs connectChaseInputs(ChaseController& chase, MtcChaseInput* mtc, LtcChaseInput* ltc, LtcAppFollower* app);

// The LTC input meter of the settings window, for either LTC source; nothing (or 0) unless the
// chase is on with source LTC. The channel name is the tapped application's channel name, else
// "ch " and the channel counted from 1.
std::optional<int> ltcLockedChannel(const ChaseController& chase, const LtcChaseInput* ltc, const LtcAppFollower* app);
std::optional<std::string> ltcLockedChannelName(const ChaseController& chase, const LtcChaseInput* ltc,
                                                const LtcAppFollower* app);
float ltcInputLevel(const ChaseController& chase, const LtcChaseInput* ltc, const LtcAppFollower* app);

} // namespace brevant
