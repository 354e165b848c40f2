/*
 * Paints a cue's point items on a timeline strip and turns pointer input into seeks, selections
 * and edits, reaching whatever is specific to the item kind through the adapter. A press records
 * what was hit, moves can promote it to a marker drag or a marquee, and the release picks the
 * handler from that state. Changes in show, zoom, scroll and playback state meet in refresh, which
 * decides whether the frame clock is needed, re-reads the active item and repaints. The cue is
 * looked up from its id at each use, so the strip keeps no pointer to it.
 */
#include "Views/Strips/PointMarkerStrip.h"

#include "App/AppState/ShowHistory.h"
#include "App/AppState/NoteBodyChange.h"
#include "App/AppState/ShowClipboard.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "Audio/Engine/PlaybackEngine.h"
#include "Models/Cue/Track.h"
#include "Views/FormControls/Chips.h"
#include "App/Help/HelplineController.h"
#include "Views/Help/Helpline.h"
#include "Views/Theme/Glyphs.h"
#include "Views/Theme/Theme.h"
#include "Views/Timeline/FrameClock.h"
#include "Views/Timeline/PlayheadSource.h"
#include "Views/Timeline/TimelineGeometry.h"
#include "Views/Timeline/Widgets/StripFrameReporter.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {

namespace {

// Walks up the parents to the widget whose object name marks the strip stack. Null means the strip
// sits in no stack, and marqueeTo then uses the strip's own coordinates.
QWidget* stackOf(const QWidget* from)
{
    for (QWidget* w = from->parentWidget(); w != nullptr; w = w->parentWidget()) {
        if (w->objectName() == QLatin1String(WaveformController::stripSpace))
            return w;
    }
    return nullptr;
}

// Turns a content x into a fraction from 0 to 1: 250 in a width of 1000 gives 0.25, -5 gives 0 and
// 1200 gives 1. A width of 1 or less counts as 1, and a NaN fails both comparisons and ends as 0.
double clampedFraction(double x, double contentWidth)
{
    const double f = contentWidth > 1 ? x / contentWidth : x;
    if (f >= 1)
        return 1;
    return f > 0 ? f : 0;
}

// An empty result is how callers learn that an item is gone since they took its id.
std::optional<double> timeOf(const std::vector<PointMarkerItem>& items, const Uuid& id)
{
    for (const auto& item : items)
        if (item.id == id)
            return item.time;
    return std::nullopt;
}

} // namespace

PointMarkerStrip::PointMarkerStrip(Parts parts, PointMarkerAdapter adapter, QWidget* parent)
    : QWidget(parent), state_(parts.state), engine_(parts.engine), playhead_(parts.playhead),
      controller_(parts.controller), clock_(&parts.clock), adapter_(std::move(adapter))
{
    Helpline::setDepth(this, HelplineController::timelineStripDepth);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setHoverHint(adapter_.stripHint());
    stripFrame(adapter_.strip, *this, controller_);

    connectShowChangesButNoteBodies(state_, this, &PointMarkerStrip::refresh);
    connect(&state_, &ShowHistory::modeChanged, this, qOverload<>(&QWidget::update));
    // A new selection only alters how markers look, so a repaint is enough; zoom, scroll and
    // playback state go through refresh because they can also start or stop the animation.
    for (const auto signal : {&ShowSelection::selectedNoteIDChanged, &ShowSelection::selectedMidiTriggerIDChanged,
                              &ShowSelection::selectedOSCTriggerIDChanged})
        connect(&state_.selection(), signal, this, qOverload<>(&QWidget::update));
    // Ticks take the cheap path: readActive repaints two markers at most, and none while the
    // active item stays the same.
    connect(&playhead_, &PlayheadSource::ticks, this, &PointMarkerStrip::readActive);
    connect(&playhead_, &PlayheadSource::stateChanged, this, &PointMarkerStrip::refresh);
    for (const auto signal : {&WaveformController::zoomChanged, &WaveformController::scrollXChanged,
                              &WaveformController::isViewportLiveChanged, &WaveformController::followPlayheadChanged})
        connect(&controller_, signal, this, &PointMarkerStrip::refresh);
    // Any strip's selection may end a marquee that drew on this one.
    connect(&controller_, &WaveformController::selectionChanged, this, qOverload<>(&QWidget::update));
    connect(&parts.clock, &FrameClock::frame, this, [this] {
        // The clock can run for other holders too, so its frames are ignored unless this strip's
        // own content is moving.
        if (animating_)
            update();
    });
}

