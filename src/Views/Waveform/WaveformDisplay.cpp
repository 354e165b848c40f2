/*
 * Shows one cue's waveform by blitting cached tiles and painting what changes more often (trim
 * zones, played dim, selection, guides, banner) over them on each paint. Signals from the show,
 * store, controller and playhead end in one of three reactions: showChanged drops the tiles only
 * if the drawing key differs, inputsChanged drops them regardless, and refresh leaves them alone.
 * Refresh also chooses between two modes: a moving view repaints whole on each frame, while a
 * standing view repaints only the strip the dim edge crossed. Paint events close that loop by
 * recording in paintedDim_ which edge is on screen. Set-up that depends on the cue waits for the
 * first show event, when the width is known.
 */
#include "Views/Waveform/WaveformDisplay.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPaintEvent>
#include <algorithm>
#include <cmath>

#include "App/AppState/ShowHistory.h"
#include "App/AppState/NoteBodyChange.h"
#include "App/Help/HelplineController.h"
#include "App/Help/HelplineText.h"
#include "App/ShowControl/WaveformController.h"
#include "App/Support/TimerSource.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Models/Show/Show.h"
#include "Models/Cue/Track.h"
#include "Views/Help/Helpline.h"
#include "Views/Theme/Glyphs.h"
#include "Views/Theme/Theme.h"
#include "Views/Timeline/FrameClock.h"
#include "Views/Timeline/PlayheadSource.h"
#include "Views/Timeline/TimelineGeometry.h"
#include "Views/Timeline/Widgets/StripFrameReporter.h"
#include "Views/Waveform/WaveformCanvases.h"

namespace brevant {

namespace {

// Joins the cue values the tiles are drawn from, so that equal keys mean the tiles can stay. Trim
// points are left out because the gray zones are painted over the tiles. A value newly used in
// drawContent belongs here too, or a change to it would leave old tiles on screen.
std::string drawingKey(const Track& t, bool spectral, double scale, const std::set<Uuid>& excluded)
{
    std::string key = t.id.toString() + '|' + WaveformStore::laneFingerprint(t.lanes, t.duration);
    key += '|' + std::to_string(t.beatgridEnabled) + ',' + std::to_string(t.bpm) + ','
           + std::to_string(t.beatOffsetSeconds) + ',' + std::to_string(t.beatgridBars) + ',' + std::to_string(spectral)
           + ',' + std::to_string(scale);
    for (const auto& id : excluded)
        key += '|' + id.toString();
    return key;
}

} // namespace

// The tint is reduced to a flag, since the strip shows the hint in its own colour anyway.
WaveformHint WaveformHint::from(const HelplineHint& hint)
{
    return {hint.title, hint.detail, hint.shortcuts, hint.symbol.value_or(QString()), hint.tint.has_value()};
}

HelplineHint WaveformHint::untinted() const
{
    return {title, detail, shortcuts, symbol, std::nullopt};
}

const WaveformHint& WaveformDisplay::editHint()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // The same holds for the two hints below.
    static const WaveformHint hint = WaveformHint::from(HelplineText::waveformEdit());
    return hint;
}

const WaveformHint& WaveformDisplay::automationHint()
{
    static const WaveformHint hint = WaveformHint::from(HelplineText::waveformAutomation());
    return hint;
}

const WaveformHint& WaveformDisplay::showHint()
{
    static const WaveformHint hint = WaveformHint::from(HelplineText::waveformShow());
    return hint;
}

