/*
 * Keeps zoom and scroll within range together and emits zoomChanged only after both are stored,
 * and only when one differs.
 */
#include "App/Shell/TimelineZoom.h"

#include <algorithm>
#include <cmath>

namespace brevant {

void WaveformController::setZoom(double zoom, double focalFraction, double anchorX)
{
    // std::clamp would let NaN through.
    if (!std::isfinite(zoom))
        return;
    const double clamped = std::clamp(zoom, minimumZoom(), maximumZoom);
    // The content is `clamped` view widths wide; scroll so the focal point sits under the anchor.
    const double width = viewWidth_ > 0 ? viewWidth_ : 1;
    const double contentWidth = width * clamped;
    const double anchorFraction = std::clamp(anchorX / width, 0.0, 1.0);
    const double maxScroll = std::max(0.0, 1.0 - 1.0 / clamped);
    // At width 1000, zoom 2, focal 0.5 and anchor 500, scroll is 0.5 - 0.25 = 0.25, within the 0.5
    // maximum. At zoom 1 the maximum is 0.
    const double scroll = std::clamp(focalFraction - anchorFraction * width / contentWidth, 0.0, maxScroll);
    const bool changed = clamped != zoom_ || scroll != scroll_;
    zoom_ = clamped;
    scroll_ = scroll;
    if (changed)
        emit zoomChanged();
}

void WaveformController::fit()
{
    const bool changed = zoom_ != minimumZoom() || scroll_ != 0;
    zoom_ = minimumZoom();
    scroll_ = 0;
    if (changed)
        emit zoomChanged();
}

} // namespace brevant
