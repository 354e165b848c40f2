/*
 * Draws the fade and trim handles, volume curve and beat anchor over a waveform and lets the
 * pointer drag them. The constructor puts its functions into the display's hooks, and the display
 * calls them from then on. Painting and hit testing share one cached layout, dropped when the show
 * changes. A press picks an item from that layout, each move past a threshold writes one step
 * through the track's binding, and the release ends the drag. The curve is kept as a picture in
 * which, where possible, only changed or newly scrolled-in columns are drawn again.
 */
#include "Views/Waveform/WaveformOverlay.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <map>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#include "App/AppState/ShowHistory.h"
#include "App/AppState/NoteBodyChange.h"
#include "App/Help/HelplineText.h"
#include "App/ShowControl/WaveformController.h"
#include "Models/Show/Show.h"
#include "Models/Cue/Track.h"
#include "Views/Theme/Theme.h"
#include "Views/Waveform/CurveRaster.h"
#include "Views/Waveform/Stamp.h"
#include "Views/Timeline/TimelineGeometry.h"

namespace brevant {

namespace {

// An end that does not lie after the start counts as not set, and the track then runs to its
// duration: start 10, end 0, duration 180 gives 180.
double effectiveEnd(const Track& t)
{
    return t.startSeconds < t.endSeconds ? t.endSeconds : t.duration;
}

// A lower bound of 0 that also replaces a value that is not a number.
double atLeastZero(double v)
{
    return v >= 0 ? v : 0;
}

const QFont& readoutFont()
{
    static const QFont font = Font::make(10, FontWeight::semibold, Font::Design::standard, true);
    return font;
}

// Event filter: the anchor's tooltip, answered only over the anchor.
class AnchorToolTip : public QObject {
public:
    AnchorToolTip(WaveformOverlay& overlay, QObject* parent) : QObject(parent), overlay_(overlay) {}

protected:
    // True stops the event here; false lets it go on to the display. The help position is in the
    // display's coordinates, as itemAt expects.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip)
            return false;
        auto* help = static_cast<QHelpEvent*>(event);
        const auto item = overlay_.itemAt(help->pos());
        if (!item || item->kind != OverlayItem::Kind::anchor)
            return false;
        QToolTip::showText(help->globalPos(), WaveformOverlay::anchorToolTip(), qobject_cast<QWidget*>(watched));
        return true;
    }

private:
    WaveformOverlay& overlay_;
};

} // namespace

// Hands the display its hooks and notes whether the display owns this object, which the destructor
// needs to know. The hooks hold `this`, so they must not be called after it is gone.
WaveformOverlay::WaveformOverlay(Parts parts, QObject* parent)
    : QObject(parent), state_(parts.state), controller_(parts.controller), display_(&parts.display),
      childOfDisplay_(parent == &parts.display)
{
    WaveformDisplay::OverlayHooks hooks;
    hooks.paint = [this](QPainter& painter, const WaveformDisplay::OverlayFrame& frame) { paint(painter, frame); };
    hooks.hitTest = [this](QPointF point) { return hitTest(point); };
    hooks.mouse = [this](QMouseEvent* event) { mouse(event); };
    hooks.hint = [this](QPointF point) { return hintAt(point); };
    hooks.contextMenu = [this](QPointF point, QPoint global) { return contextMenu(point, global); };
    parts.display.setOverlayHooks(std::move(hooks));
    parts.display.installEventFilter(new AnchorToolTip(*this, this));
    // Dropping the layout is enough, as cached() makes it again when next asked. It has to be
    // dropped here because cached() compares only the track's id and the geometry and would not
    // see an edit to the track itself.
    const auto forget = [this] { layout_.reset(); };
    connectShowChangesButNoteBodies(state_, this, forget);
    connect(&state_, &ShowHistory::modeChanged, this, forget);
}

// With any other parent the display can live on, and its hooks would call into a destroyed object
// unless they are emptied here.
WaveformOverlay::~WaveformOverlay()
{
    // As the display's child it goes with the display, whose members are gone by then (and
    // which is no longer a display: not even a look through the pointer).
    if (!childOfDisplay_ && display_)
        display_->setOverlayHooks({});
}

const WaveformHint& WaveformOverlay::hint(OverlayItem::Kind kind, OverlayHandle handle)
{
    static const WaveformHint fadeIn = WaveformHint::from(HelplineText::fadeIn());
    static const WaveformHint fadeOut = WaveformHint::from(HelplineText::fadeOut());
    static const WaveformHint inPoint = WaveformHint::from(HelplineText::inPoint());
    static const WaveformHint outPoint = WaveformHint::from(HelplineText::outPoint());
    static const WaveformHint node = WaveformHint::from(HelplineText::automationNode());
    static const WaveformHint anchor = WaveformHint::from(HelplineText::beatAnchor());
    switch (kind) {
    case OverlayItem::Kind::node:
        return node;
    case OverlayItem::Kind::anchor:
        return anchor;
    case OverlayItem::Kind::handle:
        break;
    }
    switch (handle) {
    case OverlayHandle::fadeIn:
        return fadeIn;
    case OverlayHandle::fadeOut:
        return fadeOut;
    case OverlayHandle::inPoint:
        return inPoint;
    case OverlayHandle::outPoint:
        break;
    }
    return outPoint;
}

