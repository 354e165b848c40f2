#include "Views/Theme/GlyphsHelp.h"

#include <QPainterPathStroker>
#include <QTransform>
#include <initializer_list>
#include <tuple>

namespace brevant {

namespace {

using Paths = QHash<QString, std::pair<QPainterPath, QPainterPath>>;

QPainterPath line(std::initializer_list<QPointF> points, bool closed = false)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF& p : points) {
        if (first)
            path.moveTo(p);
        else
            path.lineTo(p);
        first = false;
    }
    if (closed)
        path.closeSubpath();
    return path;
}

QPainterPath box(double x, double y, double w, double h, double r = 0.06)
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

QPainterPath arc(double cx, double cy, double r, double start, double sweep)
{
    QPainterPath path;
    const QRectF bounds(cx - r, cy - r, 2 * r, 2 * r);
    path.arcMoveTo(bounds, start);
    path.arcTo(bounds, start, sweep);
    return path;
}

// An arrow from a to b with a head at b.
QPainterPath arrow(QPointF a, QPointF b, double head = 0.14)
{
    QPainterPath path = line({a, b});
    const QLineF shaft(b, a);
    QLineF left = shaft;
    left.setLength(head);
    left.setAngle(shaft.angle() + 35);
    QLineF right = shaft;
    right.setLength(head);
    right.setAngle(shaft.angle() - 35);
    path.addPath(line({left.p2(), b, right.p2()}));
    return path;
}

QPainterPath scaled(const QPainterPath& path, double factor, QPointF centre = {0.5, 0.5})
{
    QTransform t;
    t.translate(centre.x(), centre.y());
    t.scale(factor, factor);
    t.translate(-0.5, -0.5);
    return t.map(path);
}

QPainterPath moved(const QPainterPath& path, double dx, double dy)
{
    return QTransform::fromTranslate(dx, dy).map(path);
}

class Builder {
public:
    void fill(const char* name, const QPainterPath& path) { paths_[QLatin1String(name)].first.addPath(path); }
    void stroke(const char* name, const QPainterPath& path) { paths_[QLatin1String(name)].second.addPath(path); }
    // The same drawing under another name.
    void copy(const char* name, const char* from) { paths_[QLatin1String(name)] = paths_.value(QLatin1String(from)); }
    // A drawing shrunk into a ring.
    void inRing(const char* name, const char* from)
    {
        const auto inner = paths_.value(QLatin1String(from));
        stroke(name, ring(0.5, 0.5, 0.44));
        fill(name, scaled(inner.first, 0.55));
        stroke(name, scaled(inner.second, 0.55));
    }
    const std::pair<QPainterPath, QPainterPath> get(const char* name) const
    {
        return paths_.value(QLatin1String(name));
    }
    Paths take() { return std::move(paths_); }

private:
    Paths paths_;
};

QPainterPath speaker()
{
    return line({{0.08, 0.38}, {0.24, 0.38}, {0.46, 0.16}, {0.46, 0.84}, {0.24, 0.62}, {0.08, 0.62}}, true);
}

QPainterPath wave()
{
    QPainterPath path;
    const double xs[] = {0.1, 0.22, 0.34, 0.46, 0.58, 0.7, 0.82, 0.9};
    const double hs[] = {0.12, 0.3, 0.2, 0.38, 0.26, 0.34, 0.16, 0.08};
    for (int i = 0; i < 8; ++i)
        path.addPath(line({{xs[i], 0.5 - hs[i]}, {xs[i], 0.5 + hs[i]}}));
    return path;
}

QPainterPath magnifier()
{
    QPainterPath path = ring(0.42, 0.42, 0.26);
    path.addPath(line({{0.61, 0.61}, {0.86, 0.86}}));
    return path;
}

QPainterPath document()
{
    return line({{0.22, 0.08}, {0.6, 0.08}, {0.78, 0.26}, {0.78, 0.92}, {0.22, 0.92}}, true);
}

QPainterPath folder()
{
    return line({{0.08, 0.24}, {0.38, 0.24}, {0.46, 0.34}, {0.92, 0.34}, {0.92, 0.82}, {0.08, 0.82}}, true);
}

QPainterPath textLines(int count, double top = 0.22, double gap = 0.18, double left = 0.16, double right = 0.84)
{
    QPainterPath path;
    for (int i = 0; i < count; ++i)
        path.addPath(line({{left, top + gap * i}, {right - (i == count - 1 ? 0.2 : 0), top + gap * i}}));
    return path;
}

QPainterPath bubble()
{
    QPainterPath path = box(0.08, 0.14, 0.84, 0.56, 0.14);
    path.addPath(line({{0.3, 0.7}, {0.26, 0.88}, {0.46, 0.7}}));
    return path;
}

QPainterPath eye()
{
    QPainterPath path;
    path.moveTo(0.06, 0.5);
    path.quadTo(0.5, 0.1, 0.94, 0.5);
    path.quadTo(0.5, 0.9, 0.06, 0.5);
    path.addPath(ring(0.5, 0.5, 0.12));
    return path;
}

QPainterPath trash()
{
    QPainterPath path = line({{0.22, 0.26}, {0.28, 0.9}, {0.72, 0.9}, {0.78, 0.26}});
    path.addPath(line({{0.12, 0.24}, {0.88, 0.24}}));
    path.addPath(line({{0.38, 0.24}, {0.4, 0.12}, {0.6, 0.12}, {0.62, 0.24}}));
    path.addPath(line({{0.42, 0.4}, {0.43, 0.76}}));
    path.addPath(line({{0.58, 0.4}, {0.57, 0.76}}));
    return path;
}

QPainterPath grid(int n, double inset = 0.12)
{
    QPainterPath path = box(inset, inset, 1 - 2 * inset, 1 - 2 * inset, 0.04);
    const double step = (1 - 2 * inset) / n;
    for (int i = 1; i < n; ++i) {
        path.addPath(line({{inset + step * i, inset}, {inset + step * i, 1 - inset}}));
        path.addPath(line({{inset, inset + step * i}, {1 - inset, inset + step * i}}));
    }
    return path;
}

QPainterPath circular(double start, double sweep, bool headAtEnd = true)
{
    QPainterPath path = arc(0.5, 0.5, 0.34, start, sweep);
    if (headAtEnd) {
        const QPointF end = path.currentPosition();
        path.addPath(line({end + QPointF(-0.1, -0.04), end, end + QPointF(0.04, -0.12)}));
    }
    return path;
}

QPainterPath cursorArrow()
{
    return line({{0.3, 0.12}, {0.3, 0.78}, {0.46, 0.62}, {0.58, 0.88}, {0.68, 0.84}, {0.56, 0.58}, {0.78, 0.58}}, true);
}

