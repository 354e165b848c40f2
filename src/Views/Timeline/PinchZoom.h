#pragma once

#include <optional>

namespace brevant {

class WaveformController;

// A pinch on a timeline view: the zoom, the content fraction and the view x under the pointer
// when it began stay put while the fingers spread; the live zoom commits when it ends.
class PinchZoom {
public:
    void begin() { scale_ = 1; }
    // One step of the gesture (`delta` as the platform reports it) over a view `width` wide.
    void step(WaveformController& controller, double width, double pointerX, double delta);
    // False when no pinch was under way.
    bool end(WaveformController& controller);

private:
    struct Anchor {
        double zoom;
        double fraction;
        double x;
    };
    std::optional<Anchor> anchor_;
    double scale_ = 1;
};

} // namespace brevant
