/*
 * Paints a band of range bars along a scrolling timeline and turns mouse input into clicks, range
 * marks and bar drags. Changes in the show, playhead or controller lead to refresh, which marks
 * the cached picture stale; the next paint event rebuilds it through renderFrame, render and
 * layout. The pointer's state lives in press_: a press starts as a click, and enough travel turns
 * it into a bar drag or a marquee. Drag moves go through drag_, whose step becomes either the
 * controller's live bar or a group edit of the show, and finishBarDrag closes both.
 */
#include "Views/Strips/BarStrip.h"

#include <QContextMenuEvent>
#include <QHashFunctions>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "App/AppState/ShowHistory.h"
#include "App/AppState/NoteBodyChange.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Models/Cue/Track.h"
#include "App/Help/HelplineController.h"
#include "Views/Help/Helpline.h"
#include "Views/Theme/Theme.h"
#include "Views/Timeline/FrameClock.h"
#include "Views/Timeline/PlayheadSource.h"
#include "Views/Timeline/Widgets/StripFrameReporter.h"

namespace brevant {

namespace {

// Searches the ancestors by object name, starting at the parent; null when the strip stands
// outside such a stack, which stackX and stackY allow for.
QWidget* stripStack(const QWidget* widget)
{
    for (QWidget* w = widget->parentWidget(); w != nullptr; w = w->parentWidget())
        if (w->objectName() == QLatin1String(WaveformController::stripSpace))
            return w;
    return nullptr;
}

} // namespace

BarStrip::BarStrip(Parts parts, WaveformController::Strip strip, BarDragMachine::Kind kind, QWidget* parent)
    : QWidget(parent), state_(parts.state), engine_(parts.engine), playhead_(parts.playhead),
      controller_(parts.controller), clock_(&parts.clock), strip_(strip), drag_(kind)
{
    Helpline::setDepth(this, HelplineController::timelineStripDepth);
    setMouseTracking(true);
    // paintEvent covers the whole widget with the cached picture, so Qt need not clear the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    stripFrame(strip, *this, controller_);
    connectShowChangesButNoteBodies(state_, this, &BarStrip::refresh);
    connect(&state_, &ShowHistory::modeChanged, this, &BarStrip::refresh);
    connect(&playhead_, &PlayheadSource::stateChanged, this, &BarStrip::refresh);
    for (const auto signal : {&WaveformController::zoomChanged, &WaveformController::scrollXChanged,
                              &WaveformController::isViewportLiveChanged, &WaveformController::followPlayheadChanged})
        connect(&controller_, signal, this, &BarStrip::refresh);
    connect(&controller_, &WaveformController::selectionChanged, this, &BarStrip::refresh);
    connect(&parts.clock, &FrameClock::frame, this, [this] {
        // A still strip ignores the clock's frames and keeps its cached picture.
        if (animating_) {
            dirty_ = true;
            update();
        }
    });
}

BarStrip::~BarStrip()
{
    // A second pass after a derived destructor's own call finds no connections and no drag left to
    // end.
    detach();
}

void BarStrip::detach()
{
    for (QObject* source : std::initializer_list<QObject*>{&state_, &engine_, &playhead_, &controller_})
        QObject::disconnect(source, nullptr, this, nullptr);
    // The pointer is empty when the clock was destroyed first; otherwise the hold taken in refresh
    // is given back.
    if (clock_) {
        QObject::disconnect(clock_, nullptr, this, nullptr);
        clock_->hold(this, false);
    }
    // Both are tested because press_ can be none while the record still stands: mouseReleaseEvent
    // resets press_ before finishBarDrag clears the record.
    if (press_ == Press::barDrag || drag_.record())
        finishBarDrag();
}

void BarStrip::setTrackID(std::optional<Uuid> id)
{
    if (id == trackID_)
        return;
    // The drag belongs to the old track, so it is closed while trackID_ still names that track.
    if (press_ == Press::barDrag)
        finishBarDrag();
    trackID_ = id;
    refresh();
}

const Track* BarStrip::track() const
{
    // Looked up afresh on each call; null without an id or when the show no longer has the track.
    // Don't keep the pointer across an edit of the show.
    return trackID_ ? state_.show().tracks.find(*trackID_) : nullptr;
}

bool BarStrip::editable() const
{
    return state_.mode() == AppMode::edit;
}

TimelineGeometry BarStrip::geometry() const
{
    const Track* t = track();
    return TimelineGeometry(controller_, width(), t != nullptr ? t->duration : 0,
                            t != nullptr ? std::optional<Uuid>(t->id) : std::nullopt, &playhead_);
}

double BarStrip::scrollAt(double date) const
{
    return geometry().scrollOffset(date);
}

std::vector<BarStrip::Bar> BarStrip::layout(double scroll) const
{
    std::vector<Bar> out;
    const Track* t = track();
    if (t == nullptr)
        return out;
    const TimelineGeometry g = geometry();
    const double cw = g.contentWidth();
    const double span = g.span();
    const double w = width();
    // The kept span runs from one width before the view to one width after it: at scroll 1000 in
    // an 800 wide view, 200 to 2600.
    const double lower = scroll - w;
    const double upper = scroll + w + w;
    const auto kind = drag_.kind() == BarDragMachine::Kind::loop ? WaveformController::LiveBar::Kind::loop
                                                                 : WaveformController::LiveBar::Kind::section;
    const auto& live = controller_.liveBar;
    // The controller has one live bar for all strips, so its kind and track must match before an
    // id is compared.
    const bool liveHere = live && live->kind == kind && live->trackID == t->id;
    for (Bar bar : items(*t)) {
        const bool dragged = liveHere && live->id == bar.id;
        // The bar under the drag is laid out from its live range, as the stored one does not
        // change until the commit.
        if (dragged) {
            bar.start = live->start;
            bar.end = live->end;
        }
        const double x0 = cw * bar.start / span;
        const double x1 = std::max(x0, cw * bar.end / span);
        // The dragged bar is exempt, so scrolling far away in mid-drag does not drop it.
        if (!dragged && (x0 > upper || x1 < lower))
            continue;
        bar.x = x0;
        const double width = cw * bar.end / span - x0;
        // NaN is caught apart because std::max would return it when it is the first argument. A
        // bar 0.5 px wide comes out at minimumBarWidth, 2 px.
        bar.width = std::isnan(width) ? minimumBarWidth : std::max(width, minimumBarWidth);
        out.push_back(bar);
    }
    return out;
}

std::optional<BarStrip::Bar> BarStrip::barAt(double viewX) const
{
    const double scroll = controller_.effectiveScroll();
    const double x = viewX + scroll;
    const auto bars = layout(scroll);
    // Later bars are painted over earlier ones, so the search runs backwards to find the topmost
    // first. Both edges count as inside.
    for (auto it = bars.rbegin(); it != bars.rend(); ++it)
        if (x >= it->x && x <= it->x + it->width)
            return *it;
    return std::nullopt;
}

void BarStrip::refresh()
{
    const TimelineGeometry g = geometry();
    animating_ = g.movesWithPlayhead() || controller_.isViewportLive() || animatesItself();
    // The hold follows motion and visibility together, so the first refresh after either ends lets
    // the clock go.
    if (clock_)
        clock_->hold(this, animating_ && isVisible());
    dirty_ = true;
    update();
}

void BarStrip::setResizeCursor(double x)
{
    const Track* t = track();
    if (t == nullptr || t->duration <= 0) {
        setCursor(Qt::ArrowCursor);
        return;
    }
    const TimelineGeometry g = geometry();
    const double px = x + g.effectiveScroll();
    // Turns content x into time; the floor of 1 keeps an empty content width from dividing by
    // zero.
    const double time = g.span() * px / std::max(g.contentWidth(), 1.0);
    const auto item = itemAtTime(*t, time);
    if (!item) {
        setCursor(Qt::ArrowCursor);
        return;
    }
    const double barX = g.contentX(item->start);
    const double barWidth = g.contentX(item->end) - barX;
    // Uses the same zones as BarDragMachine::modeFor, so that the cursor agrees with what a press
    // there would start. Keep the two in step.
    const bool edge = std::max(barWidth, minimumBarWidth) >= BarDragMachine::edgeZoneMinWidth
                      && (px - barX < BarDragMachine::edgeZone || px - barX > barWidth - BarDragMachine::edgeZone);
    setCursor(edge ? Qt::SizeHorCursor : Qt::ArrowCursor);
}

void BarStrip::paintUnderlay(QPainter&, const Track&, double) const
{}

void BarStrip::renderFrame()
{
    const qreal ratio = devicePixelRatioF();
    // The cache is sized in device pixels, so a 900x40 strip at ratio 2 needs 1800x80.
    const QSize size = (QSizeF(this->size()) * ratio).toSize();
    if (cache_.size() != size) {
        // An empty strip still gets one pixel, since a painter cannot open on a null pixmap.
        cache_ = QPixmap(size.isEmpty() ? QSize(1, 1) : size);
        cache_.setDevicePixelRatio(ratio);
    }
    QPainter painter(&cache_);
    // Without a clock the playhead's own present time stands in for the frame date.
    render(painter, clock_ ? clock_->date() : playhead_.now());
    dirty_ = false;
}

void BarStrip::render(QPainter& painter, double date)
{
    ++renderCount_;
    const double w = width();
    const double h = height();
    QLinearGradient surface(0, 0, 0, h);
    surface.setColorAt(0, StripChrome::surfaceTop());
    surface.setColorAt(1, StripChrome::surfaceBottom());
    painter.fillRect(QRectF(0, 0, w, h), surface);
    const Track* t = track();
    if (t == nullptr)
        return;
    const double scroll = scrollAt(date);
    const TimelineGeometry g = geometry();
    const double cw = g.contentWidth();
    painter.save();
    // The clip is set before the translation and so is in view coordinates; all that follows
    // paints in content x.
    painter.setClipRect(QRectF(0, 0, w, h));
    painter.translate(-scroll, 0);
    paintUnderlay(painter, *t, cw);
    // The two ends may come in either order, depending on the drag's direction; equal ends paint
    // nothing.
    if (const auto m = controller_.marquee(strip_); m && m->first != m->second) {
        const double x0 = g.contentX(std::min(m->first, m->second));
        const double x1 = g.contentX(std::max(m->first, m->second));
        const QRectF box(x0, 0, x1 - x0, h);
        painter.fillRect(box, Color::marqueeFill());
        painter.setPen(QPen(Color::marqueeStroke(), 1));
        painter.setBrush(Qt::NoBrush);
        // The half pixel inset puts the one pixel outline wholly inside the filled box.
        painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    // Bars laid out beyond the view keep their gestures; only the visible ones are painted.
    for (const Bar& bar : layout(scroll))
        if (bar.x <= scroll + w && bar.x + bar.width >= scroll)
            paintCached(painter, *t, bar, scroll, scroll + w);
    painter.restore();
    // Sprites of deleted bars are not removed one by one. Past 4096 entries the whole map is
    // dropped, and visible bars are painted again on the next frame.
    if (sprites_.size() > 4096)
        sprites_.clear();
}

void BarStrip::paintCached(QPainter& painter, const Track& cue, const Bar& bar, double lower, double upper)
{
    // Very wide bars are painted as they are: their pictures would outgrow the view.
    if (bar.width > 2 * width()) {
        paintBar(painter, cue, bar, lower, upper);
        return;
    }
    // Sprites start on a whole pixel and keep the bar's fraction inside, with a spare column at
    // the right: x 10.4 and width 20.3 give left 10 and a width of 31 - 10 + 1 = 22.
    const double left = std::floor(bar.x);
    // bar.x is content x, so scrolling alone changes the key only if barKey takes the visible
    // range into account. Whatever else paintBar reads must be in barKey, or an old picture stays
    // up.
    const std::size_t key = qHashMulti(0, bar.x, bar.width, height(), barKey(cue, bar, lower, upper));
    Sprite& sprite = sprites_[bar.id];
    if (sprite.pixmap.isNull() || sprite.key != key) {
        const qreal ratio = devicePixelRatioF();
        const QSizeF size(std::ceil(bar.x + bar.width) - left + 1, height());
        sprite.pixmap = QPixmap((size * ratio).toSize());
        sprite.pixmap.setDevicePixelRatio(ratio);
        sprite.pixmap.fill(Qt::transparent);
        QPainter p(&sprite.pixmap);
        p.translate(-left, 0);
        paintBar(p, cue, bar, lower, upper);
        sprite.key = key;
    }
    painter.drawPixmap(QPointF(left, 0), sprite.pixmap);
}

void BarStrip::paintEvent(QPaintEvent*)
{
    // The size test also catches a move to a screen with another pixel ratio.
    if (dirty_ || cache_.size() != (QSizeF(size()) * devicePixelRatioF()).toSize())
        renderFrame();
    QPainter painter(this);
    painter.drawPixmap(0, 0, cache_);
}

void BarStrip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refresh();
}

void BarStrip::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

void BarStrip::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A drag never outlives the strip: it commits as if the button were released.
    if (press_ == Press::barDrag || drag_.record())
        finishBarDrag();
    // A marquee is closed here too, as the release may not reach a hidden strip.
    if (press_ == Press::marquee)
        controller_.endMarqueeDrag();
    press_ = Press::none;
    if (clock_)
        clock_->hold(this, false);
}