QString WaveformOverlay::anchorToolTip()
{
    return QStringLiteral("Drag to set the first beat — hold Shift to move it in whole beats");
}

QString WaveformOverlay::readoutText(double db)
{
    if (db <= -60)
        return QStringLiteral("−∞ dB");
    // QString::number formats in the C locale, whatever LC_ALL says.
    return QString::number(db, 'f', 1) + QStringLiteral(" dB");
}

const Track* WaveformOverlay::track() const
{
    if (!display_ || !display_->trackID())
        return nullptr;
    return state_.show().tracks.find(*display_->trackID());
}

WaveformOverlay::Geometry WaveformOverlay::geometry() const
{
    Geometry g;
    if (!display_)
        return g;
    g.top = WaveformDisplay::margin;
    g.bottom = display_->height() - display_->bottomInset();
    g.w = display_->contentWidth();
    g.scale = display_->devicePixelRatioF();
    g.editable = state_.mode() == AppMode::edit;
    return g;
}

// Rebuilds the layout only when it was dropped or the track's id or the geometry differs from the
// last call's. No track gives an empty layout, kept under no id. The reference holds until the
// next rebuild or show change, so callers use it at once.
const OverlayLayout& WaveformOverlay::cached(const Geometry& g) const
{
    const Track* t = track();
    const std::optional<Uuid> id = t != nullptr ? std::optional<Uuid>(t->id) : std::nullopt;
    if (!layout_ || layoutTrack_ != id || !(layoutGeometry_ == g)) {
        layout_ = t != nullptr ? OverlayLayout::make(*t, g.top, g.bottom, g.w, g.scale, g.editable) : OverlayLayout{};
        layoutTrack_ = id;
        layoutGeometry_ = g;
    }
    return *layout_;
}

OverlayLayout WaveformOverlay::layout() const
{
    return cached(geometry());
}

double WaveformOverlay::scroll() const
{
    // While the display follows live, the scroll of the last painted frame counts, so the answer
    // matches what was drawn.
    if (lastFrame_ && display_ && display_->isFollowingLive())
        return lastFrame_->scroll;
    return controller_.effectiveScroll();
}

// Hands out items in edit mode only, which switches off hit tests, hints, drags and the menu in
// other modes, since all of them start here.
std::optional<OverlayItem> WaveformOverlay::itemAt(const QPointF& point) const
{
    if (track() == nullptr || state_.mode() != AppMode::edit)
        return std::nullopt;
    return cached(geometry()).itemAt(content(point));
}

std::optional<WaveformHint> WaveformOverlay::hintAt(const QPointF& point) const
{
    const auto item = itemAt(point);
    if (!item)
        return std::nullopt;
    return hint(item->kind, item->handle);
}

bool WaveformOverlay::hitTest(const QPointF& point) const
{
    return itemAt(point).has_value();
}

// --- Pointer ---

void WaveformOverlay::mouse(QMouseEvent* event)
{
    const QPointF p = event->position();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        endDrag();
        pressed_ = itemAt(p);
        pressView_ = p;
        // In content coordinates, so a group drag measures from the same time even if the view
        // scrolls meanwhile.
        pressContent_ = content(p);
        pressCtrl_ = (event->modifiers() & Qt::ControlModifier) != 0;
        break;
    case QEvent::MouseMove:
        if (!pressed_)
            break;
        if (!dragging_) {
            // Shorter travel leaves the press a click. Once past it the test is not made again, so
            // dragging back to the start still moves the item.
            if (std::hypot(p.x() - pressView_.x(), p.y() - pressView_.y()) < OverlayLayout::dragTravel)
                break;
            dragging_ = true;
            hold_ = std::make_unique<ShowHistory::MergeHold>(state_);
        }
        step(content(p));
        break;
    case QEvent::MouseButtonRelease: {
        const auto item = pressed_;
        const bool clicked = !dragging_;
        endDrag();
        // Ctrl counts as it was at the press, not at the release; a Ctrl press that turned into a
        // drag deletes nothing.
        if (clicked && item && item->kind == OverlayItem::Kind::node && pressCtrl_)
            deletePoint(item->node);
        break;
    }
    default:
        break;
    }
}

