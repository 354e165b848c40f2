/*
 * Keeps the timeline's viewport, the time selections of its strips and the drags in progress.
 * Zoom, pan and lane scrolling first change live values, which a timer or the end of a drag
 * commits to the stored ones through endViewportGesture(). Marquee, bar, lane fade and lane
 * geometry drags stop that timer, so the viewport stays live while they run. On release, a marquee
 * becomes strip selections and marked lanes, and a bar goes to its commit callback. Stored zoom
 * and scroll are clamped again when the view's width or bounds change.
 */
#include "App/ShowControl/WaveformController.h"

#include <QPointer>
#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

// The enumerator's value is the position in selections_, so the two must be changed together.
std::size_t index(WaveformController::Strip strip)
{
    return static_cast<std::size_t>(strip);
}

bool isFinite(double v)
{
    return std::isfinite(v);
}

} // namespace

// Without a timer source the event loop's timers are used. Without monitors no release is watched
// for, and whoever drives a marquee or bar drag has to end it.
WaveformController::WaveformController(std::shared_ptr<TimerSource> timers, std::shared_ptr<PointerMonitors> monitors,
                                       QObject* parent)
    : QObject(parent), timers_(timers ? std::move(timers) : makeEventLoopTimers()), monitors_(std::move(monitors))
{
    // The timer belongs to the controller, so a commit never outlives it.
    gestureEndWork_ = timers_->makeTimer([this] { endViewportGesture(); });
}

WaveformController::~WaveformController() = default;

// One shared instance, made on the first call, so its callers see each other's viewport and
// selections.
WaveformController& WaveformController::fallback()
{
    static WaveformController controller;
    return controller;
}

// --- Viewport ---

double WaveformController::minimumZoom() const
{
    // The smallest zoom at which the bounds fill the view: bounds from 0.25 to 0.75 span 0.5 and
    // give zoom 2. Spans under 0.0001, including zero and reversed ones, give 10000, which avoids
    // dividing by zero.
    if (!viewBounds_)
        return 1;
    const double span = viewBounds_->upper - viewBounds_->lower;
    if (span >= 0.0001)
        return std::max(1.0 / span, 1.0);
    return 10000;
}

// The minimum is applied last and so wins over maximumZoom when narrow bounds ask for more.
double WaveformController::clampedZoom(double zoom) const
{
    return std::max(minimumZoom(), std::min(zoom, maximumZoom));
}

double WaveformController::contentWidth(double zoom) const
{
    return std::max(viewWidth_, viewWidth_ * zoom);
}

double WaveformController::clampScroll(double x, double w, double v) const
{
    // With bounds 0.25 to 0.75, content 2000 wide and a view of 500, scroll stays between 500 and
    // 1000. When the view is wider than the bounded part, the upper limit drops to the lower one
    // and the scroll is pinned there.
    if (viewBounds_) {
        const double lo = w * viewBounds_->lower;
        const double hi = std::max(lo, w * viewBounds_->upper - v);
        if (std::isnan(x))
            return lo;
        return std::max(lo, std::min(x, hi));
    }
    const double hi = std::max(0.0, w - v);
    const double clamped = std::min(x, hi);
    return (clamped < 0 || std::isnan(clamped)) ? 0 : clamped;
}

// Following the playhead outranks a live pan, and a live pan outranks the stored scroll.
double WaveformController::effectiveScroll() const
{
    if (liveFollowScrollX)
        return *liveFollowScrollX;
    return livePanScrollX.value_or(scrollX_);
}

// The stored scroll as a fraction of the content, leaving live values out; 0 while the view has no
// width.
double WaveformController::scroll() const
{
    const double w = contentWidth(zoom_);
    return w > 0 ? scrollX_ / w : 0;
}

// Like the other write functions, stores before it emits, so slots read the new value, and emits
// even for an equal one. Callers compare first where that matters.
void WaveformController::writeZoom(double zoom)
{
    zoom_ = zoom;
    emit zoomChanged();
}

void WaveformController::writeScrollX(double x)
{
    scrollX_ = x;
    emit scrollXChanged();
}

