/*
 * Ties each given input to the chase controller: its readings go to the controller's deliver, and
 * the returned functions let the controller start and stop it.
 */
#include "Audio/Timecode/ChaseWiring.h"

#include "Audio/Timecode/LtcAppTap.h"
#include "Audio/Timecode/LtcChaseInput.h"
#include "Audio/Timecode/MtcChaseInput.h"

namespace brevant {

ChaseInputs connectChaseInputs(ChaseController& chase, MtcChaseInput* mtc, LtcChaseInput* ltc, LtcAppFollower* app)
{
    // The callback refers to the controller without owning it, and the returned functions hold
    // plain pointers to the inputs, so both sides must stay alive while either can call the other.
    const auto deliver = [&chase](const TimecodeReading& reading, double arrival) { chase.deliver(reading, arrival); };
    ChaseInputs inputs;
    if (mtc) {
        mtc->onReading = deliver;
        inputs.listenMtc = [mtc](std::optional<std::string> name) { mtc->start(std::move(name)); };
    }
    if (ltc) {
        ltc->onReading = deliver;
        inputs.startLtc = [ltc](std::optional<std::string> uid, int channel, std::optional<TimecodeRate> rate) {
            return ltc->start(uid, channel, rate);
        };
        inputs.stopLtc = [ltc] { ltc->stop(); };
        inputs.ltcInfo = [ltc] { return ltc->info(); };
    }
    if (app) {
        app->onReading = deliver;
        inputs.startAppTap = [app] { return app->startAppTap(); };
        inputs.stopAppTap = [app] { app->stopAppTap(); };
        inputs.retapIfNeeded = [app] { app->retapIfNeeded(); };
    }
    return inputs;
}

} // namespace brevant