// Forgets everything a drag keeps between steps, the captured group and the anchor's origin
// included; otherwise the next drag would start from old values. It also asks for a repaint, as
// the readout has to go. It may be called when no drag runs, as each press does.
void WaveformOverlay::endDrag()
{
    pressed_.reset();
    dragging_ = false;
    automationDrag_.reset();
    groupDrag_.reset();
    anchorDragOrigin_.reset();
    hold_.reset();
    if (display_)
        display_->update();
}

void WaveformOverlay::step(const QPointF& at)
{
    if (!pressed_)
        return;
    switch (pressed_->kind) {
    case OverlayItem::Kind::handle:
        stepHandle(pressed_->handle, at);
        break;
    case OverlayItem::Kind::node:
        stepNode(pressed_->node, at);
        break;
    case OverlayItem::Kind::anchor:
        stepAnchor(at);
        break;
    }
}

// Turns the pointer's x into a snapped time, then into a value for the one field the handle stands
// for. The edit is made on a copy and written back only when the value changes.
void WaveformOverlay::stepHandle(OverlayHandle kind, const QPointF& at)
{
    if (!display_ || !display_->trackID())
        return;
    const Binding<Track> binding = state_.trackBinding(*display_->trackID());
    Track cue = binding.get();
    const double t =
        gridSnap(OverlayLayout::timeAt(at.x(), geometry().w, cue.duration), cue, controller_.snapSuppressed());
    const double e = effectiveEnd(cue);
    const double span = e - cue.startSeconds;
    double* field = nullptr;
    double value = 0;
    switch (kind) {
    case OverlayHandle::fadeIn:
        field = &cue.fade.fadeInSeconds;
        // Measured from the start and held between 0 and the played length: with start 10 and end
        // 40, a pointer at 15 s gives 5, at 50 s it gives 30, and at 5 s it gives 0.
        value = atLeastZero(std::min(t - cue.startSeconds, span));
        break;
    case OverlayHandle::fadeOut:
        field = &cue.fade.fadeOutSeconds;
        value = atLeastZero(std::min(e - t, span));
        break;
    case OverlayHandle::inPoint:
        field = &cue.startSeconds;
        // Stays 0.05 s short of the end, so with an end at 40 a pointer at 45 s gives 39.95. When
        // the end lies nearer to 0 than that, 0 wins.
        value = atLeastZero(std::min(t, e - 0.05));
        break;
    case OverlayHandle::outPoint:
        field = &cue.endSeconds;
        // At least 0.05 s after the start: with start 10, a pointer at 4 s gives 10.05. The
        // duration is applied last and so wins over the gap.
        value = std::min(std::max(t, cue.startSeconds + 0.05), cue.duration);
        break;
    }
    if (*field == value)
        return;
    *field = value;
    binding.set(cue);
}

void WaveformOverlay::stepNode(const Uuid& id, const QPointF& at)
{
    if (!display_ || !display_->trackID())
        return;
    const Binding<Track> binding = state_.trackBinding(*display_->trackID());
    // Kept to compare with at the end, so a step that changes nothing writes nothing.
    const Track before = binding.get();
    Track cue = before;
    const auto find = [&] {
        return std::find_if(cue.volumeAutomation.begin(), cue.volumeAutomation.end(),
                            [&](const AutomationPoint& p) { return p.id == id; });
    };
    auto it = find();
    if (it == cue.volumeAutomation.end())
        return; // removed meanwhile (an undo): this step does nothing
    const Geometry g = geometry();
    const double level = OverlayLayout::levelAt(at.y(), g.top, g.bottom);
    const double d = cue.duration;
    // A node inside the time selection brings the group along. The capture is made once and lasts
    // until endDrag; later steps work from it.
    if (!groupDrag_) {
        const auto a = controller_.selectionStart();
        const auto b = controller_.selectionEnd();
        if (a && b && it->timeSeconds >= std::min(*a, *b) && it->timeSeconds <= std::max(*a, *b))
            groupDrag_ = GroupDrag::capture(cue, controller_);
    }
    const double t = gridSnap(OverlayLayout::timeAt(at.x(), g.w, d), cue, controller_.snapSuppressed());
    if (!groupDrag_) {
        const auto i = static_cast<std::size_t>(it - cue.volumeAutomation.begin());
        // Between its neighbours, or 0 and the duration at the ends, so the list stays in time
        // order: with neighbours at 4 s and 9 s, a pointer at 12 s puts it at 9 s.
        const double prev = i == 0 ? 0 : cue.volumeAutomation[i - 1].timeSeconds;
        const double next = i + 1 == cue.volumeAutomation.size() ? d : cue.volumeAutomation[i + 1].timeSeconds;
        it->timeSeconds = std::max(prev, std::min(next, t));
        it->db = level;
    } else {
        // The shift is counted from the press, not from the step before, so rounding does not add
        // up: pressed at 10 s and now at 12.5 s means 2.5 s, before clampedDelta limits it.
        const double t0 = OverlayLayout::timeAt(pressContent_.x(), g.w, d);
        const double delta = groupDrag_->clampedDelta(t - t0, d);
        groupDrag_->apply(delta, cue, controller_);
        // Searched for again, as apply was given the whole track and the old iterator may no
        // longer hold.
        it = find();
        if (it != cue.volumeAutomation.end())
            it->db = level;
    }
    if (!(cue == before))
        binding.set(cue);
    automationDrag_ = WaveformDisplay::DragReadout{level, at};
    if (display_)
        display_->update();
}

