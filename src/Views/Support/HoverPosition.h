#pragma once

namespace brevant {

// Where the pointer is over a timeline strip, in the strip's own coordinates. Writing it never
// repaints anything by itself.
struct HoverPosition {
    double x = 0;
    bool inTopMargin = false;
};

} // namespace brevant