// The tile callback captures this and runs later, from painting, so it may use members that are
// initialised after tiles_. Without a timer source in the parts, event-loop timers are used.
WaveformDisplay::WaveformDisplay(Parts parts, QWidget* parent)
    : QWidget(parent), state_(parts.state), engine_(parts.engine), playhead_(parts.playhead), store_(parts.store),
      controller_(parts.controller), clock_(&parts.clock), timers_(parts.timers ? parts.timers : makeEventLoopTimers()),
      tiles_([this](QPainter& p, double firstX, double width, double height, double cw) {
          drawContent(p, firstX, width, height, cw);
      }),
      dimDriver_(std::make_shared<LinearMotionDriver>())
{
    Helpline::setDepth(this, HelplineController::laneEditorDepth);
    setObjectName(QStringLiteral("waveformDisplay"));
    // The box keeps a minimum height of 110 either way: 122 - 12 without the bottom margin, 134 -
    // 12 - 12 with it. setBottomMargin repeats this sum.
    setMinimumHeight(static_cast<int>(122 + bottomInset()));
    setAcceptDrops(true);
    setMouseTracking(true);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    stripFrame(WaveformController::Strip::waveform, *this, controller_);
    missingCheck_ = timers_->makeTimer([this] { checkFiles(); });
    // The coordinator and dimEdge share this driver: the coordinator measures through dimMotion,
    // and dimEdge reads the resulting value for a standing view.
    dimCoordinator_.drivers = {dimDriver_};
    dimCoordinator_.measure = [this] { return dimMotion(); };

    connectShowChangesButNoteBodies(state_, this, &WaveformDisplay::showChanged);
    connect(&state_, &ShowHistory::modeChanged, this, qOverload<>(&QWidget::update));
    connect(&state_, &ShowHistory::spectralColoringEnabledChanged, this, [this] {
        if (state_.spectralColoringEnabled())
            loadBands();
        inputsChanged();
    });
    connect(&state_, &ShowHistory::waveformVerticalScaleChanged, this, &WaveformDisplay::inputsChanged);
    // The store signals just before it stores: read it on the next turn.
    connect(&store_, &WaveformStore::changed, this, [this] { timers_->post(this, [this] { inputsChanged(); }); });
    // These can start or end a moving view, so they go through refresh, which decides the clock
    // hold again. The drag signals below change only what is painted and need just an update.
    for (const auto signal : {&WaveformController::zoomChanged, &WaveformController::scrollXChanged,
                              &WaveformController::isViewportLiveChanged, &WaveformController::followPlayheadChanged})
        connect(&controller_, signal, this, &WaveformDisplay::refresh);
    for (const auto signal :
         {&WaveformController::noteDragSecondsChanged, &WaveformController::loopDragEndSecondsChanged})
        connect(&controller_, signal, this, qOverload<>(&QWidget::update));
    connect(&controller_, &WaveformController::selectionChanged, this, [this](WaveformController::Strip strip) {
        if (strip == WaveformController::Strip::waveform)
            update();
    });
    connect(&playhead_, &PlayheadSource::stateChanged, this, &WaveformDisplay::refresh);
    // A seek moves the standing dim without a tick.
    connect(&engine_, &PlaybackEngine::positionEpochChanged, this, &WaveformDisplay::refresh);
    // A moving view takes its dim edge straight from the playhead and does not read the driver, so
    // ticks matter only while the view stands.
    connect(&playhead_, &PlayheadSource::ticks, this, [this] {
        if (clock_ && !perFrame_)
            dimCoordinator_.tick(clock_->date());
    });
    connect(&parts.clock, &FrameClock::frame, this, &WaveformDisplay::onFrame);
}

WaveformDisplay::~WaveformDisplay()
{
    // The clock is held through a QPointer because it may be destroyed first. If it is still
    // there, the hold must go before this widget does.
    if (clock_)
        clock_->hold(this, false);
}

void WaveformDisplay::setOverlayHooks(OverlayHooks hooks)
{
    overlay_ = std::move(hooks);
    update();
}

void WaveformDisplay::setBottomMargin(bool on)
{
    if (bottomMargin_ == on)
        return;
    bottomMargin_ = on;
    setMinimumHeight(static_cast<int>(122 + bottomInset()));
    // The box height changes with the margin, and the tiles are drawn for one box height.
    tiles_.invalidate();
    update();
}

void WaveformDisplay::setTrackID(std::optional<Uuid> id)
{
    const bool changed = id != trackID_;
    trackID_ = id;
    // Before the first show, cueChanged is left to showEvent, which runs it with the fit forced.
    // Clearing the id skips it too; showChanged then finds an empty key and drops the old tiles.
    if (changed && shownOnce_ && trackID_)
        cueChanged(false);
    showChanged();
}

// Searches the show afresh on each call and returns a pointer into its track list. Use it within
// the current call and don't store it, as an edit to the show may move or remove the track. Null
// means no id is set or the show has no such track.
const Track* WaveformDisplay::track() const
{
    if (!trackID_)
        return nullptr;
    for (const auto& t : state_.show().tracks) {
        if (t.id == *trackID_)
            return &t;
    }
    return nullptr;
}