PointMarkerStrip::~PointMarkerStrip()
{
    // The hold is keyed by this strip's address and must end with it. The QPointer reads null if
    // the clock was destroyed first.
    if (clock_)
        clock_->hold(this, false);
}

void PointMarkerStrip::setTrackID(std::optional<Uuid> id)
{
    trackID_ = id;
    refresh();
}

const Track* PointMarkerStrip::track() const
{
    return trackID_ ? state_.show().tracks.find(*trackID_) : nullptr;
}

// Built anew on each call from the present width and cue. Without a cue it gets duration 0 and no
// id, which still lets refresh ask whether the view follows the playhead.
TimelineGeometry PointMarkerStrip::timeline() const
{
    const Track* t = track();
    return TimelineGeometry(controller_, width(), t != nullptr ? t->duration : 0,
                            t != nullptr ? std::optional<Uuid>(t->id) : std::nullopt, &playhead_);
}

// Painting, hit testing and marker rectangles take their scroll from here, so a marker is hit
// where it is drawn. The playhead's own time stands in only when the clock is gone.
double PointMarkerStrip::drawScroll() const
{
    return timeline().scrollOffset(clock_ ? clock_->date() : playhead_.now());
}

// Centres the glyph on the item: content x 300 at scroll 100 with a side of 10 gives a left edge
// of 195.
QRectF PointMarkerStrip::glyphRect(double contentX, double scroll) const
{
    const double side = Glyphs::side(Font::markerGlyph());
    return {contentX - scroll - side / 2, (height() - side) / 2, side, side};
}

bool PointMarkerStrip::isNear(const Track& track, double time, const TimelineGeometry& g) const
{
    const double cw = g.contentWidth();
    // Converts the tolerance from screen points to seconds: with a span of 100 s over a width of
    // 1000, 8 points are 0.8 s. Zooming in therefore narrows the time range that counts as near.
    const double tol = cw > 1 ? g.span() * tolerance / cw : g.span() * tolerance;
    const auto items = adapter_.items(track);
    return std::any_of(items.begin(), items.end(),
                       [&](const PointMarkerItem& item) { return std::abs(item.time - time) <= tol; });
}

// Must run after anything that changes the cue, the visibility or the way the view moves, or the
// clock hold and the animating flag go stale.
void PointMarkerStrip::refresh()
{
    const bool moving = timeline().isFollowingLive() || controller_.isViewportLive();
    animating_ = moving && track() != nullptr;
    // A hidden strip gives up its hold even if its content would be moving; showEvent calls
    // refresh to take it again.
    if (clock_)
        clock_->hold(this, animating_ && isVisible());
    readActive();
    update();
}

void PointMarkerStrip::readActive()
{
    std::optional<Uuid> next;
    if (const Track* t = track()) {
        const double time = timeline().playheadTime(playhead_.now());
        // A negative playhead time leaves the result empty, so no marker is active then.
        if (time >= 0)
            next = adapter_.active(*t, time);
    }
    if (next == activeID_)
        return;
    const std::optional<Uuid> old = activeID_;
    activeID_ = next;
    // The old marker needs a repaint as well, or it would stay green until the next full paint.
    updateMarker(old);
    updateMarker(activeID_);
}

void PointMarkerStrip::updateMarker(const std::optional<Uuid>& id)
{
    if (!id)
        return;
    // One extra pixel on each side covers the shift that paintEvent makes when it rounds markers
    // to device pixels.
    if (const auto r = markerRect(*id))
        update(r->toAlignedRect().adjusted(-1, -1, 1, 1));
}

