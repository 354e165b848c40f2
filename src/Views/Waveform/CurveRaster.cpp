#include "Views/Waveform/CurveRaster.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "Views/Waveform/PixelBlend.h"

namespace brevant {

namespace {

using pixel::byteMul;

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double pi = 3.14159265358979323846;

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
    return static_cast<int>(std::clamp(area * 256 + 0.5, 0.0, 255.0));
}

// asin within 2e-8 (a polynomial under a square root): the library's costs several times more
// and every row an arc crosses needs one.
inline double arcSine(double v)
{
    const double a = std::min(std::abs(v), 1.0);
    double p = -0.0012624911;
    p = p * a + 0.0066700901;
    p = p * a - 0.0170881256;
    p = p * a + 0.0308918810;
    p = p * a - 0.0501743046;
    p = p * a + 0.0889789874;
    p = p * a - 0.2145988016;
    p = p * a + 1.5707963050;
    const double r = pi / 2 - std::sqrt(1 - a) * p;
    return v < 0 ? -r : r;
}

// One piece that may form the outer edge of the strokes on one side: the arc of the disc round a
// point, or a segment's straight edge moved out by the radius. Edges are found in a frame where
// the outer one is the smallest y (the bottom side is mirrored into it).
struct Candidate {
    double lo = 0, hi = 0; // x reach
    double cx = 0, cy = 0; // an arc's centre; a point of a straight edge
    double slope = 0;
    bool arc = true;
};

// A stretch of the outer edge that follows one candidate.
struct Run {
    double a = 0, b = 0;
    int candidate = 0;
};

// The outer edge of a polyline's strokes on one side, as runs of lines and arcs.
//
// Candidates are listed along the line: the arc of each point, then the edge of the segment that
// leaves it. Of any two, the later one lies below the earlier only on a tail of the x range both
// reach (arcs are shifted copies of one convex arc; a segment's edge touches the arcs of its ends
// and is parallel to the slope those arcs have where it ends), found in closed form. "Below" here
// means a smaller y: further out.
class Envelope {
public:
    void setRadius(double radius)
    {
        r_ = radius;
        r2_ = radius * radius;
    }

    double value(const Candidate& c, double x) const
    {
        if (c.arc) {
            const double t = x - c.cx;
            return c.cy - std::sqrt(std::max(0.0, r2_ - t * t));
        }
        return c.cy + c.slope * (x - c.cx);
    }