// The lanes holding generated click and guide audio, which are kept out of the mixed outline. A
// slot index beyond the lane layout is skipped. The set's sorted order also keeps drawingKey
// stable.
std::set<Uuid> WaveformDisplay::excludedSlots() const
{
    std::set<Uuid> out;
    const Show& show = state_.show();
    for (const auto kind : {GeneratedAudio::Kind::click, GeneratedAudio::Kind::guide}) {
        if (const auto index = show.slotIndex(kind); index && *index < show.laneLayout.size())
            out.insert(show.laneLayout[*index].id);
    }
    return out;
}

QRectF WaveformDisplay::boxRect() const
{
    // A widget shorter than its margins gives a box of height 0, not a negative one. At height 200
    // with both margins the box is 176 high.
    return {0, margin, static_cast<double>(width()), std::max(0.0, height() - margin - bottomInset())};
}

double WaveformDisplay::contentWidth() const
{
    const double w = width();
    // The content is at least as wide as the view: at width 800, zoom 3 gives 2400 and zoom 0.5
    // still gives 800.
    return std::max(w, w * controller_.effectiveZoom());
}

double WaveformDisplay::scrollAt(double date) const
{
    const Track* t = track();
    // With no cue there is no duration to map time to x, so the controller's own scroll is used
    // and the date has no effect.
    if (t == nullptr)
        return controller_.effectiveScroll();
    return TimelineGeometry(controller_, width(), t->duration, t->id, &playhead_).scrollOffset(date);
}

bool WaveformDisplay::isFollowingLive() const
{
    const Track* t = track();
    return t != nullptr && TimelineGeometry(controller_, width(), t->duration, t->id, &playhead_).isFollowingLive();
}

// In auto, an overview peak of 0.25 gives 4, 0.01 would give 100 and is held to 16, and 1.5 is
// held to 1, so auto does not shrink the outline. A peak of 0, as with no overview, gives 1.
// Settings other than 0 and -1 are returned as they are, without limits.
double WaveformDisplay::scaleFor(double setting, double overviewMax, double volume)
{
    if (setting == 0)
        return overviewMax > 0 ? std::clamp(1.0 / overviewMax, 1.0, 16.0) : 1.0;
    if (setting == -1)
        return std::clamp(volume, 0.0, maxTrackAmplitude);
    return setting;
}

double WaveformDisplay::verticalScale() const
{
    const Track* t = track();
    const double v = state_.waveformVerticalScale();
    // The store is asked for the peak only in auto, the one setting that uses it.
    const double m = v == 0 && t != nullptr ? store_.overviewMax(*t, excludedSlots()) : 0.0;
    return scaleFor(v, m, t != nullptr ? t->volume : 1.0);
}

// --- Reactions ---

void WaveformDisplay::cueChanged(bool firstShow)
{
    // The first show fits whatever the settings say; later switches leave the choice to the
    // controller.
    const bool fit =
        firstShow || controller_.fitsOnCueSwitch(state_.mode() == AppMode::show, state_.preserveZoomOnTrackSwitch());
    if (fit)
        controller_.fit();
    controller_.clearAllSelections();
    if (const Track* t = track()) {
        std::vector<std::filesystem::path> files;
        for (const auto& url : t->audioURLs())
            files.emplace_back(url.path());
        store_.prerender(files);
    }
    if (state_.spectralColoringEnabled())
        loadBands();
    // Dropped without comparing keys; showChanged, which follows in setTrackID, records the new
    // key.
    tiles_.invalidate();
}

void WaveformDisplay::loadBands()
{
    const Track* t = track();
    if (t == nullptr)
        return;
    for (const auto& file : store_.colouringURLs(*t, excludedSlots()))
        store_.ensureBands(file);
}

void WaveformDisplay::showChanged()
{
    // Files come first, because a change in what is missing affects the spinner and banner that
    // refresh then deals with.
    checkFiles();
    const Track* t = track();
    std::vector<std::string> key;
    if (t != nullptr)
        key.push_back(drawingKey(*t, state_.spectralColoringEnabled(), verticalScale(), excludedSlots()));
    // An edit that leaves the key alone, such as moving a trim point, keeps the tiles and only
    // repaints over them. No cue gives an empty list, which differs from any list holding a key.
    if (key != tileKey_) {
        tileKey_ = key;
        tiles_.invalidate();
    }
    refresh();
}

