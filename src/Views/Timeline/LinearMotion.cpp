/*
 * Evaluates straight-line motions and keeps their drivers near a measured position. A driver holds
 * a motion and its start time; a tick measures once, compares each driver's computed position with
 * the result and replaces the motion only if its aim changed or the drift is too large.
 */
#include "Views/Timeline/LinearMotion.h"

#include <algorithm>
#include <cmath>

namespace brevant {

double LinearMotion::at(double elapsed) const
{
    if (!moves())
        return value;
    const double travelled = rate * std::max(elapsed, 0.0);
    if (target > value)
        return std::min(value + travelled, target);
    return std::max(value - travelled, target);
}

void LinearMotionDriver::apply(const LinearMotion& motion, double time)
{
    motion_ = motion;
    startTime_ = time;
    driftCount_ = 0;
    ++applyCount_;
}

void MotionCoordinator::tick(double now)
{
    if (!running)
        return;
    const LinearMotion m = measure();
    for (const auto& d : drivers) {
        if (m.target != d->motion_.target || m.rate != d->motion_.rate) {
            d->apply(m, now);
            continue;
        }
        // Drift is judged in seconds of travel: 3 points at 100 points per second is 0.03 s, above
        // the small limit but below the large one, so the third such tick in a row corrects it.
        const double drift = std::fabs(m.value - d->valueAt(now));
        if (m.rate > 0) {
            const double seconds = drift / m.rate;
            if (seconds > largeDrift) {
                d->apply(m, now);
            } else if (seconds > smallDrift) {
                if (++d->driftCount_ >= driftTicks)
                    d->apply(m, now);
            } else {
                d->driftCount_ = 0;
            }
        } else if (drift > standingDrift) {
            d->apply(m, now);
        } else {
            d->driftCount_ = 0;
        }
    }
}

void MotionCoordinator::apply(double now)
{
    LinearMotion m = measure();
    // When not running, the target collapses onto the value, so drivers jump there and rest.
    if (!running)
        m = LinearMotion{m.value, m.value, 0};
    for (const auto& d : drivers)
        d->apply(m, now);
}

} // namespace brevant