    // Candidates go in one at a time in list order. A new one is below each earlier one on a tail
    // of the range both reach, and the outline found so far passes from one candidate to the next
    // only where they cross or where one ends, so the new one is below that outline on a tail of
    // its own reach: it takes the outline over from where it first dips below to where it ends.
    // Each step looks back only over the runs it replaces and the one where it stops, so the
    // sweep is linear in the number of candidates.
    void runs(std::span<const Candidate> all, std::vector<Run>& out)
    {
        out.clear();
        for (int k = 0; k < static_cast<int>(all.size()); ++k) {
            const Candidate& c = all[static_cast<std::size_t>(k)];
            if (!(c.lo < c.hi))
                continue;
            // Runs that start past the candidate stay; back from there to where it first dips below.
            std::size_t j = out.size();
            while (j > 0 && out[j - 1].a >= c.hi)
                --j;
            double start = c.hi;
            for (; j > 0; --j) {
                const Run& r = out[j - 1];
                if (r.b <= c.lo) {
                    start = c.lo; // nothing else reaches the rest
                    break;
                }
                start = std::min(start, std::min(r.b, c.hi)); // a gap after the run is the candidate's
                const double from = std::max(r.a, c.lo);
                const Candidate& earlier = all[static_cast<std::size_t>(r.candidate)];
                // A segment's edge touches the arcs of its ends from outside: the arc it leaves
                // lies above it throughout, the arc it reaches never dips below it.
                const bool touching = r.candidate == k - 1 && earlier.arc != c.arc;
                const double x = !touching ? below(earlier, c, from, start) : c.arc ? infinity : from;
                if (x > from) {
                    start = std::min(start, x);
                    break;
                }
                start = from;
            }
            if (j == 0)
                start = std::min(start, c.lo);
            if (!(start < c.hi))
                continue;
            // What lies past the candidate's end, then the candidate from `start`.
            tail_.clear();
            for (std::size_t t = out.size(); t > 0 && out[t - 1].b > c.hi; --t)
                tail_.push_back({std::max(out[t - 1].a, c.hi), out[t - 1].b, out[t - 1].candidate});
            while (!out.empty() && out.back().a >= start)
                out.pop_back();
            if (!out.empty())
                out.back().b = std::min(out.back().b, start);
            out.push_back({start, c.hi, k});
            out.insert(out.end(), tail_.rbegin(), tail_.rend());
        }
    }

private:
    // The first x in [from, limit) where `later` lies below `earlier`, or infinity.
    double below(const Candidate& earlier, const Candidate& later, double from, double limit) const
    {
        // The set where `later` is below, as at most two open intervals.
        double spans[2][2] = {{infinity, infinity}, {infinity, infinity}};
        const auto all = [&] { spans[0][0] = -infinity, spans[0][1] = infinity; };
        if (!earlier.arc && !later.arc) {
            const double offset = later.cy - later.slope * later.cx - earlier.cy + earlier.slope * earlier.cx;
            const double turn = later.slope - earlier.slope;
            if (turn == 0) {
                if (offset < 0)
                    all();
            } else {
                const double x = -offset / turn;
                spans[0][0] = turn < 0 ? x : -infinity;
                spans[0][1] = turn < 0 ? infinity : x;
            }
        } else if (earlier.arc && later.arc) {
            const double dx = later.cx - earlier.cx;
            const double dy = later.cy - earlier.cy;
            const double d2 = dx * dx + dy * dy;
            if (dx == 0 || d2 >= 4 * r2_) {
                // Apart, or one straight over the other: the smaller centre y is below throughout.
                if (dy < 0)
                    all();
            } else {
                // Equal discs meet on the bisector; the upper meeting point is on both upper arcs
                // if anywhere.
                const double d = std::sqrt(d2);
                const double h = std::sqrt(std::max(0.0, r2_ - d2 / 4));
                const double ux = -dy / d, uy = dx / d;
                const double mx = earlier.cx + dx / 2, my = earlier.cy + dy / 2;
                const double s = uy > 0 ? -1 : 1;
                const double px = mx + s * h * ux;
                const double py = my + s * h * uy;
                if (py <= std::min(earlier.cy, later.cy) + 1e-12) {
                    spans[0][0] = dx > 0 ? px : -infinity;
                    spans[0][1] = dx > 0 ? infinity : px;
                } else if (sidesBelow(earlier, later, from, limit)) {
                    all();
                }
            }
        } else {
            const Candidate& arc = earlier.arc ? earlier : later;
            const Candidate& line = earlier.arc ? later : earlier;
            // t from the arc's centre; the arc is below the line where sqrt(r² - t²) > a - m t.
            const double m = line.slope;
            const double a = arc.cy - (line.cy + m * (arc.cx - line.cx));
            const double q = 1 + m * m;
            const double disc = r2_ * q - a * a;
            double lo = infinity, hi = -infinity; // the arc is below on (lo, hi)
            if (disc <= 0) {
                if (a < 0)
                    lo = -infinity, hi = infinity;
            } else {
                const double root = std::sqrt(disc);
                double roots[2];
                int valid = 0;
                for (const double t : {(a * m - root) / q, (a * m + root) / q})
                    if (a - m * t >= 0)
                        roots[valid++] = t;
                if (valid == 2) {
                    lo = roots[0], hi = roots[1];
                } else if (valid == 1) {
                    // At t = r the arc stands at its centre's height.
                    if (a - m * r_ < 0)
                        lo = roots[0], hi = infinity;
                    else
                        lo = -infinity, hi = roots[0];
                } else if (a < r_) {
                    lo = -infinity, hi = infinity;
                }
            }
            lo += arc.cx;
            hi += arc.cx;
            if (later.arc) {
                if (lo < hi)
                    spans[0][0] = lo, spans[0][1] = hi;
            } else if (!(lo < hi)) {
                all();
            } else {
                spans[0][0] = -infinity, spans[0][1] = lo;
                spans[1][0] = hi, spans[1][1] = infinity;
            }
        }
        for (const auto& span : spans) {
            if (span[1] <= from)
                continue;
            const double start = std::max(span[0], from);
            if (start < limit)
                return start;
        }
        return infinity;
    }

    // Whether `later` lies below `earlier` halfway through the x range both reach from `from`.
    bool sidesBelow(const Candidate& earlier, const Candidate& later, double from, double limit) const
    {
        const double x = (std::max({from, earlier.lo, later.lo}) + limit) / 2;
        return value(later, x) < value(earlier, x);
    }