void WaveformDisplay::inputsChanged()
{
    // Data arriving in the store does not show up in the key, so the tiles are dropped without a
    // comparison. The key is then recorded again, which spares the next showChanged a second,
    // needless drop.
    tiles_.invalidate();
    tileKey_.clear();
    if (const Track* t = track())
        tileKey_.push_back(drawingKey(*t, state_.spectralColoringEnabled(), verticalScale(), excludedSlots()));
    refresh(); // the overview may have arrived: the spinner stops
}

void WaveformDisplay::checkFiles()
{
    const Track* t = track();
    QStringList names;
    if (t != nullptr) {
        for (const auto& url : t->audioURLs()) {
            if (!url.exists())
                names << QString::fromStdString(url.lastPathComponent());
        }
    }
    // Without a cue the list is empty, which counts as nothing missing and stops the repeating
    // check.
    setFileMissing(!names.isEmpty(), names);
}

void WaveformDisplay::setFileMissing(bool missing, QStringList names)
{
    const bool was = fileMissing_;
    fileMissing_ = missing;
    // The names can change while the state stays missing, for example when one of two files
    // returns. The banner must then be repainted although the code below returns early.
    if (names != missingNames_) {
        missingNames_ = std::move(names);
        update();
    }
    // A stat per file per frame would stall the interface on a dead network volume: the files
    // are looked at again only on show changes and every 2 s while one is missing.
    if (missing && !missingCheck_->isActive())
        missingCheck_->start(missingCheckSeconds, 0.2, true);
    else if (!missing && missingCheck_->isActive())
        missingCheck_->stop();
    // What follows runs only when the state flips. Files are therefore retried once the last
    // missing one is back, not as each returns.
    if (was == missing)
        return;
    if (!missing) {
        if (const Track* t = track()) {
            for (const auto& url : t->audioURLs()) {
                store_.retry(url.path());
                store_.prerender(std::filesystem::path(url.path()));
            }
        }
        if (state_.spectralColoringEnabled())
            loadBands();
        tiles_.invalidate();
    }
    refresh();
}

void WaveformDisplay::refresh()
{
    // Set before anything below, since the clock hold here and dimEdge later both depend on it.
    perFrame_ = isFollowingLive() || controller_.isViewportLive();
    const Track* t = track();
    const bool loaded = t != nullptr && playhead_.currentCueID() == t->id;
    const bool running = loaded && playhead_.isPlaying();
    if (clock_) {
        spinning_ = analysing();
        // The one place that takes the clock, so each new reason for animation has to be added to
        // this condition. A hidden widget takes no frames; showEvent calls refresh to get them
        // back.
        clock_->hold(this, isVisible() && (perFrame_ || running || spinning_));
        dimCoordinator_.running = running;
        dimCoordinator_.apply(clock_->date());
    }
    update();
}

bool WaveformDisplay::analysing() const
{
    const Track* t = track();
    if (t == nullptr || !t->hasAudio() || fileMissing_)
        return false;
    // A null overview and an empty one both count as not ready. paintPlaceholder tests the same
    // thing, so the arc is drawn while the clock runs for it. Missing files are excluded above
    // because the banner stands in for the spinner.
    const Peaks* peaks = store_.overview(*t, excludedSlots());
    return peaks == nullptr || peaks->empty();
}

QRect WaveformDisplay::spinnerRect() const
{
    const QPointF centre = boxRect().center();
    // The arc has radius 8 and a pen 2 wide, so it reaches 9 from the centre; a half-width of 10
    // covers it with its smoothed edge.
    return QRectF(centre.x() - 10, centre.y() - 10, 20, 20).toAlignedRect();
}

void WaveformDisplay::onFrame(double date)
{
    if (spinning_)
        update(spinnerRect());
    if (perFrame_) {
        update();
        return;
    }
    // Standing view: only the strip between the old and the new dim edge changes.
    const auto edge = dimEdge(date);
    // The painted edge is not updated here but by the paint itself. If that paint did not cover
    // the strip, the next frame finds the difference again and asks once more.
    if (edge == paintedDim_)
        return;
    const double a = paintedDim_.value_or(edge.value_or(0));
    const double b = edge.value_or(a);
    lastDirty_ = dimStrip(a, b);
    update(lastDirty_);
}

