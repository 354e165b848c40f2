/*
 * Joins the link, show control and application state by storing lambdas in their callback members.
 * The lambdas capture by reference, so the captured objects must outlive the callbacks.
 */
#include "App/Link/LinkWiring.h"

#include "App/AppState/AppState.h"
#include "App/Link/LinkController.h"
#include "App/ShowControl/ShowControlWiring.h"

namespace brevant {

void wireLinkToShowControl(LinkController& link, ShowControlWiring& wiring)
{
    wiring.triggerGate = [&link](const FiredTrigger& trigger) {
        return link.passes(LinkTriggerHold::Trigger{trigger});
    };
    wiring.linkApplying = [&link] { return link.isApplying; };
    wiring.onPanic = [&link] { link.operatorStopped(); };
    // Runs the other way, from the link to show control: each trigger is unwrapped to its variant,
    // in the order held, and the sender's result goes back to the link.
    link.onLateTriggers = [&wiring](const std::vector<LinkTriggerHold::Trigger>& held) {
        std::vector<FiredTrigger> triggers;
        triggers.reserve(held.size());
        for (const auto& t : held)
            triggers.push_back(t.value);
        return wiring.sendLateTriggers(triggers);
    };
}

void wireLink(LinkController& link, ShowControlWiring& wiring, AppState& state, WaveformStore& store)
{
    wireLinkToShowControl(link, wiring);
    link.openShow = [&state, &store](const std::string& file) { state.loadShow(file, store); };
}

} // namespace brevant
