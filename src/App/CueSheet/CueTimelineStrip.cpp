/*
 * Draws a cue's timeline as a strip, and a legend for the kinds of marks it contains. A single
 * mapping from seconds to points places everything, with the pre-roll at negative times before 0.
 * The layers go on from back to front: pre-roll, sections, waveform, loops, notes and the time
 * axis, so the order of the blocks decides what covers what. Damaged times are clamped or skipped
 * rather than trusted.
 */
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "App/CueSheet/PageViews.h"
#include "Models/Common/HexColor.h"

namespace brevant::CueSheetPDF {
namespace {

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

QColor sectionColour(const std::optional<QString>& hex)
{
    // A missing or unreadable colour falls back to the standard section ink.
    if (hex)
        if (const auto colour = colorFromHex(hex->toStdString()))
            return QColor(colour->red, colour->green, colour->blue);
    return Ink::section();
}

QString tickLabel(double t)
{
    const double rounded = std::round(t);
    // Not-a-number, negative and huge times all fail the test and read 0:00; 75.4 reads 1:15.
    const long long s = rounded > 0 && rounded < 9.0e15 ? static_cast<long long>(rounded) : 0;
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return QString::fromLatin1(text);
}

} // namespace

double tickStep(double span)
{
    // Takes the first step that cuts the span into ten intervals or fewer. For 95 seconds, 5 gives
    // 19 intervals and 10 gives 9.5, so the ticks stand 10 seconds apart.
    for (const double step : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0})
        if (span / step <= 10)
            return step;
    // Past ten minutes a step, multiples of twenty minutes keep the ticks at ten or fewer.
    return 1200.0 * std::max(1.0, std::ceil(span / 12000.0));
}