std::optional<QRectF> PointMarkerStrip::markerRect(const Uuid& id) const
{
    const Track* t = track();
    if (t == nullptr)
        return std::nullopt;
    const auto time = timeOf(adapter_.items(*t), id);
    if (!time)
        return std::nullopt;
    return glyphRect(timeline().contentX(*time), drawScroll());
}

std::optional<Uuid> PointMarkerStrip::markerAt(const QPointF& point) const
{
    const Track* t = track();
    if (t == nullptr)
        return std::nullopt;
    const TimelineGeometry g = timeline();
    const double scroll = drawScroll();
    const auto items = adapter_.items(*t);
    // Searched backwards because later items are painted on top, so the hit is the marker the user
    // sees.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (glyphRect(g.contentX(it->time), scroll).contains(point))
            return it->id;
    }
    return std::nullopt;
}

QString PointMarkerStrip::tooltipAt(const QPointF& point) const
{
    const Track* t = track();
    const auto id = markerAt(point);
    return t != nullptr && id ? adapter_.tooltip(*t, *id) : QString();
}

HelplineHint PointMarkerStrip::hintAt(const QPointF& point) const
{
    return markerAt(point) ? adapter_.markerHint() : adapter_.stripHint();
}

HelplineHint PointMarkerStrip::hintAt(double x) const
{
    return hintAt(QPointF(x, height() / 2.0));
}

void PointMarkerStrip::setHoverHint(const HelplineHint& hint)
{
    // Called on every mouse move, so an unchanged hint is not sent again.
    if (shownHint_ == hint)
        return;
    shownHint_ = hint;
    Helpline::setHint(this, hint);
}

// --- Drawing ---

void PointMarkerStrip::paintEvent(QPaintEvent* event)
{
    ++paintCount_;
    lastPaint_ = event->region();
    QPainter painter(this);
    // Comes before the check for a cue because the widget is marked as painting all its pixels,
    // and Qt does not clear the background for it.
    paintStripSurface(painter, rect(), false);
    const Track* t = track();
    if (t == nullptr)
        return;
    const TimelineGeometry g = timeline();
    const double w = width();
    const double h = height();
    const double cw = g.contentWidth();
    const double scroll = drawScroll();
    const QColor colour = adapter_.colour();
    // Limits the centre line to the content: at scroll 800 in a width of 1000 it is 200 long, even
    // on a strip 400 wide.
    painter.fillRect(QRectF(std::max(-scroll, 0.0), std::floor(h / 2 - 0.5), std::min(cw - scroll, w), 1),
                     withOpacity(colour, 0.35));

    // A band whose ends are equal has no width and is skipped. The ends may come in either order,
    // hence the min and max below.
    if (const auto band = controller_.marquee(adapter_.strip); band && band->first != band->second) {
        const double x0 = cw * std::min(band->first, band->second) / g.span() - scroll;
        const double x1 = cw * std::max(band->first, band->second) / g.span() - scroll;
        const QRectF r(x0, 0, x1 - x0, h);
        painter.fillRect(r, Color::marqueeFill());
        painter.setPen(QPen(Color::marqueeStroke(), 1));
        painter.setBrush(Qt::NoBrush);
        // The half-pixel inset keeps the one-pixel outline inside the filled area.
        painter.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
    }

    // Markers are blitted from one picture per look, drawn once: a dense strip paints thousands.
    const double side = Glyphs::side(Font::markerGlyph());
    const double ratio = devicePixelRatioF();
    const QRectF dirty = event->rect();
    const auto selected = adapter_.selectedID(state_);
    // Rounds to whole device pixels so the picture is not resampled: at ratio 1.5, 10.2 becomes
    // 15.3, then 15, then 10.
    const double top = std::round((h - side) / 2 * ratio) / ratio;
    for (const auto& item : adapter_.items(*t)) {
        const double x = g.contentX(item.time) - scroll;
        // Only markers meeting the visible span; the rest would be clipped anyway.
        if (x < -side || x > w + side)
            continue;
        const double left = std::round((x - side / 2) * ratio) / ratio;
        // Skips markers outside the area being repainted, which keeps the two-marker update from
        // readActive cheap in a dense strip.
        if (left > dirty.right() + 1 || left + side < dirty.left() - 1)
            continue;
        // Selected wins over active, so a selected item stays white while the playhead makes it
        // the active one.
        const Look look = selected == item.id ? Look::selected : activeID_ == item.id ? Look::active : Look::plain;
        painter.drawPixmap(QPointF(left, top), markerPicture(look, ratio));
    }
}

