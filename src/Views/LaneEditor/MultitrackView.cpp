/*
 * Shows a track's lanes as a column of header widgets beside one painted audio area, and keeps
 * both in step with the show, the controller, the store and playback. Most changes end in
 * refresh(), which lists the lanes, computes the layout, reports it to the controller, configures
 * the host, places the headers and asks for a repaint. Clock frames go to onFrame(), which does a
 * full refresh during a live gesture and otherwise just moves the scroll. The controller is
 * shared, so the view sets its hooks there when shown and takes them back when hidden or
 * destroyed.
 */
#include "Views/LaneEditor/MultitrackView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPaintEvent>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

#include "App/AppState/ShowHistory.h"
#include "App/AppState/ShowLanes.h"
#include "App/AppState/NoteBodyChange.h"
#include "App/AppState/ShowRenders.h"
#include "App/AppState/ShowSelection.h"
#include "App/Help/HelplineController.h"
#include "App/Help/HelplineText.h"
#include "App/Support/TimerSource.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Models/Show/Show.h"
#include "Models/Cue/Track.h"
#include "Views/FormControls/Chips.h"
#include "Views/Help/Helpline.h"
#include "Views/Support/Popover.h"
#include "Views/Theme/Theme.h"
#include "Views/Timeline/FrameClock.h"
#include "Views/Timeline/PlayheadSource.h"
#include "Views/Timeline/TimelineGeometry.h"
#include "Views/Timeline/Widgets/StripFrameReporter.h"
#include "Views/Waveform/WaveformCanvases.h"