void WaveformOverlay::stepAnchor(const QPointF& at)
{
    if (!display_ || !display_->trackID())
        return;
    const Binding<Track> binding = state_.trackBinding(*display_->trackID());
    Track cue = binding.get();
    // The first step keeps the offset from before the drag. Whole beats are counted from it, so
    // the steps keep their phase however far the anchor goes.
    if (!anchorDragOrigin_)
        anchorDragOrigin_ = cue.beatOffsetSeconds;
    const double origin = *anchorDragOrigin_;
    const double d = cue.duration;
    double t = OverlayLayout::timeAt(at.x(), geometry().w, d);
    // Read on every step: letting go of Shift mid-drag frees the anchor at once.
    if (controller_.beatStepHeld() && cue.bpm > 0) {
        const double beat = 60 / cue.bpm;
        // Rounds to the nearest whole beat: at 120 bpm a beat is 0.5 s, and from an origin of 1.2
        // s a pointer at 2.35 s is 2.3 beats away, so 2 beats, so 2.2 s. An infinite tempo would
        // make the beat 0, which must not be divided by.
        if (beat > 0)
            t = origin + beat * std::round((t - origin) / beat);
    }
    // Limited after the rounding, so a beat past either end stops at 0 or at the duration.
    t = atLeastZero(std::min(t, d));
    if (t == cue.beatOffsetSeconds)
        return;
    cue.beatOffsetSeconds = t;
    binding.set(cue);
}

void WaveformOverlay::deletePoint(const Uuid& id)
{
    if (!display_ || !display_->trackID())
        return;
    const Binding<Track> binding = state_.trackBinding(*display_->trackID());
    Track cue = binding.get();
    std::erase_if(cue.volumeAutomation, [&](const AutomationPoint& p) { return p.id == id; });
    binding.set(cue);
}

std::unique_ptr<QMenu> WaveformOverlay::nodeMenu(const Uuid& pointID)
{
    auto menu = std::make_unique<QMenu>();
    QAction* remove = menu->addAction(QStringLiteral("Delete Point"), this, [this, pointID] { deletePoint(pointID); });
    remove->setProperty("destructive", true);
    return menu;
}

// True means the point was on an item, even on a handle or the anchor, which have no menu.
bool WaveformOverlay::contextMenu(const QPointF& point, const QPoint& global)
{
    const auto item = itemAt(point);
    if (!item)
        return false;
    if (item->kind == OverlayItem::Kind::node) {
        const auto menu = nodeMenu(item->node);
        menu->exec(global);
    }
    return true;
}

// --- Painting ---

namespace {

// Both halos go down before either colour, so the ramp's halo does not cover the marker. The ramp
// is cut to the view's columns and the marker's band.
void paintBar(QPainter& painter, const HandleBar& bar, const QColor& colour, double left, double right)
{
    const QPainterPath marker = bar.marker.path();
    const WaveformBand band{bar.marker.top, bar.marker.bottom};
    const QRectF clip = band.rect(QRectF(left, 0, right - left, 1));
    QPainterPath ramp;
    if (bar.ramp) {
        ramp.moveTo(*bar.ramp);
        ramp.lineTo(bar.x, bar.gripAtTop ? bar.marker.top : bar.marker.bottom);
    }
    const auto strokeRamp = [&](const QColor& c, double width) {
        painter.save();
        painter.setClipRect(clip, Qt::IntersectClip);
        painter.strokePath(ramp, QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
        painter.restore();
    };
    painter.fillPath(haloOutline(marker), Color::handleHalo());
    if (bar.ramp)
        strokeRamp(Color::handleHalo(), 3);
    painter.fillPath(marker, colour);
    if (bar.ramp)
        strokeRamp(colour, 1);
}

void paintReadout(QPainter& painter, const OverlayLayout& l, const WaveformDisplay::DragReadout& shown)
{
    const QString text = WaveformOverlay::readoutText(shown.db);
    const QFontMetricsF metrics(readoutFont());
    const QSizeF size(metrics.horizontalAdvance(text) + 10, metrics.height() + 4);
    const QRectF r = OverlayLayout::readoutRect(shown.location, size, l.w, l.top, l.bottom);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.78f));
    painter.drawRoundedRect(r, 6, 6);
    painter.setFont(readoutFont());
    painter.setPen(Qt::white);
    painter.drawText(r, Qt::AlignCenter, text);
}