// Keeps one picture per look and redraws it only when it is missing or the pixel ratio has
// changed, as when the window moves to another screen. The look is the array index, so a new look
// needs a larger array.
const QPixmap& PointMarkerStrip::markerPicture(Look look, double ratio)
{
    auto& slot = pictures_[static_cast<std::size_t>(look)];
    if (!slot.isNull() && slot.devicePixelRatio() == ratio)
        return slot;
    const double side = Glyphs::side(Font::markerGlyph());
    // Rounded up so the glyph is not cut off: a side of 11 at ratio 1.5 needs 16.5 pixels and gets
    // 17.
    const int pixels = static_cast<int>(std::ceil(side * ratio));
    slot = QPixmap(pixels, pixels);
    slot.setDevicePixelRatio(ratio);
    slot.fill(Qt::transparent);
    QPainter p(&slot);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor white(Qt::white);
    const QColor fill = look == Look::selected ? white
                        : look == Look::active ? Color::loopGreen()
                                               : withOpacity(adapter_.colour(), 0.85);
    const QRectF r(0, 0, side, side);
    Glyphs::paint(p, adapter_.fillGlyph, r, fill);
    Glyphs::paint(p, adapter_.outlineGlyph, r, withOpacity(white, look == Look::selected ? 0.95 : 0.4));
    return slot;
}

void PointMarkerStrip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refresh();
}

void PointMarkerStrip::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

void PointMarkerStrip::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (clock_)
        clock_->hold(this, false);
}

// --- Pointer ---

void PointMarkerStrip::mousePressEvent(QMouseEvent* event)
{
    press_ = Press::none;
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF p = event->position();
    pressPoint_ = p;
    pressCtrl_ = (event->modifiers() & Qt::ControlModifier) != 0;
    // The mode is fixed at the press, so a change of mode during the gesture does not turn a
    // marquee into a marker drag.
    pressEdit_ = state_.mode() == AppMode::edit;
    pressMarker_ = markerAt(p);
    // Stored in content coordinates, so that a scroll during the drag still leaves the grabbed
    // point known to markerDragTo.
    pressContentX_ = p.x() + drawScroll();
    press_ = pressMarker_ ? Press::marker : Press::strip;
}

void PointMarkerStrip::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF p = event->position();
    hover_.x = p.x();
    setHoverHint(hintAt(p));
    const double travel = std::hypot(p.x() - pressPoint_.x(), p.y() - pressPoint_.y());
    switch (press_) {
    case Press::marker:
        // A marker starts to move after 2 points, a marquee after 4. Once promoted, the gesture
        // stays a drag even if the pointer returns to where it began.
        if (pressEdit_ && travel >= markerDragTravel) {
            press_ = Press::markerDrag;
            // Taken before the first edit and kept until endMarkerDrag, so it spans all the time
            // changes of one drag.
            mergeHold_ = std::make_unique<ShowHistory::MergeHold>(state_);
            markerDragTo(p);
        } else if (!pressEdit_ && travel >= marqueeTravel) {
            // In show mode a marker has no drag: the strip's marquee takes it.
            press_ = Press::marquee;
            if (!(event->modifiers() & Qt::ControlModifier))
                marqueeTo(p);
        }
        break;
    case Press::strip:
        if (travel >= marqueeTravel) {
            press_ = Press::marquee;
            // With Ctrl held the gesture still becomes a marquee, so the release does not count as
            // a click, but the band is not moved.
            if (!(event->modifiers() & Qt::ControlModifier))
                marqueeTo(p);
        }
        break;
    case Press::markerDrag:
        markerDragTo(p);
        break;
    case Press::marquee:
        if (!(event->modifiers() & Qt::ControlModifier))
            marqueeTo(p);
        break;
    default:
        break;
    }
}

