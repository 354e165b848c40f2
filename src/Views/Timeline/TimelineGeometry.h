#pragma once

#include <algorithm>
#include <optional>

#include "App/ShowControl/WaveformController.h"
#include "Models/Common/Uuid.h"

namespace brevant {

struct Track;
class PlayheadSource;

// The one time axis every timeline view draws on: the strips, the ruler, the waveform and the
// lane rows all map time to x through it, so they agree column for column. A value read from
// the controller when made; the follow members ask the engine at the moment of the call.
class TimelineGeometry {
public:
    // Cue lengths at or below this map as this.
    static constexpr double minimumSpan = 0.0001;

    TimelineGeometry(const WaveformController& controller, double viewWidth, double duration,
                     std::optional<Uuid> trackID = std::nullopt, const PlayheadSource* engine = nullptr);

    double viewWidth() const { return viewWidth_; }
    double effectiveZoom() const { return zoom_; }
    // The live follow, else the live pan, else the committed scroll: what pointers map through.
    double effectiveScroll() const { return scroll_; }
    double contentWidth() const { return contentWidth_; }
    double span() const { return span_; }
    double pointsPerSecond() const { return contentWidth_ / span_; }

    double contentX(double time) const { return time / span_ * contentWidth_; }
    double viewX(double time, double scroll) const { return contentX(time) - scroll; }
    double viewX(double time) const { return viewX(time, scroll_); }
    // The time under a view x, through the effective scroll (never the follow computation).
    double time(double viewX) const;
    // The time under an x of the strip stack, less the recorded left edge of the strip.
    double timeInStack(double stackX, WaveformController::Strip strip) const;
    // The time of a content x (no scroll), limited to the cue.
    double timeOfContentX(double contentX) const;

    bool isFollowingLive() const;
    bool movesWithPlayhead() const;
    // The engine's display time when it holds this cue, else -1.
    double playheadTime(double date) const;
    // The scroll to draw a frame of that date at: centred on the playhead while following.
    double scrollOffset(double date) const;

private:
    const WaveformController& controller_;
    const PlayheadSource* engine_;
    std::optional<Uuid> trackID_;
    double viewWidth_;
    double zoom_;
    double scroll_;
    double contentWidth_;
    double span_;
    double duration_;
};

// A time picked by the pointer on the cue's beat grid, unless snapping is off for the moment or
// the cue has no usable grid; kept inside 0 ... the cue's length.
double gridSnap(double time, const Track& track, bool suppressed);

} // namespace brevant