double BarStrip::stackX(const QPointF& point) const
{
    const QWidget* stack = stripStack(this);
    if (stack != nullptr)
        return mapTo(stack, point).x();
    // Outside a stack the strip's frame, as known to the controller, supplies the left offset, or
    // 0 if there is none.
    const auto frame = controller_.stripFrame(strip_);
    return point.x() + (frame ? frame->left() : 0.0);
}

double BarStrip::stackY(const QPointF& point) const
{
    const QWidget* stack = stripStack(this);
    return stack != nullptr ? mapTo(stack, point).y() : point.y();
}

void BarStrip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    press_ = Press::click;
    pressPoint_ = event->position();
    // Kept in content x, so scrolling during a drag counts as pointer travel.
    pressContentX_ = pressPoint_.x() + controller_.effectiveScroll();
    // A copy of the bar as it was at the press; its width and id serve the whole gesture even
    // while the bar changes.
    pressBar_ = barAt(pressPoint_.x());
    pressModifiers_ = event->modifiers();
    event->accept();
}

void BarStrip::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF p = event->position();
    if (!(event->buttons() & Qt::LeftButton) || press_ == Press::none) {
        hover(p);
        return;
    }
    if (press_ == Press::click) {
        const QPointF travel = p - pressPoint_;
        const double distance = std::hypot(travel.x(), travel.y());
        // On an editable bar the press waits for the machine's threshold and cannot become a
        // marquee. Elsewhere, and on bars outside edit mode, markThreshold decides: a travel of
        // (3, 3) is 4.24 px and passes 4.
        if (pressBar_ && editable() && distance >= BarDragMachine::threshold)
            press_ = Press::barDrag;
        else if (!(pressBar_ && editable()) && distance >= markThreshold)
            // A drag that marks nothing (Ctrl held, show mode) is no click either.
            press_ = marksRange(event->modifiers()) ? Press::marquee : Press::none;
    }
    // Tested after the switch above, so the move that crosses the threshold already acts. The
    // modifiers are read again each time, which lets a marquee pause while marksRange says no.
    if (press_ == Press::barDrag)
        dragTo(p);
    else if (press_ == Press::marquee && marksRange(event->modifiers()))
        marqueeTo(p);
}