// Takes the edges in either order, as a seek may move the dim back. One point is added on each
// side for partly covered pixels: edges 100 and 103.5 give 99 to 104.5, rounded outwards to 99 to
// 105.
QRect WaveformDisplay::dimStrip(double a, double b) const
{
    const double lo = std::min(a, b);
    const double hi = std::max(a, b);
    const QRectF box = boxRect();
    return QRectF(lo - 1, box.top(), hi - lo + 2, box.height()).toAlignedRect();
}

// Measures the dim as a distance from the trim start in content points, without the scroll, so the
// value holds while the view moves. With a 100 s cue 1000 points wide, trimmed to 10-60 s and
// playing at 25 s, the start is at 100, the playhead at 250 and the value 150, growing by 10
// points a second. A cap at 60 s makes the target 500.
LinearMotion WaveformDisplay::dimMotion() const
{
    const Track* t = track();
    if (t == nullptr || !clock_)
        return {};
    // The floor keeps the divisions below finite for a cue of zero length.
    const double d = std::max(t->duration, 0.0001);
    const double cw = contentWidth();
    const double a = std::min(t->startSeconds, d);
    // An end at or before the start counts as no end trim, so the cue's duration is used. dimEdge
    // and paintGrayZones apply the same rule and must stay in step with it.
    const double b = std::min(t->endSeconds > t->startSeconds ? t->endSeconds : t->duration, d);
    const double startX = cw * a / d;
    const double endX = cw * b / d;
    const PlayheadMotion m = playhead_.displayMotion(clock_->date());
    const double px = cw * m.position / d;
    const double value = std::clamp(px, startX, std::max(startX, endX)) - startX;
    // A playhead still before the trim start leaves the dim standing at 0 with no speed.
    if (m.advancing && px >= startX) {
        const double target = std::clamp(cw * m.cap / d, startX, std::max(startX, endX)) - startX;
        return {value, target, cw / d};
    }
    return {value, value, 0};
}

std::optional<double> WaveformDisplay::dimEdge(double date) const
{
    const Track* t = track();
    // No dim is shown unless the playhead holds this cue and has a positive duration; written this
    // way, the test also rejects NaN.
    if (t == nullptr || playhead_.currentCueID() != t->id || !(playhead_.duration() > 0))
        return std::nullopt;
    const double d = std::max(t->duration, 0.0001);
    const double cw = contentWidth();
    const double s = scrollAt(date);
    const double a = std::min(t->startSeconds, d);
    const double b = std::min(t->endSeconds > t->startSeconds ? t->endSeconds : t->duration, d);
    const double inX = cw * a / d;
    const double outX = cw * b / d;
    // A moving view works the edge out from the time it follows, so dim and scroll come from the
    // same date. With the numbers from dimMotion and a scroll of 40, this gives 250 - 40 = 210,
    // and the driver path below gives 100 - 40 + 150 = 210 as well.
    if (perFrame_) {
        const double x = std::clamp(cw * playhead_.followTime(date) / d, inX, std::max(inX, outX));
        return x - s;
    }
    return inX - s + std::max(dimDriver_->valueAt(date), 0.0);
}

// --- Drawing ---

void WaveformDisplay::drawContent(QPainter& painter, double firstX, double width, double height, double cw)
{
    // Runs when a tile is rendered, not on each paint, so whatever is read here must either be in
    // drawingKey or lead to inputsChanged.
    const Track* t = track();
    if (t == nullptr)
        return;
    const auto excluded = excludedSlots();
    WaveformContent content;
    content.peaks = store_.overview(*t, excluded, cw);
    // Until an overview for this content width is there, the general one stands in. Both may be
    // null while the audio is being analysed.
    if (content.peaks == nullptr)
        content.peaks = store_.overview(*t, excluded);
    content.spectral = state_.spectralColoringEnabled();
    content.bands = content.spectral ? store_.overviewBands(*t, excluded, cw) : nullptr;
    content.heightScale = verticalScale();
    // The grid is drawn with four beats to the bar.
    if (t->beatgridEnabled)
        content.grid = BeatgridCanvas::Grid{t->bpm, t->beatOffsetSeconds, t->beatgridBars, 4};
    content.duration = t->duration;
    content.inset = canvasInset;
    content.draw(painter, firstX, width, height, cw);
}

