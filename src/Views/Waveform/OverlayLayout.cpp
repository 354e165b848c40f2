/*
 * Works out where a cue's overlay items lie for a given size, pixel scale and edit state, and
 * finds which of them is under a pointer. make turns the track's times into handle bars, fade
 * wedges, automation nodes and the beat anchor, while the static conversions also lead back from a
 * position to a time or level. Fades and automation exclude each other: with automation on, a
 * layout has nodes in place of fade handles. itemAt reads the finished lists and depends on the
 * order in which make filled them.
 */
#include "Views/Waveform/OverlayLayout.h"

#include <algorithm>
#include <cmath>

#include "Models/Cue/Track.h"

namespace brevant {

namespace {

// gripRise has to stay half of this: it shifts the padded target so that all its extra height
// falls on the outer side of the flag.
constexpr double gripPad = 9;
constexpr double gripRise = 4.5; // centre of the padded target off the flag's centre
constexpr double anchorClear = 2;
// Equals a fade flag's 12 plus the clearance of 2, so it has to follow both.
constexpr double anchorLowering = 14;

// An end that does not lie after the start gives way to the full duration: start 5 and end 0 in a
// 60-second cue give 60.
double effectiveEnd(const Track& t)
{
    return t.startSeconds < t.endSeconds ? t.endSeconds : t.duration;
}

// The target reaches 9 past the flag left, right and outwards, but not towards the middle of the
// overlay. A right-pointing top flag at x = 100, top = 0 covers 100 to 112 across, and its grip
// covers 91 to 121 across and -9 to 12 down.
QRectF gripRect(double x, bool pointsRight, bool atTop, double top, double bottom)
{
    const double half = OverlayLayout::flagSize / 2;
    const double cx = pointsRight ? x + half : x - half;
    const double cy = atTop ? top + half - gripRise : bottom - half + gripRise;
    const double width = OverlayLayout::flagSize + 2 * gripPad;
    const double height = OverlayLayout::flagSize + gripPad;
    return {cx - width / 2, cy - height / 2, width, height};
}

// The marker's line may stand slightly off x, which remains the handle's own position. Without a
// flag the bar gets no grip either, so itemAt cannot find it.
HandleBar bar(OverlayHandle kind, double x, double markerX, double lineWidth, bool pointsRight, bool atTop,
              bool flagged, std::optional<QPointF> ramp, double top, double bottom)
{
    HandleBar h;
    h.kind = kind;
    h.x = x;
    h.marker.x = markerX;
    h.marker.lineWidth = lineWidth;
    h.marker.top = top;
    h.marker.bottom = bottom;
    if (flagged)
        h.marker.flag = MarkerShape::Corner{pointsRight, atTop, OverlayLayout::flagSize};
    h.ramp = ramp;
    h.gripAtTop = atTop;
    if (flagged)
        h.grip = gripRect(x, pointsRight, atTop, top, bottom);
    return h;
}

} // namespace

QRectF NodeLayout::hit() const
{
    const double half = OverlayLayout::nodeHit / 2;
    return {centre.x() - half, centre.y() - half, OverlayLayout::nodeHit, OverlayLayout::nodeHit};
}

double OverlayLayout::snappedX(double time, double duration, double w, double scale)
{
    const double s = scale > 0 ? scale : 1;
    // Rounding happens in device pixels, then goes back to content units: 1 s of 10 s over 333
    // units at scale 2 is 66.6 pixels, rounded to 67, so 33.5.
    return std::round(time / std::max(duration, minimumSpan) * w * s) / s;
}

double OverlayLayout::timeAt(double x, double w, double duration)
{
    double t = x / std::max(w, 1.0) * std::max(duration, minimumSpan);
    t = std::min(t, duration);
    // The comparison is false for not-a-number, which std::max(t, 0.0) would let through.
    return t >= 0 ? t : 0;
}

double OverlayLayout::levelY(double db, double top, double bottom)
{
    // Levels below -60 dB are held at the bottom line: -15 gives a quarter of the way down, -90
    // the whole way.
    const double f = db < 0 ? std::max(db, -60.0) / -60.0 : 0.0;
    return top + (bottom - top) * f;
}

double OverlayLayout::levelAt(double y, double top, double bottom)
{
    const double f = (y - top) / std::max(bottom - top, 1.0);
    if (f >= 1)
        return -60;
    return -60 * std::max(f, 0.0) + 0.0; // no negative zero in the readout
}

// Not snapped to device pixels, unlike the handles and the anchor, so close points keep distinct
// positions.
double OverlayLayout::nodeX(double time, double duration, double w)
{
    return w * time / std::max(duration, minimumSpan);
}

QPainterPath OverlayLayout::automationLine(const Track& track, double w, double top, double bottom, double first,
                                           double last, double columnScale)
{
    QPainterPath path;
    const auto& points = track.volumeAutomation;
    if (points.empty())
        return path;
    const double d = track.duration;
    const auto xOf = [&](const AutomationPoint& p) { return nodeX(p.timeSeconds, d, w); };
    const auto at = [&](const AutomationPoint& p) { return QPointF(xOf(p), levelY(p.db, top, bottom)); };
    // The stored list is in time order: the visible run is found by search.
    auto lo = std::lower_bound(points.begin(), points.end(), first,
                               [&](const AutomationPoint& p, double x) { return xOf(p) < x; });
    auto hi = std::upper_bound(lo, points.end(), last, [&](double x, const AutomationPoint& p) { return x < xOf(p); });
    // One point beyond each side is taken in, so that segments crossing the edge of the range are
    // still drawn. The run then holds at least one point even if none lies inside the range, which
    // makes reading *lo valid.
    if (lo != points.begin())
        --lo;
    if (hi != points.end())
        ++hi;
    // The flat lead-in belongs to the first point of the list, so it is drawn just when the run
    // starts there.
    if (lo == points.begin()) {
        path.moveTo(0, at(*lo).y());
        path.lineTo(at(*lo));
    } else {
        path.moveTo(at(*lo));
    }
    if (!(columnScale > 0)) {
        for (auto it = std::next(lo); it != hi; ++it)
            path.lineTo(at(*it));
    } else {
        // Points sharing a device pixel column add nothing but their first, highest, lowest and
        // last: a dense list draws as cheaply as the width allows.
        struct Bucket {
            // The At fields hold each point's position in the run, so that flush can restore list
            // order. High means the smallest y, as y grows downwards.
            long column = 0;
            QPointF first, high, low, last;
            int firstAt = 0, highAt = 0, lowAt = 0, lastAt = 0;
        };
        std::optional<Bucket> bucket;
        const auto flush = [&] {
            if (!bucket)
                return;
            if (bucket->lastAt == bucket->firstAt) {
                path.lineTo(bucket->first); // the usual case: a point to itself
                return;
            }
            std::pair<int, QPointF> out[] = {{bucket->firstAt, bucket->first},
                                             {bucket->highAt, bucket->high},
                                             {bucket->lowAt, bucket->low},
                                             {bucket->lastAt, bucket->last}};
            // The four are drawn in list order, or the line would double back within the column.
            // One point may fill several roles and is drawn once: heights 5, 9, 7, 6 give
            // positions 0, 0, 1 and 3, so position 2 drops out.
            std::sort(std::begin(out), std::end(out), [](const auto& a, const auto& b) { return a.first < b.first; });
            int previous = -1;
            for (const auto& [index, point] : out) {
                if (index != previous)
                    path.lineTo(point);
                previous = index;
            }
        };
        int index = 0;
        for (auto it = std::next(lo); it != hi; ++it, ++index) {
            const QPointF p = at(*it);
            const auto column = static_cast<long>(std::floor(p.x() * columnScale));
            // x does not fall along the list, so a column's points are neighbours and a new column
            // means the previous one is complete.
            if (!bucket || bucket->column != column) {
                flush();
                bucket = Bucket{column, p, p, p, p, index, index, index, index};
                continue;
            }
            if (p.y() < bucket->high.y()) {
                bucket->high = p;
                bucket->highAt = index;
            }
            if (p.y() > bucket->low.y()) {
                bucket->low = p;
                bucket->lowAt = index;
            }
            bucket->last = p;
            bucket->lastAt = index;
        }
        // The last column has no successor to trigger its flush. With a single point in the run
        // there is no bucket and this does nothing.
        flush();
    }
    if (hi == points.end())
        path.lineTo(w, levelY(points.back().db, top, bottom));
    return path;
}

AnchorLayout OverlayLayout::anchorLayout(double beatOffset, double duration, double w, double top, double bottom,
                                         double scale, const std::vector<FadeFlag>& fadeFlags)
{
    AnchorLayout l;
    const double a = snappedX(beatOffset, duration, w, scale);
    l.a = a;
    // A centred wedge reaches 6 to each side and would overhang the content near its ends, so
    // there the whole width of 12 goes to the inner side.
    if (a < 6)
        l.wedge = {0, 12, 12};
    else if (w - a < 6)
        l.wedge = {12, 0, 12};
    else
        l.wedge = {6, 6, 10};
    const double left = l.wedge.left;
    const double right = l.wedge.right;
    struct Span {
        double start, end;
    };
    std::vector<Span> spans;
    for (const auto& f : fadeFlags)
        spans.push_back(f.pointsRight ? Span{f.x, f.x + flagSize} : Span{f.x - flagSize, f.x});
    // Touching the clearance counts as a collision: a centred wedge at a = 100 claims 92 to 108,
    // so a right-pointing flag at 108 collides.
    l.collides = std::any_of(spans.begin(), spans.end(), [&](const Span& s) {
        return s.start <= a + right + anchorClear && s.end >= a - left - anchorClear;
    });
    l.flagTop = l.collides ? top + anchorLowering : top;
    std::optional<double> leftGap;
    std::optional<double> rightGap;
    // Finds the nearest flag lying wholly on each side; a side with none keeps the full padding.
    for (const auto& s : spans) {
        if (s.end <= a - left)
            leftGap = std::min(leftGap.value_or(1e300), a - left - s.end);
        if (s.start >= a + right)
            rightGap = std::min(rightGap.value_or(1e300), s.start - (a + right));
    }
    // The target stops 2 short of a neighbouring flag, because itemAt tries the anchor before the
    // fade handles. A gap of 5 leaves a padding of 3, and one of 8 or more the full 6.
    l.leftPad = l.collides || !leftGap ? 6 : std::clamp(*leftGap - anchorClear, 0.0, 6.0);
    l.rightPad = l.collides || !rightGap ? 6 : std::clamp(*rightGap - anchorClear, 0.0, 6.0);
    // A lowered wedge has fade flags above it, so its target does not reach upwards.
    l.topPad = l.collides ? 0 : 6;
    l.hit = QRectF(QPointF(a - left - l.leftPad, l.flagTop - l.topPad),
                   QPointF(a + right + l.rightPad, l.flagTop + l.wedge.height + 6));
    l.marker = MarkerShape{a, 2, l.flagTop, bottom, l.wedge};
    return l;
}

OverlayLayout OverlayLayout::make(const Track& t, double top, double bottom, double contentWidth, double scale,
                                  bool editable)
{
    OverlayLayout l;
    l.top = top;
    l.bottom = bottom;
    l.w = contentWidth;
    l.scale = scale > 0 ? scale : 1;
    l.editable = editable;
    l.automationOn = t.volumeAutomationEnabled;
    const double d = t.duration;
    const double e = effectiveEnd(t);
    const auto X = [&](double time) { return snappedX(time, d, contentWidth, l.scale); };
    l.xStart = X(t.startSeconds);
    l.xFadeInEnd = X(t.startSeconds + t.fade.fadeInSeconds);
    l.xFadeOutStart = X(e - t.fade.fadeOutSeconds);
    l.xEnd = X(e);
    if (!l.automationOn) {
        // While editing, a fade of zero length still gets its handle, so that it can be dragged
        // open.
        if (editable || t.fade.fadeInSeconds > 0) {
            l.fadeInWedge = {{l.xStart, top}, {l.xFadeInEnd, top}, {l.xStart, bottom}};
            // Read-only, the line moves half a unit out of the wedge; the fade-out below mirrors
            // this.
            const double mx = editable ? l.xFadeInEnd : l.xFadeInEnd + 0.5;
            l.fadeHandles.push_back(bar(OverlayHandle::fadeIn, l.xFadeInEnd, mx, 1, true, true, editable,
                                        QPointF(l.xStart, bottom), top, bottom));
        }
        if (editable || t.fade.fadeOutSeconds > 0) {
            l.fadeOutWedge = {{l.xFadeOutStart, top}, {l.xEnd, top}, {l.xEnd, bottom}};
            const double mx = editable ? l.xFadeOutStart : l.xFadeOutStart - 0.5;
            l.fadeHandles.push_back(bar(OverlayHandle::fadeOut, l.xFadeOutStart, mx, 1, false, true, editable,
                                        QPointF(l.xEnd, bottom), top, bottom));
        }
    } else if (editable) {
        l.nodes.reserve(t.volumeAutomation.size());
        for (const auto& p : t.volumeAutomation)
            l.nodes.push_back({p.id, QPointF(nodeX(p.timeSeconds, d, contentWidth), levelY(p.db, top, bottom))});
    }
    if (editable && t.beatgridEnabled) {
        // With automation on there are no fade flags to avoid, so the anchor keeps its normal
        // height.
        std::vector<FadeFlag> flags;
        if (!l.automationOn)
            flags = {{l.xFadeInEnd, true}, {l.xFadeOutStart, false}};
        l.anchor = anchorLayout(t.beatOffsetSeconds, d, contentWidth, top, bottom, l.scale, flags);
    }
    // Trim grips sit at the bottom and fade grips at the top, so with a zero fade both can be
    // reached at the same x, provided the overlay is more than 24 high.
    if (editable) {
        l.trimHandles.push_back(
            bar(OverlayHandle::inPoint, l.xStart, l.xStart, 2, true, false, true, std::nullopt, top, bottom));
        l.trimHandles.push_back(
            bar(OverlayHandle::outPoint, l.xEnd, l.xEnd, 2, false, false, true, std::nullopt, top, bottom));
    }
    return l;
}

// Null when make left that handle out, such as a fade handle under automation. The pointer leads
// into this layout's own lists and lasts no longer than they stay unchanged.
const HandleBar* OverlayLayout::handle(OverlayHandle kind) const
{
    for (const auto* list : {&fadeHandles, &trimHandles})
        for (const auto& h : *list)
            if (h.kind == kind)
                return &h;
    return nullptr;
}

std::optional<OverlayItem> OverlayLayout::itemAt(const QPointF& p) const
{
    // Walked backwards so that the later bar wins where grips overlap: the out-point over the
    // in-point.
    for (auto it = trimHandles.rbegin(); it != trimHandles.rend(); ++it)
        if (it->grip && it->grip->contains(p))
            return OverlayItem{OverlayItem::Kind::handle, it->kind, {}};
    if (anchor && anchor->hit.contains(p))
        return OverlayItem{OverlayItem::Kind::anchor, {}, {}};
    for (auto it = fadeHandles.rbegin(); it != fadeHandles.rend(); ++it)
        if (it->grip && it->grip->contains(p))
            return OverlayItem{OverlayItem::Kind::handle, it->kind, {}};
    if (nodes.empty())
        return std::nullopt;
    // Nodes lie in time order, so only those within half a target of the pointer are tried;
    // the last one wins, as it is drawn on top.
    const double half = nodeHit / 2;
    auto lo = std::lower_bound(nodes.begin(), nodes.end(), p.x() - half,
                               [](const NodeLayout& n, double x) { return n.centre.x() < x; });
    std::optional<OverlayItem> found;
    for (auto it = lo; it != nodes.end() && it->centre.x() <= p.x() + half; ++it)
        if (it->hit().contains(p))
            found = OverlayItem{OverlayItem::Kind::node, {}, it->id};
    return found;
}

QPointF OverlayLayout::readoutCentre(const QPointF& location, double w, double top, double bottom)
{
    // The bubble goes right of the pointer until too little room is left: with w = 500, x = 410
    // gives 450 but 411 gives 371.
    const double dx = location.x() <= w - 90 ? 40 : -40;
    double x = location.x() + dx;
    double y = location.y() - 14;
    x = std::max(x, 44.0);
    y = std::max(y, top + 8);
    // The upper limits come last, so they win when the space is too small for both; std::clamp
    // would be undefined with crossed limits.
    x = std::min(x, w - 44);
    y = std::min(y, bottom - 8);
    return {x, y};
}

// The limits in readoutCentre are fixed, not taken from size: they suit a bubble of up to 88 by
// 16.
QRectF OverlayLayout::readoutRect(const QPointF& location, const QSizeF& size, double w, double top, double bottom)
{
    const QPointF c = readoutCentre(location, w, top, bottom);
    return {c.x() - size.width() / 2, c.y() - size.height() / 2, size.width(), size.height()};
}

} // namespace brevant