void BarStrip::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Cleared before the handlers run, so a hide they set off does not end the marquee a second
    // time.
    const Press press = std::exchange(press_, Press::none);
    switch (press) {
    case Press::barDrag:
        finishBarDrag();
        break;
    case Press::marquee:
        controller_.endMarqueeDrag();
        break;
    case Press::click:
        // The bar is the one pressed, not the one under the release point.
        click(event->position(), pressBar_);
        break;
    case Press::none:
        break;
    }
    refresh();
}

// Qt sends press, release, double-click, release, so click has already run once when this is
// called.
void BarStrip::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The release that follows belongs to the double-click.
    press_ = Press::none;
    doubleClick(event->position(), barAt(event->position().x()));
}

void BarStrip::contextMenuEvent(QContextMenuEvent* event)
{
    hoverX_ = event->pos().x();
    openMenu(event->pos(), barAt(event->pos().x()));
    event->accept();
}

void BarStrip::runMenu(QMenu& menu, const QPoint& point)
{
    if (menuSink) {
        menuSink(menu);
        return;
    }
    if (!menu.isEmpty())
        menu.exec(mapToGlobal(point));
}

void BarStrip::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setCursor(Qt::ArrowCursor);
    // Forgetting the hint makes the next hover send it again even if it is the same one.
    hint_.reset();
    Helpline::setHint(this, std::nullopt);
}