void PointMarkerStrip::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF p = event->position();
    const Press press = press_;
    press_ = Press::none;
    switch (press) {
    case Press::marker:
        // Selects the marker before click runs. The click then leaves that selection alone if an
        // item lies within the tolerance of the pointer.
        markerClick(*pressMarker_);
        // A Ctrl-click on a marker is the marker's alone: the strip's own would act on the
        // grid line nearest the pointer, which may hold another item.
        if (pressCtrl_)
            markerCtrlClick(*pressMarker_);
        else
            click(p);
        break;
    case Press::strip:
        // A Ctrl-click on the bare strip seeks first and then adds or removes an item.
        click(p);
        if (pressCtrl_)
            ctrlClick(p);
        break;
    case Press::markerDrag:
        endMarkerDrag();
        break;
    case Press::marquee:
        controller_.endMarqueeDrag();
        update();
        break;
    case Press::doubleClick:
    case Press::none:
        break;
    }
}

void PointMarkerStrip::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The first click has already run; the release that follows does nothing.
    press_ = Press::doubleClick;
    const QPointF p = event->position();
    // On a marker only the marker's handler runs: the strip's would add an item beside it.
    if (const auto id = markerAt(p)) {
        markerClick(*id);
        return;
    }
    doubleClick(p);
}

void PointMarkerStrip::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // No more moves arrive after the pointer has left, so a marker's hint would otherwise remain.
    setHoverHint(adapter_.stripHint());
}

bool PointMarkerStrip::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = tooltipAt(help->pos());
        if (text.isEmpty()) {
            QToolTip::hideText();
            // An ignored tooltip event is offered to the parent widget, which may have a tip of
            // its own.
            event->ignore();
        } else {
            // A text that is not empty means tooltipAt found a marker at this point, so the id has
            // a value. Qt hides the tip once the pointer leaves the rectangle given.
            const auto id = markerAt(help->pos());
            QToolTip::showText(help->globalPos(), text, this, markerRect(*id).value_or(QRectF()).toAlignedRect());
        }
        return true;
    }
    return QWidget::event(event);
}

// --- Strip handlers ---

void PointMarkerStrip::click(const QPointF& point)
{
    controller_.clearAllSelections();
    const Track* t = track();
    if (t == nullptr)
        return;
    if (state_.mode() == AppMode::show && engine_.isPlaying())
        return;
    // Written as a negation so that a NaN duration is turned away along with zero and negative
    // ones.
    if (!(t->duration > 0))
        return;
    // A copy, so the selection and engine calls below do not depend on a pointer into the show.
    const Track cue = *t;
    const TimelineGeometry g = timeline();
    const double f = clampedFraction(g.effectiveScroll() + point.x(), g.contentWidth());
    if (state_.mode() == AppMode::edit && !isNear(cue, f * g.span(), g))
        state_.selection().clearTimelineSelection();
    // Loading has to come first, since the seek scales the fraction by the engine's duration: 0.25
    // of 200 s seeks to 50 s.
    if (engine_.currentCueID() != cue.id)
        engine_.load(cue);
    engine_.seekByHand(f * engine_.duration());
}

void PointMarkerStrip::doubleClick(const QPointF& point)
{
    const Track* t = track();
    if (t == nullptr || state_.mode() != AppMode::edit || !(t->duration > 0))
        return;
    const TimelineGeometry g = timeline();
    const double time = gridSnap(g.time(point.x()), *t, controller_.snapSuppressed());
    // Tested after snapping, so a double-click that snaps onto an existing item adds no second one
    // there.
    if (isNear(*t, time, g))
        return;
    if (const auto id = adapter_.add(state_, t->id, time))
        adapter_.select(state_, id);
}