void paintTimelineStrip(QPainter& painter, const QRectF& rect, const CueSheet::Timeline& timeline,
                        const std::vector<float>* peaks, double bandHeight, double axisHeight)
{
    const double W = rect.width();
    const double H = rect.height();
    const double preRoll = std::isfinite(timeline.preRoll) ? std::max(timeline.preRoll, 0.0) : 0.0;
    const double length = timeline.length;
    // The lower bound keeps x from dividing by zero for an empty cue.
    const double span = std::max(preRoll + length, 0.001);
    if (!std::isfinite(span))
        return; // a damaged length has nothing to draw against
    // Times outside the strip stick to its edges. With a pre-roll of 10, a length of 90 and a
    // width of 500, time 0 lies at 50, and 120 is held at 90 and lies at 500.
    const auto x = [&](double t) {
        const double c = std::max(std::min(t, length), -preRoll);
        return W * (c + preRoll) / span;
    };
    const double x0 = x(0);
    const double waveTop = bandHeight + 2;
    // The 4 points are the two gaps of 2, one above the waveform and one between it and the axis.
    const double waveH = H - bandHeight - axisHeight - 4;
    const double waveBottom = waveTop + waveH;
    const double y0 = waveBottom + 2;

    const GatherText::Pause drawnAtOnce; // labels are clipped and drawn in moved coordinates
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true); // half-point marks vanish without it
    // From here on coordinates count from the strip's own corner, as x and the heights above
    // assume.
    painter.translate(rect.topLeft());
    painter.setPen(Qt::NoPen);

    if (preRoll > 0) {
        const QRectF region(0, 0, x0, waveBottom);
        painter.fillRect(region, QColor::fromRgbF(0, 0, 0, 0.03f));
        painter.save();
        painter.setClipRect(region);
        painter.setPen(QPen(Ink::rule(), 0.6));
        // The slanted lines start one height to the left so that they also fill the lower left
        // corner; the clip cuts off what sticks out.
        for (double hx = -region.height(); hx < region.width(); hx += 6)
            painter.drawLine(QPointF(hx, region.bottom()), QPointF(hx + region.height(), region.top()));
        if (region.width() > 44) {
            const QFont font = PrintFont::face(8, true);
            drawLine(painter, QStringLiteral("Pre-roll"), font, Ink::secondary(), 3, region.width() - 3,
                     centredBaseline(font, 0, bandHeight), Qt::AlignLeft, Elide::none);
        }
        painter.restore();
        painter.fillRect(QRectF(x0 - 0.5, 0, 1, region.height()), Ink::secondary());
    }

    for (const auto& section : timeline.sections) {
        const QColor colour = sectionColour(section.colorHex);
        const double xs = x(section.start);
        // At least one point wide, so that a section without length, or one pushed to an edge,
        // still shows.
        const double w = std::max(x(section.end) - xs, 1.0);
        painter.fillRect(QRectF(xs, 0, w, bandHeight), withAlpha(colour, 0.28));
        painter.fillRect(QRectF(xs, 0, 1.5, bandHeight + waveH + 2), colour);
        if (w > 6) {
            painter.save();
            // The clip cuts a long name at the section's end; the line itself gets ample width and
            // no ellipsis.
            painter.setClipRect(QRectF(xs + 3, 0, w - 6, bandHeight));
            const QFont font = PrintFont::face(8, true);
            drawLine(painter, section.name.isEmpty() ? QStringLiteral("Section") : section.name, font, Qt::black,
                     xs + 4, 1e4, centredBaseline(font, 0, bandHeight), Qt::AlignLeft, Elide::none);
            painter.restore();
        }
    }

    painter.fillRect(QRectF(x0, waveTop, W - x0, waveH), QColor::fromRgbF(0, 0, 0, 0.03f));

    if (peaks && !peaks->empty() && timeline.fileDuration > 0 && std::isfinite(timeline.fileDuration) && W - x0 >= 1) {
        // One column for each point of width to the right of time 0.
        const int n = std::max(static_cast<int>(W - x0), 1);
        const double count = static_cast<double>(peaks->size());
        const double rate = count / timeline.fileDuration;
        // Indices stay in double until clamped, so damaged times never overflow a conversion.
        const auto index = [&](double position) {
            const double i = std::trunc(position * rate);
            return std::isfinite(i) ? std::clamp(i, 0.0, count) : 0.0;
        };
        std::vector<double> v(static_cast<std::size_t>(n));
        double largest = 0;
        for (int i = 0; i < n; ++i) {
            // Each column covers an equal part of the cue. With 10 peaks a second, a file start of
            // 10, a length of 50 and 100 columns, the first spans 10 to 10.5 seconds and reads
            // peaks 100 to 104.
            const double a = index(timeline.fileStart + length * i / n);
            const double b = index(timeline.fileStart + length * (i + 1) / n);
            // Keeps lo on an existing peak and the range at least one long, so a column narrower
            // than a peak still has a value. Past the end of the file the last peak repeats.
            const auto lo = static_cast<std::size_t>(std::min(a, count - 1));
            const auto hi = std::max(static_cast<std::size_t>(std::min(b, count)), lo + 1);
            float value = 0;
            for (std::size_t k = lo; k < hi; ++k)
                value = std::max(value, (*peaks)[k]);
            // A not-a-number peak never wins the comparison above, but an infinite one does and
            // would flatten every other column.
            v[static_cast<std::size_t>(i)] = std::isfinite(value) ? value : 0;
            largest = std::max(largest, v[static_cast<std::size_t>(i)]);
        }
        // The loudest column fills the height. The floor avoids dividing by zero in silence.
        const double norm = std::max(largest, 0.0001);
        const double mid = waveTop + waveH / 2;
        // Runs along the upper edge to the right and back along the mirrored lower edge, giving
        // one closed shape.
        QPainterPath outline(QPointF(x0, mid));
        for (int i = 0; i < n; ++i)
            outline.lineTo(x0 + i, mid - v[static_cast<std::size_t>(i)] / norm * waveH / 2);
        for (int i = n - 1; i >= 0; --i)
            outline.lineTo(x0 + i, mid + v[static_cast<std::size_t>(i)] / norm * waveH / 2);
        outline.closeSubpath();
        painter.fillPath(outline, Ink::wave());
    }

    for (const auto& loop : timeline.loops) {
        const double xs = x(loop.start);
        const double w = std::max(x(loop.end) - xs, 1.0);
        painter.fillRect(QRectF(xs, waveTop, w, waveH), withAlpha(Ink::loop(), 0.15));
        painter.save();
        painter.setPen(QPen(Ink::loop(), 1.5));
        painter.setBrush(Qt::NoBrush);
        const QPointF bracket[] = {
            {xs, waveBottom - 4}, {xs, waveBottom}, {xs + w, waveBottom}, {xs + w, waveBottom - 4}};
        painter.drawPolyline(bracket, 4);
        painter.restore();
    }

    painter.setBrush(Ink::note());
    for (const double t : timeline.notes) {
        const double xt = x(t);
        const QPointF triangle[] = {{xt, waveBottom - 7}, {xt - 3.5, waveBottom}, {xt + 3.5, waveBottom}};
        painter.drawPolygon(triangle, 3);
    }
    painter.setBrush(Qt::NoBrush);

    painter.fillRect(QRectF(0, y0, W, 0.5), Ink::rule());

    if (length >= -0.001) {
        const double step = tickStep(span);
        const QFont font = PrintFont::face(7, false, false);
        const QFontMetricsF m = metrics(font);
        double t = 0;
        // Ticks start at 0, so the pre-roll has none. The tolerance keeps a last tick that falls
        // on the length despite rounding, and the tick limit bounds the loop.
        for (int tick = 0; tick <= 11 && t <= length + 0.001; ++tick, t += step) {
            const double xt = x(t);
            painter.fillRect(QRectF(xt - 0.25, y0, 0.5, 3), Ink::secondary());
            const QString label = tickLabel(t);
            const double w = m.horizontalAdvance(label);
            // Labels are centred on their tick except within 12 points of an edge, where they are
            // aligned to stay inside: at 495 of 500, a label 14 wide starts at 481.
            const double left = xt < 12 ? xt : xt > W - 12 ? xt - w : xt - w / 2;
            drawLine(painter, label, font, Ink::secondary(), left, w + 1, y0 + 3.5 + m.ascent(), Qt::AlignLeft,
                     Elide::none);
        }
    }

    // GO stands at the left edge, where the pre-roll begins; a narrower pre-roll would bring it
    // too close to the 0:00 label.
    if (preRoll > 0 && x0 > 26) {
        const QFont font = PrintFont::face(7, true);
        drawLine(painter, QStringLiteral("GO"), font, Ink::secondary(), 0, 40, y0 + 3.5 + metrics(font).ascent(),
                 Qt::AlignLeft, Elide::none);
    }
    painter.restore();
}

