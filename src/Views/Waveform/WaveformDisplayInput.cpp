// The waveform display's pointer, menu and drop handling.

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "App/AppState/ShowTempo.h"
#include "App/AppState/ShowHistory.h"
#include "App/AppState/ShowLanes.h"
#include "App/AppState/TimelineEdits.h"
#include "App/ShowControl/WaveformController.h"
#include "App/AppState/ShowRelinking.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Kit/AudioExtensions.h"
#include "Models/Show/Show.h"
#include "Models/Cue/Track.h"
#include "Views/Help/Helpline.h"
#include "Views/Support/DroppedFiles.h"
#include "Views/Timeline/TimelineGeometry.h"
#include "Views/Waveform/WaveformDisplay.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {

namespace {

// Climbs from the parent of `from`, not from `from` itself, to the nearest ancestor carrying the
// strip space's object name. Null when there is none; callers then stay in the display's own
// coordinates.
QWidget* stripStack(QWidget* from)
{
    for (QWidget* w = from->parentWidget(); w != nullptr; w = w->parentWidget()) {
        if (w->objectName() == QLatin1String(WaveformController::stripSpace))
            return w;
    }
    return nullptr;
}

} // namespace

// The first source with an answer wins: overlay, then the margin above, then the one below, then
// the mode's own hint. A hook that returns nothing lets the search go on, so an empty spot in a
// margin still gets the mode's hint.
std::optional<WaveformHint> WaveformDisplay::hintAt(const QPointF& point) const
{
    const Track* t = track();
    if (fileMissing_ && t != nullptr && boxRect().contains(point))
        return std::nullopt; // the banner covers the hints beneath it
    if (overlay_.hint && t != nullptr) {
        if (auto hint = overlay_.hint(point))
            return hint;
    }
    if (point.y() < margin && margins_.hintAbove) {
        if (auto hint = margins_.hintAbove(point.x()))
            return hint;
    }
    if (bottomMargin_ && point.y() > height() - margin && margins_.hintBelow) {
        if (auto hint = margins_.hintBelow(point.x()))
            return hint;
    }
    if (state_.mode() == AppMode::show)
        return showHint();
    return t != nullptr && t->volumeAutomationEnabled ? automationHint() : editHint();
}

double WaveformDisplay::snapped(double time) const
{
    const Track* t = track();
    return t != nullptr ? gridSnap(time, *t, controller_.snapSuppressed()) : time;
}

// Gives the content fraction from 0 to 1 under a point. With a stack, the x is measured there and
// the waveform strip's left edge is taken off: a scroll of 300, a stack x of 150, an edge at 50
// and a content width of 1000 give (300 + 150 - 50) / 1000 = 0.4.
double WaveformDisplay::fractionInStack(const QPointF& local) const
{
    QWidget* stack = stripStack(const_cast<WaveformDisplay*>(this));
    double x = local.x();
    double m = 0;
    if (stack != nullptr) {
        x = mapTo(stack, local).x();
        if (const auto frame = controller_.stripFrame(WaveformController::Strip::waveform))
            m = frame->left();
    }
    const double cw = contentWidth();
    const double w = cw > 1 ? cw : 1;
    const double f = (controller_.effectiveScroll() + x - m) / w;
    // The negated test also sends a value that is not a number to 0.
    if (!(f > 0))
        return 0;
    return f >= 1 ? 1 : f;
}

// Both ends are worked out afresh on each move, from the press point and the pointer. Heights go
// over in stack coordinates when there is a stack; times are snapped and run backwards when the
// pointer is left of the press.
void WaveformDisplay::marqueeTo(const QPointF& local)
{
    const Track* t = track();
    if (t == nullptr || t->duration <= 0)
        return;
    QWidget* stack = stripStack(this);
    const double fromY = stack != nullptr ? mapTo(stack, pressPoint_).y() : pressPoint_.y();
    const double toY = stack != nullptr ? mapTo(stack, local).y() : local.y();
    const double start = snapped(fractionInStack(pressPoint_) * t->duration);
    const double end = snapped(fractionInStack(local) * t->duration);
    controller_.dragMarquee(fromY, toY, start, end, WaveformController::Strip::waveform);
    update();
}