void WaveformController::writeLaneScrollY(double y)
{
    laneScrollY_ = y;
    emit laneScrollYChanged();
}

void WaveformController::writeViewportLive(bool live)
{
    isViewportLive_ = live;
    emit isViewportLiveChanged();
}

// Stored as given, without clamping to the content; only NaN and infinity are refused.
void WaveformController::setScrollX(double x)
{
    if (isFinite(x))
        writeScrollX(x);
}

void WaveformController::setViewWidth(double width)
{
    if (!isFinite(width) || width < 0 || width == viewWidth_)
        return;
    viewWidth_ = width;
    // Zoom goes first because the scroll limit depends on it. At zoom 2, shrinking the view from
    // 1000 to 500 cuts the content from 2000 to 1000, so a scroll of 1000 becomes 500.
    if (const double z = clampedZoom(zoom_); z != zoom_)
        writeZoom(z);
    if (const double s = clampScroll(scrollX_, contentWidth(zoom_)); s != scrollX_)
        writeScrollX(s);
    clampLiveValues();
}

void WaveformController::fit()
{
    discardLiveViewport();
    // The upper zoom limit is not applied: bounds narrower than 1/50 of the cue need more.
    writeZoom(std::max(1.0, minimumZoom()));
    const double w = contentWidth(zoom_);
    writeScrollX(clampScroll(viewBounds_ ? w * viewBounds_->lower : 0, w));
}

// Puts the content point at focalFraction under anchorX: fraction 0.5 of a 2000 wide content with
// the anchor at 300 scrolls to 700. Live values are dropped first, or a pending commit would
// overwrite this zoom.
void WaveformController::setZoom(double zoom, double focalFraction, double anchorX)
{
    if (!isFinite(zoom) || !isFinite(focalFraction) || !isFinite(anchorX))
        return;
    discardLiveViewport();
    const double z = clampedZoom(zoom);
    const double w = contentWidth(z);
    writeZoom(z);
    writeScrollX(clampScroll(focalFraction * w - anchorX, w));
}

// Same geometry as setZoom(), but written to the live values; the stored zoom and scroll change
// when the gesture commits.
void WaveformController::zoomLive(double zoom, double focalFraction, double anchorX)
{
    if (!isFinite(zoom) || !isFinite(focalFraction) || !isFinite(anchorX))
        return;
    const double z = clampedZoom(zoom);
    const double w = contentWidth(z);
    liveZoom = z;
    livePanScrollX = clampScroll(focalFraction * w - anchorX, w);
    beginViewportGesture();
}

// Clamped against the live zoom if there is one, so a pan during a pinch uses the width being
// drawn.
void WaveformController::pan(double x)
{
    // A NaN scroll clamps to the lower limit, as an impossible one does.
    livePanScrollX = clampScroll(x, contentWidth(effectiveZoom()));
    beginViewportGesture();
}

void WaveformController::center(double fraction)
{
    if (!isFinite(fraction))
        return;
    // Commits a pending gesture first, so the centering uses its zoom and no later commit moves
    // the view away again.
    endViewportGesture();
    const double w = contentWidth(zoom_);
    writeScrollX(clampScroll(fraction * w - viewWidth_ * 0.5, w));
}

// The inverse of center(), measured on what is shown now, live values included.
double WaveformController::centerFraction() const
{
    const double w = contentWidth(effectiveZoom());
    if (!(w > 0))
        return 0;
    return (effectiveScroll() + viewWidth_ * 0.5) / w;
}

// Works out the scroll that centers a fraction and stores nothing. It uses the caller's width
// rather than viewWidth_.
double WaveformController::followScroll(double fraction, double viewWidth) const
{
    const double w = std::max(viewWidth, viewWidth * effectiveZoom());
    return clampScroll(fraction * w - viewWidth * 0.5, w, viewWidth);
}

