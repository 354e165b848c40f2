/*
 * Draws a fixed set of named symbols as strokes on a 16-unit grid and passes other names to the
 * glyph set. The list in ownNames decides the path for both functions, so a name reported as
 * present is drawn by one side or the other. A name added to the list also needs its own branch in
 * the painting chain, or nothing appears for it.
 */
#include "Views/FormControls/PanelSymbols.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "Views/Theme/Glyphs.h"

namespace brevant {
namespace {

const QStringList& ownNames()
{
    static const QStringList names{"rectangle.split.3x1", "note.text",      "forward.end", "clock",
                                   "line.3.horizontal",   "link.badge.plus"};
    return names;
}

} // namespace

bool hasPanelSymbol(const QString& name)
{
    return ownNames().contains(name) || Glyphs::contains(name);
}

void paintPanelSymbol(QPainter& painter, const QString& name, const QRectF& rect, const QColor& colour)
{
    if (!ownNames().contains(name)) {
        Glyphs::paint(painter, name, rect, colour);
        return;
    }
    const double side = std::min(rect.width(), rect.height());
    // The square is centred in the longer direction: a 32 by 20 rect gives side 20, starts 6 in
    // from the left, and makes one unit 1.25.
    const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    const double u = side / 16; // a 16-unit grid
    const auto at = [&](double x, double y) { return QPointF(box.left() + x * u, box.top() + y * u); };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Below a side of about 11.4 the scaled width would drop under 1, so it is held there to keep
    // small symbols visible.
    QPen pen(colour, std::max(1.0, 1.4 * u), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (name == "rectangle.split.3x1") {
        painter.drawRoundedRect(QRectF(at(1, 3.5), at(15, 12.5)), 1.5 * u, 1.5 * u);
        painter.drawLine(at(5.67, 3.5), at(5.67, 12.5));
        painter.drawLine(at(10.33, 3.5), at(10.33, 12.5));
    } else if (name == "note.text") {
        painter.drawRoundedRect(QRectF(at(2, 2), at(14, 14)), 2 * u, 2 * u);
        for (double y : {5.5, 8.0, 10.5})
            painter.drawLine(at(4.5, y), at(y == 10.5 ? 9 : 11.5, y));
    } else if (name == "forward.end") {
        QPainterPath path;
        path.moveTo(at(2, 3.5));
        path.lineTo(at(7.5, 8));
        path.lineTo(at(2, 12.5));
        path.closeSubpath();
        path.moveTo(at(7.5, 3.5));
        path.lineTo(at(13, 8));
        path.lineTo(at(7.5, 12.5));
        path.closeSubpath();
        painter.drawPath(path);
        painter.drawLine(at(14.5, 3.5), at(14.5, 12.5));
    } else if (name == "clock") {
        painter.drawEllipse(QRectF(at(1.5, 1.5), at(14.5, 14.5)));
        painter.drawLine(at(8, 8), at(8, 4));
        painter.drawLine(at(8, 8), at(11, 10));
    } else if (name == "line.3.horizontal") {
        for (double y : {4.0, 8.0, 12.0})
            painter.drawLine(at(2, y), at(14, y));
    } else if (name == "link.badge.plus") {
        // The link takes a 12-unit square at the left; the plus is centred on (13, 12) and
        // overlaps its lower right corner.
        Glyphs::paint(painter, QStringLiteral("link"), QRectF(at(0, 2), at(12, 14)), colour);
        painter.drawLine(at(13, 9), at(13, 15));
        painter.drawLine(at(10, 12), at(16, 12));
    }
    painter.restore();
}

} // namespace brevant
