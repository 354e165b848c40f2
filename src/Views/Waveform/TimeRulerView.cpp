/*
 * Draws a strip of time ticks for one cue, tints its loop and turns a click into a seek. Change
 * signals from the show state, engine, playhead and controller lead to refresh, which decides
 * whether the ruler animates, holds or releases the frame clock to match, and asks for a repaint.
 * While animating_ is set, each clock frame asks for a repaint as well. paintEvent reads the
 * clock's date once and passes it to the tint and the ticks, so both are placed with the same
 * scroll.
 */
#include "Views/Waveform/TimeRulerView.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "App/AppState/PublishedState.h"
#include "App/AppState/NoteBodyChange.h"
#include "App/Help/HelplineText.h"
#include "App/ShowControl/WaveformController.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Models/Cue/Track.h"
#include "Views/Help/Helpline.h"
#include "Views/Theme/Theme.h"
#include "Views/Timeline/FrameClock.h"
#include "Views/Timeline/PlayheadSource.h"
#include "Views/Timeline/TimelineGeometry.h"

namespace brevant {

namespace {

// The result points into the show's track list, so callers look it up afresh instead of keeping
// it.
const Track* findTrack(const PublishedState& state, const std::optional<Uuid>& id)
{
    if (!id)
        return nullptr;
    for (const auto& t : state.show().tracks) {
        if (t.id == *id)
            return &t;
    }
    return nullptr;
}

} // namespace

TimeRulerView::TimeRulerView(Parts parts, QWidget* parent)
    : QWidget(parent), state_(parts.state), engine_(parts.engine), playhead_(parts.playhead),
      controller_(parts.controller), clock_(&parts.clock)
{
    setFixedHeight(rulerHeight);
    // Qt then skips clearing the background, so paintEvent must cover the whole widget; its
    // gradient fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    Helpline::setHint(this, HelplineText::timeRuler());
    connectShowChangesButNoteBodies(state_, this, &TimeRulerView::refresh);
    connect(&state_, &PublishedState::modeChanged, this, &TimeRulerView::refresh);
    connect(&engine_, &PlaybackEngine::cueLoopExitingChanged, this, &TimeRulerView::refresh);
    connect(&playhead_, &PlayheadSource::stateChanged, this, &TimeRulerView::refresh);
    // The braced list compiles only while these signals share one signature.
    for (const auto signal : {&WaveformController::zoomChanged, &WaveformController::scrollXChanged,
                              &WaveformController::isViewportLiveChanged, &WaveformController::followPlayheadChanged})
        connect(&controller_, signal, this, &TimeRulerView::refresh);
    connect(&parts.clock, &FrameClock::frame, this, [this] {
        if (animating_)
            update();
    });
}

TimeRulerView::~TimeRulerView()
{
    // clock_ is a QPointer and reads as null if the clock was destroyed first.
    if (clock_)
        clock_->hold(this, false);
}

void TimeRulerView::setTrackID(std::optional<Uuid> id)
{
    trackID_ = id;
    refresh();
}

const Track* TimeRulerView::track() const
{
    return findTrack(state_, trackID_);
}

bool TimeRulerView::isFollowingLive() const
{
    const Track* t = track();
    return t != nullptr && TimelineGeometry(controller_, width(), t->duration, t->id, &playhead_).isFollowingLive();
}

bool TimeRulerView::isLeavingCueLoop() const
{
    const Track* t = track();
    // The engine must be on this very cue, or another cue's loop exit would make this ruler pulse.
    return t != nullptr && t->loopCue && engine_.currentCueID() == t->id && engine_.cueLoopExiting();
}

double TimeRulerView::tintOpacity(bool leaving, double date)
{
    if (!leaving)
        return steadyTint;
    // Swings between 0.06 and 0.46 with a period of 0.9 s: 0.26 at date 0, 0.46 at 0.225 s and
    // 0.06 at 0.675 s.
    return 0.06 + 0.4 * (1 + std::sin(2 * std::numbers::pi * date / 0.9)) / 2;
}

double TimeRulerView::contentWidth() const
{
    const double w = width();
    // A zoom below 1 counts as 1, so the content is never narrower than the view.
    return std::max(w, w * controller_.effectiveZoom());
}

double TimeRulerView::scrollAt(double date) const
{
    const Track* t = track();
    if (t == nullptr)
        return controller_.effectiveScroll();
    return TimelineGeometry(controller_, width(), t->duration, t->id, &playhead_).scrollOffset(date);
}

RulerTicks TimeRulerView::ticksAt(double date) const
{
    const Track* t = track();
    if (t == nullptr)
        return {};
    return RulerTicks::compute(contentWidth(), t->duration, scrollAt(date), width());
}

std::optional<std::pair<double, double>> TimeRulerView::tintSpan(double date) const
{
    const Track* t = track();
    if (t == nullptr || !t->loopCue)
        return std::nullopt;
    // Keeps a cue of zero length from dividing by zero.
    const double d = std::max(t->duration, 0.0001);
    const double p = contentWidth() / d;
    const double s = scrollAt(date);
    // An end that is not after the start stands for the cue's full duration.
    const double end = t->endSeconds > t->startSeconds ? t->endSeconds : t->duration;
    // At width 400, zoom 2 and 100 s, p is 8 points per second. A loop from 10 to 60 s with scroll
    // 100 gives -20 and 380, clipped to 0 and 380.
    const double x0 = std::max(t->startSeconds * p - s, 0.0);
    const double x1 = std::min(end * p - s, static_cast<double>(width()));
    // Also true when the loop is scrolled out of view, since clipping then leaves x0 at or past
    // x1.
    if (!(p > 0) || !(x0 < x1))
        return std::nullopt;
    return std::make_pair(x0, x1);
}

void TimeRulerView::refresh()
{
    const bool moving = isFollowingLive() || controller_.isViewportLive();
    const Track* t = track();
    animating_ = moving || (t != nullptr && t->loopCue && isLeavingCueLoop());
    // A refresh that finds the ruler still or hidden gives the clock back.
    if (clock_)
        clock_->hold(this, animating_ && isVisible());
    update();
}

void TimeRulerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refresh();
}