// No bounds opens the whole cue again, while bounds with a non-finite end are ignored and the old
// ones stay. Zoom is clamped before scroll, as in setViewWidth().
void WaveformController::applyViewBounds(std::optional<ViewBounds> bounds)
{
    if (bounds && (!isFinite(bounds->lower) || !isFinite(bounds->upper)))
        return;
    viewBounds_ = bounds;
    if (const double z = clampedZoom(zoom_); z != zoom_)
        writeZoom(z);
    if (const double s = clampScroll(scrollX_, contentWidth(zoom_)); s != scrollX_)
        writeScrollX(s);
    clampLiveValues();
}

// The view is kept across cues only in show mode, with keepZoom set and the playhead followed;
// otherwise the new cue is fitted.
bool WaveformController::fitsOnCueSwitch(bool showMode, bool keepZoom) const
{
    if (!showMode || !keepZoom)
        return true;
    return !followPlayhead_;
}

void WaveformController::clampLaneScroll(double max)
{
    if (!isFinite(max))
        return;
    // The zero floor comes after the maximum, so a negative max, from lanes shorter than their
    // view, gives 0.
    const auto clamp = [max](double y) {
        const double v = std::min(y, max);
        return (v < 0 || std::isnan(v)) ? 0.0 : v;
    };
    if (const double y = clamp(laneScrollY_); y != laneScrollY_)
        writeLaneScrollY(y);
    if (liveLaneScrollY)
        liveLaneScrollY = clamp(*liveLaneScrollY);
}

void WaveformController::scrollLanes(double deltaY, double factor)
{
    if (!isFinite(deltaY) || !isFinite(factor))
        return;
    // Starts from the effective scroll, so successive steps add up before the commit. A positive
    // delta moves toward the top: from 40, a delta of 10 with factor 2 gives 20.
    const double y = std::min(effectiveLaneScroll() - deltaY * factor, laneMaxScrollY);
    liveLaneScrollY = std::max(y, 0.0);
    beginViewportGesture();
}

void WaveformController::clampLiveValues()
{
    // The live zoom has to be settled first, since the pan limit below is computed from it.
    if (liveZoom) {
        if (const double z = clampedZoom(*liveZoom); z != *liveZoom)
            liveZoom = z;
    }
    if (livePanScrollX)
        livePanScrollX = clampScroll(*livePanScrollX, contentWidth(effectiveZoom()));
}

void WaveformController::cancelGestureEnd()
{
    gestureEndWork_->stop();
}

// Marks the viewport live once, then starts the commit timer with each step of the gesture; when
// it fires, endViewportGesture() stores the live values.
void WaveformController::beginViewportGesture()
{
    if (!isViewportLive_)
        writeViewportLive(true);
    gestureEndWork_->start(gestureCommitDelay, 0, false);
}

void WaveformController::endViewportGesture()
{
    cancelGestureEnd();
    if (!isViewportLive_)
        return;
    // The live values are taken out before any signal goes out, so a slot that calls back in here
    // finds nothing left to commit. The live flag stays set while a drag is still running.
    const auto z = std::exchange(liveZoom, std::nullopt);
    const auto s = std::exchange(livePanScrollX, std::nullopt);
    const auto y = std::exchange(liveLaneScrollY, std::nullopt);
    if (!anyLiveDrag())
        writeViewportLive(false);
    if (z && *z != zoom_)
        writeZoom(*z);
    if (s && *s != scrollX_)
        writeScrollX(*s);
    if (y && *y != laneScrollY_)
        writeLaneScrollY(*y);
}

// Drops live zoom, scroll, lane fade and lane geometry without storing them. A running bar or
// marquee drag is left alone and keeps the viewport live.
void WaveformController::discardLiveViewport()
{
    cancelGestureEnd();
    liveZoom.reset();
    livePanScrollX.reset();
    liveLaneScrollY.reset();
    liveLaneFade.reset();
    liveLaneGeometry.reset();
    if (isViewportLive_ && !liveBar && !liveMarquee)
        writeViewportLive(false);
}

void WaveformController::setSnapSuppressed(bool on)
{
    if (snapSuppressed_ == on)
        return;
    snapSuppressed_ = on;
    emit snapSuppressedChanged();
}