QPainterPath curve()
{
    QPainterPath path;
    path.moveTo(0.12, 0.24);
    path.cubicTo(0.46, 0.24, 0.54, 0.76, 0.88, 0.76);
    return path;
}

QPainterPath display(double x = 0.1, double y = 0.16, double w = 0.8, double h = 0.52)
{
    QPainterPath path = box(x, y, w, h, 0.05);
    path.addPath(line({{x + w / 2, y + h}, {x + w / 2, y + h + 0.12}}));
    path.addPath(line({{x + w / 2 - 0.16, y + h + 0.14}, {x + w / 2 + 0.16, y + h + 0.14}}));
    return path;
}

} // namespace

QHash<QString, std::pair<QPainterPath, QPainterPath>> helpGlyphs()
{
    Builder g;
    // Arrows.
    g.stroke("arrow.down.right", arrow({0.2, 0.2}, {0.8, 0.8}));
    g.stroke("arrow.up.right", arrow({0.2, 0.8}, {0.8, 0.2}));
    g.stroke("arrow.left.and.right", arrow({0.5, 0.5}, {0.1, 0.5}));
    g.stroke("arrow.left.and.right", arrow({0.5, 0.5}, {0.9, 0.5}));
    g.stroke("arrow.up.and.down", arrow({0.5, 0.5}, {0.5, 0.1}));
    g.stroke("arrow.up.and.down", arrow({0.5, 0.5}, {0.5, 0.9}));
    // Follow: a ring with the cross hairs of a sight.
    g.stroke("scope", ring(0.5, 0.5, 0.3));
    g.stroke("scope", line({{0.5, 0.06}, {0.5, 0.3}}));
    g.stroke("scope", line({{0.5, 0.7}, {0.5, 0.94}}));
    g.stroke("scope", line({{0.06, 0.5}, {0.3, 0.5}}));
    g.stroke("scope", line({{0.7, 0.5}, {0.94, 0.5}}));
    g.stroke("arrow.up.arrow.down", arrow({0.34, 0.86}, {0.34, 0.14}));
    g.stroke("arrow.up.arrow.down", arrow({0.66, 0.14}, {0.66, 0.86}));
    g.stroke("arrow.left.arrow.right", arrow({0.86, 0.34}, {0.14, 0.34}));
    g.stroke("arrow.left.arrow.right", arrow({0.14, 0.66}, {0.86, 0.66}));
    g.stroke("arrow.right.to.line", arrow({0.1, 0.5}, {0.7, 0.5}));
    g.stroke("arrow.right.to.line", line({{0.86, 0.18}, {0.86, 0.82}}));
    g.stroke("arrow.left.to.line", arrow({0.9, 0.5}, {0.3, 0.5}));
    g.stroke("arrow.left.to.line", line({{0.14, 0.18}, {0.14, 0.82}}));
    g.stroke("arrow.down.to.line", arrow({0.5, 0.1}, {0.5, 0.7}));
    g.stroke("arrow.down.to.line", line({{0.18, 0.86}, {0.82, 0.86}}));
    g.stroke("arrow.down.right.and.arrow.up.left", arrow({0.12, 0.12}, {0.44, 0.44}));
    g.stroke("arrow.down.right.and.arrow.up.left", arrow({0.88, 0.88}, {0.56, 0.56}));
    g.stroke("arrow.up.left.and.arrow.down.right", arrow({0.44, 0.44}, {0.12, 0.12}));
    g.stroke("arrow.up.left.and.arrow.down.right", arrow({0.56, 0.56}, {0.88, 0.88}));
    g.inRing("arrow.up.left.and.arrow.down.right.circle", "arrow.up.left.and.arrow.down.right");
    g.copy("arrow.up.and.down.and.arrow.left.and.right", "arrow.left.and.right");
    g.stroke("arrow.up.and.down.and.arrow.left.and.right", arrow({0.5, 0.5}, {0.5, 0.1}));
    g.stroke("arrow.up.and.down.and.arrow.left.and.right", arrow({0.5, 0.5}, {0.5, 0.9}));
    g.stroke("arrow.left.and.right.square", box(0.08, 0.08, 0.84, 0.84, 0.12));
    g.stroke("arrow.left.and.right.square", scaled(g.get("arrow.left.and.right").second, 0.7));
    g.stroke("arrow.right.and.line.vertical.and.arrow.left", line({{0.5, 0.12}, {0.5, 0.88}}));
    g.stroke("arrow.right.and.line.vertical.and.arrow.left", arrow({0.06, 0.5}, {0.4, 0.5}));
    g.stroke("arrow.right.and.line.vertical.and.arrow.left", arrow({0.94, 0.5}, {0.6, 0.5}));
    g.stroke("arrow.counterclockwise", circular(110, -290));
    g.stroke("arrow.triangle.2.circlepath", circular(200, 150));
    g.stroke("arrow.triangle.2.circlepath", circular(20, 150));
    g.stroke("arrow.triangle.branch", arrow({0.5, 0.9}, {0.5, 0.12}));
    g.stroke("arrow.triangle.branch", arrow({0.5, 0.56}, {0.84, 0.24}));
    g.stroke("arrow.triangle.swap", arrow({0.2, 0.84}, {0.2, 0.16}));
    g.stroke("arrow.triangle.swap", arrow({0.8, 0.16}, {0.8, 0.84}));
    g.stroke("arrow.triangle.swap", line({{0.2, 0.5}, {0.8, 0.5}}));
    g.stroke("arrow.turn.down.right", line({{0.2, 0.14}, {0.2, 0.66}}));
    g.stroke("arrow.turn.down.right", arrow({0.2, 0.66}, {0.86, 0.66}));
    g.stroke("arrow.uturn.backward", arc(0.56, 0.56, 0.28, 90, -180));
    g.stroke("arrow.uturn.backward", arrow({0.56, 0.28}, {0.14, 0.28}));
    g.stroke("arrow.uturn.backward", line({{0.56, 0.84}, {0.3, 0.84}}));
    g.stroke("arrow.uturn.forward", arc(0.44, 0.56, 0.28, 90, 180));
    g.stroke("arrow.uturn.forward", arrow({0.44, 0.28}, {0.86, 0.28}));
    g.stroke("arrow.uturn.forward", line({{0.44, 0.84}, {0.7, 0.84}}));
    g.copy("arrow.uturn.right", "arrow.uturn.forward");
    g.stroke("arrowshape.turn.up.left", line({{0.1, 0.42},
                                              {0.42, 0.14},
                                              {0.42, 0.3},
                                              {0.88, 0.3},
                                              {0.88, 0.86},
                                              {0.72, 0.86},
                                              {0.72, 0.54},
                                              {0.42, 0.54},
                                              {0.42, 0.7}},
                                             true));
    g.fill("arrowtriangle.down.fill", line({{0.16, 0.26}, {0.84, 0.26}, {0.5, 0.8}}, true));
    g.fill("triangle.fill", line({{0.5, 0.14}, {0.9, 0.84}, {0.1, 0.84}}, true));
    g.fill("arrowtriangle.up.fill", line({{0.5, 0.2}, {0.84, 0.74}, {0.16, 0.74}}, true));
    g.stroke("arrowtriangle.up", line({{0.5, 0.2}, {0.84, 0.74}, {0.16, 0.74}}, true));
    g.stroke("return", line({{0.84, 0.16}, {0.84, 0.6}}));
    g.stroke("return", arrow({0.84, 0.6}, {0.16, 0.6}));
    // Circles and marks.
    g.stroke("info.circle", ring(0.5, 0.5, 0.42));
    g.stroke("info.circle", line({{0.5, 0.44}, {0.5, 0.74}}));
    g.fill("info.circle", ring(0.5, 0.3, 0.05));
    {
        QPainterPath mark = arc(0.5, 0.38, 0.14, 160, -230);
        mark.lineTo(0.5, 0.6);
        QPainterPathStroker stroker;
        stroker.setWidth(0.09);
        stroker.setCapStyle(Qt::RoundCap);
        QPainterPath cut = stroker.createStroke(mark);
        cut.addEllipse(QPointF(0.5, 0.75), 0.05, 0.05);
        QPainterPath filled;
        filled.addEllipse(QPointF(0.5, 0.5), 0.44, 0.44);
        g.fill("questionmark.circle.fill", filled.subtracted(cut));
    }
    {
        QPainterPath filled;
        filled.addEllipse(QPointF(0.5, 0.5), 0.44, 0.44);
        QPainterPathStroker stroker;
        stroker.setWidth(0.1);
        stroker.setCapStyle(Qt::RoundCap);
        QPainterPath x = line({{0.34, 0.34}, {0.66, 0.66}});
        x.addPath(line({{0.66, 0.34}, {0.34, 0.66}}));
        g.fill("xmark.circle.fill", filled.subtracted(stroker.createStroke(x)));
    }
    g.stroke("checkmark.circle", ring(0.5, 0.5, 0.42));
    g.stroke("checkmark.circle", line({{0.3, 0.52}, {0.44, 0.66}, {0.7, 0.36}}));
    g.stroke("checkmark.seal", line({{0.5, 0.06},
                                     {0.64, 0.16},
                                     {0.82, 0.18},
                                     {0.84, 0.36},
                                     {0.94, 0.5},
                                     {0.84, 0.64},
                                     {0.82, 0.82},
                                     {0.64, 0.84},
                                     {0.5, 0.94},
                                     {0.36, 0.84},
                                     {0.18, 0.82},
                                     {0.16, 0.64},
                                     {0.06, 0.5},
                                     {0.16, 0.36},
                                     {0.18, 0.18},
                                     {0.36, 0.16}},
                                    true));
    g.stroke("checkmark.seal", line({{0.32, 0.52}, {0.45, 0.64}, {0.68, 0.38}}));
    g.stroke("plus.circle", ring(0.5, 0.5, 0.42));
    g.stroke("plus.circle", line({{0.5, 0.3}, {0.5, 0.7}}));
    g.stroke("plus.circle", line({{0.3, 0.5}, {0.7, 0.5}}));
    g.stroke("minus.circle", ring(0.5, 0.5, 0.42));
    g.stroke("minus.circle", line({{0.3, 0.5}, {0.7, 0.5}}));
    g.stroke("circle.lefthalf.filled", ring(0.5, 0.5, 0.42));
    {
        QPainterPath half;
        half.moveTo(0.5, 0.08);
        half.arcTo(QRectF(0.08, 0.08, 0.84, 0.84), 90, 180);
        half.closeSubpath();
        g.fill("circle.lefthalf.filled", half);
    }
    g.stroke("exclamationmark.triangle", line({{0.5, 0.1}, {0.92, 0.86}, {0.08, 0.86}}, true));
    g.stroke("exclamationmark.triangle", line({{0.5, 0.36}, {0.5, 0.62}}));
    g.fill("exclamationmark.triangle", ring(0.5, 0.74, 0.04));
    g.stroke("exclamationmark.octagon", line({{0.34, 0.08},
                                              {0.66, 0.08},
                                              {0.92, 0.34},
                                              {0.92, 0.66},
                                              {0.66, 0.92},
                                              {0.34, 0.92},
                                              {0.08, 0.66},
                                              {0.08, 0.34}},
                                             true));
    g.stroke("exclamationmark.octagon", line({{0.5, 0.26}, {0.5, 0.58}}));
    g.fill("exclamationmark.octagon", ring(0.5, 0.72, 0.05));
    g.stroke("exclamationmark.arrow.circlepath", circular(100, 300));
    g.stroke("exclamationmark.arrow.circlepath", line({{0.5, 0.34}, {0.5, 0.54}}));
    g.fill("exclamationmark.arrow.circlepath", ring(0.5, 0.65, 0.04));
    g.stroke("equal", line({{0.2, 0.38}, {0.8, 0.38}}));
    g.stroke("equal", line({{0.2, 0.62}, {0.8, 0.62}}));
    g.stroke("diamond", line({{0.5, 0.1}, {0.9, 0.5}, {0.5, 0.9}, {0.1, 0.5}}, true));
    g.fill("diamond.fill", line({{0.5, 0.1}, {0.9, 0.5}, {0.5, 0.9}, {0.1, 0.5}}, true));
    g.fill("hexagon.fill", line({{0.5, 0.1}, {0.85, 0.3}, {0.85, 0.7}, {0.5, 0.9}, {0.15, 0.7}, {0.15, 0.3}}, true));
    g.stroke("hexagon", line({{0.5, 0.1}, {0.85, 0.3}, {0.85, 0.7}, {0.5, 0.9}, {0.15, 0.7}, {0.15, 0.3}}, true));
    g.stroke("number", line({{0.38, 0.14}, {0.3, 0.86}}));
    g.stroke("number", line({{0.7, 0.14}, {0.62, 0.86}}));
    g.stroke("number", line({{0.16, 0.36}, {0.86, 0.36}}));
    g.stroke("number", line({{0.14, 0.64}, {0.84, 0.64}}));
    g.stroke("number.square", box(0.08, 0.08, 0.84, 0.84, 0.12));
    g.stroke("number.square", scaled(g.get("number").second, 0.6));
    g.stroke("option", line({{0.1, 0.28}, {0.34, 0.28}, {0.66, 0.72}, {0.9, 0.72}}));
    g.stroke("option", line({{0.6, 0.28}, {0.9, 0.28}}));
    g.stroke("sum", line({{0.78, 0.16}, {0.22, 0.16}, {0.54, 0.5}, {0.22, 0.84}, {0.78, 0.84}}));
    g.stroke("function", line({{0.72, 0.14}, {0.56, 0.14}, {0.46, 0.3}, {0.4, 0.72}, {0.3, 0.88}, {0.16, 0.88}}));
    g.stroke("function", line({{0.28, 0.44}, {0.64, 0.44}}));
    g.stroke("power", arc(0.5, 0.54, 0.34, 60, 300 - 0));
    g.stroke("power", line({{0.5, 0.1}, {0.5, 0.5}}));
    g.stroke("bolt", line({{0.56, 0.06}, {0.22, 0.56}, {0.48, 0.56}, {0.42, 0.94}, {0.78, 0.42}, {0.52, 0.42}}, true));
    g.copy("bolt.badge.automatic", "bolt");
    g.stroke("bolt.badge.automatic", ring(0.8, 0.8, 0.16));
    g.stroke("shield", line({{0.5, 0.08}, {0.86, 0.2}, {0.82, 0.56}, {0.5, 0.92}, {0.18, 0.56}, {0.14, 0.2}}, true));
    g.stroke("target", ring(0.5, 0.5, 0.42));
    g.stroke("target", ring(0.5, 0.5, 0.26));
    g.fill("target", ring(0.5, 0.5, 0.09));
    g.stroke("dial.medium", ring(0.5, 0.5, 0.42));
    g.stroke("dial.medium", line({{0.5, 0.5}, {0.5, 0.18}}));
    g.stroke("dial.medium", line({{0.2, 0.76}, {0.28, 0.7}}));
    g.stroke("dial.medium", line({{0.8, 0.76}, {0.72, 0.7}}));
    g.stroke("dot.radiowaves.left.and.right", arc(0.5, 0.5, 0.22, 130, 100));
    g.stroke("dot.radiowaves.left.and.right", arc(0.5, 0.5, 0.38, 130, 100));
    g.stroke("dot.radiowaves.left.and.right", arc(0.5, 0.5, 0.22, -50, 100));
    g.stroke("dot.radiowaves.left.and.right", arc(0.5, 0.5, 0.38, -50, 100));
    g.fill("dot.radiowaves.left.and.right", ring(0.5, 0.5, 0.08));
    g.stroke("light.beacon.max", line({{0.3, 0.86}, {0.38, 0.4}, {0.62, 0.4}, {0.7, 0.86}}, true));
    g.stroke("light.beacon.max", line({{0.5, 0.1}, {0.5, 0.24}}));
    g.stroke("light.beacon.max", line({{0.16, 0.24}, {0.26, 0.32}}));
    g.stroke("light.beacon.max", line({{0.84, 0.24}, {0.74, 0.32}}));
    g.stroke("light.beacon.min", line({{0.3, 0.86}, {0.38, 0.4}, {0.62, 0.4}, {0.7, 0.86}}, true));
    g.stroke("lineweight", line({{0.14, 0.22}, {0.86, 0.22}}));
    g.fill("lineweight", box(0.14, 0.42, 0.72, 0.1, 0.02));
    g.fill("lineweight", box(0.14, 0.66, 0.72, 0.18, 0.03));
    // Clocks, time and motion.
    g.stroke("clock.arrow.circlepath", circular(110, 290));
    g.stroke("clock.arrow.circlepath", line({{0.5, 0.34}, {0.5, 0.52}, {0.62, 0.6}}));
    g.stroke("clock.arrow.2.circlepath", circular(200, 140));
    g.stroke("clock.arrow.2.circlepath", circular(20, 140));
    g.stroke("clock.arrow.2.circlepath", line({{0.5, 0.36}, {0.5, 0.52}, {0.6, 0.58}}));
    g.fill("hourglass", line({{0.24, 0.1}, {0.76, 0.1}, {0.5, 0.5}}, true));
    g.stroke("hourglass", line({{0.24, 0.1}, {0.76, 0.1}, {0.24, 0.9}, {0.76, 0.9}}, true));
    g.stroke("forward", line({{0.06, 0.22}, {0.48, 0.5}, {0.06, 0.78}}, true));
    g.stroke("forward", line({{0.5, 0.22}, {0.92, 0.5}, {0.5, 0.78}}, true));
    g.stroke("forward.end", line({{0.14, 0.18}, {0.68, 0.5}, {0.14, 0.82}}, true));
    g.stroke("forward.end", line({{0.82, 0.18}, {0.82, 0.82}}));
    g.stroke("play.circle", ring(0.5, 0.5, 0.42));
    g.fill("play.circle", line({{0.42, 0.32}, {0.7, 0.5}, {0.42, 0.68}}, true));
    g.stroke("play.rectangle", box(0.08, 0.18, 0.84, 0.64, 0.1));
    g.fill("play.rectangle", line({{0.42, 0.34}, {0.66, 0.5}, {0.42, 0.66}}, true));
    g.stroke("playpause", line({{0.08, 0.24}, {0.48, 0.5}, {0.08, 0.76}}, true));
    g.stroke("playpause", line({{0.66, 0.24}, {0.66, 0.76}}));
    g.stroke("playpause", line({{0.86, 0.24}, {0.86, 0.76}}));
    g.fill("playpause.fill", line({{0.06, 0.22}, {0.5, 0.5}, {0.06, 0.78}}, true));
    g.fill("playpause.fill", box(0.6, 0.22, 0.11, 0.56, 0.02));
    g.fill("playpause.fill", box(0.8, 0.22, 0.11, 0.56, 0.02));
    g.stroke("repeat.1", line({{0.14, 0.58}, {0.14, 0.32}, {0.78, 0.32}}));
    g.stroke("repeat.1", line({{0.66, 0.18}, {0.8, 0.32}, {0.66, 0.46}}));
    g.stroke("repeat.1", line({{0.86, 0.42}, {0.86, 0.68}, {0.22, 0.68}}));
    g.stroke("repeat.1", line({{0.34, 0.54}, {0.2, 0.68}, {0.34, 0.82}}));
    g.stroke("repeat.1", line({{0.46, 0.46}, {0.52, 0.42}, {0.52, 0.58}}));
    g.stroke("repeat.circle", ring(0.5, 0.5, 0.44));
    g.stroke("repeat.circle", scaled(g.get("repeat.1").second, 0.55));
    g.stroke("shuffle", line({{0.1, 0.3}, {0.3, 0.3}, {0.62, 0.7}, {0.86, 0.7}}));
    g.stroke("shuffle", line({{0.1, 0.7}, {0.3, 0.7}, {0.62, 0.3}, {0.86, 0.3}}));
    g.stroke("shuffle", line({{0.76, 0.2}, {0.88, 0.3}, {0.76, 0.4}}));
    g.stroke("shuffle", line({{0.76, 0.6}, {0.88, 0.7}, {0.76, 0.8}}));
    // Sound.
    g.fill("speaker.slash", speaker());
    g.stroke("speaker.slash", line({{0.1, 0.12}, {0.9, 0.88}}));
    g.fill("speaker.wave.1", speaker());
    g.stroke("speaker.wave.1", arc(0.46, 0.5, 0.16, -50, 100));
    g.copy("speaker.wave.2", "speaker.wave.1");
    g.stroke("speaker.wave.2", arc(0.46, 0.5, 0.3, -50, 100));
    g.copy("speaker.wave.3", "speaker.wave.2");
    g.stroke("speaker.wave.3", arc(0.46, 0.5, 0.44, -45, 90));
    g.stroke("headphones", arc(0.5, 0.56, 0.36, 0, 180));
    g.fill("headphones", box(0.1, 0.52, 0.16, 0.32, 0.05));
    g.fill("headphones", box(0.74, 0.52, 0.16, 0.32, 0.05));
    g.stroke("hifispeaker.2", box(0.08, 0.1, 0.38, 0.8, 0.06));
    g.stroke("hifispeaker.2", box(0.54, 0.1, 0.38, 0.8, 0.06));
    g.stroke("hifispeaker.2", ring(0.27, 0.6, 0.1));
    g.stroke("hifispeaker.2", ring(0.73, 0.6, 0.1));
    g.stroke("waveform.path", wave());
    g.stroke("waveform.path.ecg",
             line({{0.06, 0.56}, {0.3, 0.56}, {0.38, 0.3}, {0.5, 0.8}, {0.6, 0.18}, {0.68, 0.56}, {0.94, 0.56}}));
    g.stroke("waveform.circle", ring(0.5, 0.5, 0.44));
    g.stroke("waveform.circle", scaled(wave(), 0.6));
    g.stroke("waveform.and.mic", scaled(wave(), 0.6, {0.34, 0.5}));
    g.stroke("waveform.and.mic", box(0.68, 0.14, 0.18, 0.42, 0.09));
    g.stroke("waveform.and.mic", arc(0.77, 0.48, 0.16, 180, 180));
    g.stroke("waveform.and.mic", line({{0.77, 0.64}, {0.77, 0.84}}));
    g.stroke("waveform.badge.magnifyingglass", scaled(wave(), 0.7, {0.4, 0.4}));
    g.stroke("waveform.badge.magnifyingglass", scaled(magnifier(), 0.5, {0.74, 0.74}));
    g.stroke("person.wave.2", ring(0.38, 0.3, 0.14));
    g.stroke("person.wave.2", arc(0.38, 0.86, 0.3, 20, 140));
    g.stroke("person.wave.2", arc(0.6, 0.34, 0.16, -50, 100));
    g.stroke("person.wave.2", arc(0.6, 0.34, 0.3, -45, 90));
    g.stroke("pianokeys.inverse", box(0.08, 0.12, 0.84, 0.76, 0.06));
    for (double x : {0.26, 0.44, 0.62, 0.8})
        g.fill("pianokeys.inverse", box(x - 0.05, 0.12, 0.1, 0.44, 0.01));
    g.stroke("pedal.accelerator", box(0.3, 0.08, 0.4, 0.84, 0.14));
    g.stroke("pedal.accelerator", textLines(3, 0.3, 0.2, 0.4, 0.8));
    g.stroke("cable.connector", box(0.3, 0.14, 0.4, 0.36, 0.06));
    g.stroke("cable.connector", line({{0.4, 0.14}, {0.4, 0.04}}));
    g.stroke("cable.connector", line({{0.6, 0.14}, {0.6, 0.04}}));
    g.stroke("cable.connector", line({{0.5, 0.5}, {0.5, 0.96}}));
    // The same plug lying down, its cable running off to the left.
    g.stroke("cable.connector.horizontal", box(0.5, 0.3, 0.36, 0.4, 0.06));
    g.stroke("cable.connector.horizontal", line({{0.86, 0.4}, {0.96, 0.4}}));
    g.stroke("cable.connector.horizontal", line({{0.86, 0.6}, {0.96, 0.6}}));
    g.stroke("cable.connector.horizontal", line({{0.5, 0.5}, {0.04, 0.5}}));
    // Text, documents and storage.
    g.stroke("textformat", line({{0.06, 0.8}, {0.26, 0.24}, {0.46, 0.8}}));
    g.stroke("textformat", line({{0.14, 0.6}, {0.38, 0.6}}));
    g.stroke("textformat", ring(0.72, 0.66, 0.15));
    g.stroke("textformat", line({{0.87, 0.48}, {0.87, 0.82}}));
    g.copy("textformat.123", "textformat");
    g.stroke("textformat.123", line({{0.56, 0.26}, {0.6, 0.22}, {0.6, 0.42}}));
    g.stroke("text.alignleft", textLines(4, 0.2, 0.2));
    g.stroke("note.text", box(0.12, 0.12, 0.76, 0.76, 0.1));
    g.stroke("note.text", textLines(3, 0.32, 0.18, 0.26, 0.74));
    g.stroke("doc.text", document());
    g.stroke("doc.text", textLines(3, 0.42, 0.16, 0.34, 0.66));
    g.stroke("doc", document());
    g.stroke("doc.badge.plus", scaled(document(), 0.8, {0.42, 0.5}));
    g.stroke("doc.badge.plus", line({{0.78, 0.62}, {0.78, 0.94}}));
    g.stroke("doc.badge.plus", line({{0.62, 0.78}, {0.94, 0.78}}));
    g.stroke("doc.on.doc", scaled(document(), 0.72, {0.42, 0.42}));
    g.stroke("doc.on.doc", scaled(document(), 0.72, {0.6, 0.6}));
    g.stroke("text.bubble", bubble());
    g.stroke("text.bubble", textLines(2, 0.34, 0.16, 0.26, 0.74));
    g.stroke("text.magnifyingglass", textLines(3, 0.2, 0.2, 0.1, 0.6));
    g.stroke("text.magnifyingglass", scaled(magnifier(), 0.5, {0.72, 0.72}));
    g.stroke("text.line.first.and.arrowtriangle.forward", line({{0.36, 0.3}, {0.9, 0.3}}));
    g.stroke("text.line.first.and.arrowtriangle.forward", textLines(2, 0.56, 0.2, 0.1, 0.9));
    g.fill("text.line.first.and.arrowtriangle.forward", line({{0.08, 0.18}, {0.26, 0.3}, {0.08, 0.42}}, true));
    g.stroke("character.cursor.ibeam", line({{0.5, 0.14}, {0.5, 0.86}}));
    g.stroke("character.cursor.ibeam", line({{0.36, 0.14}, {0.64, 0.14}}));
    g.stroke("character.cursor.ibeam", line({{0.36, 0.86}, {0.64, 0.86}}));
    g.stroke("folder", folder());
    g.stroke("folder.badge.plus", scaled(folder(), 0.8, {0.42, 0.44}));
    g.stroke("folder.badge.plus", line({{0.8, 0.6}, {0.8, 0.94}}));
    g.stroke("folder.badge.plus", line({{0.63, 0.77}, {0.97, 0.77}}));
    g.stroke("folder.badge.gearshape", scaled(folder(), 0.8, {0.42, 0.44}));
    g.stroke("folder.badge.gearshape", ring(0.78, 0.78, 0.12));
    g.fill("folder.badge.gearshape", ring(0.78, 0.78, 0.04));
    g.stroke("externaldrive", box(0.08, 0.3, 0.84, 0.4, 0.1));
    g.fill("externaldrive", ring(0.76, 0.5, 0.04));
    g.stroke("externaldrive.badge.checkmark", box(0.04, 0.2, 0.72, 0.36, 0.1));
    g.fill("externaldrive.badge.checkmark", ring(0.62, 0.38, 0.04));
    g.stroke("externaldrive.badge.checkmark", line({{0.56, 0.78}, {0.68, 0.9}, {0.94, 0.62}}));
    g.stroke("square.and.arrow.down",
             line({{0.34, 0.34}, {0.18, 0.34}, {0.18, 0.9}, {0.82, 0.9}, {0.82, 0.34}, {0.66, 0.34}}));
    g.stroke("square.and.arrow.down", arrow({0.5, 0.08}, {0.5, 0.62}));
    g.copy("square.and.arrow.down.on.square", "square.and.arrow.down");
    g.stroke("square.and.arrow.down.on.square", line({{0.06, 0.46}, {0.06, 0.98}, {0.7, 0.98}}));
    g.stroke("square.and.pencil", line({{0.5, 0.16}, {0.14, 0.16}, {0.14, 0.86}, {0.84, 0.86}, {0.84, 0.5}}));
    g.stroke("square.and.pencil", line({{0.42, 0.58}, {0.46, 0.44}, {0.8, 0.1}, {0.9, 0.2}, {0.56, 0.54}}, true));
    g.stroke("pencil", line({{0.14, 0.86}, {0.2, 0.64}, {0.68, 0.16}, {0.84, 0.32}, {0.36, 0.8}}, true));
    g.stroke("pencil", line({{0.58, 0.26}, {0.74, 0.42}}));
    g.stroke("list.number", textLines(3, 0.24, 0.26, 0.36, 1.04));
    g.stroke("list.number", line({{0.12, 0.18}, {0.16, 0.16}, {0.16, 0.3}}));
    g.stroke("list.number", line({{0.1, 0.42}, {0.2, 0.42}, {0.1, 0.56}, {0.2, 0.56}}));
    g.stroke("list.number", line({{0.1, 0.68}, {0.2, 0.7}, {0.14, 0.76}, {0.2, 0.8}, {0.1, 0.82}}));
    g.stroke("list.bullet.rectangle", box(0.06, 0.12, 0.88, 0.76, 0.1));
    g.stroke("list.bullet.rectangle", textLines(3, 0.3, 0.2, 0.36, 0.96));
    for (double y : {0.3, 0.5, 0.7})
        g.fill("list.bullet.rectangle", ring(0.22, y, 0.04));
    g.stroke("checklist", line({{0.08, 0.26}, {0.16, 0.34}, {0.3, 0.18}}));
    g.stroke("checklist", line({{0.08, 0.62}, {0.16, 0.7}, {0.3, 0.54}}));
    g.stroke("checklist", line({{0.42, 0.26}, {0.92, 0.26}}));
    g.stroke("checklist", line({{0.42, 0.62}, {0.92, 0.62}}));
    // Editing tools.
    g.stroke("trash", trash());
    g.stroke("xmark.bin", box(0.1, 0.3, 0.8, 0.58, 0.06));
    g.stroke("xmark.bin", line({{0.06, 0.18}, {0.94, 0.18}, {0.94, 0.3}, {0.06, 0.3}}, true));
    g.stroke("xmark.bin", line({{0.38, 0.46}, {0.62, 0.7}}));
    g.stroke("xmark.bin", line({{0.62, 0.46}, {0.38, 0.7}}));
    g.stroke("scissors", ring(0.26, 0.74, 0.13));
    g.stroke("scissors", ring(0.74, 0.74, 0.13));
    g.stroke("scissors", line({{0.34, 0.64}, {0.78, 0.1}}));
    g.stroke("scissors", line({{0.66, 0.64}, {0.22, 0.1}}));
    g.stroke("ruler", box(0.06, 0.3, 0.88, 0.4, 0.04));
    for (int i = 1; i < 8; ++i)
        g.stroke("ruler", line({{0.06 + 0.11 * i, 0.3}, {0.06 + 0.11 * i, i % 2 ? 0.44 : 0.52}}));
    g.stroke("paintpalette", arc(0.5, 0.5, 0.42, 300, 300));
    g.stroke("paintpalette", line({{0.71, 0.86}, {0.62, 0.72}, {0.72, 0.6}, {0.88, 0.66}}));
    for (const QPointF& p : {QPointF(0.3, 0.4), QPointF(0.46, 0.26), QPointF(0.66, 0.3), QPointF(0.34, 0.64)})
        g.fill("paintpalette", ring(p.x(), p.y(), 0.06));
    g.stroke("wand.and.stars", line({{0.12, 0.88}, {0.64, 0.36}}));
    g.stroke("wand.and.stars", line({{0.74, 0.1}, {0.74, 0.3}}));
    g.stroke("wand.and.stars", line({{0.64, 0.2}, {0.84, 0.2}}));
    g.stroke("wand.and.stars", line({{0.86, 0.46}, {0.86, 0.58}}));
    g.stroke("wand.and.stars", line({{0.8, 0.52}, {0.92, 0.52}}));
    g.stroke("hand.draw", line({{0.3, 0.9}, {0.3, 0.4}, {0.38, 0.34}, {0.44, 0.4}, {0.44, 0.56}}));
    g.stroke("hand.draw", line({{0.44, 0.5}, {0.52, 0.44}, {0.58, 0.5}, {0.58, 0.58}}));
    g.stroke("hand.draw", line({{0.58, 0.54}, {0.66, 0.5}, {0.72, 0.56}, {0.72, 0.9}}));
    g.stroke("hand.draw", [] {
        QPainterPath p;
        p.moveTo(0.1, 0.2);
        p.cubicTo(0.3, 0.02, 0.5, 0.36, 0.9, 0.14);
        return p;
    }());
    g.stroke("selection.pin.in.out", line({{0.1, 0.3}, {0.1, 0.1}, {0.3, 0.1}}));
    g.stroke("selection.pin.in.out", line({{0.7, 0.9}, {0.9, 0.9}, {0.9, 0.7}}));
    g.stroke("selection.pin.in.out", ring(0.5, 0.42, 0.14));
    g.stroke("selection.pin.in.out", line({{0.5, 0.56}, {0.5, 0.8}}));
    g.fill("pin.fill", ring(0.5, 0.3, 0.2));
    g.stroke("pin.fill", line({{0.5, 0.5}, {0.5, 0.92}}));
    g.fill("flag.fill", line({{0.22, 0.12}, {0.84, 0.12}, {0.7, 0.32}, {0.84, 0.52}, {0.22, 0.52}}, true));
    g.stroke("flag.fill", line({{0.22, 0.12}, {0.22, 0.92}}));
    g.stroke("lock", box(0.16, 0.44, 0.68, 0.48, 0.08));
    g.stroke("lock", arc(0.5, 0.32, 0.2, 0, 180));
    g.stroke("lock", line({{0.3, 0.32}, {0.3, 0.44}}));
    g.stroke("lock", line({{0.7, 0.32}, {0.7, 0.44}}));
    g.stroke("magnifyingglass", magnifier());
    g.stroke("plus.magnifyingglass", magnifier());
    g.stroke("plus.magnifyingglass", line({{0.3, 0.42}, {0.54, 0.42}}));
    g.stroke("plus.magnifyingglass", line({{0.42, 0.3}, {0.42, 0.54}}));
    g.stroke("minus.magnifyingglass", magnifier());
    g.stroke("minus.magnifyingglass", line({{0.3, 0.42}, {0.54, 0.42}}));
    g.stroke("wrench.and.screwdriver", line({{0.16, 0.84}, {0.6, 0.4}}));
    g.stroke("wrench.and.screwdriver", arc(0.7, 0.3, 0.16, 240, 270));
    g.stroke("wrench.and.screwdriver", line({{0.2, 0.16}, {0.84, 0.8}}));
    g.stroke("wrench.and.screwdriver", line({{0.12, 0.2}, {0.2, 0.12}}));
    g.stroke("slider.horizontal.3", textLines(3, 0.24, 0.26, 0.1, 1.1));
    g.fill("slider.horizontal.3", ring(0.66, 0.24, 0.08));
    g.fill("slider.horizontal.3", ring(0.32, 0.5, 0.08));
    g.fill("slider.horizontal.3", ring(0.56, 0.76, 0.08));
    // The welcome window's symbols.
    g.stroke("slider.horizontal.below.rectangle", line({{0.1, 0.2}, {0.9, 0.2}}));
    g.fill("slider.horizontal.below.rectangle", ring(0.36, 0.2, 0.09));
    g.stroke("slider.horizontal.below.rectangle", box(0.1, 0.44, 0.8, 0.42, 0.08));
    g.stroke("space", line({{0.08, 0.42}, {0.08, 0.68}, {0.92, 0.68}, {0.92, 0.42}}));
    g.stroke("arrow.triangle.merge", line({{0.2, 0.9}, {0.2, 0.6}, {0.5, 0.3}}));
    g.stroke("arrow.triangle.merge", line({{0.8, 0.9}, {0.8, 0.6}, {0.5, 0.3}}));
    g.stroke("arrow.triangle.merge", arrow({0.5, 0.3}, {0.5, 0.08}));
    for (const auto& [x, y, r] : {std::tuple{0.4, 0.5, 0.3}, std::tuple{0.8, 0.22, 0.16}, std::tuple{0.76, 0.8, 0.12}})
        g.fill("sparkles", line({{x, y - r},
                                 {x + r * 0.24, y - r * 0.24},
                                 {x + r, y},
                                 {x + r * 0.24, y + r * 0.24},
                                 {x, y + r},
                                 {x - r * 0.24, y + r * 0.24},
                                 {x - r, y},
                                 {x - r * 0.24, y - r * 0.24}},
                                true));
    g.stroke("switch.2", line({{0.1, 0.3}, {0.5, 0.3}}));
    g.stroke("switch.2", ring(0.72, 0.3, 0.12));
    g.stroke("switch.2", line({{0.5, 0.7}, {0.9, 0.7}}));
    g.fill("switch.2", ring(0.28, 0.7, 0.12));
    g.stroke("point.topleft.down.curvedto.point.bottomright.up", curve());
    g.fill("point.topleft.down.curvedto.point.bottomright.up", ring(0.12, 0.24, 0.08));
    g.fill("point.topleft.down.curvedto.point.bottomright.up", ring(0.88, 0.76, 0.08));
    // Cursors and pointing.
    g.stroke("cursorarrow.rays", moved(cursorArrow(), 0.08, 0.06));
    g.stroke("cursorarrow.rays", line({{0.14, 0.2}, {0.24, 0.26}}));
    g.stroke("cursorarrow.rays", line({{0.38, 0.02}, {0.38, 0.1}}));
    g.stroke("cursorarrow.rays", line({{0.12, 0.44}, {0.22, 0.42}}));
    g.stroke("cursorarrow.click", moved(cursorArrow(), 0.1, 0.06));
    g.stroke("cursorarrow.click", arc(0.38, 0.18, 0.16, 120, 120));
    g.copy("cursorarrow.click.2", "cursorarrow.click");
    g.stroke("cursorarrow.click.2", arc(0.38, 0.18, 0.28, 120, 110));
    g.fill("dot.circle.and.hand.point.up.left.fill", ring(0.3, 0.3, 0.14));
    g.stroke("dot.circle.and.hand.point.up.left.fill", ring(0.3, 0.3, 0.26));
    g.fill("dot.circle.and.hand.point.up.left.fill",
           line({{0.5, 0.48}, {0.92, 0.72}, {0.72, 0.76}, {0.82, 0.94}, {0.74, 0.98}, {0.64, 0.8}, {0.5, 0.92}}, true));
    // Shapes, screens and layout.
    g.stroke("display", display());
    g.stroke("display.2", display(0.24, 0.1, 0.68, 0.46));
    g.stroke("display.2", line({{0.08, 0.26}, {0.08, 0.7}, {0.52, 0.7}}));
    g.stroke("film", box(0.1, 0.1, 0.8, 0.8, 0.06));
    g.stroke("film", line({{0.28, 0.1}, {0.28, 0.9}}));
    g.stroke("film", line({{0.72, 0.1}, {0.72, 0.9}}));
    g.stroke("film", line({{0.28, 0.5}, {0.72, 0.5}}));
    g.stroke("rectangle.dashed", [] {
        QPainterPath p;
        for (double x = 0.08; x < 0.9; x += 0.2) {
            p.addPath(line({{x, 0.2}, {x + 0.1, 0.2}}));
            p.addPath(line({{x, 0.8}, {x + 0.1, 0.8}}));
        }
        p.addPath(line({{0.08, 0.36}, {0.08, 0.64}}));
        p.addPath(line({{0.92, 0.36}, {0.92, 0.64}}));
        return p;
    }());
    g.stroke("rectangle.expand.vertical", box(0.08, 0.3, 0.84, 0.4, 0.06));
    g.stroke("rectangle.expand.vertical", arrow({0.5, 0.22}, {0.5, 0.04}, 0.08));
    g.stroke("rectangle.expand.vertical", arrow({0.5, 0.78}, {0.5, 0.96}, 0.08));
    g.stroke("rectangle.lefthalf.filled", box(0.08, 0.18, 0.84, 0.64, 0.08));
    g.fill("rectangle.lefthalf.filled", box(0.08, 0.18, 0.42, 0.64, 0.04));
    g.stroke("rectangle.on.rectangle", box(0.08, 0.3, 0.64, 0.56, 0.06));
    g.stroke("rectangle.on.rectangle", line({{0.26, 0.3}, {0.26, 0.14}, {0.92, 0.14}, {0.92, 0.68}, {0.72, 0.68}}));
    g.copy("plus.rectangle.on.rectangle", "rectangle.on.rectangle");
    g.stroke("plus.rectangle.on.rectangle", line({{0.4, 0.46}, {0.4, 0.7}}));
    g.stroke("plus.rectangle.on.rectangle", line({{0.28, 0.58}, {0.52, 0.58}}));
    g.stroke("plus.rectangle", box(0.08, 0.18, 0.84, 0.64, 0.08));
    g.stroke("plus.rectangle", line({{0.5, 0.34}, {0.5, 0.66}}));
    g.stroke("plus.rectangle", line({{0.34, 0.5}, {0.66, 0.5}}));
    g.stroke("rectangle.portrait.and.arrow.right",
             line({{0.56, 0.3}, {0.56, 0.1}, {0.14, 0.1}, {0.14, 0.9}, {0.56, 0.9}, {0.56, 0.7}}));
    g.stroke("rectangle.portrait.and.arrow.right", arrow({0.36, 0.5}, {0.92, 0.5}));
    g.stroke("rectangle.slash", box(0.08, 0.18, 0.84, 0.64, 0.08));
    g.stroke("rectangle.slash", line({{0.14, 0.1}, {0.86, 0.9}}));
    g.stroke("rectangle.split.1x2", box(0.1, 0.1, 0.8, 0.8, 0.08));
    g.stroke("rectangle.split.1x2", line({{0.1, 0.5}, {0.9, 0.5}}));
    g.stroke("rectangle.split.2x1", box(0.08, 0.18, 0.84, 0.64, 0.08));
    g.stroke("rectangle.split.2x1", line({{0.5, 0.18}, {0.5, 0.82}}));
    g.stroke("rectangle.split.3x1", box(0.06, 0.22, 0.88, 0.56, 0.08));
    g.stroke("rectangle.split.3x1", line({{0.353, 0.22}, {0.353, 0.78}}));
    g.stroke("rectangle.split.3x1", line({{0.647, 0.22}, {0.647, 0.78}}));
    g.stroke("sidebar.right", box(0.06, 0.16, 0.88, 0.68, 0.08));
    g.stroke("sidebar.right", line({{0.64, 0.16}, {0.64, 0.84}}));
    g.stroke("square.grid.2x2", box(0.1, 0.1, 0.34, 0.34, 0.06));
    g.stroke("square.grid.2x2", box(0.56, 0.1, 0.34, 0.34, 0.06));
    g.stroke("square.grid.2x2", box(0.1, 0.56, 0.34, 0.34, 0.06));
    g.stroke("square.grid.2x2", box(0.56, 0.56, 0.34, 0.34, 0.06));
    g.stroke("square.grid.3x3", grid(3));
    g.stroke("grid", grid(4, 0.08));
    g.stroke("square.stack", box(0.18, 0.36, 0.64, 0.54, 0.06));
    g.stroke("square.stack", line({{0.26, 0.24}, {0.74, 0.24}}));
    g.stroke("square.stack", line({{0.34, 0.12}, {0.66, 0.12}}));
    g.stroke("square.stack.3d.up", line({{0.5, 0.1}, {0.9, 0.3}, {0.5, 0.5}, {0.1, 0.3}}, true));
    g.stroke("square.stack.3d.up", line({{0.1, 0.5}, {0.5, 0.7}, {0.9, 0.5}}));
    g.stroke("square.stack.3d.up", line({{0.1, 0.7}, {0.5, 0.9}, {0.9, 0.7}}));
    g.stroke("app.connected.to.app.below.fill", box(0.3, 0.06, 0.4, 0.3, 0.08));
    g.fill("app.connected.to.app.below.fill", box(0.3, 0.64, 0.4, 0.3, 0.08));
    g.stroke("app.connected.to.app.below.fill", line({{0.5, 0.36}, {0.5, 0.64}}));
    g.stroke("eye", eye());
    g.stroke("eye.slash", eye());
    g.stroke("eye.slash", line({{0.14, 0.14}, {0.86, 0.86}}));
    // Filled: the lid's shape with the iris cut out and the pupil left standing in it.
    const QPainterPath filledEye = [] {
        QPainterPath lid;
        lid.moveTo(0.04, 0.5);
        lid.quadTo(0.5, 0.06, 0.96, 0.5);
        lid.quadTo(0.5, 0.94, 0.04, 0.5);
        QPainterPath iris;
        iris.addEllipse(QPointF(0.5, 0.5), 0.17, 0.17);
        QPainterPath pupil;
        pupil.addEllipse(QPointF(0.5, 0.5), 0.09, 0.09);
        return lid.subtracted(iris).united(pupil);
    }();
    g.fill("eye.fill", filledEye);
    g.fill("eye.slash.fill", filledEye);
    g.stroke("eye.slash.fill", line({{0.14, 0.14}, {0.86, 0.86}}));
    // The lane rows' placeholders and context popover.
    g.stroke("arrow.down.doc", document());
    g.stroke("arrow.down.doc", arrow({0.5, 0.3}, {0.5, 0.76}, 0.16));
    g.stroke("doc.on.clipboard", box(0.18, 0.14, 0.64, 0.8, 0.08));
    g.stroke("doc.on.clipboard", box(0.36, 0.06, 0.28, 0.14, 0.04));
    g.stroke("doc.on.clipboard", textLines(3, 0.4, 0.16, 0.32, 0.68));
    g.stroke("xmark.circle", ring(0.5, 0.5, 0.42));
    g.stroke("xmark.circle", line({{0.34, 0.34}, {0.66, 0.66}}));
    g.stroke("xmark.circle", line({{0.66, 0.34}, {0.34, 0.66}}));
    // The lane header's grip.
    for (const double y : {0.26, 0.5, 0.74})
        g.stroke("line.3.horizontal", line({{0.1, y}, {0.9, y}}));
    return g.take();
}

} // namespace brevant