// One step of a Ctrl drag: the first call adds a point and keeps its id, later calls move that
// same point.
void WaveformDisplay::automationTo(const QPointF& local)
{
    const Track* t = track();
    if (t == nullptr || !t->volumeAutomationEnabled || t->duration <= 0 || state_.mode() != AppMode::edit)
        return;
    const Uuid id = t->id;
    const double cw = contentWidth();
    const double w = cw > 1 ? cw : 1;
    const double contentX = controller_.effectiveScroll() + local.x();
    double time = t->duration * contentX / w;
    time = snapped(time);
    const QRectF box = boxRect();
    const double y = local.y() - box.top();
    const double f = box.height() >= 1 ? y / box.height() : y;
    // The level falls evenly from 0 dB at the box's top to -60 dB at its bottom: 50 down in a box
    // 200 high is 0.25, so -15 dB. A pointer beyond either edge stays at that end.
    const double level = f >= 1 ? -60.0 : -60.0 * std::max(f, 0.0);
    if (!creatingAutomationID_) {
        creatingAutomationID_ = TimelineEdits(state_).addAutomationPoint(id, time, level);
    } else {
        // The edit is made on a copy and reaches the show only through binding.set. If the point
        // has gone meanwhile, nothing is written.
        const Binding<Track> binding = state_.trackBinding(id);
        Track cue = binding.get();
        auto& points = cue.volumeAutomation;
        const auto it = std::find_if(points.begin(), points.end(),
                                     [&](const AutomationPoint& p) { return p.id == *creatingAutomationID_; });
        if (it != points.end()) {
            const auto i = static_cast<std::size_t>(it - points.begin());
            // The point stays between its neighbours, or 0 and the track's duration at the ends,
            // so the list keeps its time order: with neighbours at 2 s and 5 s, a pointer at 6 s
            // leaves it at 5 s.
            const double lower = i == 0 ? 0 : points[i - 1].timeSeconds;
            const double upper = i + 1 == points.size() ? cue.duration : points[i + 1].timeSeconds;
            it->timeSeconds = std::max(lower, std::min(upper, time));
            it->db = level;
            binding.set(cue);
        }
    }
    readout_ = DragReadout{level, QPointF(contentX, local.y())};
    update();
}

// Runs on the release of a press that did not travel: clears the selections and seeks to the
// clicked place. A playing show is left alone, and so is a click with Ctrl still held on a track
// with volume automation.
void WaveformDisplay::click(const QPointF& local)
{
    const Track* t = track();
    if (t == nullptr)
        return;
    if (state_.mode() == AppMode::show && engine_.isPlaying())
        return;
    if (t->volumeAutomationEnabled && (QGuiApplication::keyboardModifiers() & Qt::ControlModifier))
        return;
    const Track cue = *t;
    controller_.clearAllSelections();
    const double cw = contentWidth();
    const double w = cw > 1 ? cw : 1;
    const double f = (controller_.effectiveScroll() + local.x()) / w;
    state_.selection().clearTimelineSelection();
    // Loaded before the seek, since the fraction is turned into seconds with the engine's own
    // duration: 0.25 of 240 s seeks to 60 s.
    if (engine_.currentCueID() != cue.id)
        engine_.load(cue);
    engine_.seekByHand(std::clamp(f, 0.0, 1.0) * engine_.duration());
}

void WaveformDisplay::relink()
{
    const Track* t = track();
    if (t == nullptr)
        return;
    state_.relinking().relinkTrack(t->id, store_, engine_);
    checkFiles();
}

// Margin that belongs to the strip beneath: an overlay item reaching out of the box keeps its
// point for this display.
bool WaveformDisplay::inMarginClear(const QPointF& p) const
{
    return !boxRect().contains(p) && !(overlay_.hitTest && overlay_.hitTest(p));
}

// Qt hands an ignored mouse event on to the parent widget. Press::margin then makes the moves and
// the release of the same gesture go the same way.
bool WaveformDisplay::passesToStripBeneath(QMouseEvent* event)
{
    if (!inMarginClear(event->position()))
        return false;
    press_ = Press::margin;
    event->ignore();
    return true;
}

// Chooses the gesture that the move and release events then follow in press_. The order of the
// tests matters: the margin comes before the button test, so presses of other buttons pass through
// too, and the banner comes before the overlay, so items under it cannot be grabbed.
void WaveformDisplay::mousePressEvent(QMouseEvent* event)
{
    const QPointF p = event->position();
    press_ = Press::none;
    if (passesToStripBeneath(event))
        return;
    if (event->button() != Qt::LeftButton)
        return;
    pressPoint_ = p;
    const Track* t = track();
    if (fileMissing_ && t != nullptr && boxRect().contains(p)) {
        press_ = Press::banner;
        return;
    }
    if (overlay_.hitTest && overlay_.hitTest(p)) {
        press_ = Press::overlay;
        if (overlay_.mouse)
            overlay_.mouse(event);
        return;
    }
    if ((event->modifiers() & Qt::ControlModifier) && t != nullptr && t->volumeAutomationEnabled) {
        if (state_.mode() == AppMode::edit && t->duration > 0) {
            press_ = Press::automation;
            // Taken before the point is added and held until release, so adding and moving it fall
            // under one hold.
            mergeHold_ = std::make_unique<ShowHistory::MergeHold>(state_);
            automationTo(p);
        }
        return; // no marquee and no seek while Ctrl adds points
    }
    press_ = Press::click;
}