    double r_ = 0, r2_ = 0;
    std::vector<Run> tail_;
};

// One monotone piece of an edge in image coordinates over [u, v]: a straight line or a quarter of
// a circle (`sign` -1 for an upper arc, +1 for a lower one).
struct Piece {
    bool arc = false;
    double cx = 0, cy = 0, slope = 0, sign = 0, radius = 0;
    double u = 0, v = 0;

    double at(double x) const
    {
        if (!arc)
            return cy + slope * (x - cx);
        const double t = x - cx;
        return cy + sign * std::sqrt(std::max(0.0, radius * radius - t * t));
    }
};

// Adds the area below edge pieces to a column's coverage, as differences down the column (`sign`
// +1 for the upper edge, -1 for the lower): summed from the top, row by row, they give each
// pixel's covered area. A straight piece adds the same difference to every row it crosses whole,
// so those go in as a step of `ramp` (summed once more), whatever the piece's height. Rows
// outside [0, rows) are left out.
struct Column {
    std::vector<double> delta, ramp;
    int first = 0, last = -1; // rows touched
    double total = 0; // the area left at the last row: the stroke runs past the image

    void resize(int rows)
    {
        delta.assign(static_cast<std::size_t>(rows) + 1, 0);
        ramp.assign(static_cast<std::size_t>(rows) + 1, 0);
        first = std::numeric_limits<int>::max();
        last = -1;
        total = 0;
    }

    // A straight piece over a width from height ya to yb. The area between it and a level c
    // above which it lies, A(c), is quadratic between its ends; a row's covered area is
    // A(y + 1) - A(y), and its difference the next row's change of that. Rows crossed whole all
    // add the width per unit of height, k.
    void addLine(double width, double ya, double yb, double sign, int rows)
    {
        if (width <= 0)
            return;
        const double low = std::min(ya, yb);
        const double high = std::max(ya, yb);
        const int top = static_cast<int>(std::floor(low));
        if (top >= rows)
            return;
        if (top >= 0 && high <= top + 1 && top + 2 < rows) {
            // Most pieces of a dense curve stay within one row: the two differences directly.
            const double below = width * ((low + high) / 2 - top);
            delta[static_cast<std::size_t>(top)] += sign * (width - below);
            delta[static_cast<std::size_t>(top) + 1] += sign * below;
            total += sign * width;
            first = std::min(first, top);
            last = std::max(last, top + 1);
            return;
        }
        const double height = high - low;
        const int lowest = static_cast<int>(std::floor(high));
        if (top >= 0 && lowest + 2 < rows && height > 1e-6) {
            // Inside the image: k on every row from the top end's row to the bottom end's, set
            // right by the hat's share at the two rows round each end; six sums whatever the
            // piece's height.
            const double k = sign * width / height;
            const double f = low - top;
            const double g = high - lowest;
            const auto row = [](int y) { return static_cast<std::size_t>(y); };
            ramp[row(top)] += k;
            ramp[row(lowest)] -= k;
            delta[row(top)] -= k * (1 - (1 - f) * (1 - f) / 2);
            delta[row(top) + 1] -= k * f * f / 2;
            delta[row(lowest)] += k * (1 - (1 - g) * (1 - g) / 2);
            delta[row(lowest) + 1] += k * g * g / 2;
            total += sign * width;
            first = std::min(first, top);
            last = std::max(last, lowest + 1);
            return;
        }
        const int bottom = static_cast<int>(std::ceil(high)); // the last row with a difference
        const bool flat = height < 1e-9;
        const double k = flat ? 0 : width / height;
        const double middle = (low + high) / 2;
        const auto area = [&](double c) {
            if (c <= low)
                return 0.0;
            if (c >= high)
                return width * (c - middle);
            return k * (c - low) * (c - low) / 2;
        };
        total += sign * (area(rows) - area(rows - 1.0));
        int y = top;
        double previous = 0; // the cell above
        if (y < 0) {
            // Rows above the image fold into its first row: their sum is the cell above it.
            previous = area(0) - area(-1.0);
            delta[0] += sign * previous;
            y = 0;
        }
        const int end = std::min(bottom, rows - 1);
        if (y > end) {
            touch(0);
            return;
        }
        touch(y);
        touch(end);
        double before = area(y);
        const auto down = [&](int to) {
            for (; y <= to; ++y) {
                const double next = area(y + 1.0);
                const double cell = next - before;
                delta[static_cast<std::size_t>(y)] += sign * (cell - previous);
                previous = cell;
                before = next;
            }
        };
        // Rows crossed whole: y - 1 >= low and y + 1 <= high.
        const int whole = std::max(y, static_cast<int>(std::ceil(low + 1)));
        const int wholeEnd = std::min(end, static_cast<int>(std::floor(high - 1)));
        if (!flat && wholeEnd >= whole + 2) {
            down(whole - 1);
            ramp[static_cast<std::size_t>(whole)] += sign * k;
            ramp[static_cast<std::size_t>(wholeEnd) + 1] -= sign * k;
            touch(wholeEnd + 1);
            y = wholeEnd + 1;
            before = area(y);
            previous = before - area(y - 1.0);
        }
        down(end);
    }

