/*
 * Matches triggers held on this side with the main's reports of the same ids, in whichever order
 * the two arrive. A matched pair cancels out, and what stays in the held list is what take can
 * hand out.
 */
#include "App/Link/LinkTriggerHold.h"

#include <algorithm>

namespace brevant {

Uuid LinkTriggerHold::Trigger::id() const
{
    return std::visit([](const auto& t) { return t.id; }, value);
}

void LinkTriggerHold::expire(double now)
{
    std::erase_if(held, [now](const Held& h) { return now - h.at > expiry; });
    std::erase_if(reports, [now](const Report& r) { return now - r.at > expiry; });
}

void LinkTriggerHold::hold(const Trigger& trigger, double now)
{
    expire(now);
    const Uuid id = trigger.id();
    // One report cancels one trigger: only the first match goes, so an id fired twice needs two
    // reports.
    const auto it = std::find_if(reports.begin(), reports.end(), [&](const Report& r) { return r.id == id; });
    if (it != reports.end()) {
        reports.erase(it);
        return;
    }
    held.push_back({trigger, now});
}

void LinkTriggerHold::mainFired(const Uuid& id, double now)
{
    expire(now);
    const auto it = std::find_if(held.begin(), held.end(), [&](const Held& h) { return h.trigger.id() == id; });
    if (it != held.end()) {
        held.erase(it);
        return;
    }
    reports.push_back({id, now});
}

std::vector<LinkTriggerHold::Trigger> LinkTriggerHold::take(double lastMessage, double now)
{
    std::vector<Trigger> out;
    // With lastMessage at 10.0, a trigger held at 9.6 is returned and one held at 9.5 is dropped.
    for (const Held& h : held)
        if (h.at > lastMessage - margin && now - h.at <= expiry)
            out.push_back(h.trigger);
    held.clear();
    reports.clear();
    return out;
}

} // namespace brevant