void BarStrip::hover(const QPointF& point)
{
    hoverX_ = point.x();
    if (editable())
        setResizeCursor(point.x());
    HelplineHint hint = hintAtPoint(point);
    // Moves within one part of the strip yield an equal hint, which is not sent again.
    if (hint_ != hint) {
        hint_ = hint;
        Helpline::setHint(this, hint);
    }
}

void BarStrip::marqueeTo(const QPointF& point)
{
    const Track* t = track();
    if (t == nullptr || t->duration <= 0)
        return;
    const TimelineGeometry g = geometry();
    // Both ends are worked out in stack coordinates, because a marquee can reach across several
    // strips, and then snapped unless snapping is suppressed.
    const double t0 = gridSnap(g.timeInStack(stackX(pressPoint_), strip_), *t, controller_.snapSuppressed());
    const double t1 = gridSnap(g.timeInStack(stackX(point), strip_), *t, controller_.snapSuppressed());
    controller_.dragMarquee(stackY(pressPoint_), stackY(point), t0, t1, strip_);
    refresh();
}

void BarStrip::dragTo(const QPointF& point)
{
    const Track* t = track();
    if (t == nullptr || !pressBar_)
        return;
    const Uuid trackID = t->id;
    const Uuid id = pressBar_->id;
    selectForDrag(trackID, id);
    // Selecting may change the show, so the track is looked up again by id instead of trusting the
    // earlier pointer.
    t = state_.show().tracks.find(trackID);
    if (t == nullptr)
        return;
    const TimelineGeometry g = geometry();
    const BarDragMachine::Pointer pointer{pressContentX_, point.x() + controller_.effectiveScroll(), pressBar_->width,
                                          g.contentWidth(), controller_.snapSuppressed()};
    // Whether a live bar is held tells the machine if its record still belongs to a running drag.
    const auto step = drag_.change(*t, id, pointer, controller_.liveBar.has_value(), groupSelection());
    const auto kind = drag_.kind() == BarDragMachine::Kind::loop ? WaveformController::LiveBar::Kind::loop
                                                                 : WaveformController::LiveBar::Kind::section;
    switch (step.what) {
    case BarDragMachine::Step::What::nothing:
        return;
    case BarDragMachine::Step::What::live:
        // The show is not written here: the controller gets the live range along with the function
        // that commits it.
        controller_.dragBar({kind, trackID, id, step.start, step.end}, commitFor(*drag_.record()));
        break;
    case BarDragMachine::Step::What::group: {
        // The group's starting state is captured once, at its first step, and the merge hold lasts
        // until finishBarDrag.
        if (step.beginsGroup || !group_) {
            group_ = GroupDrag::capture(*t, controller_);
            hold_ = std::make_unique<ShowHistory::MergeHold>(state_);
        }
        // The shift counts from the start of the drag, not from the last move: a record at 10 s
        // and a groupStart of 12.5 s ask for 2.5 s, which the group may then limit.
        const double delta = group_->clampedDelta(step.groupStart - drag_.record()->start, t->duration);
        Track moved = *t;
        group_->apply(delta, moved, controller_);
        // Written only when something moved, so a pointer resting on one grid step makes no edits.
        // From here on the copy is read, since the write may invalidate t.
        if (!(moved == *t))
            state_.trackBinding(trackID).set(moved);
        // Publishes the dragged bar's new ends, each only when it differs from the value already
        // set.
        for (const Bar& item : items(moved)) {
            if (item.id != id)
                continue;
            if (controller_.noteDragSeconds() != item.start)
                controller_.setNoteDragSeconds(item.start);
            if (controller_.loopDragEndSeconds() != item.end)
                controller_.setLoopDragEndSeconds(item.end);
        }
        break;
    }
    }
    refresh();
}

// Closes a single or group drag. The record outlasts endBarDrag, and hold_ is released last so
// that edits made while ending still fall under it.
void BarStrip::finishBarDrag()
{
    press_ = Press::none;
    controller_.endBarDrag();
    drag_.end();
    if (group_) {
        group_.reset();
        controller_.setNoteDragSeconds(std::nullopt);
        controller_.setLoopDragEndSeconds(std::nullopt);
    }
    hold_.reset();
}

} // namespace brevant