    // A monotone arc piece: each row's covered area from the exact integral under it.
    void add(const Piece& p, double sign, int rows)
    {
        // The arc's rise over its centre at t from it, and the integral of the rise between two
        // points of one half given their rises: both ends' heights and the areas under them share
        // their roots, and asin t1 - asin t0 is one arcsine.
        const double r = p.radius;
        const auto rise = [r](double t) { return std::sqrt(std::max(0.0, r * r - t * t)); };
        const auto between = [r](double t0, double h0, double t1, double h1) {
            t0 = std::clamp(t0, -r, r);
            t1 = std::clamp(t1, -r, r);
            return (t1 * h1 - t0 * h0 + r * r * arcSine((t1 * h0 - t0 * h1) / (r * r))) / 2;
        };
        const double ta = p.u - p.cx;
        const double tb = p.v - p.cx;
        const double ha = rise(ta);
        const double hb = rise(tb);
        const double ya = p.cy + p.sign * ha;
        const double yb = p.cy + p.sign * hb;
        const double low = std::min(ya, yb);
        const double high = std::max(ya, yb);
        const double width = p.v - p.u;
        const int top = static_cast<int>(std::floor(low));
        const int full = static_cast<int>(std::ceil(high));
        if (top >= rows || width <= 0)
            return;
        if (full <= 0) {
            touch(0);
            delta[0] += sign * width;
            total += sign * width;
            return;
        }
        const double swept = between(ta, ha, tb, hb);
        if (top >= 0 && full == top + 1 && full < rows) {
            // Within one row only the area under the whole piece counts.
            const double cell = width * full - (p.cy * width + p.sign * swept);
            delta[static_cast<std::size_t>(top)] += sign * cell;
            delta[static_cast<std::size_t>(full)] += sign * (width - cell);
            touch(top);
            touch(full);
            total += sign * width;
            return;
        }
        // The area between the level c and the piece where the piece is above it. Where the arc
        // stands at c its rise is |c - cy|.
        const bool leftAbove = ya < yb;
        const bool leftHalf = (p.u + p.v) / 2 < p.cx;
        const auto above = [&](double c) {
            if (c <= low)
                return 0.0;
            if (c >= high)
                return width * c - (p.cy * width + p.sign * swept);
            const double d = c - p.cy;
            const double t = rise(d);
            const double x = std::clamp(leftHalf ? p.cx - t : p.cx + t, p.u, p.v);
            const double tx = x - p.cx;
            const double hx = x == p.u ? ha : x == p.v ? hb : std::abs(d);
            return leftAbove ? (x - p.u) * (c - p.cy) - p.sign * between(ta, ha, tx, hx)
                             : (p.v - x) * (c - p.cy) - p.sign * between(tx, hx, tb, hb);
        };
        int y = std::max(top, 0);
        const int end = std::min(full, rows);
        touch(y);
        double before = above(y);
        double previous = 0;
        for (; y < end; ++y) {
            const double next = above(y + 1.0);
            const double cell = next - before;
            delta[static_cast<std::size_t>(y)] += sign * (cell - previous);
            previous = cell;
            before = next;
        }
        if (full < rows) {
            delta[static_cast<std::size_t>(full)] += sign * (width - previous);
            touch(full);
            total += sign * width;
        } else {
            touch(rows - 1);
            total += sign * previous;
        }
    }

    void touch(int row)
    {
        first = std::min(first, row);
        last = std::max(last, row);
    }

