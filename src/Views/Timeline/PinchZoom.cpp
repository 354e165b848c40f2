/*
 * Turns pinch steps into live zoom calls. The first step fixes the anchor, later ones only
 * multiply the scale, and ending drops the anchor and closes the controller's gesture.
 */
#include "Views/Timeline/PinchZoom.h"

#include <algorithm>

#include "App/ShowControl/WaveformController.h"

namespace brevant {

void PinchZoom::step(WaveformController& controller, double width, double pointerX, double delta)
{
    if (!anchor_) {
        const double zoom = controller.effectiveZoom();
        const double contentWidth = std::max(width, width * zoom);
        // Width 800, zoom 2, scroll 300 and pointer 100 give 400 / 1600 = 0.25.
        anchor_ = Anchor{zoom, (controller.effectiveScroll() + pointerX) / std::max(contentWidth, 1.0), pointerX};
        scale_ = 1;
    }
    scale_ *= 1 + delta;
    controller.zoomLive(anchor_->zoom * scale_, anchor_->fraction, anchor_->x);
}

bool PinchZoom::end(WaveformController& controller)
{
    if (!anchor_)
        return false;
    anchor_.reset();
    scale_ = 1;
    controller.endViewportGesture();
    return true;
}

} // namespace brevant