void TimeRulerView::paintEvent(QPaintEvent*)
{
    ++paintCount_;
    QPainter painter(this);
    const double w = width();
    const double h = height();
    QLinearGradient surface(0, 0, 0, h);
    surface.setColorAt(0, StripChrome::surfaceTop());
    surface.setColorAt(1, StripChrome::surfaceBottom());
    painter.fillRect(rect(), surface);
    painter.fillRect(QRectF(0, 0, w, 1), Color::hairline());
    painter.fillRect(QRectF(0, h - 1, w, 1), StripChrome::divider());
    const double date = clock_ ? clock_->date() : 0;
    if (const auto span = tintSpan(date))
        painter.fillRect(QRectF(span->first, 0, span->second - span->first, h),
                         withOpacity(Color::loopGreen(), tintOpacity(isLeavingCueLoop(), date)));
    const RulerTicks ticks = ticksAt(date);
    // Minor ticks come first so that major ticks and labels lie on top.
    painter.setPen(QPen(StripChrome::minorTick(), 1));
    for (const double x : ticks.minorX)
        painter.drawLine(QLineF(x, h - 4, x, h));
    painter.setFont(Font::readoutSmall());
    const QFontMetricsF metrics(painter.font());
    for (const auto& major : ticks.majors) {
        painter.setPen(QPen(StripChrome::majorTick(), 1));
        painter.drawLine(QLineF(major.x, h - 8, major.x, h));
        painter.setPen(StripChrome::rulerLabel());
        painter.drawText(QPointF(major.x + 3, 2 + metrics.ascent()), labels_.label(major.time, ticks.majorInterval));
    }
}

void TimeRulerView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pressed_ = event->position();
}

void TimeRulerView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressed_)
        return;
    const QPointF travel = event->position() - *pressed_;
    // Cleared before the distance test, so a drag ends the press as well.
    pressed_.reset();
    // Travel of (3, 2) is about 3.6 and still a click; (3, 3) is about 4.2 and is not.
    if (std::hypot(travel.x(), travel.y()) < 4)
        seek(event->position().x());
}

void TimeRulerView::seek(double x)
{
    const Track* t = track();
    if (t == nullptr)
        return;
    // In show mode a click must not move a cue that is playing.
    if (state_.mode() == AppMode::show && engine_.isPlaying())
        return;
    if (t->duration <= 0)
        return;
    const double cw = contentWidth();
    // With scroll 100, x 300 and content width 800, f is 0.5, the middle of the cue.
    double f = controller_.effectiveScroll() + x;
    if (cw > 1)
        f /= cw;
    f = f >= 1 ? 1 : std::max(f, 0.0);
    // A copy, because t points into the track list and must not be relied on while the engine
    // loads.
    const Track cue = *t;
    // Loading comes first so that engine_.duration() below belongs to this cue.
    if (engine_.currentCueID() != cue.id)
        engine_.load(cue);
    engine_.seekByHand(f * engine_.duration());
}

} // namespace brevant
