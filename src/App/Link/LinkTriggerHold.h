#pragma once

#include <variant>
#include <vector>

#include "Models/Timeline/TimelineItems.h"
#include "Models/Common/Uuid.h"

namespace brevant {

// The cue triggers a following backup holds back while its main sends them itself; times are
// seconds of the monotonic clock.
struct LinkTriggerHold {
    struct Trigger {
        std::variant<MidiTrigger, OSCTrigger> value;
        Uuid id() const;
        bool operator==(const Trigger&) const = default;
    };
    struct Held {
        Trigger trigger;
        double at = 0;
        bool operator==(const Held&) const = default;
    };
    struct Report {
        Uuid id;
        double at = 0;
        bool operator==(const Report&) const = default;
    };

    static constexpr double expiry = 3.0;
    static constexpr double margin = 0.5;

    std::vector<Held> held;
    std::vector<Report> reports;

    void hold(const Trigger& trigger, double now);
    void mainFired(const Uuid& id, double now);
    // The triggers held after lastMessage − 0.5 s and at most 3 s before now, in order; empties both lists.
    std::vector<Trigger> take(double lastMessage, double now);

private:
    void expire(double now);
};

} // namespace brevant
