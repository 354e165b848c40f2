#include "Views/Waveform/CurveRaster.h"

#include <algorithm>
#include <span>
#include <cmath>

namespace brevant {

namespace {

// A channel-wise multiply of a premultiplied pixel by a / 255, rounded as Qt's raster engine
// rounds it, so pixels blended here match pixels Qt blends.
inline quint32 byteMul(quint32 x, quint32 a)
{
    quint32 t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
    x &= 0xff00ff00;
    return x | t;
}

// A solid colour over a pixel at a coverage of 0...255.
inline quint32 over(quint32 dest, quint32 colour, int coverage)
{
    if (coverage <= 0)
        return dest;
    const quint32 c = coverage >= 255 ? colour : byteMul(colour, static_cast<quint32>(coverage));
    return c + byteMul(dest, 255 - qAlpha(c));
}

// An area of a pixel as an 8-bit coverage, on the scale of Qt's antialiasing rasterizer.
inline int coverageOf(double area)
{
    return area <= 0 ? 0 : std::min(255, static_cast<int>(area * 256 + 0.5));
}

// One stroked segment's top (side -1) or bottom (side +1) edge: an arc round `a` up to `j1`, a
// straight edge to `j2`, then an arc round `b`. A vertical segment is only its outer end's arc.
struct Capsule {
    double left = 0, right = 0, j1 = 0, j2 = 0;
    QPointF a, b;
    double lineY = 0, slope = 0;
};

using Span = std::span<const Capsule>;

// Capsule edges of one side over one column, and the area below them per row.
class Side {
public:
    Side(double radius, int side) : radius_(radius), side_(side) {}

    Capsule capsule(const QPointF& p, const QPointF& q) const
    {
        Capsule c;
        const double r = radius_;
        const double dx = q.x() - p.x();
        const double dy = q.y() - p.y();
        if (dx <= 1e-9) {
            const QPointF& outer = (side_ < 0) == (p.y() < q.y()) ? p : q;
            c.left = outer.x() - r;
            c.right = outer.x() + r;
            c.a = c.b = outer;
            c.j1 = c.j2 = outer.x();
            return c;
        }
        const double length = std::hypot(dx, dy);
        const double nx = side_ * -dy / length;
        const double ny = side_ * dx / length;
        c.left = p.x() - r;
        c.right = q.x() + r;
        c.a = p;
        c.b = q;
        c.j1 = p.x() + r * nx;
        c.j2 = q.x() + r * nx;
        c.lineY = p.y() + r * ny;
        c.slope = dy / dx;
        return c;
    }

    double arc(const QPointF& centre, double x) const
    {
        const double t = x - centre.x();
        return centre.y() + side_ * std::sqrt(std::max(0.0, radius_ * radius_ - t * t));
    }

    double value(const Capsule& c, double x) const
    {
        if (x < c.j1)
            return arc(c.a, x);
        if (x > c.j2)
            return arc(c.b, x);
        return c.lineY + c.slope * (x - c.j1);
    }

    // The capsule whose edge lies outermost at x, or -1.
    int owner(const Span& capsules, double x) const
    {
        int best = -1;
        double bestValue = 0;
        for (int i = 0; i < static_cast<int>(capsules.size()); ++i) {
            const Capsule& c = capsules[static_cast<std::size_t>(i)];
            if (x < c.left || x > c.right)
                continue;
            const double v = value(c, x);
            if (best < 0 || (side_ < 0 ? v < bestValue : v > bestValue)) {
                best = i;
                bestValue = v;
            }
        }
        return best;
    }

    // Where the edge of `q` takes over from that of `p` between a and b.
    double crossing(const Capsule& p, const Capsule& q, double a, double b) const
    {
        const double middle = (a + b) / 2;
        if (middle >= p.j1 && middle <= p.j2 && middle >= q.j1 && middle <= q.j2 && p.slope != q.slope) {
            // Two straight edges: where their lines meet.
            const double x = (q.lineY - q.slope * q.j1 - p.lineY + p.slope * p.j1) / (p.slope - q.slope);
            return std::clamp(x, a, b);
        }
        for (int i = 0; i < 26 && b - a > 1e-9; ++i) {
            const double m = (a + b) / 2;
            const double d = value(p, m) - value(q, m);
            if (side_ < 0 ? d <= 0 : d >= 0)
                a = m;
            else
                b = m;
        }
        return (a + b) / 2;
    }

