/*
 * Connects the timecode inputs to the chase in both directions: readings flow to the controller
 * through one shared callback, and the controller's commands reach the inputs through the returned
 * functions. The meter functions below read the lock and level from whichever LTC source is
 * selected.
 */
#include "Audio/Timecode/Chase/ChaseWiring.h"

#include "Audio/Timecode/Ltc/LtcAppTap.h"
#include "Audio/Timecode/Ltc/LtcChaseInput.h"
#include "Audio/Timecode/Mtc/MtcChaseInput.h"

namespace brevant {

ChaseInputs connectChaseInputs(ChaseController& chase, MtcChaseInput* mtc, LtcChaseInput* ltc, LtcAppFollower* app)
{
    // Holds the controller by reference and is copied into each given input, so the controller
    // must still exist whenever an input reports a reading.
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

namespace {

bool chasingLtc(const ChaseController& chase)
{
    return chase.isEnabled() && chase.source() == ChaseController::Source::ltc;
}

bool fromApp(const ChaseController& chase)
{
    return chase.ltcInputKind() == ChaseController::LtcInputKind::app;
}

} // namespace

std::optional<int> ltcLockedChannel(const ChaseController& chase, const LtcChaseInput* ltc, const LtcAppFollower* app)
{
    if (!chasingLtc(chase))
        return std::nullopt;
    if (fromApp(chase))
        return app ? app->lockedChannel() : std::nullopt;
    // The input may have no bank, which counts as no lock.
    return ltc && ltc->bank() ? ltc->bank()->locked() : std::nullopt;
}

std::optional<std::string> ltcLockedChannelName(const ChaseController& chase, const LtcChaseInput* ltc,
                                                const LtcAppFollower* app)
{
    const auto channel = ltcLockedChannel(chase, ltc, app);
    if (!channel)
        return std::nullopt;
    // Asks the application for a name once a channel is locked; without a lock the function has
    // already returned.
    if (fromApp(chase) && app)
        return app->lockedChannelName();
    // Channels count from 0 inside, so channel 0 reads "ch 1".
    return "ch " + std::to_string(*channel + 1);
}

// Needs no locked channel, so a signal shows on the meter before any timecode is recognised in it.
float ltcInputLevel(const ChaseController& chase, const LtcChaseInput* ltc, const LtcAppFollower* app)
{
    if (!chasingLtc(chase))
        return 0;
    if (fromApp(chase))
        return app ? app->inputLevel() : 0;
    return ltc && ltc->bank() ? ltc->bank()->peak() : 0;
}

} // namespace brevant