constexpr int nodePixmapSize = 14;

// One node drawn once per pixel ratio: a 13-DIP dark rim under an 11-DIP orange dot with a white
// border inside its edge. Blitting it keeps thousands of nodes cheap.
const QPixmap& nodePixmap(double ratio)
{
    // A map keeps its elements in place, so references handed out stay good when another ratio is
    // added.
    static std::map<double, QPixmap> cache;
    auto it = cache.find(ratio);
    if (it != cache.end())
        return it->second;
    QPixmap pixmap(static_cast<int>(std::ceil(nodePixmapSize * ratio)),
                   static_cast<int>(std::ceil(nodePixmapSize * ratio)));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing, true);
        const QPointF c(nodePixmapSize / 2.0, nodePixmapSize / 2.0);
        p.setPen(Qt::NoPen);
        p.setBrush(Color::handleHalo());
        p.drawEllipse(c, 6.5, 6.5);
        p.setBrush(Color::fadeHandle());
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.9f), 1.5));
        // The 1.5 pen straddles the outline: radius 4.75 plus half the pen, 0.75, puts the outer
        // edge at 5.5.
        p.drawEllipse(c, 5.5 - 0.75, 5.5 - 0.75);
    }
    return cache.emplace(ratio, std::move(pixmap)).first->second;
}

// The curve's shade, halo and line for a picture whose pixel (0, 0) lies at `origin` (content
// coordinates) and that has `ratio` device pixels per DIP.
CurveRaster curveRaster(const QPainterPath& line, double shadeTop, const QPointF& origin, double ratio)
{
    std::vector<QPointF> points;
    points.reserve(static_cast<std::size_t>(line.elementCount()));
    // Each element is taken as a plain point, so the path may hold only straight segments. With
    // origin (100, 20) and ratio 2 the point (130, 50) lands on pixel (60, 60).
    for (int i = 0; i < line.elementCount(); ++i) {
        const QPainterPath::Element& e = line.elementAt(i);
        points.emplace_back((e.x - origin.x()) * ratio, (e.y - origin.y()) * ratio);
    }
    return CurveRaster(std::move(points), {3.5 * ratio, 1.5 * ratio, (shadeTop - origin.y()) * ratio,
                                           Color::automationShade(), Color::handleHalo(), Color::fadeHandle()});
}

// A node's picture goes on whole device pixels: a picture blitted at a fraction is rounded one
// way when clipped and another when not, and a part of the view drawn again must match the rest.
// The bias settles halves the same way whatever rounding noise a scroll leaves.
QPointF nodeCorner(const QTransform& toDevice, const QPointF& centre)
{
    // 12.5 and a noisy 12.4999999999 both give 13.
    const auto whole = [](double v) { return std::floor(v + 0.5 + 1e-7); };
    const QPointF at = toDevice.map(centre - QPointF(nodePixmapSize / 2.0, nodePixmapSize / 2.0));
    return {whole(at.x()), whole(at.y())};
}

// The nodes blended straight into a picture's columns [first, last); its pixel (0, 0) lies at
// `origin` in content coordinates. Thousands of them cost less than QPainter's set-up for each.
void blendNodes(QImage& image, const std::vector<QPointF>& nodes, const QPointF& origin, double ratio, int first,
                int last)
{
    static std::map<double, Stamp> stamps;
    auto it = stamps.find(ratio);
    if (it == stamps.end())
        it = stamps.emplace(ratio, Stamp(nodePixmap(ratio).toImage())).first;
    const QTransform toDevice = QTransform::fromScale(ratio, ratio).translate(-origin.x(), -origin.y());
    std::vector<QPoint> corners;
    corners.reserve(nodes.size());
    for (const QPointF& centre : nodes)
        corners.push_back(nodeCorner(toDevice, centre).toPoint());
    it->second.blend(image, corners, first, last);
}