    void clear()
    {
        for (int y = first; y <= last; ++y) {
            delta[static_cast<std::size_t>(y)] = 0;
            ramp[static_cast<std::size_t>(y)] = 0;
        }
        first = std::numeric_limits<int>::max();
        last = -1;
        total = 0;
    }
};

// One side of one stroke: its outer edge as runs, and the candidates they follow.
struct Edge {
    std::vector<Candidate> candidates; // only grows: fresh elements each picture cost as much as making them
    std::size_t count = 0; // candidates in use
    std::vector<Run> runs;
    double flip = 1; // +1 upper edge, -1 lower (mirrored) edge
    double radius = 0;
    std::size_t cursor = 0;

    // Adds the edge's pieces over the column [x, x + 1) to its coverage.
    void addColumn(int x, Column& column, int rows)
    {
        while (cursor < runs.size() && runs[cursor].b <= x)
            ++cursor;
        for (std::size_t j = cursor; j < runs.size() && runs[j].a < x + 1; ++j) {
            const double u = std::max(runs[j].a, static_cast<double>(x));
            const double v = std::min(runs[j].b, x + 1.0);
            if (v <= u)
                continue;
            const Candidate& c = candidates[static_cast<std::size_t>(runs[j].candidate)];
            Piece p;
            p.arc = c.arc;
            p.cx = c.cx;
            p.cy = flip * c.cy;
            p.slope = flip * c.slope;
            p.sign = -flip;
            p.radius = radius;
            if (!c.arc) {
                column.addLine(v - u, p.at(u), p.at(v), flip, rows);
                continue;
            }
            // Arcs go in halves, each monotone.
            if (c.cx > u && c.cx < v) {
                p.u = u, p.v = c.cx;
                column.add(p, flip, rows);
                p.u = c.cx, p.v = v;
                column.add(p, flip, rows);
            } else {
                p.u = u, p.v = v;
                column.add(p, flip, rows);
            }
        }
    }
};

// The candidates of a polyline for the four edges ([halo, line] x [upper, lower], the lower
// mirrored), whose radius and side are set: the arc of each point, then the edge of the segment
// that leaves it. A segment's length and slope serve all four.
void listCandidates(std::span<const QPointF> points, Edge (&edges)[4])
{
    Candidate* next[4];
    for (int e = 0; e < 4; ++e) {
        if (edges[e].candidates.size() < 2 * points.size())
            edges[e].candidates.resize(2 * points.size());
        next[e] = edges[e].candidates.data();
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        const QPointF& p = points[i];
        for (int e = 0; e < 4; ++e) {
            const double r = edges[e].radius;
            *next[e]++ = {p.x() - r, p.x() + r, p.x(), edges[e].flip * p.y(), 0, true};
        }
        if (i + 1 == points.size())
            continue;
        const double dx = points[i + 1].x() - p.x();
        const double dy = points[i + 1].y() - p.y();
        if (dx <= 1e-9) // a vertical segment's edge is its outer end's arc
            continue;
        const double length = std::sqrt(dx * dx + dy * dy);
        const double slope = dy / dx;
        for (int pen = 0; pen < 2; ++pen) {
            const double scale = edges[2 * pen].radius / length;
            for (int side = 0; side < 2; ++side) {
                const double flip = edges[2 * pen + side].flip;
                Candidate& edge = *next[2 * pen + side]++;
                edge.lo = p.x() + flip * dy * scale;
                edge.hi = points[i + 1].x() + flip * dy * scale;
                edge.cx = edge.lo;
                edge.cy = flip * p.y() - dx * scale;
                edge.slope = flip * slope;
                edge.arc = false;
            }
        }
    }
    for (int e = 0; e < 4; ++e)
        edges[e].count = static_cast<std::size_t>(next[e] - edges[e].candidates.data());
}

} // namespace

CurveRaster::CurveRaster(std::vector<QPointF> points, Style style)
    : points_(std::move(points)), style_(std::move(style))
{
    if (points_.size() == 1)
        points_.push_back(points_.front());
}