namespace brevant {

// files_ is constructed from timers_, so timers_ has to be declared before it in the class. The
// callback given to files_ redraws the rows through refresh(). Without timers in parts, event loop
// timers are made here.
MultitrackView::MultitrackView(Parts parts, QWidget* parent)
    : QWidget(parent), state_(parts.state), engine_(parts.engine), playhead_(parts.playhead), store_(parts.store),
      controller_(parts.controller), clock_(&parts.clock), timers_(parts.timers ? parts.timers : makeEventLoopTimers()),
      prompter_(parts.prompter), files_(timers_, [this] { refresh(); })
{
    Helpline::setDepth(this, HelplineController::laneEditorDepth);
    setObjectName(QStringLiteral("multitrackView"));
    setMouseTracking(true);
    setMinimumHeight(122);
    setAcceptDrops(true);
    host_.setController(&controller_);
    // The renderer gets its data through these lookups, with the column count it needs, so it
    // holds no reference to the store itself.
    host_.renderer().setLookups(
        [this](const std::string& path, double columns) { return store_.peaks(path, columns); },
        [this](const std::string& path, double columns) { return store_.bands(path, columns); });
    headerColumn_ = new QWidget(this);
    headerColumn_->setObjectName(QStringLiteral("laneHeaderColumn"));
    audio_ = new LaneAudioArea(*this);
    stripFrame(WaveformController::Strip::waveform, *this, controller_);

    connectShowChangesButNoteBodies(state_, this, &MultitrackView::showChanged);
    connect(&state_, &ShowHistory::modeChanged, this, &MultitrackView::refresh);
    // Bands are requested before the redraw; when colouring was just switched off, ensureLaneBands
    // returns at once and only the redraw remains.
    connect(&state_, &ShowHistory::spectralColoringEnabledChanged, this, [this] {
        ensureLaneBands();
        refresh();
    });
    connect(&state_, &ShowHistory::waveformVerticalScaleChanged, this, &MultitrackView::refresh);
    // The store signals just before it stores: read it on the next turn.
    connect(&store_, &WaveformStore::changed, this, [this] { timers_->post(this, [this] { refresh(); }); });
    // The braced list compiles only while its signals share one member pointer type. A signal with
    // other arguments needs its own connect, as selectionChanged has below.
    for (const auto signal :
         {&WaveformController::zoomChanged, &WaveformController::scrollXChanged,
          &WaveformController::laneScrollYChanged, &WaveformController::isViewportLiveChanged,
          &WaveformController::followPlayheadChanged, &WaveformController::markedLaneIDsChanged,
          &WaveformController::noteDragSecondsChanged, &WaveformController::loopDragEndSecondsChanged})
        connect(&controller_, signal, this, &MultitrackView::refresh);
    connect(&controller_, &WaveformController::selectionChanged, this, [this](WaveformController::Strip strip) {
        if (strip == WaveformController::Strip::waveform)
            refresh();
    });
    connect(&playhead_, &PlayheadSource::stateChanged, this, &MultitrackView::refresh);
    connect(&engine_, &PlaybackEngine::positionEpochChanged, this, &MultitrackView::refresh);
    connect(&parts.clock, &FrameClock::frame, this, &MultitrackView::onFrame);
}

// Gestures are committed here while the members they use are still alive, and only then are the
// clock and the controller's hooks released.
MultitrackView::~MultitrackView()
{
    // Popovers go with this view's children, after this view has stopped being one: the open one
    // and any closed one still waiting for its deferred delete.
    for (Popover* pop : findChildren<Popover*>(Qt::FindDirectChildrenOnly))
        disconnect(pop, nullptr, this, nullptr);
    // A gesture cut short by the view going away still ends as one edit.
    if (laneDrag_)
        endLaneGeometryDrag();
    // The live fade sits in the shared controller, so the track is compared first: a fade on
    // another track is not this view's to commit.
    if (controller_.liveLaneFade && trackID_ && controller_.liveLaneFade->trackID == *trackID_)
        commitFade();
    if (filtering_)
        qApp->removeEventFilter(this);
    if (clock_)
        clock_->hold(this, false);
    // A hidden view has already cleared these in hideEvent, so it must leave alone whatever the
    // controller holds now.
    if (onScreen_) {
        controller_.laneRowLayout.reset();
        controller_.laneMarqueeCommitted = nullptr;
    }
}

// Setting the same id again still refreshes, but prerender() skips its work when the file list has
// not changed.
void MultitrackView::setTrackID(std::optional<Uuid> id)
{
    trackID_ = id;
    showChanged();
}

// The margin raises the minimum height by 12, from 122 to 134, and body() takes it into account
// when it lays out the rows.
void MultitrackView::setBottomMargin(bool on)
{
    bottomMargin_ = on;
    setMinimumHeight(on ? 134 : 122);
    refresh();
}

// Existing headers were made with the previous hooks, so they are deleted and refresh() builds
// them anew. A header that has already gone is a null pointer, which delete accepts.
void MultitrackView::setRowHooks(RowHooks hooks)
{
    hooks_ = std::move(hooks);
    for (auto& [id, header] : headers_)
        delete header.data();
    headers_.clear();
    refresh();
}

// Looked up by id on each call and not kept, so callers have to handle null and should not hold
// the pointer across an edit.
const Track* MultitrackView::track() const
{
    return trackID_ ? state_.show().tracks.find(*trackID_) : nullptr;
}

bool MultitrackView::editable() const
{
    return state_.mode() == AppMode::edit;
}

bool MultitrackView::isFollowingLive() const
{
    const Track* t = track();
    return t != nullptr
           && TimelineGeometry(controller_, body().viewWidth, t->duration, t->id, &playhead_).isFollowingLive();
}

// The date lets the geometry work out the scroll for that very frame. Without a track there is
// nothing to follow, and the controller's own scroll is used.
double MultitrackView::scrollOffset(double date) const
{
    const Track* t = track();
    if (t == nullptr)
        return controller_.effectiveScroll();
    return TimelineGeometry(controller_, body().viewWidth, t->duration, t->id, &playhead_).scrollOffset(date);
}

// Row indexes throughout this view are positions in this list, which depends on the mode: code
// that turns an index into a lane must use it and not t->lanes.
std::vector<Lane> MultitrackView::listedLanes() const
{
    const Track* t = track();
    if (t == nullptr)
        return {};
    return editable() ? t->visibleLanes() : state_.show().showModeLanes(*t);
}

// Computed afresh from the current size and lane count, so it is right even before refresh() has
// run.
LaneBodyLayout MultitrackView::body() const
{
    return LaneBodyLayout::compute(listedLanes().size(), editable(), width(), height(), bottomMargin_);
}

double MultitrackView::laneHeightScale(const Lane& lane) const
{
    const double setting = state_.waveformVerticalScale();
    std::optional<float> loud;
    // The file's loud peak is looked up only when the setting is 0; with any other setting loud
    // stays empty.
    if (setting == 0 && lane.url)
        loud = store_.loudPeak(lane.url->path());
    return brevant::laneHeightScale(setting, lane, loud);
}

LaneStackSpec MultitrackView::laneStackSpec(const std::vector<Lane>& lanes, double rowHeight, double viewWidth) const
{
    LaneStackSpec spec;
    const Track* t = track();
    if (t == nullptr)
        return spec;
    spec.rowHeight = rowHeight;
    spec.rowSpacing = LaneBodyLayout::rowSpacing;
    spec.viewWidth = viewWidth;
    // Keeps the duration above zero for a track without length.
    spec.duration = std::max(t->duration, 0.0001);
    spec.trackID = t->id;
    if (t->beatgridEnabled && t->duration > 0)
        spec.beatGrid = BeatgridCanvas::Grid{t->bpm, t->beatOffsetSeconds, t->beatgridBars, 4};
    spec.spectral = state_.spectralColoringEnabled();
    // refresh() uses this flag to decide whether to hold the frame clock.
    spec.animating = (playhead_.isPlaying() && controller_.followPlayhead()) || controller_.isViewportLive();
    spec.scrollX = controller_.scrollX();
    // Never narrower than the view: a view of 800 at zoom 2 gives 1600, and at zoom 0.5 it stays
    // 800.
    spec.contentWidth = std::max(viewWidth, viewWidth * controller_.effectiveZoom());
    if (controller_.selectionStart() && controller_.selectionEnd())
        spec.marquee =
            LaneStackMarquee{*controller_.selectionStart(), *controller_.selectionEnd(), controller_.markedLaneIDs()};
    const auto& marked = controller_.markedLaneIDs();
    for (const Lane& lane : lanes) {
        LaneStackRow row;
        row.lane = lane;
        row.tint = state_.lanes().laneColor(static_cast<std::int64_t>(state_.lanes().laneIndex(lane.id).value_or(0)));
        // Marked lanes take over from the usual audibility: with only lane A marked, lane B counts
        // as silent. A marked click or guide lane still needs its switch on the track to be on.
        if (marked.empty()) {
            row.audible = state_.renders().laneIsAudible(lane, *t);
        } else {
            row.audible = marked.count(lane.id) > 0 && !(state_.renders().isClickLane(lane.id) && !t->liveClickEnabled)
                          && !(state_.renders().isGuideLane(lane.id) && !t->guideEnabled);
        }
        row.opacity = rowOpacity(lane.id);
        row.heightScale = laneHeightScale(lane);
        if (lane.url) {
            const std::string& path = lane.url->path();
            row.hasPeaks = store_.peaks(path) != nullptr;
            row.hasBands = spec.spectral && store_.bands(path, 1) != nullptr;
            row.fileMissing = !files_.exists(path);
        }
        spec.rows.push_back(std::move(row));
    }
    return spec;
}

// A lane whose header is being dragged is drawn at 0.5 and one whose audio is being moved at 0.2;
// the header drag wins if both name the same lane.
double MultitrackView::rowOpacity(const Uuid& laneID) const
{
    return draggingLaneID == laneID ? 0.5 : draggingAudioLaneID == laneID ? 0.2 : 1.0;
}

void MultitrackView::ensureLaneBands()
{
    const Track* t = track();
    if (t == nullptr || !state_.spectralColoringEnabled())
        return;
    for (const auto& url : t->audioURLs())
        store_.ensureBands(url.path());
}

// Does nothing while the file list equals the last one prepared, and that skips the bands too.
// This is why turning colouring on calls ensureLaneBands directly.
void MultitrackView::prerender()
{
    const Track* t = track();
    std::vector<std::string> files;
    if (t != nullptr)
        for (const auto& url : t->audioURLs())
            files.push_back(url.path());
    if (files == preparedFiles_)
        return;
    preparedFiles_ = files;
    store_.prerender(std::vector<std::filesystem::path>(files.begin(), files.end()));
    ensureLaneBands();
}

// Takes the paths of all the track's lanes, not just the listed ones, so a lane that becomes
// listed later has been checked already.
void MultitrackView::checkFiles()
{
    const Track* t = track();
    std::vector<std::string> paths;
    if (t != nullptr)
        for (const auto& lane : t->lanes)
            if (lane.url)
                paths.push_back(lane.url->path());
    files_.refresh(paths);
}

// Off screen the prerendering is left out; showEvent makes up for it.
void MultitrackView::showChanged()
{
    if (onScreen_)
        prerender();
    checkFiles();
    refresh();
}

// Tells the controller which lanes are in which row and how large the rows are. An off-screen view
// stays silent, so it cannot overwrite the layout of the one being shown.
void MultitrackView::report(const LaneBodyLayout& layout, const std::vector<Lane>& lanes)
{
    if (!onScreen_)
        return;
    WaveformController::LaneRowLayout rows;
    for (const Lane& lane : lanes)
        rows.ids.push_back(lane.id);
    rows.rowHeight = layout.rowHeight;
    rows.rowSpacing = LaneBodyLayout::rowSpacing;
    if (controller_.laneRowLayout != rows)
        controller_.laneRowLayout = rows;
    // Stored first: the controller's answers come back here through its signals.
    const std::optional<LaneBodyLayout> was = std::exchange(reportedLayout_, layout);
    // Sent on the first report or on a change only. A refresh() set off by these calls finds the
    // same layout stored, sends nothing more, and the recursion ends.
    if (!was || was->overflow != layout.overflow)
        controller_.clampLaneScroll(layout.overflow);
    if (!was || was->viewWidth != layout.viewWidth)
        controller_.setViewWidth(layout.viewWidth);
}

// The order counts: report() may make the controller clamp its scroll or change its width, and the
// spec and scroll offset computed after it pick up those values.
void MultitrackView::refresh()
{
    const std::vector<Lane> lanes = listedLanes();
    const LaneBodyLayout layout = LaneBodyLayout::compute(lanes.size(), editable(), width(), height(), bottomMargin_);
    report(layout, lanes);
    const double date = clock_ ? clock_->date() : 0;
    host_.setDevicePixelRatio(devicePixelRatioF());
    LaneStackSpec spec = laneStackSpec(lanes, layout.rowHeight, layout.viewWidth);
    // Read before the spec is moved into the host, because it is needed again for the clock below.
    const bool animating = spec.animating;
    host_.configure(std::move(spec), scrollOffset(date));
    placeRows(layout, lanes);
    // The clock is held only while something moves on screen; otherwise the hold is given back, so
    // a still view asks for no frames.
    if (clock_)
        clock_->hold(this, onScreen_ && animating);
    audio_->update();
}

void MultitrackView::placeRows(const LaneBodyLayout& layout, const std::vector<Lane>& lanes)
{
    headerColumn_->setGeometry(QRectF(0, margin, headerWidth, std::max(layout.availableHeight, 0.0)).toAlignedRect());
    audio_->setGeometry(QRectF(headerWidth, 0, layout.viewWidth, height()).toAlignedRect());
    // Rows keep their widgets while their lanes stay listed.
    std::vector<std::pair<Uuid, QPointer<QWidget>>> kept;
    for (const Lane& lane : lanes) {
        auto it = std::find_if(headers_.begin(), headers_.end(), [&](const auto& h) { return h.first == lane.id; });
        QPointer<QWidget> header;
        // The pointer is tested as well as the entry: a header destroyed elsewhere is made again.
        if (it != headers_.end() && it->second) {
            header = it->second;
            // Emptying the old slot marks the header as taken over, so the delete loop below
            // removes just those whose lanes are no longer listed.
            it->second.clear();
        } else {
            if (hooks_.makeHeader) {
                header = hooks_.makeHeader(lane, headerColumn_);
            } else {
                auto* made = new LaneHeaderView(state_, &controller_, headerColumn_);
                made->setRoutingOpener(openRouting_);
                if (headerDragRunner_)
                    made->setDragRunner(headerDragRunner_);
                made->setDragHooks({[this](const Uuid& id) {
                                        // Starting a header drag also selects this view's track,
                                        // unless it is selected already.
                                        if (trackID_ && state_.selection().selectedTrackID() != trackID_)
                                            state_.selection().setSelectedTrackID(trackID_);
                                        draggingLaneID = id;
                                        refresh();
                                    },
                                    [self = QPointer<MultitrackView>(this)] {
                                        // However the drag ended, over a row or not, no row stays dimmed.
                                        if (!self)
                                            return;
                                        self->draggingLaneID.reset();
                                        self->dropLaneID.reset();
                                        self->refresh();
                                    }});
                header = made;
            }
            header->show();
        }
        kept.emplace_back(lane.id, header);
    }
    for (auto& [id, header] : headers_)
        delete header.data();
    headers_ = std::move(kept);
    const double scroll = controller_.effectiveLaneScroll();
    for (std::size_t i = 0; i < headers_.size(); ++i) {
        // The third row (i = 2) with a height of 40 and a scroll of 30 starts at 2 * (40 +
        // rowSpacing) - 30.
        const double y = static_cast<double>(i) * (layout.rowHeight + LaneBodyLayout::rowSpacing) - scroll;
        headers_[i].second->setGeometry(QRectF(0, y, headerWidth, layout.rowHeight).toAlignedRect());
        // Headers from the makeHeader hook may be another kind of widget; they are positioned like
        // the rest but get no inputs. lanes[i] matches headers_[i] because kept was filled from
        // lanes in order.
        if (auto* header = qobject_cast<LaneHeaderView*>(headers_[i].second.data()))
            header->setInputs(headerInputs(lanes[i], layout.rowHeight));
    }
}

std::vector<QWidget*> MultitrackView::headers() const
{
    std::vector<QWidget*> out;
    for (const auto& [id, header] : headers_)
        out.push_back(header.data());
    return out;
}

void MultitrackView::onFrame(double date)
{
    if (!onScreen_)
        return;
    // A live gesture re-evaluates rows and description every frame; following only moves tiles.
    if (controller_.isViewportLive()) {
        refresh();
        return;
    }
    const double scroll = scrollOffset(date);
    // The tiles are moved before the comparison below, so the host has the current scroll even on
    // a frame that asks for no repaint.
    host_.place(scroll);
    // Standing still (a cue playing unfollowed) nothing here moves: the playhead is the overlay's,
    // which repaints its own columns. Only a new scroll or a strip's drag guides are drawn again.
    FrameKey key{scroll, controller_.dragGuideSeconds()};
    if (key == lastFrame_)
        return;
    lastFrame_ = std::move(key);
    audio_->update();
}

// --- Pointer ---

std::optional<WaveformHint> MultitrackView::hintAt(const QPointF& point) const
{
    const double x = point.x() - headerWidth;
    const bool inMargin = point.x() >= headerWidth && point.y() < margin;
    if (inMargin && margins_.hintAbove) {
        // The hook may have nothing to say at this spot; the lookup then goes on to the fade flags
        // and the general hint.
        if (auto hint = margins_.hintAbove(std::max(x, 0.0)))
            return hint;
    }
    // A flag's own hint wins over the area's.
    if (const auto isIn = fadeFlagUnder(point))
        return WaveformHint::from(*isIn ? HelplineText::laneFadeIn() : HelplineText::laneFadeOut());
    return WaveformHint::from(HelplineText::multitrack());
}

void MultitrackView::hover(const QPointF& p)
{
    const double x = p.x() - headerWidth;
    const bool inMargin = p.x() >= headerWidth && p.y() < margin;
    // Over the headers this is held at 0. The pinch gesture in event() uses it as its horizontal
    // position, so it has to be current before a zoom starts.
    hoverX_ = std::max(x, 0.0);
    const double overflow = body().overflow;
    controller_.isHovering = true;
    // Lane scrolling is switched on only when the rows do not fit; without overflow the range is
    // zero.
    controller_.laneScrollActive = overflow > 0;
    controller_.laneMaxScrollY = overflow;
    if (inMargin && margins_.resizeCursorAbove)
        margins_.resizeCursorAbove(x);
    else if (inTopMargin_)
        setCursor(Qt::ArrowCursor);
    inTopMargin_ = inMargin;
    // The helpline is touched only when the hint differs from the last one, not on each mouse
    // move.
    if (auto hint = hintAt(p); hint != hint_) {
        hint_ = std::move(hint);
        if (const auto isIn = fadeFlagUnder(p))
            Helpline::setHint(this, *isIn ? HelplineText::laneFadeIn() : HelplineText::laneFadeOut()); // with its tint
        else if (hint_)
            Helpline::setHint(this, hint_->untinted());
    }
}

void MultitrackView::mouseMoveEvent(QMouseEvent* event)
{
    // The hovered row first: its flags show on hover, and the hint looks for them.
    pointerMoved(event->position(), event->globalPosition(), event->buttons(), event->modifiers());
    hover(event->position());
    QWidget::mouseMoveEvent(event);
}

void MultitrackView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    controller_.isHovering = false;
    controller_.laneScrollActive = false;
    // During a press the hovered lane is kept, so a drag that leaves the view does not lose its
    // lane.
    if (hoveredLaneID && !press_) {
        hoveredLaneID.reset();
        audioCursor_ = Qt::ArrowCursor;
        setCursor(Qt::ArrowCursor);
        audio_->update();
    }
    if (inTopMargin_)
        setCursor(Qt::ArrowCursor);
    inTopMargin_ = false;
    hint_.reset();
    Helpline::clearHint(this);
}