    // The outermost edge over [a, b], in pieces that each follow one capsule.
    template <class Take>
    void resolve(const Span& capsules, double a, double b, int oa, int ob, int depth,
                 const Take& take) const
    {
        if (oa == ob) {
            const double m = (a + b) / 2;
            const int om = owner(capsules, m);
            if (om == oa || depth == 0) {
                take(oa, a, b);
                return;
            }
            resolve(capsules, a, m, oa, om, depth - 1, take);
            resolve(capsules, m, b, om, ob, depth - 1, take);
            return;
        }
        if (oa < 0 || ob < 0) { // capsule ends lie on the column's break points, so this is rounding
            take(oa < 0 ? ob : oa, a, b);
            return;
        }
        const double x = crossing(capsules[static_cast<std::size_t>(oa)], capsules[static_cast<std::size_t>(ob)], a, b);
        const int ox = owner(capsules, x);
        if (ox != oa && ox != ob && depth > 0) {
            resolve(capsules, a, x, oa, ox, depth - 1, take);
            resolve(capsules, x, b, ox, ob, depth - 1, take);
            return;
        }
        take(oa, a, x);
        take(ob, x, b);
    }

    // The area of [a, b] x (-inf, c) below the edge piece of `c` over [a, b] (one arc half or the
    // straight edge: monotone there).
    struct Piece {
        bool straight = true;
        QPointF centre;
        double lineY = 0, slope = 0, j1 = 0;
        double a = 0, b = 0, ya = 0, yb = 0;
    };

    Piece piece(const Capsule& c, double a, double b) const
    {
        Piece p;
        const double m = (a + b) / 2;
        p.a = a;
        p.b = b;
        if (m < c.j1 || m > c.j2) {
            p.straight = false;
            p.centre = m < c.j1 ? c.a : c.b;
        } else {
            p.lineY = c.lineY;
            p.slope = c.slope;
            p.j1 = c.j1;
        }
        p.ya = at(p, a);
        p.yb = at(p, b);
        return p;
    }

    double at(const Piece& p, double x) const
    {
        return p.straight ? p.lineY + p.slope * (x - p.j1) : arc(p.centre, x);
    }

    // Integral of y over [u, v] of a piece.
    double integral(const Piece& p, double u, double v) const
    {
        if (p.straight)
            return (v - u) * (at(p, u) + at(p, v)) / 2;
        const double r = radius_;
        const auto s = [r](double t) {
            t = std::clamp(t, -r, r);
            return (t * std::sqrt(std::max(0.0, r * r - t * t)) + r * r * std::asin(t / r)) / 2;
        };
        return p.centre.y() * (v - u) + side_ * (s(v - p.centre.x()) - s(u - p.centre.x()));
    }

    // The area between the level c and the piece where the piece lies above it (y < c).
    double above(const Piece& p, double c) const
    {
        const double low = std::min(p.ya, p.yb);
        const double high = std::max(p.ya, p.yb);
        if (c <= low)
            return 0;
        if (c >= high)
            return (p.b - p.a) * c - integral(p, p.a, p.b);
        double x = 0;
        if (p.straight) {
            x = p.j1 + (c - p.lineY) / p.slope;
        } else {
            const double dy = c - p.centre.y();
            const double t = std::sqrt(std::max(0.0, radius_ * radius_ - dy * dy));
            x = (p.a + p.b) / 2 < p.centre.x() ? p.centre.x() - t : p.centre.x() + t;
        }
        x = std::clamp(x, p.a, p.b);
        const bool leftAbove = p.ya < p.yb;
        const double u = leftAbove ? p.a : x;
        const double v = leftAbove ? x : p.b;
        return (v - u) * c - integral(p, u, v);
    }

private:
    double radius_;
    int side_;
};

} // namespace

struct CurveRaster::Coverage {
    std::vector<double> area;  // per row: the stroke's area in this column
    std::vector<double> carry; // per row: whole widths starting below this row
    int first = 0;             // touched rows [first, last)
    int last = 0;
    std::vector<double> breaks;    // scratch

