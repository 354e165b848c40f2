/*
 * Draws small vector symbols by name. Shapes are described once as paths in a unit square, with y
 * growing downwards, and kept in a table built on first use. paintSymbol looks a name up there
 * first and hands unknown names to Glyphs; otherwise it scales the painter so that the unit square
 * fills the target. symbolIcon paints through the same route into a pixmap.
 */
#include "Views/ShowListView/ShowListGlyphs.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>

#include "Views/Theme/Glyphs.h"

namespace brevant::showlist {
namespace {

// A symbol may have either part or both; paintSymbol skips an empty one. Coordinates run from 0 to
// 1.
struct Paths {
    QPainterPath fill;
    QPainterPath stroke;
};

// Joins the points into one open polyline: the first point moves the pen, the later ones draw to
// it. Callers that need a closed shape close it themselves.
QPainterPath line(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF& p : points) {
        first ? path.moveTo(p) : path.lineTo(p);
        first = false;
    }
    return path;
}

QPainterPath box(double x, double y, double w, double h, double r)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, w, h), r, r);
    return path;
}

QPainterPath ring(double cx, double cy, double r)
{
    QPainterPath path;
    path.addEllipse(QPointF(cx, cy), r, r);
    return path;
}

// The static is initialised on the first call and shared afterwards. While adding a symbol, finish
// with its reference before the next g[...] insertion, since a growing QHash may move its entries
// and leave older references dangling.
const QHash<QString, Paths>& registry()
{
    static const QHash<QString, Paths> glyphs = [] {
        QHash<QString, Paths> g;
        auto& clock = g[QStringLiteral("clock")];
        clock.stroke.addPath(ring(0.5, 0.5, 0.4));
        clock.stroke.addPath(line({{0.5, 0.26}, {0.5, 0.5}, {0.68, 0.6}}));

        auto& notes = g[QStringLiteral("music.note.list")];
        for (double y : {0.2, 0.4, 0.6})
            notes.stroke.addPath(line({{0.1, y}, {0.5, y}}));
        notes.stroke.addPath(line({{0.8, 0.74}, {0.8, 0.16}, {0.94, 0.24}}));
        notes.fill.addPath(ring(0.7, 0.76, 0.11));

        auto& stack = g[QStringLiteral("square.stack.3d.up")];
        stack.stroke.addPath(box(0.16, 0.42, 0.68, 0.44, 0.06));
        stack.stroke.addPath(line({{0.22, 0.32}, {0.78, 0.32}}));
        stack.stroke.addPath(line({{0.3, 0.2}, {0.7, 0.2}}));

        auto& tray = g[QStringLiteral("square.and.arrow.down")];
        tray.stroke.addPath(line({{0.34, 0.4}, {0.16, 0.4}, {0.16, 0.9}, {0.84, 0.9}, {0.84, 0.4}, {0.66, 0.4}}));
        tray.stroke.addPath(line({{0.5, 0.08}, {0.5, 0.64}}));
        tray.stroke.addPath(line({{0.34, 0.48}, {0.5, 0.64}, {0.66, 0.48}}));

        auto& slider = g[QStringLiteral("slider.horizontal.below.rectangle")];
        slider.stroke.addPath(box(0.14, 0.12, 0.72, 0.42, 0.06));
        slider.stroke.addPath(line({{0.1, 0.76}, {0.9, 0.76}}));
        slider.fill.addPath(ring(0.4, 0.76, 0.08));

        auto& play = g[QStringLiteral("play.circle")];
        play.stroke.addPath(ring(0.5, 0.5, 0.4));
        QPainterPath triangle = line({{0.42, 0.33}, {0.68, 0.5}, {0.42, 0.67}});
        triangle.closeSubpath();
        play.fill.addPath(triangle);

        auto& numbers = g[QStringLiteral("list.number")];
        for (double y : {0.24, 0.5, 0.76}) {
            numbers.stroke.addPath(line({{0.4, y}, {0.9, y}}));
            // The marker is 0.12 high, so starting 0.06 above y centres it on its line.
            numbers.fill.addPath(box(0.1, y - 0.06, 0.12, 0.12, 0.02));
        }

        auto& copy = g[QStringLiteral("plus.square.on.square")];
        copy.stroke.addPath(line({{0.22, 0.7}, {0.12, 0.7}, {0.12, 0.12}, {0.7, 0.12}, {0.7, 0.22}}));
        copy.stroke.addPath(box(0.3, 0.3, 0.58, 0.58, 0.08));
        copy.stroke.addPath(line({{0.59, 0.44}, {0.59, 0.74}}));
        copy.stroke.addPath(line({{0.44, 0.59}, {0.74, 0.59}}));

        auto& checked = g[QStringLiteral("checkmark.square.fill")];
        checked.fill.addPath(box(0.12, 0.12, 0.76, 0.76, 0.14));
        auto& square = g[QStringLiteral("square")];
        square.stroke.addPath(box(0.14, 0.14, 0.72, 0.72, 0.14));

        auto& trash = g[QStringLiteral("trash")];
        trash.stroke.addPath(line({{0.12, 0.24}, {0.88, 0.24}}));
        trash.stroke.addPath(line({{0.38, 0.24}, {0.38, 0.12}, {0.62, 0.12}, {0.62, 0.24}}));
        trash.stroke.addPath(line({{0.2, 0.24}, {0.26, 0.9}, {0.74, 0.9}, {0.8, 0.24}}));
        trash.stroke.addPath(line({{0.42, 0.4}, {0.42, 0.76}}));
        trash.stroke.addPath(line({{0.58, 0.4}, {0.58, 0.76}}));

        auto& minus = g[QStringLiteral("minus.circle")];
        minus.stroke.addPath(ring(0.5, 0.5, 0.4));
        minus.stroke.addPath(line({{0.3, 0.5}, {0.7, 0.5}}));
        return g;
    }();
    return glyphs;
}

} // namespace

