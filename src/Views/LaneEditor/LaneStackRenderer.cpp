/*
 * Paints vertical slices of the lane stack, each covering the rows for one horizontal stretch of
 * the content. For each row it fills the panel, then layers the region, its end markers, the beat
 * lines, the envelope, the trim shades and the fade ramps, in that order. Cue times become x
 * positions by scaling to the content width and subtracting the slice's start column, which
 * `drawStack` stores for its helpers. Positions of a lane being dragged come from the controller,
 * while waveform data comes through the two lookups.
 */
#include "Views/LaneEditor/LaneStackRenderer.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "App/ShowControl/WaveformController.h"
#include "Views/Theme/Theme.h"

namespace brevant {

namespace {

// Replaces the colour's own alpha instead of scaling it; the clamp keeps it in the 0 to 1 that
// QColor accepts.
QColor alpha(QColor c, double a)
{
    c.setAlphaF(static_cast<float>(std::clamp(a, 0.0, 1.0)));
    return c;
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
long long roundAway(double v)
{
    return static_cast<long long>(std::llround(v));
}

} // namespace

LaneStackChange LaneStackRenderer::update(LaneStackSpec spec)
{
    // The comparison needs the old description intact, so it has to run before the move below
    // replaces it.
    const LaneStackChange change = LaneStackChange::classify(spec_, spec);
    spec_ = std::move(spec);
    return change;
}

// Either lookup may be empty: without peaks no envelope is drawn, without bands it takes the plain
// colour. Storing new ones invalidates no tile, so slices already drawn keep their look until
// something else redraws them.
void LaneStackRenderer::setLookups(PeakLookup peaks, BandLookup bands)
{
    peaks_ = std::move(peaks);
    bands_ = std::move(bands);
}

// Colours a column by the balance of its bands, not by loudness: each is divided by the strongest,
// then lifted by a quarter so that no channel goes black. Bands of 0.4, 0.2 and 0 give 255, 159
// and 63. The 0.0001 floor avoids dividing by zero, and silence comes out as an even dark grey.
QRgb LaneStackRenderer::bandColour(const BandTriple& band)
{
    const double norm = std::max(
        {static_cast<double>(band.low), static_cast<double>(band.mid), static_cast<double>(band.high), 0.0001});
    const auto channel = [norm](float v) {
        const double c = (static_cast<double>(v) / norm * 0.75 + 0.25) * 255;
        return std::clamp(static_cast<int>(c), 0, 255);
    };
    return qRgba(channel(band.low), channel(band.mid), channel(band.high), 255);
}

// Builds the region's outline for one slice, rounding just the ends that lie in it. In a slice 256
// wide, a region from 100 to 900 is cut at 257, with round corners on the left and square ones on
// the right, so neighbouring slices join without notches.
QPainterPath LaneStackRenderer::regionOutline(double x1, double x2, double rowWidth, double top, double height)
{
    // Cutting one point beyond the slice puts the one-point stroke along a cut edge out of sight.
    const double cx1 = std::max(x1, -1.0);
    const double cx2 = std::min(x2, rowWidth + 1);
    const QRectF box(cx1, top, cx2 - cx1, height);
    // Half the shorter side caps the radius so that opposite arcs cannot overlap: a region 6
    // points wide gets a radius of 3 instead of 4.
    const double r = std::min(std::min(box.width(), box.height()) / 2, 4.0);
    const bool left = x1 >= cx1 - 0.5;
    const bool right = x2 <= cx2 + 0.5;
    QPainterPath path;
    if (!(r > 0) || (!left && !right)) {
        path.addRect(box);
        return path;
    }
    const double d = 2 * r;
    const double l = box.left();
    const double t = box.top();
    const double rt = box.right();
    const double b = box.bottom();
    if (left) {
        path.moveTo(l, t + r);
        // Qt measures angles counter-clockwise from three o'clock, so the negative sweeps trace
        // the outline clockwise from the left edge. Each arc has to start where the previous
        // segment ended, or `arcTo` adds a connecting line.
        path.arcTo(QRectF(l, t, d, d), 180, -90);
    } else {
        path.moveTo(l, t);
    }
    if (right) {
        path.lineTo(rt - r, t);
        path.arcTo(QRectF(rt - d, t, d, d), 90, -90);
        path.lineTo(rt, b - r);
        path.arcTo(QRectF(rt - d, b - d, d, d), 0, -90);
    } else {
        path.lineTo(rt, t);
        path.lineTo(rt, b);
    }
    if (left) {
        path.lineTo(l + r, b);
        path.arcTo(QRectF(l, b - d, d, d), 270, -90);
    } else {
        path.lineTo(l, b);
    }
    path.closeSubpath();
    return path;
}

// Expects the painter's origin at the slice's left edge, with `column` as that edge's x in the
// content. The rows start at y 0 and the width is in points.
void LaneStackRenderer::drawStack(QPainter& painter, double column, double width, double contentWidth,
                                  double devicePixelRatio) const
{
    if (!(spec_.duration > 0) || spec_.rows.empty() || !(contentWidth > 0))
        return;
    // `drawRow` and `drawEnvelope` read this member, so it must be set before the first row, and
    // two slices cannot be drawn at once on the same renderer.
    tileColumn_ = column;
    const QRectF clip = painter.hasClipping() ? painter.clipBoundingRect() : QRectF();
    for (std::size_t i = 0; i < spec_.rows.size(); ++i) {
        const LaneStackRow& row = spec_.rows[i];
        const QRectF r(0, spec_.rowTop(i), width, spec_.rowHeight);
        // When a single row's band is redrawn, the painter's clip lets the other rows be skipped.
        // Without clipping the rectangle stays null and every row is drawn.
        if (!clip.isNull() && !clip.intersects(r))
            continue;
        painter.save();
        painter.setClipRect(r, Qt::IntersectClip);
        painter.setOpacity(row.opacity);
        // The row's opacity is already set, so it dims the panel fill too. A row without a file,
        // or whose file is missing, gets nothing beyond this fill.
        painter.fillRect(r, Color::appPanel());
        if (row.lane.url && !row.fileMissing)
            drawRow(painter, row, r, contentWidth, devicePixelRatio);
        painter.restore();
    }
}

void LaneStackRenderer::drawRow(QPainter& painter, const LaneStackRow& row, const QRectF& r, double cw,
                                double ratio) const
{
    // The controller may substitute the lane's live geometry during a drag, so the positions below
    // must come from this copy and not from `row.lane`.
    const Lane lane = controller_ ? controller_->effectiveLane(row.lane, spec_.trackID) : row.lane;
    const double D = spec_.duration;
    const double off = lane.offsetSeconds;
    const double fd = lane.fileDuration;
    const double ts = lane.trimStartSeconds;
    const double te = lane.trimEndSeconds;
    // With a content width of 2000, a duration of 100 and a start column of 512, time 30 lies at
    // 600 in the content and at 88 in the slice.
    const auto tileX = [&](double t) { return cw * t / D - tileColumn_; };
    // A file of 10 seconds at offset 2 with trims of 1 and 3 is audible from 3 to 9. The `max`
    // keeps the end from falling before the start when the trims exceed the file. With an unknown
    // file length the region takes the cue's duration from the offset on.
    const double start = fd > 0 ? off + ts : off;
    const double end = fd > 0 ? off + std::max(fd - te, ts) : off + D;
    const double x1 = tileX(start);
    const double x2 = tileX(end);
    const double w = r.width();
    const QColor& tint = row.tint;

    painter.setRenderHint(QPainter::Antialiasing, true);
    if (std::max(x1, -1.0) < std::min(x2, w + 1)) {
        const QPainterPath outline = regionOutline(x1, x2, w, r.top(), r.height());
        QLinearGradient fill(0, r.top(), 0, r.bottom());
        fill.setColorAt(0, alpha(tint, row.audible ? 0.13 : 0.05));
        fill.setColorAt(1, alpha(tint, row.audible ? 0.03 : 0.015));
        painter.fillPath(outline, fill);
        // The outline stroked 1 point wide with a gradient pen: the same pixels as filling the
        // stroked outline, without building it.
        QLinearGradient edgeFill(0, r.top(), 0, r.bottom());
        edgeFill.setColorAt(0, alpha(tint, row.audible ? 0.32 : 0.12));
        edgeFill.setColorAt(1, alpha(tint, 0));
        painter.strokePath(outline, QPen(QBrush(edgeFill), 1));
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QColor endColour = alpha(tint, row.audible ? 0.85 : 0.3);
    // Both markers are 2 points wide and lie inside the region: the first grows right from the
    // start, the second left from the end.
    if (x1 >= -1 && x1 <= w + 1)
        painter.fillRect(QRectF(x1, r.top(), 2, r.height()), endColour);
    if (x2 >= -1 && x2 <= w + 1)
        painter.fillRect(QRectF(x2 - 2, r.top(), 2, r.height()), endColour);

    // Beat lines: a line closer than two device pixels to one drawn is left out, bar lines first,
    // so a dense grid on a long cue costs what its pixels show.
    if (spec_.beatGrid && spec_.beatGrid->bpm > 0) {
        // The grid is asked for this slice's time range alone. At a content width of 2000 for 100
        // seconds, a slice from 512 and 256 wide covers 25.6 to 38.4 seconds.
        BeatgridCanvas grid;
        grid.grid = *spec_.beatGrid;
        grid.duration = D;
        grid.visibleStart = D * tileColumn_ / std::max(cw, 1.0);
        grid.visibleEnd = D * (tileColumn_ + w) / std::max(cw, 1.0);
        grid.devicePixelRatio = ratio;
        // Snapped to device pixels: a bar line is one point, a thin line half a point.
        for (const auto& line : grid.lines(w)) {
            const double x = std::floor(line.x * ratio) / ratio;
            if (line.bar)
                painter.fillRect(QRectF(x, r.top(), 1, r.height()), QColor(255, 255, 255, 77));
            else
                painter.fillRect(QRectF(x, r.top(), 0.5, r.height()), QColor(255, 255, 255, 38));
        }
    }

    // The envelope shows the whole file, trimmed parts included. It has to come before the shades,
    // which then darken those parts, and before the fade ramps, which lie on top.
    drawEnvelope(painter, lane, row, r, cw);

    if (fd > 0) {
        const QColor shade = alpha(Color::appPanel(), 0.62);
        // Clamping both ends to the slice leaves an empty span when the trimmed part lies outside
        // it, and nothing is painted.
        const auto shadeSpan = [&](double a, double b) {
            const double lo = std::clamp(tileX(a), 0.0, w);
            const double hi = std::clamp(tileX(b), 0.0, w);
            if (hi - lo > 0)
                painter.fillRect(QRectF(lo, r.top(), hi - lo, r.height()), shade);
        };
        if (ts > 0)
            shadeSpan(off, off + ts);
        if (te > 0)
            shadeSpan(off + std::max(fd - te, ts), off + fd);

        // During a fade drag the live length replaces the dragged side and the other keeps its
        // stored length. Both track and lane must match, so a drag elsewhere leaves this row
        // alone.
        double fadeIn = lane.fade.fadeInSeconds;
        double fadeOut = lane.fade.fadeOutSeconds;
        if (controller_ && controller_->liveLaneFade && controller_->liveLaneFade->trackID == spec_.trackID
            && controller_->liveLaneFade->laneID == lane.id) {
            (controller_->liveLaneFade->isIn ? fadeIn : fadeOut) = controller_->liveLaneFade->seconds;
        }
        const double regionEnd = off + std::max(fd - te, ts);
        if (fadeIn > 0) {
            // The ramp's ends are passed on unclamped, so a fade that crosses several slices keeps
            // one slope; the row's clip cuts off the rest.
            const double xa = tileX(off + ts);
            const double xb = tileX(off + ts + fadeIn);
            if (xb > 0 && xa < w)
                fadeRamp(painter, {xa, r.bottom() - 0.5}, {xb, r.top() + 0.5});
        }
        if (fadeOut > 0) {
            const double xb = tileX(regionEnd);
            const double xa = tileX(regionEnd - fadeOut);
            if (xb > 0 && xa < w)
                fadeRamp(painter, {xa, r.top() + 0.5}, {xb, r.bottom() - 0.5});
        }
    }
}

// Draws the waveform mirrored about the middle of the row, with one height per point column.
// Columns are resampled from the peaks, then filled as a single shape. It returns without drawing
// when there are no peaks, the body is too low or the file lies outside the slice.
void LaneStackRenderer::drawEnvelope(QPainter& painter, const Lane& lane, const LaneStackRow& row, const QRectF& r,
                                     double cw) const
{
    if (!peaks_ || !lane.url)
        return;
    const double D = spec_.duration;
    const double fd = lane.fileDuration > 0 ? lane.fileDuration : D;
    // Width in points of the whole file at this zoom, which is also the resolution asked of the
    // lookups: 25 seconds of a 100-second cue 2000 wide give 500. The lookups must keep the data
    // they return alive until this call ends.
    const double columns = std::max(cw * fd / D, 1.0);
    const std::string& path = lane.url->path();
    const Peaks* peaks = peaks_(path, columns);
    if (peaks == nullptr || peaks->empty())
        return;
    const Bands* bands = spec_.spectral && bands_ ? bands_(path, columns) : nullptr;
    if (bands != nullptr && bands->size() != peaks->size())
        bands = nullptr; // another resolution than the peaks: plain colour
    // A row 100 high loses 4 at the top and bottom, leaving a body of 92; half of that less
    // another 4 makes a full-scale peak 42 high. `heightScale` can push beyond this, and the row's
    // clip cuts the excess.
    const double inset = std::min(r.height() * 0.06, 4.0);
    const QRectF body = r.adjusted(0, inset, 0, -inset);
    if (!(body.height() > 1))
        return;
    const double mid = body.center().y();
    const double h = body.height();
    const double amplitude = std::max(h / 2 - std::min(h * 0.08, 4.0), 1.0);
    const long long n = std::max<long long>(roundAway(r.width()), 2);
    // The file's start in content coordinates. `first` and `last` are the slice columns the file
    // covers, both inclusive, and fewer than two of them make no shape.
    const double fx = cw * lane.offsetSeconds / D;
    const long long first = std::max<long long>(static_cast<long long>(std::ceil(fx - tileColumn_)), 0);
    const long long last = std::min<long long>(n, static_cast<long long>(std::floor(fx + columns - tileColumn_)));
    if (last - first < 1)
        return;
    // `last` can equal `n`, hence the extra entry. Columns the loop skips keep a half height of
    // 0.5 and show as a thin line.
    std::vector<double> y(static_cast<std::size_t>(n + 1), 0.5);
    QImage strip;
    if (bands != nullptr) {
        strip = QImage(static_cast<int>(last - first + 1), 1, QImage::Format_RGBA8888_Premultiplied);
        strip.fill(Qt::transparent);
    }
    const auto count = static_cast<long long>(peaks->size());
    // Peaks per point column. The data may have another resolution than the one asked for, so the
    // position is always scaled by this step.
    const double step = static_cast<double>(count) / columns;
    for (long long x = first; x <= last; ++x) {
        const double p = step * (tileColumn_ + static_cast<double>(x) - fx);
        if (p < 0)
            continue;
        if (p >= static_cast<double>(count))
            break;
        double value = 0;
        BandTriple band;
        // Several peaks share a column: the highest sets the height, so a short transient is not
        // averaged away, while the bands are averaged for the colour. At a step of 2.5 and
        // position 5, peaks 5, 6 and 7 are read.
        if (step >= 1) {
            const long long i0 = std::clamp<long long>(static_cast<long long>(p), 0, count - 1);
            const long long i1 = std::min(std::max(static_cast<long long>(p + step) + 1, i0 + 1), count);
            double lo = 0, mi = 0, hi = 0;
            for (long long i = i0; i < i1; ++i) {
                value = std::max(value, static_cast<double>((*peaks)[static_cast<std::size_t>(i)]));
                if (bands != nullptr) {
                    const BandTriple& b = (*bands)[static_cast<std::size_t>(i)];
                    lo += b.low;
                    mi += b.mid;
                    hi += b.high;
                }
            }
            const double k = static_cast<double>(i1 - i0);
            band = {static_cast<float>(lo / k), static_cast<float>(mi / k), static_cast<float>(hi / k)};
        } else {
            // Fewer peaks than columns: the height is interpolated between peak centres, which lie
            // half a peak in. Position 3.25 becomes 2.75, a quarter of peak 2 plus three quarters
            // of peak 3. The clamp holds the first and last peak flat at the ends.
            const double q = std::clamp(p - 0.5, 0.0, static_cast<double>(count - 1));
            const auto i = static_cast<long long>(q);
            const long long j = std::min(i + 1, count - 1);
            const double f = q - static_cast<double>(i);
            const auto at = [&](long long k) { return static_cast<double>((*peaks)[static_cast<std::size_t>(k)]); };
            value = at(i) + (at(j) - at(i)) * f;
            if (bands != nullptr) {
                const BandTriple& a = (*bands)[static_cast<std::size_t>(i)];
                const BandTriple& b = (*bands)[static_cast<std::size_t>(j)];
                const auto mix = [f](float u, float v) { return static_cast<float>(u + (v - u) * f); };
                band = {mix(a.low, b.low), mix(a.mid, b.mid), mix(a.high, b.high)};
            }
        }
        // The floor of 0.5 on each side of the middle keeps silence visible as a line one point
        // high.
        y[static_cast<std::size_t>(x)] = std::max(amplitude * std::max(value, 0.0) * row.heightScale, 0.5);
        if (bands != nullptr)
            strip.setPixel(static_cast<int>(x - first), 0, bandColour(band));
    }
    // The upper edge runs left to right and the lower edge back, giving one closed shape to fill.
    QPainterPath shape;
    shape.moveTo(static_cast<double>(first), mid - y[static_cast<std::size_t>(first)]);
    for (long long x = first + 1; x <= last; ++x)
        shape.lineTo(static_cast<double>(x), mid - y[static_cast<std::size_t>(x)]);
    for (long long x = last; x >= first; --x)
        shape.lineTo(static_cast<double>(x), mid + y[static_cast<std::size_t>(x)]);
    shape.closeSubpath();

    painter.save();
    painter.setOpacity(row.audible ? 1.0 : 0.25);
    // Whole-point columns: an aliased fill costs a fraction of a smoothed one on 16 rows.
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (bands != nullptr) {
        // The one-pixel-high colour strip stretched over the body without smoothing, as the
        // shape's fill: each point column takes its own colour, with no clip mask to build.
        QBrush brush(strip);
        // Strip pixel 0 has to land on column `first`, the offset used when it was written, and
        // the single pixel row is stretched to the body's height.
        brush.setTransform(QTransform::fromTranslate(static_cast<double>(first), body.top()).scale(1, h));
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.fillPath(shape, brush);
    } else {
        painter.fillPath(shape, Color::waveformBar());
    }
    painter.restore();
}

// Draws a fade between its left point `a` and right point `b`; a rising line means a fade-in. From
// (10, 90) to (50, 10) the third corner is (10, 10), so the shade covers the area above the line,
// where the level is held back.
void LaneStackRenderer::fadeRamp(QPainter& painter, QPointF a, QPointF b)
{
    const bool fadeIn = b.y() < a.y();
    const QPointF c = fadeIn ? QPointF(a.x(), b.y()) : QPointF(b.x(), a.y());
    QPainterPath shade;
    shade.moveTo(a);
    shade.lineTo(b);
    shade.lineTo(c);
    shade.closeSubpath();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(shade, Color::automationShade());
    QPainterPath line;
    line.moveTo(a);
    line.lineTo(b);
    // The upright line marks the fade's full-level end: the right end of a fade-in, the left end
    // of a fade-out.
    const double x = fadeIn ? b.x() : a.x();
    line.moveTo(x, std::min(a.y(), b.y()));
    line.lineTo(x, std::max(a.y(), b.y()));
    // The wide halo goes first so that the thin line on top stays legible over the waveform.
    QPen halo(Color::handleHalo(), 3);
    halo.setCapStyle(Qt::RoundCap);
    painter.strokePath(line, halo);
    QPen pen(Color::fadeHandle(), 1);
    pen.setCapStyle(Qt::RoundCap);
    painter.strokePath(line, pen);
    painter.restore();
}

} // namespace brevant
