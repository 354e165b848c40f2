/*
 * Supplies painters for header symbols, taking them from the shared glyph set where it has the
 * name and otherwise from six line drawings made here. headerGlyph looks the name up once and
 * returns a closure holding the drawing and its side length, so no lookup happens while painting.
 * The drawings rely on the closure for pen, brush and antialiasing, and set none of these
 * themselves.
 */
#include "Views/MainWindow/MainGlyphs.h"

#include <QPainter>
#include <QPainterPath>

#include "Views/Theme/Glyphs.h"

namespace brevant {
namespace {

using Drawing = void (*)(QPainter&, const QRectF&);

// The box takes the middle 36% of the height and the two shafts stop 1.5 pixels short of it. In a
// square of side 16 the box starts at 5.12, so the upper shaft runs from 0 to 3.62. Gaps and
// arrowheads are in fixed pixels and do not grow with the glyph.
void expandVertical(QPainter& p, const QRectF& r)
{
    const QRectF box(r.left() + r.width() * 0.15, r.top() + r.height() * 0.32, r.width() * 0.7, r.height() * 0.36);
    p.drawRoundedRect(box, 1.5, 1.5);
    const double cx = r.center().x();
    p.drawLine(QPointF(cx, r.top()), QPointF(cx, box.top() - 1.5));
    p.drawLine(QPointF(cx, box.bottom() + 1.5), QPointF(cx, r.bottom()));
    p.drawLine(QPointF(cx - 2.5, r.top() + 2.5), QPointF(cx, r.top()));
    p.drawLine(QPointF(cx + 2.5, r.top() + 2.5), QPointF(cx, r.top()));
    p.drawLine(QPointF(cx - 2.5, r.bottom() - 2.5), QPointF(cx, r.bottom()));
    p.drawLine(QPointF(cx + 2.5, r.bottom() - 2.5), QPointF(cx, r.bottom()));
}

void wrench(QPainter& p, const QRectF& r)
{
    p.drawLine(QPointF(r.left() + r.width() * 0.2, r.bottom() - r.height() * 0.2),
               QPointF(r.right() - r.width() * 0.35, r.top() + r.height() * 0.35));
    // The first line ends 65% across and 35% down, which lies inside this ring, so the two join.
    // Both radii come from the width, which keeps the ring round.
    p.drawEllipse(QPointF(r.right() - r.width() * 0.28, r.top() + r.height() * 0.28), r.width() * 0.16,
                  r.width() * 0.16);
    p.drawLine(QPointF(r.left() + r.width() * 0.2, r.top() + r.height() * 0.2),
               QPointF(r.right() - r.width() * 0.2, r.bottom() - r.height() * 0.2));
}

void pianoKeys(QPainter& p, const QRectF& r)
{
    const QRectF box = r.adjusted(r.width() * 0.1, r.height() * 0.2, -r.width() * 0.1, -r.height() * 0.2);
    p.drawRoundedRect(box, 1.5, 1.5);
    // Three dividers at the quarters make four keys.
    for (int i = 1; i < 4; ++i) {
        const double x = box.left() + box.width() * i / 4;
        p.drawLine(QPointF(x, box.top()), QPointF(x, box.bottom()));
    }
}

void keyboard(QPainter& p, const QRectF& r)
{
    const QRectF box = r.adjusted(r.width() * 0.05, r.height() * 0.25, -r.width() * 0.05, -r.height() * 0.25);
    p.drawRoundedRect(box, 2, 2);
    p.drawLine(QPointF(box.left() + box.width() * 0.3, box.bottom() - box.height() * 0.3),
               QPointF(box.right() - box.width() * 0.3, box.bottom() - box.height() * 0.3));
    // Four dots at the fifths of the width; their size comes from the pen's width and round cap.
    for (int i = 1; i < 5; ++i)
        p.drawPoint(QPointF(box.left() + box.width() * i / 5, box.top() + box.height() * 0.35));
}

// dir points from the tip back to the tail, so one set of formulas serves both directions. With a
// side of 100, up gives the line at 12, the tip at 30 and the head's arms ending at 52; down gives
// 88, 70 and 48.
void arrowToLine(QPainter& p, const QRectF& r, bool up)
{
    const double cx = r.center().x();
    const double lineY = up ? r.top() + r.height() * 0.12 : r.bottom() - r.height() * 0.12;
    const double tail = up ? r.bottom() - r.height() * 0.1 : r.top() + r.height() * 0.1;
    const double tip = up ? lineY + r.height() * 0.18 : lineY - r.height() * 0.18;
    const double dir = up ? 1 : -1;
    p.drawLine(QPointF(r.left() + r.width() * 0.2, lineY), QPointF(r.right() - r.width() * 0.2, lineY));
    p.drawLine(QPointF(cx, tail), QPointF(cx, tip));
    p.drawLine(QPointF(cx, tip), QPointF(cx - r.width() * 0.22, tip + dir * r.height() * 0.22));
    p.drawLine(QPointF(cx, tip), QPointF(cx + r.width() * 0.22, tip + dir * r.height() * 0.22));
}

// Drawing is a plain function pointer with two parameters, so the direction is bound by these two
// wrappers.
void arrowUp(QPainter& p, const QRectF& r)
{
    arrowToLine(p, r, true);
}
void arrowDown(QPainter& p, const QRectF& r)
{
    arrowToLine(p, r, false);
}

// Names are matched exactly; an unknown one gives null, which the painter from headerGlyph takes
// as nothing to draw.
Drawing drawingFor(const QString& name)
{
    if (name == QLatin1String("rectangle.expand.vertical"))
        return expandVertical;
    if (name == QLatin1String("wrench.and.screwdriver"))
        return wrench;
    if (name == QLatin1String("pianokeys"))
        return pianoKeys;
    if (name == QLatin1String("keyboard"))
        return keyboard;
    if (name == QLatin1String("arrow.up.to.line"))
        return arrowUp;
    if (name == QLatin1String("arrow.down.to.line"))
        return arrowDown;
    return nullptr;
}

} // namespace

GlyphPainter headerGlyph(const QString& name, const QFont& font)
{
    if (Glyphs::contains(name))
        return symbolGlyph(name, font);
    const double side = Glyphs::side(font);
    const Drawing drawing = drawingFor(name);
    return [drawing, side](QPainter& painter, const QRectF& rect, const QColor& colour) {
        if (!drawing)
            return;
        // Pen, brush and render hint are put back afterwards, so the caller's painter comes back
        // as it was.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colour, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        // The square is centred in the rectangle but sized by the font alone, so a rectangle
        // smaller than that side does not shrink the drawing.
        drawing(painter, QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side));
        painter.restore();
    };
}

} // namespace brevant