// Removes the item nearest to the snapped time if it is within the tolerance, and otherwise adds
// one there. On a tie the item stored first is taken.
void PointMarkerStrip::ctrlClick(const QPointF& point)
{
    const Track* t = track();
    if (t == nullptr || state_.mode() != AppMode::edit || !(t->duration > 0))
        return;
    const Uuid trackID = t->id;
    const TimelineGeometry g = timeline();
    const double time = gridSnap(g.time(point.x()), *t, controller_.snapSuppressed());
    const auto items = adapter_.items(*t);
    const PointMarkerItem* nearest = nullptr;
    for (const auto& item : items) {
        if (nearest == nullptr || std::abs(item.time - time) < std::abs(nearest->time - time))
            nearest = &item;
    }
    const double cw = g.contentWidth();
    const double tol = cw > 1 ? g.span() * tolerance / cw : g.span() * tolerance;
    if (nearest != nullptr && std::abs(nearest->time - time) <= tol) {
        adapter_.remove(state_, trackID, nearest->id);
        return;
    }
    if (const auto id = adapter_.add(state_, trackID, time))
        adapter_.select(state_, id);
}

// Recomputes both ends from the press point on every move. Points are mapped into the stack
// because the band can reach over other strips, which needs heights and times in a shared space.
void PointMarkerStrip::marqueeTo(const QPointF& point)
{
    const Track* t = track();
    if (t == nullptr || !(t->duration > 0))
        return;
    const TimelineGeometry g = timeline();
    QWidget* stack = stackOf(this);
    const QPointF from = stack != nullptr ? mapTo(stack, pressPoint_) : pressPoint_;
    const QPointF to = stack != nullptr ? mapTo(stack, point) : point;
    const auto timeAt = [&](const QPointF& p) {
        const double raw = stack != nullptr ? g.timeInStack(p.x(), adapter_.strip) : g.time(p.x());
        return gridSnap(raw, *t, controller_.snapSuppressed());
    };
    controller_.dragMarquee(from.y(), to.y(), timeAt(from), timeAt(to), adapter_.strip);
    update();
}

// --- Marker handlers ---

void PointMarkerStrip::markerClick(const Uuid& id)
{
    const Track* t = track();
    if (t == nullptr)
        return;
    state_.selection().setSelectedTrackID(t->id);
    adapter_.select(state_, id);
}

void PointMarkerStrip::markerCtrlClick(const Uuid& id)
{
    const Track* t = track();
    if (t == nullptr || state_.mode() != AppMode::edit)
        return;
    adapter_.remove(state_, t->id, id);
}

void PointMarkerStrip::markerDragTo(const QPointF& point)
{
    const Track* t = track();
    if (t == nullptr || !pressMarker_)
        return;
    const Uuid id = *pressMarker_;
    const Uuid trackID = t->id;
    const auto itemTime = timeOf(adapter_.items(*t), id);
    if (!itemTime)
        return; // deleted while dragged
    // Selection is written only when it differs, which avoids needless change signals on each
    // move.
    if (state_.selection().selectedTrackID() != trackID)
        state_.selection().setSelectedTrackID(trackID);
    if (adapter_.selectedID(state_) != id)
        adapter_.select(state_, id);
    // Handlers of the selection signals may have changed the show, so the pointer from before is
    // not used again.
    t = track();
    if (t == nullptr)
        return;
    const TimelineGeometry g = timeline();
    const double span = g.span();
    const double f0 = clampedFraction(pressContentX_, g.contentWidth());
    const double f = clampedFraction(point.x() + drawScroll(), g.contentWidth());
    const double time = gridSnap(f * span, *t, controller_.snapSuppressed());
    if (!group_) {
        const auto ends = controller_.selection(adapter_.strip).ends();
        // The whole marked group moves only if the grabbed item lies inside the marked span, ends
        // included. Once captured, the group stays fixed until the drag ends.
        if (ends && std::min(ends->first, ends->second) <= *itemTime
            && *itemTime <= std::max(ends->first, ends->second))
            group_ = GroupDrag::capture(*t, controller_);
    }
    if (group_) {
        // The shift counts from the press, not from the last move: a press at 20 s and a pointer
        // now at 25 s give 5 s, before clamping.
        const double delta = group_->clampedDelta(time - f0 * span, t->duration);
        const Binding<Track> binding = state_.trackBinding(trackID);
        const Track before = binding.get();
        Track moved = before;
        group_->apply(delta, moved, controller_);
        // Unchanged tracks are not written back, so a move that shifts nothing makes no edit.
        if (moved != before)
            binding.set(moved);
    } else {
        // A lone item takes the pointer's time itself, without keeping the offset at which it was
        // grabbed.
        adapter_.setTime(state_, trackID, id, time);
    }
    if (controller_.noteDragSeconds() != time)
        controller_.setNoteDragSeconds(time);
}