// The shade over the curve, the curve with its halo and the nodes, in content coordinates, on a
// painter that is only translated and scaled; only content x in [left, right] is drawn. They are
// drawn into a picture of device pixels and blended over, as the kept picture is.
void paintCurve(QPainter& painter, const QPainterPath& line, double shadeTop, const std::vector<QPointF>& nodes,
                double left, double right)
{
    if (line.isEmpty())
        return;
    const QTransform toDevice = painter.deviceTransform();
    const double ratio = toDevice.m11();
    QRectF reach = line.controlPointRect();
    reach.setTop(std::min(reach.top(), shadeTop));
    for (const QPointF& centre : nodes)
        reach |=
            QRectF(centre.x() - nodePixmapSize, centre.y() - nodePixmapSize, 2 * nodePixmapSize, 2 * nodePixmapSize);
    reach.setLeft(std::max(reach.left(), left));
    reach.setRight(std::min(reach.right(), right));
    const QRect area = toDevice.mapRect(reach.adjusted(0, -4, 0, 4)).toAlignedRect();
    if (area.width() <= 0 || area.height() <= 0)
        return;
    QImage picture(area.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    // The whole-pixel corner mapped back to content, so that the picture's pixels fall exactly on
    // the device's.
    const QPointF origin = toDevice.inverted().map(QPointF(area.topLeft()));
    curveRaster(line, shadeTop, origin, ratio).draw(picture, 0, picture.width());
    blendNodes(picture, nodes, origin, ratio, 0, picture.width());
    const double dpr = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    picture.setDevicePixelRatio(dpr);
    painter.save();
    painter.resetTransform();
    // With the transform reset, the painter counts in DIPs, hence the division by dpr; one picture
    // pixel then covers one device pixel.
    painter.drawImage(QPointF(area.topLeft()) / dpr, picture);
    painter.restore();
}

// The highest and lowest y the curve, its shade from `shadeTop` and its nodes reach.
std::pair<double, double> heightOf(const QPainterPath& line, double shadeTop, const std::vector<QPointF>& nodes)
{
    const QRectF reach = line.controlPointRect();
    double high = std::min(reach.top(), shadeTop);
    double low = reach.bottom();
    for (const QPointF& centre : nodes) {
        high = std::min(high, centre.y() - nodePixmapSize);
        low = std::max(low, centre.y() + nodePixmapSize);
    }
    return {high, low};
}

// How far a segment's halo and its antialiased edge reach beyond the segment, and a node's
// picture beyond its centre.
constexpr double strokeReach = 4;
constexpr double nodeReach = nodePixmapSize / 2.0 + 1;

using Span = std::pair<double, double>;

// Calls `mark` for each item only one of two sorted lists holds, in one merge pass; an unusual
// order only marks more.
template <class T, class Less, class Mark>
void markDifferences(const std::vector<T>& a, const std::vector<T>& b, Less less, Mark mark)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        // For a = {1, 2, 4} and b = {1, 3, 4}, 1 is passed over, 2 and then 3 are marked and 4 is
        // passed over. When one list runs out, the rest of the other is marked.
        if (j == b.size() || (i < a.size() && less(a[i], b[j])))
            mark(a[i++]);
        else if (i == a.size() || less(b[j], a[i]))
            mark(b[j++]);
        else
            ++i, ++j;
    }
}

// The content x ranges where two curves differ: the segments and nodes that only one of them has.
std::vector<Span> changedSpans(const QPainterPath& before, const QPainterPath& after,
                               const std::vector<QPointF>& nodesBefore, const std::vector<QPointF>& nodesAfter)
{
    // Something that moved counts as gone from one list and new in the other, so both its old and
    // its new place are covered.
    std::vector<Span> spans;
    const auto segments = [](const QPainterPath& line) {
        std::vector<QLineF> out;
        for (int i = 1; i < line.elementCount(); ++i)
            out.emplace_back(line.elementAt(i - 1), line.elementAt(i));
        return out;
    };
    const auto key = [](const QLineF& l) { return std::tuple(l.x1(), l.y1(), l.x2(), l.y2()); };
    markDifferences(
        segments(before), segments(after), [&](const QLineF& l, const QLineF& m) { return key(l) < key(m); },
        [&](const QLineF& l) {
            spans.emplace_back(std::min(l.x1(), l.x2()) - strokeReach, std::max(l.x1(), l.x2()) + strokeReach);
        });
    markDifferences(
        nodesBefore, nodesAfter,
        [](const QPointF& p, const QPointF& q) { return std::pair(p.x(), p.y()) < std::pair(q.x(), q.y()); },
        [&](const QPointF& p) { spans.emplace_back(p.x() - nodeReach, p.x() + nodeReach); });
    return spans;
}

// Device pixel columns [first, last) of the picture, merged where they meet.
std::vector<std::pair<int, int>> columnsOf(std::vector<Span> spans, double scroll, double ratio, int width)
{
    std::vector<std::pair<int, int>> columns;
    for (const auto& [left, right] : spans) {
        // Rounded outwards and cut to the picture: content 110 to 115 at scroll 100 and ratio 1.5
        // is 15 to 22.5, so columns [15, 23). Spans wholly outside fall away.
        const int first = std::max(0, static_cast<int>(std::floor((left - scroll) * ratio)));
        const int last = std::min(width, static_cast<int>(std::ceil((right - scroll) * ratio)));
        if (first < last)
            columns.emplace_back(first, last);
    }
    std::sort(columns.begin(), columns.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto& c : columns) {
        // Sorted by first column, a range can only meet the last merged one: [0, 10) and [10, 15)
        // become [0, 15). Merging keeps a column from being drawn twice.
        if (!merged.empty() && c.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, c.second);
        else
            merged.push_back(c);
    }
    return merged;
}

} // namespace