    void reset(int rows)
    {
        if (static_cast<int>(area.size()) != rows) {
            area.assign(static_cast<std::size_t>(rows), 0);
            carry.assign(static_cast<std::size_t>(rows) + 1, 0);
        }
        first = rows;
        last = 0;
    }
    void clear()
    {
        for (int y = first; y < last; ++y)
            area[static_cast<std::size_t>(y)] = 0;
        for (int y = first; y <= last && y < static_cast<int>(carry.size()); ++y)
            carry[static_cast<std::size_t>(y)] = 0;
    }
};

struct CurveRaster::Edges {
    std::vector<Capsule> sides[2][2]; // [halo, line][top, bottom]
};

CurveRaster::CurveRaster(std::vector<QPointF> points, Style style)
    : points_(std::move(points)), style_(std::move(style))
{
    if (points_.size() == 1)
        points_.push_back(points_.front());
    auto edges = std::make_shared<Edges>();
    const double radii[2] = {style_.haloWidth / 2, style_.lineWidth / 2};
    for (int pen = 0; pen < 2; ++pen)
        for (int side = 0; side < 2; ++side) {
            const Side edge(radii[pen], side == 0 ? -1 : 1);
            auto& capsules = edges->sides[pen][side];
            capsules.reserve(points_.size());
            for (std::size_t j = 0; j + 1 < points_.size(); ++j)
                capsules.push_back(edge.capsule(points_[j], points_[j + 1]));
        }
    edges_ = std::move(edges);
}

void CurveRaster::stroke(double radius, int pen, int column, int rows, Coverage& out) const
{
    const double x0 = column;
    const double x1 = column + 1.0;
    const auto& pts = points_;
    if (pts.size() < 2 || radius <= 0)
        return;
    // Segments whose strokes reach this column.
    const auto firstPoint = std::upper_bound(pts.begin(), pts.end(), x0 - radius,
                                             [](double x, const QPointF& p) { return x < p.x(); });
    const auto endPoint = std::lower_bound(pts.begin(), pts.end(), x1 + radius,
                                           [](const QPointF& p, double x) { return p.x() < x; });
    const std::size_t from = firstPoint == pts.begin() ? 0 : static_cast<std::size_t>(firstPoint - pts.begin() - 1);
    const std::size_t to = std::min(static_cast<std::size_t>(endPoint - pts.begin()), pts.size() - 1);
    if (from >= to)
        return;

    auto& breaks = out.breaks;
    for (const int side : {-1, 1}) {
        const Side edge(radius, side);
        const auto& all = edges_->sides[pen][side < 0 ? 0 : 1];
        const Span capsules(all.data() + from, to - from);
        breaks.assign({x0, x1});
        for (const Capsule& c : capsules)
            for (const double x : {c.left, c.right, c.j1, c.j2, c.a.x(), c.b.x()})
                if (x > x0 && x < x1)
                    breaks.push_back(x);
        std::sort(breaks.begin(), breaks.end());
        // The top edge adds the area below it, the bottom edge takes away the area below it.
        const double sign = side < 0 ? 1.0 : -1.0;
        const auto take = [&](int owner, double a, double b) {
            if (owner < 0 || b - a <= 0)
                return;
            const Side::Piece p = edge.piece(capsules[static_cast<std::size_t>(owner)], a, b);
            const double low = std::min(p.ya, p.yb);
            const double high = std::max(p.ya, p.yb);
            const int top = static_cast<int>(std::floor(low));
            const int full = static_cast<int>(std::ceil(high));
            int y = std::max(top, 0);
            const int end = std::min(full, rows);
            double previous = edge.above(p, y);
            for (; y < end; ++y) {
                const double next = edge.above(p, y + 1.0);
                out.area[static_cast<std::size_t>(y)] += sign * (next - previous);
                previous = next;
            }
            const int carryRow = std::clamp(full, 0, rows);
            out.carry[static_cast<std::size_t>(carryRow)] += sign * (b - a);
            out.first = std::min(out.first, std::clamp(top, 0, rows));
            out.last = std::max(out.last, carryRow);
        };
        for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
            const double a = breaks[i];
            const double b = breaks[i + 1];
            if (b - a <= 1e-12)
                continue;
            const double e = std::min(1e-9, (b - a) / 4);
            edge.resolve(capsules, a, b, edge.owner(capsules, a + e), edge.owner(capsules, b - e), 4, take);
        }
    }
}