void WaveformDisplay::paintGrayZones(QPainter& painter, double scroll, double cw, double date, const QRegion& exposed)
{
    const Track* t = track();
    if (t == nullptr)
        return;
    const QRectF box = boxRect();
    const double d = std::max(t->duration, 0.0001);
    const double a = std::min(t->startSeconds, d);
    const double b = std::min(t->endSeconds > t->startSeconds ? t->endSeconds : t->duration, d);
    const double inX = cw * a / d;
    const double outX = cw * b / d;
    const QColor gray(0, 0, 0, 204);
    // Both zones are laid out over the whole content and shifted by the scroll; the painter's clip
    // cuts off what lies outside the view. With edges at 100 and 600 in 1000 points and a scroll
    // of 40, they cover -40 to 60 and 560 to 960.
    painter.fillRect(QRectF(-scroll, box.top(), std::max(inX, 0.0), box.height()), gray);
    painter.fillRect(QRectF(outX - scroll, box.top(), std::max(cw - outX, 0.0), box.height()), gray);
    const auto edge = dimEdge(date);
    if (edge) {
        const double left = inX - scroll;
        painter.fillRect(QRectF(left, box.top(), std::max(*edge - left, 0.0), box.height()), Color::playedDim());
    }
    // The edge on screen moves only with a paint that covered all between it and the new one: a
    // narrow repaint (under the playhead) would otherwise leave the rest of the strip behind.
    const bool whole = (QRegion(rect()) - exposed).isEmpty();
    // With no old edge or no new one there is no strip to compare, so only a repaint of the whole
    // widget records the change.
    if (whole || (paintedDim_ && edge && (QRegion(dimStrip(*paintedDim_, *edge)) - exposed).isEmpty()))
        paintedDim_ = edge;
}

void WaveformDisplay::paintPlaceholder(QPainter& painter, const QRectF& box)
{
    const Track* t = track();
    if (t == nullptr)
        return;
    if (!t->hasAudio()) {
        const QRectF glyph(box.center().x() - 14, box.center().y() - 34, 28, 28);
        Glyphs::paint(painter, QStringLiteral("square.stack.3d.up"), glyph, Color::tertiaryLabel());
        painter.setPen(Color::secondaryLabel());
        painter.setFont(Font::caption());
        painter.drawText(QRectF(box.left(), glyph.bottom() + 4, box.width(), 18), Qt::AlignCenter,
                         QStringLiteral("No audio in this cue"));
        painter.setPen(Color::tertiaryLabel());
        painter.setFont(Font::captionSmall());
        painter.drawText(
            QRectF(box.left(), glyph.bottom() + 22, box.width(), 18), Qt::AlignCenter,
            QStringLiteral("Drop audio files onto its row in the show list, or onto a lane in the lane editor."));
        return;
    }
    if (fileMissing_)
        return;
    const Peaks* peaks = store_.overview(*t, excludedSlots());
    if (peaks == nullptr || peaks->empty()) {
        // Still analysing: the arc turns once a second on the frame clock.
        const double date = clock_ ? clock_->date() : 0;
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. A
        // quarter second into the second, turn is 1440, or 90 degrees, which moves the start from
        // twelve o'clock to three. Subtracting it makes the arc turn clockwise.
        const int turn = static_cast<int>(std::lround((date - std::floor(date)) * 360 * 16));
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(Color::secondaryLabel(), 2));
        painter.drawArc(QRectF(box.center().x() - 8, box.center().y() - 8, 16, 16), 90 * 16 - turn, -270 * 16);
    }
}