void WaveformController::setBeatStepHeld(bool on)
{
    if (beatStepHeld_ == on)
        return;
    beatStepHeld_ = on;
    emit beatStepHeldChanged();
}

// Emits even when the value is unchanged, as setFollowPlayhead() does, unlike the two setters
// above.
void WaveformController::setMultitrackExpanded(bool on)
{
    multitrackExpanded_ = on;
    emit multitrackExpandedChanged();
}

void WaveformController::setFollowPlayhead(bool on)
{
    followPlayhead_ = on;
    emit followPlayheadChanged();
}

// --- Selections ---

void WaveformController::writeSelectionEnd(Strip strip, End StripSelection::*end, End value)
{
    selections_[index(strip)].*end = value;
    emit selectionChanged(strip);
}

// The ends keep their dragged order. Each changed end emits its own signal, so after the first one
// a slot can see the new start beside the old end.
void WaveformController::setSelection(Strip strip, End start, End end)
{
    if ((start && !isFinite(*start)) || (end && !isFinite(*end)))
        return;
    if (selection(strip).start != start)
        writeSelectionEnd(strip, &StripSelection::start, start);
    if (selection(strip).end != end)
        writeSelectionEnd(strip, &StripSelection::end, end);
}

void WaveformController::setMarkedLaneIDs(std::set<Uuid> ids)
{
    if (ids == markedLaneIDs_)
        return;
    markedLaneIDs_ = std::move(ids);
    emit markedLaneIDsChanged();
}

// The earlier end whichever way the drag went; none when the selection is too short to count.
std::optional<double> WaveformController::selectionStartSeconds() const
{
    if (const auto r = selectionRange())
        return r->first;
    return std::nullopt;
}

void WaveformController::clearSelection(Strip strip)
{
    setSelection(strip, std::nullopt, std::nullopt);
}

// Lane marks belong to the waveform's time range, so both go together.
void WaveformController::clearSelection()
{
    clearSelection(Strip::waveform);
    setMarkedLaneIDs({});
}

void WaveformController::clearAllSelections()
{
    // The section pair goes as a unit, and only when its start is set.
    if (sectionSelectionStart()) {
        writeSelectionEnd(Strip::sections, &StripSelection::start, std::nullopt);
        writeSelectionEnd(Strip::sections, &StripSelection::end, std::nullopt);
    }
    clearSelection();
    for (const Strip strip : {Strip::loops, Strip::notes, Strip::midiTriggers, Strip::oscTriggers})
        clearSelection(strip);
}

// Works only on an existing marking with a usable time range. Unmarking the last lane clears the
// time range too, and the commit callback then receives an empty set.
bool WaveformController::toggleMarkedLane(const Uuid& laneID)
{
    if (markedLaneIDs_.empty() || !selectionRange())
        return false;
    auto copy = markedLaneIDs_;
    if (copy.erase(laneID) == 0)
        copy.insert(laneID);
    if (!copy.empty()) {
        markedLaneIDs_ = std::move(copy);
        emit markedLaneIDsChanged();
    } else {
        clearSelection();
    }
    if (laneMarqueeCommitted)
        laneMarqueeCommitted(markedLaneIDs_);
    return true;
}

void WaveformController::setNoteDragSeconds(End seconds)
{
    if (seconds && !isFinite(*seconds))
        return;
    noteDragSeconds_ = seconds;
    emit noteDragSecondsChanged();
}

void WaveformController::setLoopDragEndSeconds(End seconds)
{
    if (seconds && !isFinite(*seconds))
        return;
    loopDragEndSeconds_ = seconds;
    emit loopDragEndSecondsChanged();
}

// --- Marquee and strip frames ---

void WaveformController::dragMarquee(double fromY, double toY, double start, double end, Strip origin)
{
    if (!isFinite(fromY) || !isFinite(toY) || !isFinite(start) || !isFinite(end))
        return;
    liveMarquee = LiveMarquee{start, end, fromY, toY, origin};
    if (!isViewportLive_)
        writeViewportLive(true);
    // A marquee holds the live state until it ends: no timed commit meanwhile.
    cancelGestureEnd();
    // Set up once per drag, not on each move. The QPointer guards against a release that arrives
    // after the controller is gone.
    if (!liveMarqueeMouseUpMonitor_ && monitors_) {
        QPointer<WaveformController> self(this);
        liveMarqueeMouseUpMonitor_ = monitors_->onLeftRelease([self] {
            if (self)
                self->endMarqueeDrag();
        });
    }
}