bool hasSymbol(const QString& name)
{
    return registry().contains(name) || Glyphs::contains(name);
}

void paintSymbol(QPainter& painter, const QString& name, const QRectF& rect, const QColor& colour, int weight)
{
    const auto it = registry().constFind(name);
    if (it == registry().constEnd()) {
        Glyphs::paint(painter, name, rect, colour, weight);
        return;
    }
    // Fits the largest centred square, so symbols never stretch: a 20 by 14 rectangle gives a side
    // of 14, inset by 3 at the left and right.
    const double side = std::min(rect.width(), rect.height());
    const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Translate comes before scale so that the offset stays in the caller's units. From here on
    // everything, pen widths included, is a fraction of the side.
    painter.translate(square.topLeft());
    painter.scale(side, side);
    if (!it->fill.isEmpty())
        painter.fillPath(it->fill, colour);
    if (!it->stroke.isEmpty()) {
        // At weight 400 the line is 0.06 of the side, or 0.84 units at side 14; weight 600 gives
        // 0.11. Below side 14 the last factor grows as the side shrinks, which keeps the line from
        // thinning: at side 7 it is 0.12 of the side, again 0.84.
        QPen pen(colour, (0.06 + (weight - 400) / 4000.0) * std::max(1.0, 14.0 / side), Qt::SolidLine, Qt::RoundCap,
                 Qt::RoundJoin);
        painter.strokePath(it->stroke, pen);
    }
    // The tick lies on top of the filled box in black or white, whichever contrasts with the box's
    // colour, so it must be drawn after the fill.
    if (name == QStringLiteral("checkmark.square.fill")) {
        const QColor mark = colour.lightness() > 128 ? QColor(0, 0, 0) : QColor(255, 255, 255);
        QPen tick(mark, 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.strokePath(line({{0.3, 0.5}, {0.45, 0.65}, {0.72, 0.34}}), tick);
    }
    painter.restore();
}

QIcon symbolIcon(const QString& name, const QColor& colour, int side)
{
    // Twice the pixels at a device pixel ratio of 2 keep the icon sharp on dense screens; a side
    // of 14 gives 28 pixels, still addressed as 14 units.
    QPixmap pixmap(side * 2, side * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintSymbol(painter, name, QRectF(0, 0, side, side), colour);
    // Painting has to end before the pixmap is copied into the icon.
    painter.end();
    return QIcon(pixmap);
}

} // namespace brevant::showlist
