/*
 * Converts cue time into a view position by scaling it to the zoomed content width and subtracting
 * the scroll. Both the motion and the per-frame path get that scroll from one method, which also
 * updates the controller's follow scroll, so asking for a position has a side effect.
 */
#include "Views/Timeline/PlayheadPlacement.h"

#include <algorithm>

#include "App/ShowControl/WaveformController.h"
#include "Views/Timeline/PlayheadSource.h"

namespace brevant {

bool PlayheadPlacement::shows() const
{
    return engine_.currentCueID() == trackID_ && engine_.duration() > 0;
}

bool PlayheadPlacement::following() const
{
    return controller_.followPlayhead() && engine_.isPlaying();
}

bool PlayheadPlacement::perFrame() const
{
    return following() || controller_.isViewportLive();
}

double PlayheadPlacement::contentWidth(double viewWidth) const
{
    return std::max(viewWidth, viewWidth * controller_.effectiveZoom());
}

double PlayheadPlacement::displayScroll(double t, double viewWidth)
{
    if (following()) {
        const double s = controller_.followScroll(t / engine_.duration(), viewWidth);
        controller_.liveFollowScrollX = s;
        return s;
    }
    controller_.liveFollowScrollX.reset();
    return controller_.livePanScrollX.value_or(controller_.scrollX());
}

LinearMotion PlayheadPlacement::lineMotion(double viewWidth, double date)
{
    const auto motion = engine_.displayMotion(date);
    const double cw = contentWidth(viewWidth);
    const double s = displayScroll(motion.position, viewWidth);
    const double d = std::max(engine_.duration(), 0.0001);
    LinearMotion m;
    // The floor avoids dividing by zero. With content 2000 wide, a duration of 100, position 30
    // and scroll 100, the line stands at 500 and moves 20 points per second.
    m.value = cw * motion.position / d - s;
    if (motion.advancing) {
        m.target = cw * motion.cap / d - s;
        m.rate = cw / d;
    } else {
        m.target = m.value;
    }
    return m;
}

std::optional<double> PlayheadPlacement::frameX(double viewWidth, double date)
{
    const double cw = contentWidth(viewWidth);
    // The same time feeds the line and the scroll, so they can't diverge within a frame. The
    // duration has no floor here and must be above 0, as shows() checks.
    const double t = following() ? engine_.followTime(date) : engine_.displayTime(date);
    const double x = cw * t / engine_.duration() - displayScroll(t, viewWidth);
    if (x < 0)
        return std::nullopt;
    return x;
}

} // namespace brevant
