/*
 * Turns peak and band arrays into a filled waveform outline, and a beat grid into thin vertical
 * lines. For the waveform, columns reduces the peaks to one half height per column plus colour
 * stops, path joins these into a mirrored outline and paint fills it. For the grid, lines picks
 * what is worth drawing at the current pixel spacing, and paint merges it into a one-row image.
 * WaveformContent::draw sets up both for a slice of content x and draws slightly past each side,
 * so that neighbouring slices join without a seam.
 */
#include "Views/Waveform/WaveformCanvases.h"

#include <QImage>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>

#include "Views/Theme/Theme.h"

namespace brevant {

namespace {

using Triple = std::array<double, 3>;

Triple triple(const BandTriple& b)
{
    return {b.low, b.mid, b.high};
}

// Scales the bands so that the strongest is 1: 0.2, 0.4, 0.1 become 0.5, 1, 0.25. The floor on m
// keeps silence from dividing by zero and yields zeros.
Triple shares(const Triple& bands)
{
    double m = std::max({bands[0], bands[1], bands[2]});
    if (m <= 0.0001)
        m = 0.0001;
    return {bands[0] / m, bands[1] / m, bands[2] / m};
}

QColor stopColour(const Triple& s)
{
    // Shares of 0 to 1 map to 0.25 to 1, so silence is dark grey rather than black.
    return QColor::fromRgbF(static_cast<float>(0.25 + 0.75 * s[0]), static_cast<float>(0.25 + 0.75 * s[1]),
                            static_cast<float>(0.25 + 0.75 * s[2]));
}

// Floor division that stays right for negative line indices.
long long floorDiv(long long a, long long b)
{
    // For -3 and 4 C++ truncates to 0 with remainder -3; the signs differ, so q drops to -1.
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

long long floorMod(long long a, long long b)
{
    // For a positive b the result lies in 0 to b - 1: -3 and 4 give 1. Lines before the anchor
    // have negative indices and need this.
    return a - b * floorDiv(a, b);
}

} // namespace

// Column c stands for content column firstColumn + c, and the waveform begins at originColumn. The
// result stays marked empty when there are no peaks or fewer than two columns to join.
WaveformSliceCanvas::Columns WaveformSliceCanvas::columns(double width, double height) const
{
    Columns out;
    const std::size_t count = peaks != nullptr ? peaks->size() : 0;
    if (count == 0 || contentWidth < 1 || width < 2)
        return out;
    const double n = static_cast<double>(count);
    // A height of 100 gives margin 4 and full 46; a height of 20 gives margin 1.6 and full 8.4.
    const double margin = std::min(0.08 * height, 4.0);
    out.middle = height / 2;
    const double full = std::max(out.middle - margin, 1.0);
    const int columnCount = std::max(2, static_cast<int>(std::round(width)));
    const double span = spanColumns.value_or(contentWidth);
    // Peaks per column: 10000 peaks over 2000 columns give 5. Below 1 the peaks are stretched and
    // get interpolated.
    const double r = span >= 1 ? n / span : n;
    const double effectiveSpan = span >= 1 ? span : 1;
    // Bands are read with the peaks' indices, so both arrays must have the same length.
    const bool banded = spectral && bands != nullptr && bands->size() == count;
    // Limits drawing to columns inside the waveform: with firstColumn -1 and originColumn 0, c0 is
    // 1.
    const int c0 = std::max(0, static_cast<int>(std::ceil(originColumn - firstColumn)));
    const int c1 = std::min(columnCount - 1, static_cast<int>(std::floor(effectiveSpan + originColumn - firstColumn)));
    if (c1 - c0 < 1)
        return out;
    out.empty = false;
    out.c0 = c0;
    out.c1 = c1;
    out.banded = banded;
    // Columns that get no peak keep this minimum, so the outline never collapses.
    out.halfHeights.assign(static_cast<std::size_t>(columnCount), 0.5);
    const auto& pk = *peaks;
    std::optional<Triple> lastShares;
    int lastStopColumn = 0;
    for (int c = c0; c <= c1; ++c) {
        const double p = r * (firstColumn + c - originColumn);
        if (p < 0)
            continue;
        // The column at the waveform's very end has p equal to n, so it keeps the minimum height
        // and adds no colour stop.
        if (p >= n)
            break;
        double v = 0;
        Triple band{0, 0, 0};
        if (r >= 1) {
            const auto lo = static_cast<std::size_t>(std::clamp(std::floor(p), 0.0, n - 1));
            // With r 5 and p 15 this reads peaks 15 to 20, and the next column starts at 20. The
            // height is the maximum, so short spikes survive; the bands are averaged.
            const auto hi = std::clamp(static_cast<std::size_t>(std::floor(p + r)) + 1, lo + 1, count);
            for (std::size_t i = lo; i < hi; ++i) {
                v = std::max(v, static_cast<double>(pk[i]));
                if (banded) {
                    const Triple b = triple((*bands)[i]);
                    for (std::size_t k = 0; k < 3; ++k)
                        band[k] += b[k];
                }
            }
            if (banded) {
                for (auto& b : band)
                    b /= static_cast<double>(hi - lo);
            }
        } else {
            // Peak i is centred at i + 0.5. For p 2.75, q is 2.25, so the value is three quarters
            // of peak 2 and one quarter of peak 3. Both ends are held flat by the clamp.
            const double q = std::clamp(p - 0.5, 0.0, n - 1);
            const auto i = static_cast<std::size_t>(q);
            const double f = q - static_cast<double>(i);
            const std::size_t j = std::min(i + 1, count - 1);
            v = pk[i] + (pk[j] - pk[i]) * f;
            if (banded) {
                const Triple a = triple((*bands)[i]);
                const Triple b = triple((*bands)[j]);
                for (std::size_t k = 0; k < 3; ++k)
                    band[k] = a[k] + (b[k] - a[k]) * f;
            }
        }
        // Half a point above and below the middle keeps silence visible as a thin line.
        out.halfHeights[static_cast<std::size_t>(c)] = std::max(heightScale * full * v, 0.5);
        if (!banded)
            continue;
        const Triple s = shares(band);
        // A stop is set at the ends, after 8 columns without one, or when a share moves by more
        // than 0.03, so a steady sound needs few. The empty lastShares is tested first, which
        // keeps the loop below from reading it.
        bool add = !lastShares || c == c0 || c == c1 || c - lastStopColumn >= 8;
        for (std::size_t k = 0; !add && k < 3; ++k)
            add = std::abs(s[k] - (*lastShares)[k]) > 0.03;
        if (add) {
            // c1 - c0 is at least 1 here because of the early return above.
            out.stops.push_back({static_cast<double>(c - c0) / (c1 - c0), stopColour(s)});
            lastShares = s;
            lastStopColumn = c;
        }
    }
    return out;
}

QPainterPath WaveformSliceCanvas::path(const Columns& columns)
{
    QPainterPath path;
    if (columns.empty)
        return path;
    path.setFillRule(Qt::WindingFill);
    const auto h = [&](int c) { return columns.halfHeights[static_cast<std::size_t>(c)]; };
    // Runs along the top from left to right and back along the bottom, so one closed shape holds
    // both halves.
    path.moveTo(columns.c0, columns.middle - h(columns.c0));
    for (int c = columns.c0 + 1; c <= columns.c1; ++c)
        path.lineTo(c, columns.middle - h(c));
    for (int c = columns.c1; c >= columns.c0; --c)
        path.lineTo(c, columns.middle + h(c));
    path.closeSubpath();
    return path;
}

namespace {

// The gradient's colour at a location between its stops.
QColor colourAt(const std::vector<WaveformSliceCanvas::Stop>& stops, double location)
{
    // Needs at least one stop, in rising order; paint checks for an empty list before calling.
    // Locations outside the stops take the nearest end colour.
    if (location <= stops.front().location)
        return stops.front().colour;
    for (std::size_t i = 1; i < stops.size(); ++i) {
        if (location <= stops[i].location) {
            const auto& a = stops[i - 1];
            const auto& b = stops[i];
            // Two stops at one location would divide by zero, so the later one wins.
            const double f = b.location > a.location ? (location - a.location) / (b.location - a.location) : 1;
            return QColor::fromRgbF(static_cast<float>(a.colour.redF() + (b.colour.redF() - a.colour.redF()) * f),
                                    static_cast<float>(a.colour.greenF() + (b.colour.greenF() - a.colour.greenF()) * f),
                                    static_cast<float>(a.colour.blueF() + (b.colour.blueF() - a.colour.blueF()) * f));
        }
    }
    return stops.back().colour;
}

} // namespace

void WaveformSliceCanvas::paint(QPainter& painter, double width, double height) const
{
    const Columns cols = columns(width, height);
    if (cols.empty)
        return;
    const QPainterPath outline = path(cols);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    if (!cols.banded || cols.stops.empty()) {
        painter.setBrush(Color::waveformBar());
        painter.drawPath(outline);
        return;
    }
    // The painter keeps a gradient in a table of about a thousand colours: a long outline is
    // filled in pieces, each with the stops of its own span, so every column gets its colour.
    constexpr int piece = 256;
    const double span = cols.c1 - cols.c0;
    for (int from = cols.c0; from < cols.c1; from += piece) {
        const int to = std::min(from + piece, cols.c1);
        // Piece ends as fractions of the whole outline. For 600 columns the second piece runs from
        // 256/600 to 512/600, and a stop at 0.64 lands at 0.5 within it.
        const double a = (from - cols.c0) / span;
        const double b = (to - cols.c0) / span;
        QLinearGradient gradient(QPointF(from, cols.middle), QPointF(to, cols.middle));
        // The end colours are interpolated from the full stop list, so two pieces have the same
        // colour where they meet.
        gradient.setColorAt(0, colourAt(cols.stops, a));
        for (const auto& stop : cols.stops) {
            if (stop.location > a && stop.location < b)
                gradient.setColorAt((stop.location - a) / (b - a), stop.colour);
        }
        gradient.setColorAt(1, colourAt(cols.stops, b));
        painter.save();
        // The outermost pieces are left open, so the antialiased edge of the outline is not cut
        // off. The clip intersects, which keeps a clip set by the caller in force.
        const double left = from == cols.c0 ? -1e6 : from;
        const double right = to == cols.c1 ? 1e6 : to;
        painter.setClipRect(QRectF(left, -1e6, right - left, 2e6), Qt::IntersectClip);
        painter.setBrush(gradient);
        painter.drawPath(outline);
        painter.restore();
    }
}

double BeatgridCanvas::Grid::lineSpacing() const
{
    // At 120 bpm with 4 beats a bar lasts 2 s, so a quarter bar per line gives 0.5 s. Without a
    // tempo the result is 0, which the callers take as no grid.
    return bpm > 0 ? barsPerLine * (60.0 / bpm * beatsPerBar) : 0;
}

double BeatgridCanvas::Grid::barLength() const
{
    return bpm > 0 ? 60.0 / bpm * beatsPerBar : 0;
}

long long BeatgridCanvas::Grid::firstLineIndex(double t) const
{
    const double l = lineSpacing();
    if (!(bpm > 0) || !(l > 0))
        return 0;
    // Gives the last line at or before t, negative ahead of the anchor: anchor 1 s, spacing 0.5 s
    // and t 0 give -2.
    return static_cast<long long>(std::floor((t - anchorSeconds) / l));
}

std::vector<BeatgridCanvas::Line> BeatgridCanvas::allLines(double width) const
{
    std::vector<Line> out;
    const double l = grid.lineSpacing();
    // The loop below has no end condition of its own, so it relies on a positive spacing to pass
    // the end.
    if (!(grid.bpm > 0) || !(l > 0) || !(duration > 0) || !(visibleStart < visibleEnd))
        return out;
    const double b = grid.barLength();
    const double scale = width / (visibleEnd - visibleStart);
    for (long long k = grid.firstLineIndex(visibleStart);; ++k) {
        const double t = grid.anchorSeconds + l * static_cast<double>(k);
        if (t > duration || t > visibleEnd)
            break;
        if (t < 0 || t < visibleStart)
            continue;
        bool bar = false;
        if (b > 0) {
            // With 0.5 s lines and 2 s bars, k = 4 gives 1 and is a bar, while k = 3 gives 0.75
            // and is not. The tolerance absorbs rounding.
            const double q = l * static_cast<double>(k) / b;
            bar = std::abs(q - std::round(q)) < 0.000001;
        }
        out.push_back({(t - visibleStart) * scale, bar});
    }
    return out;
}

// Finds the same lines as allLines, then thins them so that those kept stay about two device
// pixels apart, with bars taking precedence over the lines between them.
std::vector<BeatgridCanvas::Line> BeatgridCanvas::lines(double width) const
{
    std::vector<Line> out;
    const double l = grid.lineSpacing();
    if (!(grid.bpm > 0) || !(l > 0) || !(duration > 0) || !(visibleStart < visibleEnd))
        return out;
    const double b = grid.barLength();
    const double scale = width / (visibleEnd - visibleStart);
    const double spacing = l * scale * std::max(devicePixelRatio, 0.0001); // device pixels between lines
    constexpr double minimum = 2;
    const auto stride = [&](double gap) {
        // The smallest whole step that reaches the minimum: a gap of 0.3 gives 7. The small
        // subtraction stops rounding error from pushing an exact quotient up by one.
        return std::max<long long>(1, static_cast<long long>(std::ceil(minimum / gap - 1e-9)));
    };
    const long long lineStride = stride(spacing);
    // Lines per bar when bars fall on whole lines; 0 when they do not.
    long long perBar = 0;
    if (b > 0) {
        const double ratio = b / l;
        if (ratio >= 1 - 1e-9 && std::abs(ratio - std::round(ratio)) < 1e-6)
            perBar = std::llround(ratio);
    }
    // Counted in lines: with spacing 0.3 and 4 lines per bar, bars are 1.2 apart, so every second
    // bar is kept and the stride is 8.
    const long long barStride = perBar > 0 ? perBar * stride(spacing * static_cast<double>(perBar)) : lineStride;
    for (long long k = grid.firstLineIndex(visibleStart);; ++k) {
        const double t = grid.anchorSeconds + l * static_cast<double>(k);
        if (t > duration || t > visibleEnd)
            break;
        if (t < 0 || t < visibleStart)
            continue;
        bool bar = false;
        if (b > 0) {
            const double q = l * static_cast<double>(k) / b;
            bar = std::abs(q - std::round(q)) < 0.000001;
        }
        bool keep = false;
        if (bar) {
            // Strides count from the anchor's line, not from the visible start, so the choice
            // holds while scrolling and neighbouring slices agree.
            keep = perBar > 0 ? floorMod(k, barStride) == 0 : floorMod(k, lineStride) == 0;
        } else if (floorMod(k, lineStride) == 0) {
            keep = true;
            if (perBar > 0) {
                const long long lower = floorMod(k, barStride);
                const double gap = static_cast<double>(std::min(lower, barStride - lower)) * spacing;
                keep = gap >= minimum - 1e-9;
            }
        }
        if (keep)
            out.push_back({(t - visibleStart) * scale, bar});
    }
    return out;
}

void BeatgridCanvas::paint(QPainter& painter, double width, double height) const
{
    const auto drawn = lines(width);
    if (drawn.empty() || !(width > 0) || !(height > 0))
        return;
    // The lines are vertical: their coverage is worked out once per device pixel column, as an
    // antialiased fill of each line's rectangle would give it, and one row is stretched down the
    // canvas. Thousands of lines then cost one small image.
    const double ratio = std::max(painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0, 1.0);
    const int columns = static_cast<int>(std::ceil(width * ratio));
    std::vector<double> clear(static_cast<std::size_t>(columns), 1.0); // what shows through
    for (const auto& line : drawn) {
        const double half = line.bar ? 0.5 : 0.25;
        const double opacity = line.bar ? 0.3 : 0.15;
        const double left = (line.x - half) * ratio;
        const double right = (line.x + half) * ratio;
        const int first = std::max(0, static_cast<int>(std::floor(left)));
        const int last = std::min(columns - 1, static_cast<int>(std::ceil(right)) - 1);
        for (int c = first; c <= last; ++c) {
            const double covered = std::min(right, c + 1.0) - std::max(left, static_cast<double>(c));
            if (covered > 0)
                clear[static_cast<std::size_t>(c)] *= 1 - opacity * covered;
        }
    }
    QImage row(columns, 1, QImage::Format_ARGB32_Premultiplied);
    auto* pixels = reinterpret_cast<QRgb*>(row.scanLine(0));
    for (int c = 0; c < columns; ++c) {
        const int v = static_cast<int>(std::lround(255 * (1 - clear[static_cast<std::size_t>(c)])));
        // White in premultiplied form, so each colour channel equals the alpha.
        pixels[c] = qRgba(v, v, v, v);
    }
    // Uses the rounded-up column count, not width, so one image column matches one device pixel:
    // width 100.3 at ratio 2 makes 201 columns, drawn 100.5 wide.
    painter.drawImage(QRectF(0, 0, columns / ratio, height), row);
}

void WaveformContent::draw(QPainter& painter, double firstX, double width, double height, double contentWidth) const
{
    if (peaks != nullptr && !peaks->empty()) {
        WaveformSliceCanvas canvas;
        canvas.peaks = peaks;
        // Starts at least one column early, and the extra width below runs past the right side, so
        // the outline's vertical ends fall outside the slice. For firstX 256 and width 256 the
        // columns run from 255 to 513.
        canvas.firstColumn = std::floor(firstX) - 1;
        canvas.contentWidth = contentWidth;
        canvas.bands = bands;
        canvas.spectral = spectral;
        canvas.heightScale = heightScale;
        painter.save();
        painter.translate(canvas.firstColumn, inset);
        canvas.paint(painter, width + 3, std::max(height - 2 * inset, 0.0));
        painter.restore();
    }
    if (grid && duration > 0) {
        BeatgridCanvas lines;
        lines.grid = *grid;
        lines.duration = duration;
        const double w = std::max(contentWidth, 1.0);
        // One point more on each side lets a line on the border be drawn by both slices, each
        // showing its part. With content width 2000 and 100 s, firstX 256 starts at 12.75 s. The
        // translation and width below must use the same margin, or the lines would shift.
        lines.visibleStart = (firstX - 1) / w * duration;
        lines.visibleEnd = (firstX + width + 1) / w * duration;
        lines.devicePixelRatio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1;
        painter.save();
        painter.translate(firstX - 1, 0);
        lines.paint(painter, width + 2, height);
        painter.restore();
    }
}

} // namespace brevant