void CurveRaster::draw(QImage& image, int first, int last) const
{
    const int rows = image.height();
    first = std::max(first, 0);
    last = std::min(last, image.width());
    if (points_.empty() || rows <= 0)
        return;
    const quint32 shade = qPremultiply(style_.shade.rgba());
    const quint32 halo = qPremultiply(style_.halo.rgba());
    const quint32 line = qPremultiply(style_.line.rgba());
    Coverage haloCover, lineCover;
    haloCover.reset(rows);
    lineCover.reset(rows);
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const int shadeFrom = std::max(0, static_cast<int>(std::ceil(style_.shadeTop - 0.5)));
    for (int x = first; x < last; ++x) {
        stroke(style_.haloWidth / 2, 0, x, rows, haloCover);
        stroke(style_.lineWidth / 2, 1, x, rows, lineCover);
        // The shade takes whole pixels by their centres, as an unantialiased fill does; the halo
        // covers its edge along the curve.
        const double centre = x + 0.5;
        int shadeTo = shadeFrom;
        if (centre >= points_.front().x() && centre < points_.back().x()) {
            auto next = std::upper_bound(points_.begin(), points_.end(), centre,
                                         [](double c, const QPointF& p) { return c < p.x(); });
            next = std::clamp(next, std::next(points_.begin()), std::prev(points_.end()));
            const QPointF& q = *next;
            const QPointF& p = *std::prev(next);
            const double y = q.x() > p.x() ? p.y() + (q.y() - p.y()) * (centre - p.x()) / (q.x() - p.x()) : q.y();
            shadeTo = std::clamp(static_cast<int>(std::ceil(y - 0.5)), shadeFrom, rows);
        }
        const int from = std::min({shadeFrom, haloCover.first, lineCover.first});
        const int to = std::max({shadeTo, haloCover.last, lineCover.last});
        double haloCarry = 0, lineCarry = 0;
        for (int y = from; y < to; ++y) {
            const auto row = static_cast<std::size_t>(y);
            haloCarry += haloCover.carry[row];
            lineCarry += lineCover.carry[row];
            auto* pixel = reinterpret_cast<quint32*>(bits + y * stride) + x;
            quint32 p = *pixel;
            if (y >= shadeFrom && y < shadeTo)
                p = over(p, shade, 255);
            p = over(p, halo, coverageOf(haloCover.area[row] + haloCarry));
            p = over(p, line, coverageOf(lineCover.area[row] + lineCarry));
            *pixel = p;
        }
        haloCover.clear();
        lineCover.clear();
        haloCover.first = lineCover.first = rows;
        haloCover.last = lineCover.last = 0;
    }
}

void CurveRaster::blend(QImage& image, const QImage& picture, const QPoint& at, int first, int last)
{
    first = std::max({first, at.x(), 0});
    last = std::min({last, at.x() + picture.width(), image.width()});
    const int top = std::max(at.y(), 0);
    const int bottom = std::min(at.y() + picture.height(), image.height());
    for (int y = top; y < bottom; ++y) {
        const auto* source = reinterpret_cast<const quint32*>(picture.constScanLine(y - at.y())) - at.x();
        auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = first; x < last; ++x) {
            const quint32 s = source[x];
            const quint32 alpha = qAlpha(s);
            if (alpha == 255)
                row[x] = s;
            else if (alpha != 0)
                row[x] = s + byteMul(row[x], 255 - alpha);
        }
    }
}

} // namespace brevant
