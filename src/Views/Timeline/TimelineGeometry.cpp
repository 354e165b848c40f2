#include "Views/Timeline/TimelineGeometry.h"

#include <cmath>

#include "Models/Cue/Track.h"
#include "Views/Timeline/PlayheadSource.h"

namespace brevant {

TimelineGeometry::TimelineGeometry(const WaveformController& controller, double viewWidth, double duration,
                                   std::optional<Uuid> trackID, const PlayheadSource* engine)
    : controller_(controller), engine_(engine), trackID_(trackID), viewWidth_(viewWidth),
      zoom_(controller.effectiveZoom()), scroll_(controller.effectiveScroll()),
      contentWidth_(std::max(viewWidth, viewWidth * zoom_)), span_(std::max(duration, minimumSpan)), duration_(duration)
{}

double TimelineGeometry::time(double viewX) const
{
    double f = scroll_ + viewX;
    if (contentWidth_ > 1)
        f /= contentWidth_;
    if (f >= 1)
        f = 1;
    else if (!(f >= 0))
        f = 0;
    return f * span_;
}

double TimelineGeometry::timeInStack(double stackX, WaveformController::Strip strip) const
{
    const auto frame = controller_.stripFrame(strip);
    return time(stackX - (frame ? frame->left() : 0.0));
}

double TimelineGeometry::timeOfContentX(double contentX) const
{
    const double t = contentX / std::max(contentWidth_, 1.0) * span_;
    const double limited = std::min(t, duration_);
    return (limited < 0 || std::isnan(limited)) ? 0 : limited;
}

bool TimelineGeometry::isFollowingLive() const
{
    return controller_.followPlayhead() && engine_ && engine_->isPlaying() && trackID_
           && engine_->currentCueID() == trackID_ && engine_->duration() > 0;
}

bool TimelineGeometry::movesWithPlayhead() const
{
    return controller_.followPlayhead() && engine_ && engine_->isPlaying() && trackID_
           && engine_->currentCueID() == trackID_;
}

double TimelineGeometry::playheadTime(double date) const
{
    if (engine_ && trackID_ && engine_->currentCueID() == trackID_)
        return engine_->displayTime(date);
    return -1;
}

double TimelineGeometry::scrollOffset(double date) const
{
    if (isFollowingLive())
        return controller_.followScroll(engine_->followTime(date) / engine_->duration(), viewWidth_);
    return scroll_;
}

double gridSnap(double time, const Track& track, bool suppressed)
{
    if (suppressed || !track.beatgridEnabled || !(track.bpm > 0))
        return time;
    const double step = 60.0 / track.bpm * 4.0 * track.beatgridBars;
    if (!(step > 0) || !std::isfinite(step))
        return time;
    // std::round takes halves away from zero.
    const double snapped = track.beatOffsetSeconds + step * std::round((time - track.beatOffsetSeconds) / step);
    const double limited = std::min(snapped, track.duration);
    return (limited < 0 || std::isnan(limited)) ? 0 : limited;
}

} // namespace brevant
