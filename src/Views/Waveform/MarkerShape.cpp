/*
 * Builds marker outlines as polygons and paints them with a dark halo underneath. The corners
 * computed by outline() are joined into a closed path, which haloFill() uses twice: first for the
 * stroke area from haloOutline(), then for the fill, so an opaque colour leaves just the halo's
 * outer half showing. Recent stroke outlines stay in one list shared by all calls to
 * haloOutline(), with no lock around it.
 */
#include "Views/Waveform/MarkerShape.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <deque>

#include "Views/Theme/Theme.h"

namespace brevant {

std::vector<QPointF> MarkerShape::outline() const
{
    // The bar is never shorter than 2 DIP, so a squeezed band still shows a marker.
    const double b = std::max(bottom, top + 2);
    const double h = lineWidth / 2;
    if (const auto* corner = std::get_if<Corner>(&flag)) {
        const double s = corner->pointsRight ? 1.0 : -1.0;
        const double lw = s * lineWidth;
        // Drop equals run, so the flag's edge lies at 45 degrees: size 12 with a 1-wide bar goes
        // 11 across and 11 down.
        const double slant = corner->size - lineWidth;
        if (corner->atTop)
            return {{x, top}, {x + s * corner->size, top}, {x + lw, top + slant}, {x + lw, b}, {x, b}};
        return {{x, top}, {x + lw, top}, {x + lw, b - slant}, {x + s * corner->size, b}, {x, b}};
    }
    if (const auto* wedge = std::get_if<Wedge>(&flag)) {
        // A side narrower than half the bar grows to it, ending flush with the bar.
        const double l = std::max(wedge->left, h);
        const double r = std::max(wedge->right, h);
        // Where the wedge's slanted edges meet the bar's sides.
        const double yl = h < l ? top + wedge->height * (1 - h / l) : top;
        // The edge aims at x, `height` below the top, but stops at the bar's side: height 10, r 6
        // and h 0.5 give a drop of about 9.17.
        const double yr = h < r ? top + wedge->height * (1 - h / r) : top;
        return {{x - l, top}, {x + r, top}, {x + h, yr}, {x + h, b}, {x - h, b}, {x - h, yl}};
    }
    return {{x - h, top}, {x + h, top}, {x + h, b}, {x - h, b}};
}

QPainterPath MarkerShape::path(const QRectF&) const
{
    const auto points = outline();
    QPainterPath p;
    p.moveTo(points.front());
    for (std::size_t i = 1; i < points.size(); ++i)
        p.lineTo(points[i]);
    p.closeSubpath();
    return p;
}

QRectF WaveformBand::rect(const QRectF& r) const
{
    return {r.left(), top, r.width(), std::max(bottom - top, 0.0)};
}

QPainterPath WaveformBand::path(const QRectF& r) const
{
    QPainterPath p;
    p.addRect(rect(r));
    return p;
}

QPainterPath haloOutline(const QPainterPath& path)
{
    // An empty path may have no first element to take as origin.
    if (path.isEmpty())
        return {};
    // Markers keep their shape as they move, and stroking round joins costs more than filling
    // the result: the last few shapes' outlines are kept, each from its first point.
    struct Kept {
        std::vector<QPainterPath::Element> shape;
        QPainterPath outline;
    };
    static std::deque<Kept> kept; // the most recent first
    constexpr std::size_t keptShapes = 8;
    const QPointF origin = path.elementAt(0);
    std::vector<QPainterPath::Element> shape;
    shape.reserve(static_cast<std::size_t>(path.elementCount()));
    for (int i = 0; i < path.elementCount(); ++i) {
        QPainterPath::Element e = path.elementAt(i);
        e.x -= origin.x();
        e.y -= origin.y();
        shape.push_back(e);
    }
    // The tolerance absorbs rounding left by subtracting different origins; differing element
    // counts never match.
    const auto same = [&](const Kept& k) {
        return std::equal(k.shape.begin(), k.shape.end(), shape.begin(), shape.end(), [](const auto& a, const auto& b) {
            return a.type == b.type && std::abs(a.x - b.x) < 1e-9 && std::abs(a.y - b.y) < 1e-9;
        });
    };
    auto it = std::find_if(kept.begin(), kept.end(), same);
    if (it == kept.end()) {
        QPen halo(Color::handleHalo(), 2, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
        halo.setMiterLimit(10);
        QPainterPathStroker stroker(halo);
        kept.push_front({std::move(shape), stroker.createStroke(path.translated(-origin))});
        if (kept.size() > keptShapes)
            kept.pop_back();
    } else if (it != kept.begin()) {
        // A hit moves to the front and the others keep their order, so either way the front entry
        // is the one returned and the back one is the least recently used.
        std::rotate(kept.begin(), it, std::next(it));
    }
    return kept.front().outline.translated(origin);
}

void haloFill(QPainter& painter, const QPainterPath& path, const QColor& colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(haloOutline(path), Color::handleHalo());
    painter.fillPath(path, colour);
    painter.restore();
}

} // namespace brevant