// A second call for the same drag returns early, because the first took the marquee out. The
// callback is skipped when no lane was marked before or after. The closing endViewportGesture()
// also commits a zoom or pan that the marquee had held back.
void WaveformController::endMarqueeDrag()
{
    liveMarqueeMouseUpMonitor_.reset();
    if (!liveMarquee)
        return;
    const LiveMarquee m = *std::exchange(liveMarquee, std::nullopt);
    const bool wasEmpty = markedLaneIDs_.empty();
    applyMarquee(m.fromY, m.toY, m.start, m.end, m.origin);
    if (!(wasEmpty && markedLaneIDs_.empty()) && laneMarqueeCommitted)
        laneMarqueeCommitted(markedLaneIDs_);
    endViewportGesture();
}

std::optional<QRectF> WaveformController::stripFrame(Strip strip) const
{
    const auto it = stripFrames_.find(strip);
    if (it == stripFrames_.end())
        return std::nullopt;
    return it->second;
}

// Erases the frame only if it still equals the caller's, so a view that goes away late can't
// remove the frame its replacement has set.
void WaveformController::clearStripFrame(Strip strip, const QRectF& ifStill)
{
    const auto it = stripFrames_.find(strip);
    if (it != stripFrames_.end() && it->second == ifStill)
        stripFrames_.erase(it);
}

// The strip where the drag began counts even without a known frame; other strips need one that
// overlaps the span.
bool WaveformController::covers(Strip strip, Span span, Strip origin) const
{
    if (strip == origin)
        return true;
    const auto frame = stripFrame(strip);
    // Strict: a span that only touches a frame's edge does not cover it.
    return frame && frame->top() < span.upper && span.lower < frame->bottom();
}

// Lays out the rows as they are scrolled now and clips them to the waveform's frame, so lanes
// scrolled out of sight are not marked. With the frame's top at 100, row height 40, spacing 10 and
// scroll 30, the second row runs from 120 to 160.
std::set<Uuid> WaveformController::lanesCovered(Span span) const
{
    std::set<Uuid> covered;
    const auto frame = stripFrame(Strip::waveform);
    if (!laneRowLayout || !frame)
        return covered;
    const double scroll = effectiveLaneScroll();
    const auto& rows = *laneRowLayout;
    for (std::size_t i = 0; i < rows.ids.size(); ++i) {
        const QRectF row(frame->left(),
                         frame->top() + static_cast<double>(i) * (rows.rowHeight + rows.rowSpacing) - scroll,
                         frame->width(), rows.rowHeight);
        const QRectF visible = row.intersected(*frame);
        if (!visible.isEmpty() && visible.height() > 0 && visible.top() < span.upper && span.lower < visible.bottom())
            covered.insert(rows.ids[i]);
    }
    return covered;
}

// During a drag the stored selections are hidden: a strip outside the marquee draws nothing, as it
// will be cleared on release.
std::optional<WaveformController::Range> WaveformController::marquee(Strip strip) const
{
    if (liveMarquee) {
        const Span span{std::min(liveMarquee->fromY, liveMarquee->toY), std::max(liveMarquee->fromY, liveMarquee->toY)};
        if (covers(strip, span, liveMarquee->origin))
            return Range{liveMarquee->start, liveMarquee->end};
        return std::nullopt;
    }
    return selection(strip).ends();
}

// Previews the lanes that releasing now would mark.
std::set<Uuid> WaveformController::markedLanesToDraw() const
{
    if (!liveMarquee)
        return markedLaneIDs_;
    const Span span{std::min(liveMarquee->fromY, liveMarquee->toY), std::max(liveMarquee->fromY, liveMarquee->toY)};
    if (covers(Strip::waveform, span, liveMarquee->origin))
        return lanesCovered(span);
    return {};
}

