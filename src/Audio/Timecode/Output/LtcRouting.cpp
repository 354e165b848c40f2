/*
 * Checks the LTC settings against the connected devices and the audio routing, and drives the
 * output engine accordingly. Each failed check switches the engine off and stores its reason; the
 * wrapper compares reasons before and after to decide on a notice.
 */
#include "Audio/Timecode/Output/LtcRouting.h"

#include "Audio/Engine/PlaybackEngine.h"
#include "Audio/Timecode/Ltc/LtcOutputEngine.h"
#include "Audio/Timecode/Output/TimecodeController.h"
#include "Platform/Audio/Devices/AudioDevices.h"

namespace brevant {

bool applyLtcRouting(TimecodeController& timecode, LtcOutputEngine& engine, const AudioDevices& devices,
                     const OutputRouting& routingInUse)
{
    const auto silence = [&](std::optional<std::string> reason) {
        engine.setActive(false);
        timecode.ltcSilencedReason = std::move(reason);
        return false;
    };
    // Switched off by choice, so there is no reason to show.
    if (!timecode.ltcEnabled())
        return silence(std::nullopt);
    const auto& uid = timecode.ltcDeviceUID();
    // Only an unset UID means the default device; a chosen device that is missing does not fall
    // back to it.
    const auto device = uid ? devices.deviceIDForUID(*uid) : devices.defaultOutputDevice();
    if (!device)
        return silence("LTC output device is not connected — timecode is off until it returns.");
    const std::int64_t channel = timecode.ltcChannel();
    // Channels count from 0 here and from 1 in the message: channel 2 on a stereo device is
    // reported as 3.
    if (channel < 0 || channel >= devices.channelCount(*device, AudioScope::output))
        return silence("LTC channel " + std::to_string(channel + 1)
                       + " does not exist on this device — timecode is off.");
    if (routingInUse.occupiedChannels().count(channel) > 0)
        return silence(
            "LTC channel carries audio — pick a channel no output row uses, or free it in Settings → Audio → "
            "Routing.");
    engine.configure(uid, static_cast<int>(channel));
    engine.setActive(true);
    timecode.ltcSilencedReason = engine.failure();
    return true;
}

void applyLtcWithNotice(TimecodeController& timecode, PlaybackEngine& engine, const std::function<void()>& apply)
{
    // A copy, because apply() may overwrite the reason.
    const std::optional<std::string> before = timecode.ltcSilencedReason;
    if (apply)
        apply();
    const auto& reason = timecode.ltcSilencedReason;
    if (reason && reason != before)
        engine.setNotice(*reason);
}

} // namespace brevant