void CurveRaster::draw(QImage& image, int first, int last) const
{
    const int rows = image.height();
    first = std::max(first, 0);
    last = std::min(last, image.width());
    if (points_.empty() || rows <= 0 || first >= last)
        return;

    // Only points whose strokes can reach the columns, with one more each side for the segments
    // that cross into them.
    const double reach = std::max(style_.haloWidth, style_.lineWidth) / 2 + 1;
    auto from = std::lower_bound(points_.begin(), points_.end(), first - reach,
                                 [](const QPointF& p, double x) { return p.x() < x; });
    auto to = std::upper_bound(points_.begin(), points_.end(), last + reach,
                               [](double x, const QPointF& p) { return x < p.x(); });
    if (from != points_.begin())
        --from;
    if (to != points_.end())
        ++to;
    const std::span<const QPointF> near(&*from, static_cast<std::size_t>(to - from));

    // Working buffers kept between pictures: fresh ones cost page faults every picture.
    thread_local struct {
        Envelope envelope;
        Edge edges[4]; // [halo, line] x [upper, lower]
        Column columns[2];
    } scratch;
    auto& edges = scratch.edges;
    const double radii[2] = {style_.haloWidth / 2, style_.lineWidth / 2};
    for (int e = 0; e < 4; ++e) {
        edges[e].flip = e % 2 == 0 ? 1 : -1;
        edges[e].radius = radii[e / 2];
        edges[e].cursor = 0;
        edges[e].runs.clear();
    }
    listCandidates(near, edges);
    for (Edge& e : edges) {
        if (e.radius <= 0)
            continue;
        scratch.envelope.setRadius(e.radius);
        scratch.envelope.runs({e.candidates.data(), e.count}, e.runs);
    }

    // The pixels are clear, so each is one of a few colours: shade or nothing under the halo at
    // its coverage, and the line over that.
    const quint32 shade = qPremultiply(style_.shade.rgba());
    const quint32 halo = qPremultiply(style_.halo.rgba());
    const quint32 line = qPremultiply(style_.line.rgba());
    quint32 underLine[2][256];
    quint32 lineAt[256]; // the line at each coverage
    quint32 lineKeeps[256]; // and how much of what is under it shows
    for (int cover = 0; cover < 256; ++cover) {
        underLine[0][cover] = over(0, halo, cover);
        underLine[1][cover] = over(shade, halo, cover);
        lineAt[cover] = over(0, line, cover);
        lineKeeps[cover] = 255 - qAlpha(lineAt[cover]);
    }
    auto& columns = scratch.columns;
    for (Column& c : columns)
        c.resize(rows);
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const int shadeFrom = std::max(0, static_cast<int>(std::ceil(style_.shadeTop - 0.5)));
    auto segment = std::next(points_.begin());
    for (int x = first; x < last; ++x) {
        for (int e = 0; e < 4; ++e)
            if (!edges[e].runs.empty())
                edges[e].addColumn(x, columns[e / 2], rows);
        // The shade takes whole pixels by their centres, as an unantialiased fill does; the halo
        // covers its edge along the curve.
        const double centre = x + 0.5;
        int shadeTo = shadeFrom;
        if (centre >= points_.front().x() && centre < points_.back().x()) {
            while (std::next(segment) != points_.end() && segment->x() <= centre)
                ++segment;
            const QPointF& q = *segment;
            const QPointF& p = *std::prev(segment);
            const double y = q.x() > p.x() ? p.y() + (q.y() - p.y()) * (centre - p.x()) / (q.x() - p.x()) : q.y();
            shadeTo = std::clamp(static_cast<int>(std::ceil(y - 0.5)), shadeFrom, rows);
        }
        Column& haloColumn = columns[0];
        Column& lineColumn = columns[1];
        const auto pixel = [&](int y) -> quint32& { return reinterpret_cast<quint32*>(bits + y * stride)[x]; };
        // Shade alone down to the first row a stroke touches.
        const int stroked = std::min({haloColumn.first, lineColumn.first, rows});
        int y = shadeFrom;
        for (; y < std::min(shadeTo, stroked); ++y)
            pixel(y) = shade;
        y = std::min(y, stroked);
        const bool pastImage = haloColumn.total > 1e-9 || lineColumn.total > 1e-9;
        const int bottom = pastImage ? rows : std::max({shadeTo, haloColumn.last + 1, lineColumn.last + 1});
        double haloArea = 0, lineArea = 0, haloStep = 0, lineStep = 0;
        for (; y < bottom; ++y) {
            const auto row = static_cast<std::size_t>(y);
            haloStep += haloColumn.ramp[row];
            lineStep += lineColumn.ramp[row];
            haloArea += haloColumn.delta[row] + haloStep;
            lineArea += lineColumn.delta[row] + lineStep;
            const bool shaded = y >= shadeFrom && y < shadeTo;
            const quint32 under = underLine[shaded ? 1 : 0][coverageOf(haloArea)];
            const int cover = coverageOf(lineArea);
            const quint32 p = cover == 0 ? under : lineAt[cover] + byteMul(under, lineKeeps[cover]);
            if (p != 0)
                pixel(y) = p;
        }
        haloColumn.clear();
        lineColumn.clear();
    }
}

} // namespace brevant