void WaveformDisplay::paintBanner(QPainter& painter)
{
    const QRectF box = boxRect();
    painter.fillRect(box, Color::appPanel());
    painter.fillRect(box, withOpacity(Color::warning(), 0.12));
    const QFontMetricsF caption(Font::caption());
    const QFontMetricsF small(Font::captionSmall());
    const double total = 22 + 8 + caption.height() + 8 + small.height();
    double y = box.center().y() - total / 2;
    Glyphs::paint(painter, QStringLiteral("exclamationmark.triangle.fill"), QRectF(box.center().x() - 11, y, 22, 22),
                  Color::warning());
    y += 22 + 8;
    painter.setFont(Font::caption());
    painter.setPen(withOpacity(Color::warning(), 0.85));
    // The width equals that of the text rectangle below, 12 points in from each side, and is held
    // at 0 for a very narrow box.
    const QString names =
        caption.elidedText(missingNames_.join(QStringLiteral(", ")), Qt::ElideRight, std::max(box.width() - 24, 0.0));
    painter.drawText(QRectF(box.left() + 12, y, box.width() - 24, caption.height()), Qt::AlignCenter, names);
    y += caption.height() + 8;
    painter.setFont(Font::captionSmall());
    painter.setPen(withOpacity(Color::warning(), 0.6));
    painter.drawText(QRectF(box.left(), y, box.width(), small.height()), Qt::AlignCenter,
                     QStringLiteral("Click to re-link (file or folder)"));
}

void WaveformDisplay::paintEvent(QPaintEvent* event)
{
    ++paintCount_;
    QPainter painter(this);
    painter.setClipRect(event->rect());
    // Date and scroll are read once and passed on, so that tiles, zones, dim and overlay agree
    // within one paint even while the view moves.
    const double date = clock_ ? clock_->date() : 0;
    const double s = scrollAt(date);
    const double cw = contentWidth();
    const QRectF box = boxRect();
    const Track* t = track();
    painter.fillRect(box, Color::appPanel());
    if (t != nullptr) {
        // Size and position are handed over before the tiles are painted, as a resize or scroll
        // may have come since the last paint.
        tiles_.setGeometry(width(), box.height(), devicePixelRatioF());
        tiles_.place(s, cw, controller_.liveZoom.has_value());
        painter.save();
        // Tiles count y from the top of the box, whereas the other layers use widget coordinates.
        painter.translate(0, box.top());
        tiles_.paint(painter);
        painter.restore();
        paintPlaceholder(painter, box);
        paintGrayZones(painter, s, cw, date, event->region());
        const double d = t->duration;
        // The true duration is the divisor here, without the floor used elsewhere, so a cue of
        // zero length skips the selection and guides.
        if (d > 0) {
            if (const auto range = controller_.marquee(WaveformController::Strip::waveform)) {
                // The range may run backwards, from a drag to the left, so its ends are sorted. A
                // width of at least 1 keeps an empty range visible.
                const double x1 = cw * std::min(range->first, range->second) / d - s;
                const double x2 = cw * std::max(range->first, range->second) / d - s;
                const QRectF r(x1, box.top(), std::max(x2 - x1, 1.0), box.height());
                painter.fillRect(r, Color::marqueeFill());
                painter.setPen(QPen(Color::marqueeStroke(), 1));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
            }
            for (const double g : controller_.dragGuideSeconds()) {
                const double x = cw * std::min(g, d) / d - s;
                painter.fillRect(QRectF(x - 0.5, box.top(), 1, box.height()), Color::accent());
            }
        }
    }
    painter.setPen(QPen(Color::hairline(), 1));
    painter.setBrush(Qt::NoBrush);
    // Half a point inwards puts the one-point pen inside the box, not across its edge.
    painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
    if (overlay_.paint && t != nullptr)
        overlay_.paint(painter, {cw, s, margin, bottomInset(), state_.mode() == AppMode::edit});
    // Painted after the overlay so that the banner covers the overlay's items too.
    if (fileMissing_ && t != nullptr)
        paintBanner(painter);
    if (fileDropTargeted_) {
        painter.setPen(QPen(Color::accent(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(
            QRectF(margin, margin, width() - 2 * margin, height() - margin - bottomInset()).adjusted(1, 1, -1, -1));
    }
}

void WaveformDisplay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Before the first show the size may be provisional, so showEvent reports the first width.
    if (shownOnce_)
        controller_.setViewWidth(width());
    refresh();
}

void WaveformDisplay::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The controller gets the width before cueChanged calls fit on it. The flag is set even
    // without a cue, which lets a later setTrackID run cueChanged itself.
    controller_.setViewWidth(width());
    if (!shownOnce_) {
        shownOnce_ = true;
        if (trackID_)
            cueChanged(true);
    }
    refresh();
}

void WaveformDisplay::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Releases the clock directly, so a hidden display asks for no frames.
    if (clock_)
        clock_->hold(this, false);
}

} // namespace brevant