// Brings the kept picture up to date in the cheapest way that works and blits it: as it is when
// nothing changed, moved and patched by update(), or drawn whole by render(). The painter must
// already be shifted left by `scroll`.
void OverlayCurveCache::paint(QPainter& painter, const QPainterPath& line, double shadeTop,
                              const std::vector<QPointF>& nodes, double scroll, double viewWidth)
{
    const double ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    // Everything drawn lies between the shade's top and the lowest node or curve point.
    const auto [high, low] = heightOf(line, shadeTop, nodes);
    const int top = static_cast<int>(std::floor((high - 4) * ratio));
    const int bottom = static_cast<int>(std::ceil((low + 4) * ratio));
    const int width = static_cast<int>(std::ceil(viewWidth * ratio));
    // Whether the kept picture can hold this drawing. The height may lie anywhere within it: a
    // picture of rows 10 to 200 serves rows 40 to 180 too, so dragging a node inside that range
    // needs no full drawing. An empty curve, before or now, asks for render().
    const bool fits = !image_.isNull() && ratio == ratio_ && viewWidth == viewWidth_ && top >= top_
                      && bottom <= top_ + image_.height() && shadeTop == shadeTop_ && !line.isEmpty()
                      && !line_.isEmpty();
    // Positive when the view moves right. At ratio 1.5 a scroll of 10 DIPs is 15 pixels and can be
    // moved; one of 1 DIP is 1.5 pixels and cannot. A shift of the full width or more would leave
    // nothing to keep.
    const double shift = (scroll - scroll_) * ratio;
    // Drawing is the same under a shift by whole device pixels, so a scrolled picture is moved.
    const bool movable = fits && std::abs(shift - std::round(shift)) < 1e-6 && std::abs(shift) < width;
    if (!(fits && scroll == scroll_ && nodes == nodes_ && line == line_)) {
        if (movable)
            update(line, nodes, scroll, static_cast<int>(std::round(shift)));
        else
            render(line, shadeTop, nodes, scroll, viewWidth, ratio, top, bottom, width);
        // Stored only after the drawing, because update() compares them with the new ones to find
        // what changed.
        line_ = line;
        nodes_ = nodes;
        scroll_ = scroll;
    }
    painter.drawImage(QPointF(scroll, top_ / ratio), image_);
}

// Draws the whole picture and records what `fits` compares next time. The curve, nodes and scroll
// are left for paint() to store.
void OverlayCurveCache::render(const QPainterPath& line, double shadeTop, const std::vector<QPointF>& nodes,
                               double scroll, double viewWidth, double ratio, int top, int bottom, int width)
{
    // The picture's pixels are the view's device pixels from its left edge: drawn back at a
    // whole-pixel offset, it matches drawing straight into the view.
    ++renders_;
    // A picture of the same size is drawn over again: fresh memory costs a page fault per 4 KiB.
    const QSize size(std::max(width, 1), std::max(bottom - top, 1));
    if (image_.size() != size)
        image_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
    image_.setDevicePixelRatio(ratio);
    // A reused picture still holds the last drawing, and a new QImage's pixels are undefined.
    image_.fill(Qt::transparent);
    if (!line.isEmpty())
        curveRaster(line, shadeTop, QPointF(scroll, top / ratio), ratio).draw(image_, 0, image_.width());
    blendNodes(image_, nodes, QPointF(scroll, top / ratio), ratio, 0, image_.width());
    shadeTop_ = shadeTop;
    viewWidth_ = viewWidth;
    ratio_ = ratio;
    top_ = top;
}