void WaveformController::applyMarquee(double fromY, double toY, double start, double end, Strip origin)
{
    if (!isFinite(fromY) || !isFinite(toY) || !isFinite(start) || !isFinite(end))
        return;
    const Span span{std::min(fromY, toY), std::max(fromY, toY)};
    // A marquee replaces the selection on all strips, so those it does not reach are cleared
    // rather than kept.
    for (const Strip strip : allStrips) {
        if (covers(strip, span, origin))
            setSelection(strip, start, end);
        else
            clearSelection(strip);
    }
    setMarkedLaneIDs(covers(Strip::waveform, span, origin) ? lanesCovered(span) : std::set<Uuid>{});
}

// --- Live drags ---

void WaveformController::dragBar(const LiveBar& bar, std::function<void(const LiveBar&)> commit)
{
    if (!isFinite(bar.start) || !isFinite(bar.end))
        return;
    liveBar = bar;
    // The latest callback replaces the earlier one and runs once, at the end of the drag, with the
    // last bar.
    liveBarCommit_ = std::move(commit);
    if (!isViewportLive_)
        writeViewportLive(true);
    cancelGestureEnd();
    if (!liveBarMouseUpMonitor_ && monitors_) {
        QPointer<WaveformController> self(this);
        liveBarMouseUpMonitor_ = monitors_->onLeftRelease([self] {
            if (self)
                self->endBarDrag();
        });
    }
}

// Bar and callback are taken out before the callback runs, so a call back in here can't commit
// twice. The gesture ends after the commit, which keeps the viewport marked live while the
// callback works.
void WaveformController::endBarDrag()
{
    liveBarMouseUpMonitor_.reset();
    if (!liveBar)
        return;
    const LiveBar bar = *std::exchange(liveBar, std::nullopt);
    const auto commit = std::exchange(liveBarCommit_, nullptr);
    if (commit)
        commit(bar);
    endViewportGesture();
}

// Kind, track and id must all match; with none returned, the item is not the one being dragged.
std::optional<WaveformController::Range> WaveformController::liveBarRange(LiveBar::Kind kind, const Uuid& trackID,
                                                                          const Uuid& id) const
{
    if (liveBar && liveBar->kind == kind && liveBar->trackID == trackID && liveBar->id == id)
        return Range{liveBar->start, liveBar->end};
    return std::nullopt;
}

// A bar drag shows its two ends and hides the note and loop guides, which can otherwise appear
// together.
std::vector<double> WaveformController::dragGuideSeconds() const
{
    if (liveBar)
        return {liveBar->start, liveBar->end};
    std::vector<double> guides;
    if (noteDragSeconds_)
        guides.push_back(*noteDragSeconds_);
    if (loopDragEndSeconds_)
        guides.push_back(*loopDragEndSeconds_);
    return guides;
}

// Unlike dragBar(), no release monitor is set up here or in dragLaneFade(), so the caller has to
// end the drag.
void WaveformController::dragLaneGeometry(const LiveLaneGeometry& geometry)
{
    liveLaneGeometry = geometry;
    if (!isViewportLive_)
        writeViewportLive(true);
    cancelGestureEnd();
}

void WaveformController::dragLaneFade(const LiveLaneFade& fade)
{
    liveLaneFade = fade;
    if (!isViewportLive_)
        writeViewportLive(true);
    cancelGestureEnd();
}

// Lets a lane be drawn at its dragged offset and trims while the stored lane stays untouched;
// other lanes come back unchanged.
Lane WaveformController::effectiveLane(const Lane& lane, const Uuid& trackID) const
{
    if (!liveLaneGeometry || liveLaneGeometry->trackID != trackID || liveLaneGeometry->laneID != lane.id)
        return lane;
    Lane copy = lane;
    copy.offsetSeconds = liveLaneGeometry->offsetSeconds;
    copy.trimStartSeconds = liveLaneGeometry->trimStartSeconds;
    copy.trimEndSeconds = liveLaneGeometry->trimEndSeconds;
    return copy;
}

} // namespace brevant