void paintTimelineLegend(QPainter& painter, const QRectF& rect, const CueSheet::Timeline& timeline)
{
    struct Item {
        QString label;
        // Selects the drawing in the switch below; 3, the note triangle, is 7 points wide and the
        // others 10.
        int mark;
    };
    std::vector<Item> items;
    if (timeline.preRoll > 0)
        items.push_back({QStringLiteral("Pre-roll"), 0});
    if (!timeline.sections.empty())
        items.push_back({QStringLiteral("Section"), 1});
    if (!timeline.loops.empty())
        items.push_back({QStringLiteral("Loop"), 2});
    if (!timeline.notes.empty())
        items.push_back({QStringLiteral("Note"), 3});
    if (items.empty())
        return;
    const QFont font = PrintFont::face(7.5, false);
    const QFontMetricsF m = metrics(font);
    double total = 0;
    // Has to add up the same widths and gaps as the drawing loop, because the legend is aligned
    // right by starting at the right edge less this total. Section and Note take 10 + 4 + 12 + 7 +
    // 4 = 37 points plus their labels.
    for (const Item& item : items)
        total += (item.mark == 3 ? 7 : 10) + 4 + m.horizontalAdvance(item.label);
    total += 12 * static_cast<double>(items.size() - 1);
    double x = rect.right() - total;
    const double middle = rect.top() + rect.height() / 2;
    const double baseline = centredBaseline(font, rect.top(), rect.height());
    painter.save();
    for (const Item& item : items) {
        painter.setPen(Qt::NoPen);
        const double markWidth = item.mark == 3 ? 7 : 10;
        const QRectF mark(x, middle - 3.5, markWidth, 7);
        switch (item.mark) {
        case 0:
            painter.fillRect(mark, QColor::fromRgbF(0, 0, 0, 0.03f));
            painter.setPen(QPen(Ink::rule(), 0.6));
            // Moved in by half the pen's width, so the outline stays within the mark.
            painter.drawRect(mark.adjusted(0.3, 0.3, -0.3, -0.3));
            break;
        case 1:
            painter.fillRect(mark, withAlpha(Ink::section(), 0.4));
            break;
        case 2:
            painter.fillRect(mark, withAlpha(Ink::loop(), 0.3));
            break;
        default: {
            painter.setBrush(Ink::note());
            const QPointF triangle[] = {{x + 3.5, mark.top()}, {x + 7, mark.bottom()}, {x, mark.bottom()}};
            painter.drawPolygon(triangle, 3);
            painter.setBrush(Qt::NoBrush);
        }
        }
        x += markWidth + 4;
        x += drawLine(painter, item.label, font, Ink::secondary(), x, 200, baseline, Qt::AlignLeft, Elide::none);
        x += 12;
    }
    painter.restore();
}

} // namespace brevant::CueSheetPDF