// Runs only when the kept picture fits, with line_ and nodes_ still those it was drawn with.
// `shift` is in whole device pixels and smaller than the width. The kept pixels are moved, then
// only the changed and uncovered columns are cleared and drawn.
void OverlayCurveCache::update(const QPainterPath& line, const std::vector<QPointF>& nodes, double scroll, int shift)
{
    const int width = image_.width();
    const double ratio = ratio_;
    std::vector<Span> spans = changedSpans(line_, line, nodes_, nodes);
    if (shift != 0) {
        // Columns that scroll out leave; those that scroll in are drawn.
        const int kept = width - std::abs(shift);
        // With width 800 and shift 30, the 770 columns from 30 on move to 0, and columns 770 to
        // 799 are to be drawn; with -30 they move right and columns 0 to 29 are. It takes memmove,
        // as source and target can overlap.
        for (int y = 0; y < image_.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image_.scanLine(y));
            if (shift > 0)
                std::memmove(row, row + shift, sizeof(QRgb) * static_cast<std::size_t>(kept));
            else
                std::memmove(row - shift, row, sizeof(QRgb) * static_cast<std::size_t>(kept));
        }
        const double viewWidth = width / ratio;
        spans.emplace_back(shift > 0 ? Span{scroll + kept / ratio, scroll + viewWidth}
                                     : Span{scroll, scroll + (width - kept) / ratio});
    }
    const auto columns = columnsOf(std::move(spans), scroll, ratio, width);
    if (columns.empty())
        return;
    ++updates_;
    // Each column is drawn from the whole curve alone, so columns drawn again match the rest.
    const CurveRaster raster = curveRaster(line, shadeTop_, QPointF(scroll, top_ / ratio), ratio);
    for (const auto& [first, last] : columns) {
        for (int y = 0; y < image_.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image_.scanLine(y));
            // The drawing is blended over what is there, so old pixels must be cleared to
            // transparent first.
            std::fill(row + first, row + last, QRgb(0));
        }
        raster.draw(image_, first, last);
        // Nodes centred just outside the columns still reach into them. blendNodes cuts them at
        // the columns; otherwise their other part would be blended a second time over pixels that
        // were kept.
        const double left = scroll + first / ratio - nodeReach;
        const double right = scroll + last / ratio + nodeReach;
        std::vector<QPointF> near;
        for (const QPointF& centre : nodes)
            if (centre.x() >= left && centre.x() <= right)
                near.push_back(centre);
        blendNodes(image_, near, QPointF(scroll, top_ / ratio), ratio, first, last);
    }
}

// Everything is drawn in content coordinates, from back to front: fade shades, curve with nodes,
// fade handles, anchor, trim handles, readout. The order decides what covers what where they meet.
// Without a cache, or on a transformed painter, paintCurve takes the curve.
void paintOverlay(QPainter& painter, const OverlayLayout& l, const Track& t, double scroll, double viewWidth,
                  const std::optional<WaveformDisplay::DragReadout>& readout, OverlayCurveCache* cache)
{
    const double left = scroll;
    const double right = scroll + viewWidth;
    // The cached picture lines up with the view's pixels only on an untransformed painter.
    const bool pictured = cache != nullptr && painter.worldTransform().isIdentity();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(-scroll, 0);

    for (const auto* wedge : {&l.fadeInWedge, &l.fadeOutWedge}) {
        if (wedge->empty())
            continue;
        QPainterPath path;
        path.moveTo(wedge->front());
        for (std::size_t i = 1; i < wedge->size(); ++i)
            path.lineTo((*wedge)[i]);
        path.closeSubpath();
        painter.fillPath(path, Color::automationShade());
    }

    if (l.automationOn) {
        // Only the visible run of the curve and of the nodes is drawn.
        const QPainterPath line = OverlayLayout::automationLine(t, l.w, l.top, l.bottom, left, right, l.scale);
        const double half = OverlayLayout::nodeHit / 2;
        // Starts half a hit size early and stops as much late, so nodes cut by the view's edges
        // are drawn. The binary search needs the nodes sorted by x.
        auto it = std::lower_bound(l.nodes.begin(), l.nodes.end(), left - half,
                                   [](const NodeLayout& n, double x) { return n.centre.x() < x; });
        std::vector<QPointF> nodes;
        for (; it != l.nodes.end() && it->centre.x() <= right + half; ++it)
            nodes.push_back(it->centre);
        if (pictured)
            cache->paint(painter, line, l.top, nodes, scroll, viewWidth);
        else
            paintCurve(painter, line, l.top, nodes, left, right);
    }

    for (const auto& bar : l.fadeHandles)
        paintBar(painter, bar, Color::fadeHandle(), left, right);
    if (l.anchor)
        haloFill(painter, l.anchor->marker.path(), Color::beatAnchor());
    for (const auto& bar : l.trimHandles)
        paintBar(painter, bar, Color::trimHandle(), left, right);
    if (l.editable && readout)
        paintReadout(painter, l, *readout);
    painter.restore();
}

void WaveformOverlay::paint(QPainter& painter, const WaveformDisplay::OverlayFrame& frame)
{
    lastFrame_ = frame;
    const Track* t = track();
    if (t == nullptr || !display_)
        return;
    Geometry g = geometry();
    // The frame's width and editing state take the place of the display's current ones, so the
    // layout fits what is being painted; if they differ, cached() makes a new one.
    g.w = frame.contentWidth;
    g.editable = frame.editable;
    std::optional<WaveformDisplay::DragReadout> readout = automationDrag_;
    // A node drag of this overlay comes first; otherwise the display's own readout, set while Ctrl
    // adds a point, is used.
    if (!readout)
        readout = display_->dragReadout();
    paintOverlay(painter, cached(g), *t, frame.scroll, display_->width(), readout, &curveCache_);
}

} // namespace brevant