void WaveformDisplay::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF p = event->position();
    hoverX_ = p.x();
    controller_.isHovering = true;
    if (press_ == Press::margin) {
        // The strip beneath owns this gesture, its pointer shape included. With no button held
        // its release went elsewhere (the display was hidden meanwhile): hover again.
        if (event->buttons() != Qt::NoButton) {
            event->ignore();
            return;
        }
        press_ = Press::none;
    }
    if (p.y() < margin && margins_.resizeCursorAbove)
        margins_.resizeCursorAbove(p.x());
    else
        setCursor(Qt::ArrowCursor);
    if (auto hint = hintAt(p); hint != hint_) {
        hint_ = std::move(hint);
        if (hint_)
            Helpline::setHint(this, hint_->untinted());
        else
            Helpline::clearHint(this);
    }
    switch (press_) {
    case Press::overlay:
        if (overlay_.mouse)
            overlay_.mouse(event);
        break;
    case Press::automation:
        automationTo(p);
        break;
    case Press::click:
        // Once the travel reaches clickTravel the press is a marquee for good; moving back to the
        // press point does not make it a click again.
        if (std::hypot(p.x() - pressPoint_.x(), p.y() - pressPoint_.y()) >= clickTravel) {
            press_ = Press::marquee;
            marqueeTo(p);
        }
        break;
    case Press::marquee:
        marqueeTo(p);
        break;
    default:
        break;
    }
}

void WaveformDisplay::mouseReleaseEvent(QMouseEvent* event)
{
    if (press_ == Press::margin) {
        if (event->buttons() == Qt::NoButton)
            press_ = Press::none;
        event->ignore();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF p = event->position();
    const Press press = press_;
    // Cleared before the handlers run, so whatever they set off finds no gesture in progress.
    press_ = Press::none;
    switch (press) {
    case Press::overlay:
        if (overlay_.mouse)
            overlay_.mouse(event);
        break;
    case Press::banner:
        if (boxRect().contains(p))
            relink();
        break;
    case Press::automation:
        // Without this reset the next Ctrl drag would move this point rather than add a new one.
        creatingAutomationID_.reset();
        readout_.reset();
        mergeHold_.reset();
        update();
        break;
    case Press::click:
        click(p);
        break;
    case Press::marquee:
        controller_.endMarqueeDrag();
        update();
        break;
    case Press::margin:
    case Press::none:
        break;
    }
}

// Qt sends this in place of the second press, so the gesture has to be chosen again here for the
// margin and the overlay. Elsewhere the release that follows finds Press::none and does nothing.
void WaveformDisplay::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The first click has already seeked.
    press_ = Press::none;
    if (passesToStripBeneath(event))
        return;
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF p = event->position();
    if (overlay_.hitTest && overlay_.hitTest(p)) {
        press_ = Press::overlay;
        if (overlay_.mouse)
            overlay_.mouse(event);
        return;
    }
    const Track* t = track();
    if (t == nullptr || (fileMissing_ && t != nullptr))
        return;
    // On the next turn: the pane replaces this display with the lane rows when it flips.
    if (!t->lanes.empty())
        QTimer::singleShot(0, &controller_, [controller = &controller_] { controller->setMultitrackExpanded(true); });
}

void WaveformDisplay::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    controller_.isHovering = false;
    setCursor(Qt::ArrowCursor);
    hint_.reset();
    Helpline::clearHint(this);
}

bool WaveformDisplay::event(QEvent* event)
{
    if (event->type() != QEvent::NativeGesture)
        return QWidget::event(event);
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    switch (gesture->gestureType()) {
    case Qt::BeginNativeGesture:
        pinch_.begin();
        break;
    case Qt::ZoomNativeGesture:
        pinch_.step(controller_, width(), hoverX_.value_or(0), gesture->value());
        refresh();
        break;
    case Qt::EndNativeGesture:
        if (pinch_.end(controller_))
            refresh();
        break;
    default:
        return QWidget::event(event);
    }
    event->accept();
    return true;
}

// --- Menu ---

std::unique_ptr<QMenu> WaveformDisplay::makeContextMenu()
{
    // Unparented: the display may go while the menu runs (a click beside the menu closes it and
    // reaches the view beneath, which can replace the display), and must not take the menu along.
    auto menu = std::make_unique<QMenu>();
    const Track* t = track();
    // No track or another mode gives an empty menu, not null; contextMenuEvent tests its actions
    // before opening it.
    if (t == nullptr || state_.mode() != AppMode::edit)
        return menu;
    if (controller_.selectionDuration()) {
        // With the display as context object, Qt drops these connections when it is destroyed, so
        // an action in a menu that outlives it calls nothing.
        menu->addAction(QStringLiteral("Create Loop"), this, [this] { createLoopFromSelection(); });
        menu->addAction(QStringLiteral("Detect Tempo from Selection"), this, [this] { detectTempo(); });
    }
    if (t->volumeAutomationEnabled) {
        menu->addSeparator();
        menu->addAction(QStringLiteral("Add Volume Point"), this, [this] { addAutomationPointAtHover(); });
    }
    return menu;
}