void PointMarkerStrip::endMarkerDrag()
{
    // Clears the drag time that markerDragTo shares through the controller, so other readers see
    // that no drag is running.
    controller_.setNoteDragSeconds(std::nullopt);
    group_.reset();
    mergeHold_.reset();
}

// --- Menus ---

std::unique_ptr<QMenu> PointMarkerStrip::makeContextMenu(const QPointF& point)
{
    auto menu = std::make_unique<QMenu>();
    hover_.x = point.x();
    const Track* t = track();
    if (t == nullptr || state_.mode() != AppMode::edit)
        return menu;
    const Uuid trackID = t->id;
    if (const auto id = markerAt(point)) {
        const Uuid itemID = *id;
        // The actions keep ids instead of pointers and look the cue up when triggered, since the
        // cue or item may be gone by then.
        menu->addAction(adapter_.copyTitle, this, [this, trackID, itemID] {
            const Track* cue = state_.show().tracks.find(trackID);
            if (cue == nullptr || !timeOf(adapter_.items(*cue), itemID))
                return;
            // The application state copies the selected item alone, anchored at its time.
            state_.selection().setSelectedTrackID(trackID);
            // Must come before the copy, which acts on whatever is selected.
            adapter_.select(state_, itemID);
            state_.clipboard().copySelectedItem();
        });
        menu->addSeparator();
        QAction* remove = menu->addAction(adapter_.deleteTitle, this,
                                          [this, trackID, itemID] { adapter_.remove(state_, trackID, itemID); });
        remove->setProperty("destructive", true);
        return menu;
    }
    menu->addAction(adapter_.createTitle, this, [this] {
        const Track* cue = track();
        if (cue == nullptr)
            return;
        // Where the pointer was when the menu opened, not snapped.
        const double time = timeline().time(hover_.x);
        if (const auto added = adapter_.add(state_, cue->id, time))
            adapter_.select(state_, added);
    });
    const auto& clip = state_.clipboard().timelineClipboard();
    // Paste is offered only if the clipboard holds items of this strip's kind.
    if (clip && adapter_.clipboardHolds(*clip)) {
        menu->addSeparator();
        menu->addAction(adapter_.pasteTitle, this, [this] {
            const Track* cue = track();
            if (cue == nullptr)
                return;
            // Unlike a created item, a paste lands on the grid unless snapping is suppressed.
            const double time = gridSnap(timeline().time(hover_.x), *cue, controller_.snapSuppressed());
            adapter_.paste(state_, cue->id, time);
        });
    }
    return menu;
}

void PointMarkerStrip::contextMenuEvent(QContextMenuEvent* event)
{
    const auto menu = makeContextMenu(event->pos());
    // The call blocks until the menu closes, so the local owner keeps the menu alive for as long
    // as it is open.
    if (!menu->actions().isEmpty())
        menu->exec(event->globalPos());
}

} // namespace brevant