void MultitrackView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // In a margin it belongs to the strip beneath, as a press there does: ignored, the stack
    // relays it.
    if (event->button() == Qt::LeftButton && event->position().x() >= headerWidth && !inMargins(event->position())) {
        // On the next turn: the pane replaces this view with the waveform at once.
        timers_->post(this, [this] { controller_.setMultitrackExpanded(false); });
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

// Handles the native pinch and leaves other events, including the remaining native gestures, to
// QWidget. Accepting the event keeps it from travelling on to the parent.
bool MultitrackView::event(QEvent* event)
{
    if (event->type() != QEvent::NativeGesture)
        return QWidget::event(event);
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    const double w = body().viewWidth;
    switch (gesture->gestureType()) {
    case Qt::BeginNativeGesture:
        pinch_.begin();
        break;
    case Qt::ZoomNativeGesture:
        pinch_.step(controller_, w, hoverX_, gesture->value());
        refresh();
        break;
    case Qt::EndNativeGesture:
        // The end is redrawn only if the pinch reports that there was something to finish.
        if (pinch_.end(controller_))
            refresh();
        break;
    default:
        return QWidget::event(event);
    }
    event->accept();
    return true;
}

// --- Lifecycle ---

void MultitrackView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Must come before the calls below, since report() and the clock hold in refresh() both depend
    // on it.
    onScreen_ = true;
    // Makes the next report() send the clamp and the view width again, even if the layout is the
    // same as before the view was hidden.
    reportedLayout_.reset();
    controller_.laneMarqueeCommitted = [this](const std::set<Uuid>& ids) {
        // One marked lane becomes the selected lane; none or several clear the selection.
        const std::optional<Uuid> lane = ids.size() == 1 ? std::optional<Uuid>(*ids.begin()) : std::nullopt;
        if (state_.selection().selectedLaneID() != lane)
            state_.selection().setSelectedLaneID(lane);
    };
    // The flag keeps repeated show events from installing the filter again, and tells hideEvent
    // and the destructor whether there is one to remove.
    if (!filtering_) {
        // The left-release backstop: a release the area never receives still ends the gesture.
        qApp->installEventFilter(this);
        filtering_ = true;
    }
    // Forgetting the list makes prerender() ask for the files again, although they may not have
    // changed while the view was hidden.
    preparedFiles_.clear();
    prerender();
    checkFiles();
    refresh();
}