void WaveformDisplay::contextMenuEvent(QContextMenuEvent* event)
{
    const QPointF p = event->pos();
    if (inMarginClear(p)) {
        event->ignore(); // the stack opens the menu of the strip beneath
        return;
    }
    const Track* t = track();
    if (t == nullptr || fileMissing_)
        return;
    if (overlay_.hitTest && overlay_.hitTest(p)) {
        if (overlay_.contextMenu)
            overlay_.contextMenu(p, event->globalPos());
        return;
    }
    if (!boxRect().contains(p))
        return;
    hoverX_ = p.x();
    const auto menu = makeContextMenu();
    if (!menu->actions().isEmpty())
        menu->exec(event->globalPos());
}

// The selection's ends may come in either order and are sorted first. Once the loop is made it
// becomes the selected one and the time selection goes; when it is refused, the selection stays
// and a notice appears.
void WaveformDisplay::createLoopFromSelection()
{
    const Track* t = track();
    const auto a = controller_.selectionStart();
    const auto b = controller_.selectionEnd();
    if (t == nullptr || !a || !b)
        return;
    if (const auto id = TimelineEdits(state_).addLoop(t->id, std::min(*a, *b), std::max(*a, *b))) {
        state_.selection().setSelectedLoopID(id);
        controller_.clearAllSelections();
    } else {
        engine_.setNotice(std::string("Can't create a loop here — it overlaps an existing loop."));
    }
}

// The result arrives later through the watcher, a child of the display: if the display goes first,
// no notice is set. An empty result means there is nothing to tell.
void WaveformDisplay::detectTempo()
{
    const Track* t = track();
    if (t == nullptr)
        return;
    auto* watcher = new QFutureWatcher<std::optional<std::string>>(this); // deletes itself when done
    PlaybackEngine* engine = &engine_;
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, engine] {
        if (const auto message = watcher->result())
            engine->setNotice(*message);
        watcher->deleteLater();
    });
    // Set after the connection, so a future that finishes at once is not missed.
    watcher->setFuture(state_.tempo().detectTempo(t->id, controller_.selectionRange(), std::nullopt));
}

// Places the point by the last known x: scroll 200, hover 100, content width 1200 and duration 240
// s give 240 * 300 / 1200 = 60 s. No level is passed.
void WaveformDisplay::addAutomationPointAtHover()
{
    const Track* t = track();
    if (t == nullptr || t->duration <= 0)
        return;
    const double time =
        t->duration * (controller_.effectiveScroll() + hoverX_.value_or(0)) / std::max(contentWidth(), 1.0);
    TimelineEdits(state_).addAutomationPoint(t->id, time, std::nullopt);
}

// --- Drops ---

void WaveformDisplay::dragEnterEvent(QDragEnterEvent* event)
{
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    // Only the highlight depends on the mode here; the drag is accepted either way and dropEvent
    // turns it down outside edit mode.
    fileDropTargeted_ = state_.mode() == AppMode::edit;
    update();
    event->acceptProposedAction();
}

void WaveformDisplay::dragMoveEvent(QDragMoveEvent* event)
{
    event->acceptProposedAction();
}

void WaveformDisplay::dragLeaveEvent(QDragLeaveEvent* event)
{
    QWidget::dragLeaveEvent(event);
    fileDropTargeted_ = false;
    update();
}

void WaveformDisplay::dropEvent(QDropEvent* event)
{
    fileDropTargeted_ = false;
    update();
    const Track* t = track();
    if (t == nullptr || state_.mode() != AppMode::edit) {
        event->ignore();
        return;
    }
    std::vector<std::filesystem::path> kept;
    for (const QUrl& url : loadDroppedFileURLs(*event->mimeData())) {
        const QString path = url.toLocalFile();
        // The ending is compared in lower case, so TAKE.WAV is looked up as wav. Files of other
        // kinds are left out without stopping the rest.
        if (audioExtensions().contains(QFileInfo(path).suffix().toLower()))
            kept.emplace_back(path.toStdString());
    }
    if (kept.empty()) {
        event->ignore();
        return;
    }
    const Uuid id = t->id;
    const auto lanes = state_.lanes().addLanes(id, kept, std::nullopt);
    store_.prerender(kept);
    // The engine is given the show after the lanes were added to it, not before.
    engine_.syncLoadedCue(state_.show());
    if (!lanes.empty())
        state_.selection().setSelectedLaneID(lanes.front());
    event->acceptProposedAction();
}

} // namespace brevant
