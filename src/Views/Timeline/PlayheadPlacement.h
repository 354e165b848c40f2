#pragma once

#include <optional>

#include "Models/Common/Uuid.h"
#include "Views/Timeline/LinearMotion.h"

namespace brevant {

class WaveformController;
class PlayheadSource;

// Where the playhead of the shown cue stands, and the scroll under it. While the view follows a
// playing cue it stores the follow scroll in the controller, so pointers map through what is on
// screen.
class PlayheadPlacement {
public:
    PlayheadPlacement(WaveformController& controller, const PlayheadSource& engine, Uuid trackID)
        : controller_(controller), engine_(engine), trackID_(trackID)
    {}

    void setTrackID(const Uuid& id) { trackID_ = id; }
    const Uuid& trackID() const { return trackID_; }
    // The shown cue is the engine's and has a length.
    bool shows() const;
    // The scroll changes every frame: following a playing cue, or a live gesture.
    bool perFrame() const;
    bool following() const;
    // The scroll under the playhead at cue time `t`; stores or clears the follow scroll.
    double displayScroll(double t, double viewWidth);
    // The line's x as a motion, for the path that glides between ticks.
    LinearMotion lineMotion(double viewWidth, double date);
    // The line's x on a frame of the per-frame path; none left of the view.
    std::optional<double> frameX(double viewWidth, double date);

private:
    double contentWidth(double viewWidth) const;

    WaveformController& controller_;
    const PlayheadSource& engine_;
    Uuid trackID_;
};

} // namespace brevant