void MultitrackView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    onScreen_ = false;
    controller_.laneRowLayout.reset();
    controller_.laneMarqueeCommitted = nullptr;
    if (clock_)
        clock_->hold(this, false);
    if (filtering_) {
        qApp->removeEventFilter(this);
        filtering_ = false;
    }
    // Unfinished gestures are committed before press_ is dropped, so hiding the view does not lose
    // the edit.
    if (laneDrag_)
        endLaneGeometryDrag();
    if (controller_.liveLaneFade && trackID_ && controller_.liveLaneFade->trackID == *trackID_)
        commitFade();
    press_.reset();
}

void MultitrackView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refresh();
}

// Fills only the strip behind the headers; the rest is painted by the audio area on top.
void MultitrackView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const LaneBodyLayout layout = body();
    painter.fillRect(QRectF(0, margin, headerWidth, layout.availableHeight), Color::appStrip());
}

// --- Audio area ---

void MultitrackView::paintAudio(QPainter& painter, double date)
{
    const Track* t = track();
    const LaneBodyLayout layout = body();
    const QRectF frame(0, margin, layout.viewWidth, std::max(layout.availableHeight, 0.0));
    painter.fillRect(frame, Color::appPanel());
    if (t == nullptr)
        return;
    const double scroll = scrollOffset(date);
    // Another screen or pixel ratio: every tile draws again.
    if (host_.setDevicePixelRatio(devicePixelRatioF()))
        host_.place(scroll);
    const double cw = std::max(layout.viewWidth, layout.viewWidth * controller_.effectiveZoom());
    const double laneScroll = controller_.effectiveLaneScroll();
    painter.save();
    painter.setClipRect(frame);
    // From here on the y coordinates are those of the whole stack, with row 0 at the top, so the
    // rows can be painted without knowing the scroll.
    painter.translate(0, margin - laneScroll);
    host_.paint(painter);
    {
        const auto& rows = host_.spec().rows;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const QRectF r(0, host_.spec().rowTop(i), layout.viewWidth, layout.rowHeight);
            // With a lane scroll of 100 and 200 available, rows between 100 and 300 are visible:
            // one spanning 40 to 90 or 310 to 350 gets no overlays.
            if (r.bottom() < laneScroll || r.top() > laneScroll + layout.availableHeight)
                continue;
            const RowFrame row{i, rows[i].lane, r, scroll, cw, editable()};
            // The overlays come first, so whatever the hook paints lies over them.
            paintRowOverlays(painter, row);
            if (hooks_.paintOverAudio)
                hooks_.paintOverAudio(painter, row);
        }
    }
    painter.restore();
    // The move preview and the guides work out the margin and scroll themselves, so they are
    // painted with the translation undone but the same clip.
    painter.save();
    painter.setClipRect(frame);
    paintMovePreview(painter, layout, scroll, cw);
    paintDragGuides(painter, layout, scroll, cw);
    painter.restore();
    painter.setPen(QPen(Color::hairline(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame.adjusted(-0.5, 0.5, -0.5, -0.5));
}

// Shows the dragged lane's waveform in the row it would land on. Both lanes must be listed;
// otherwise nothing is drawn.
void MultitrackView::paintMovePreview(QPainter& painter, const LaneBodyLayout& layout, double scroll, double cw)
{
    if (!draggingAudioLaneID || !audioMoveDragTarget)
        return;
    const Track* t = track();
    const std::vector<Lane> lanes = listedLanes();
    const auto find = [&](const Uuid& id) {
        return std::find_if(lanes.begin(), lanes.end(), [&](const Lane& l) { return l.id == id; });
    };
    const auto dragged = find(*draggingAudioLaneID);
    const auto target = find(*audioMoveDragTarget);
    if (t == nullptr || dragged == lanes.end() || target == lanes.end())
        return;
    const auto i = static_cast<double>(target - lanes.begin());
    const double y = margin + (layout.rowHeight + 1) * i - controller_.effectiveLaneScroll();
    const QColor tint =
        state_.lanes().laneColor(static_cast<std::int64_t>(state_.lanes().laneIndex(dragged->id).value_or(0)));
    painter.fillRect(QRectF(0, y, layout.viewWidth, layout.rowHeight), withOpacity(tint, 0.18));
    if (!dragged->url)
        return;
    const double d = std::max(t->duration, 0.0001);
    // Without a known file length the audio is taken to be as long as the track.
    const double f = dragged->fileDuration > 0 ? dragged->fileDuration : d;
    // With cw 1600, a track of 200 and a file of 100, the waveform spans 800 columns.
    const double columns = cw * f / d;
    const Peaks* peaks = store_.peaks(dragged->url->path(), columns);
    // Until the peaks are available the row shows just the tint.
    if (peaks == nullptr)
        return;
    WaveformSliceCanvas canvas;
    canvas.peaks = peaks;
    canvas.firstColumn = std::floor(scroll);
    canvas.contentWidth = cw;
    canvas.originColumn = cw * (dragged->offsetSeconds / d);
    canvas.spanColumns = columns;
    painter.save();
    painter.setOpacity(0.55);
    // Columns are whole, the scroll is not: at 120.75 drawing starts with column 120 and is
    // shifted left by 0.75. The two extra columns below fill the gap this leaves at the right
    // edge.
    painter.translate(std::floor(scroll) - scroll, y + 4);
    canvas.paint(painter, layout.viewWidth + 2, std::max(layout.rowHeight - 8, 0.0));
    painter.restore();
}

void MultitrackView::paintDragGuides(QPainter& painter, const LaneBodyLayout& layout, double scroll, double cw)
{
    const Track* t = track();
    if (t == nullptr || !(t->duration > 0))
        return;
    const double d = t->duration;
    for (const double g : controller_.dragGuideSeconds()) {
        // A guide past the end is held at the end. With d = 200, g = 50, cw = 1600 and a scroll of
        // 300, x is 400 - 300 = 100, and the line covers 98.5 to 101.5.
        const double x = cw * (std::min(d, g) / d) - scroll;
        if (x >= 0 && x <= layout.viewWidth)
            paintDragGuideLine(painter, QRectF(x - 1.5, margin, 3, layout.availableHeight));
    }
}

// Being transparent for the mouse, the area lets events through to MultitrackView, which is why
// the handlers there subtract headerWidth themselves.
LaneAudioArea::LaneAudioArea(MultitrackView& view) : QWidget(&view), view_(view)
{
    setObjectName(QStringLiteral("laneAudioArea"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LaneAudioArea::paintEvent(QPaintEvent* event)
{
    ++paintCount_;
    QPainter painter(this);
    painter.setClipRect(event->rect());
    // Uses the clock's own date, so the painted scroll matches the frame that asked for it;
    // without a clock the date is 0, as in refresh().
    view_.paintAudio(painter, view_.clock_ ? view_.clock_->date() : 0);
}

} // namespace brevant
