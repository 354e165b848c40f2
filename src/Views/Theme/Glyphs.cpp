#include "Views/Theme/Glyphs.h"

#include <QHash>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QSet>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "Views/Theme/GlyphsHelp.h"
#include "Views/Theme/Theme.h"

namespace brevant {
namespace {

const QLoggingCategory& interfaceLog()
{
    static const QLoggingCategory category("dov.azezizo.interface");
    return category;
}

// One symbol in a unit square: a filled part and a stroked part (line width from the weight).
struct GlyphPaths {
    QPainterPath fill;
    QPainterPath stroke;
};

QPainterPath polygon(std::initializer_list<QPointF> points)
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
    path.closeSubpath();
    return path;
}

QPainterPath polyline(std::initializer_list<QPointF> points)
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
    return path;
}

QPainterPath rect(double x, double y, double w, double h, double radius = 0)
{
    QPainterPath path;
    if (radius > 0)
        path.addRoundedRect(QRectF(x, y, w, h), radius, radius);
    else
        path.addRect(QRectF(x, y, w, h));
    return path;
}

QPainterPath circle(double cx, double cy, double r)
{
    QPainterPath path;
    path.addEllipse(QPointF(cx, cy), r, r);
    return path;
}

QHash<QString, GlyphPaths> buildRegistry()
{
    QHash<QString, GlyphPaths> glyphs;
    const auto fill = [&glyphs](const char* name, const QPainterPath& path) {
        glyphs[QLatin1String(name)].fill.addPath(path);
    };
    const auto stroke = [&glyphs](const char* name, const QPainterPath& path) {
        glyphs[QLatin1String(name)].stroke.addPath(path);
    };

    fill("play.fill", polygon({{0.22, 0.1}, {0.9, 0.5}, {0.22, 0.9}}));
    fill("pause.fill", rect(0.2, 0.12, 0.2, 0.76, 0.04));
    fill("pause.fill", rect(0.6, 0.12, 0.2, 0.76, 0.04));
    fill("stop.fill", rect(0.14, 0.14, 0.72, 0.72, 0.1));
    fill("backward.end.fill", rect(0.12, 0.14, 0.12, 0.72, 0.03));
    fill("backward.end.fill", polygon({{0.88, 0.14}, {0.3, 0.5}, {0.88, 0.86}}));
    fill("forward.end.fill", rect(0.76, 0.14, 0.12, 0.72, 0.03));
    fill("forward.end.fill", polygon({{0.12, 0.14}, {0.7, 0.5}, {0.12, 0.86}}));
    fill("backward.fill", polygon({{0.5, 0.2}, {0.04, 0.5}, {0.5, 0.8}}));
    fill("backward.fill", polygon({{0.96, 0.2}, {0.5, 0.5}, {0.96, 0.8}}));
    fill("forward.fill", polygon({{0.04, 0.2}, {0.5, 0.5}, {0.04, 0.8}}));
    fill("forward.fill", polygon({{0.5, 0.2}, {0.96, 0.5}, {0.5, 0.8}}));

    // Two arrows chasing each other round a rectangle.
    stroke("repeat", polyline({{0.14, 0.58}, {0.14, 0.32}, {0.78, 0.32}}));
    stroke("repeat", polyline({{0.66, 0.18}, {0.8, 0.32}, {0.66, 0.46}}));
    stroke("repeat", polyline({{0.86, 0.42}, {0.86, 0.68}, {0.22, 0.68}}));
    stroke("repeat", polyline({{0.34, 0.54}, {0.2, 0.68}, {0.34, 0.82}}));

    QPainterPath shackle;
    shackle.moveTo(0.3, 0.46);
    shackle.lineTo(0.3, 0.32);
    shackle.arcTo(QRectF(0.3, 0.1, 0.4, 0.42), 180, -180);
    shackle.lineTo(0.7, 0.46);
    fill("lock.fill", rect(0.16, 0.44, 0.68, 0.48, 0.08));
    stroke("lock.fill", shackle);
    QPainterPath openShackle;
    openShackle.moveTo(0.56, 0.46);
    openShackle.lineTo(0.56, 0.3);
    openShackle.arcTo(QRectF(0.56, 0.08, 0.34, 0.4), 180, -180);
    openShackle.lineTo(0.9, 0.34);
    fill("lock.open.fill", rect(0.06, 0.44, 0.62, 0.48, 0.08));
    stroke("lock.open.fill", openShackle);

    stroke("iphone.slash", rect(0.3, 0.08, 0.4, 0.84, 0.08));
    stroke("iphone.slash", polyline({{0.16, 0.16}, {0.84, 0.84}}));
    stroke("slash.circle", circle(0.5, 0.5, 0.4));
    stroke("slash.circle", polyline({{0.22, 0.78}, {0.78, 0.22}}));
    stroke("circle", circle(0.5, 0.5, 0.4));
    fill("circle.fill", circle(0.5, 0.5, 0.42));
    for (int i = 0; i < 12; ++i) {
        // Twelve dashes round the circle, each a third of a step apart from the next.
        QPainterPath dash;
        const QRectF box(0.1, 0.1, 0.8, 0.8);
        dash.arcMoveTo(box, i * 30.0 + 5);
        dash.arcTo(box, i * 30.0 + 5, 20);
        stroke("circle.dashed", dash);
    }
    fill("checkmark.circle.fill", [] {
        QPainterPathStroker tick;
        tick.setWidth(0.11);
        tick.setCapStyle(Qt::RoundCap);
        tick.setJoinStyle(Qt::RoundJoin);
        return circle(0.5, 0.5, 0.44).subtracted(tick.createStroke(polyline({{0.3, 0.52}, {0.44, 0.66}, {0.7, 0.36}})));
    }());
    stroke("xmark", polyline({{0.22, 0.22}, {0.78, 0.78}}));
    stroke("xmark", polyline({{0.78, 0.22}, {0.22, 0.78}}));
    stroke("plus", polyline({{0.5, 0.16}, {0.5, 0.84}}));
    stroke("plus", polyline({{0.16, 0.5}, {0.84, 0.5}}));
    stroke("minus", polyline({{0.16, 0.5}, {0.84, 0.5}}));
    stroke("checkmark", polyline({{0.16, 0.54}, {0.4, 0.78}, {0.86, 0.24}}));
    stroke("chevron.up", polyline({{0.2, 0.66}, {0.5, 0.34}, {0.8, 0.66}}));
    stroke("chevron.down", polyline({{0.2, 0.34}, {0.5, 0.66}, {0.8, 0.34}}));
    stroke("chevron.left", polyline({{0.64, 0.2}, {0.34, 0.5}, {0.64, 0.8}}));
    stroke("chevron.right", polyline({{0.36, 0.2}, {0.66, 0.5}, {0.36, 0.8}}));

    const QPainterPath speakerBody =
        polygon({{0.08, 0.38}, {0.24, 0.38}, {0.46, 0.16}, {0.46, 0.84}, {0.24, 0.62}, {0.08, 0.62}});
    fill("speaker.fill", speakerBody);
    fill("speaker.wave.2.fill", speakerBody);
    QPainterPath waves;
    waves.arcMoveTo(QRectF(0.4, 0.32, 0.26, 0.36), -50);
    waves.arcTo(QRectF(0.4, 0.32, 0.26, 0.36), -50, 100);
    waves.arcMoveTo(QRectF(0.38, 0.16, 0.48, 0.68), -55);
    waves.arcTo(QRectF(0.38, 0.16, 0.48, 0.68), -55, 110);
    stroke("speaker.wave.2.fill", waves);

    stroke("metronome", polygon({{0.34, 0.1}, {0.66, 0.1}, {0.86, 0.9}, {0.14, 0.9}}));
    stroke("metronome", polyline({{0.5, 0.76}, {0.76, 0.26}}));

    fill("music.note", [] {
        QPainterPath head;
        head.addEllipse(QPointF(0.36, 0.76), 0.17, 0.13);
        return head;
    }());
    fill("music.note", rect(0.46, 0.12, 0.08, 0.64));
    fill("music.note", polygon({{0.54, 0.12}, {0.84, 0.22}, {0.84, 0.36}, {0.54, 0.27}}));

    for (int i = 0; i < 7; ++i) {
        static constexpr double heights[] = {0.2, 0.44, 0.7, 0.36, 0.56, 0.3, 0.14};
        const double x = 0.14 + i * 0.12;
        const double h = heights[i];
        stroke("waveform", polyline({{x, 0.5 - h / 2}, {x, 0.5 + h / 2}}));
    }

    QPainterPath warning = polygon({{0.5, 0.08}, {0.94, 0.88}, {0.06, 0.88}});
    warning.addPath(rect(0.455, 0.34, 0.09, 0.3, 0.04));
    warning.addPath(circle(0.5, 0.75, 0.055));
    warning.setFillRule(Qt::OddEvenFill);
    fill("exclamationmark.triangle.fill", warning);

    QPainterPath gear;
    gear.addEllipse(QPointF(0.5, 0.5), 0.28, 0.28);
    stroke("gearshape", gear);
    for (int i = 0; i < 8; ++i) {
        const double a = i * std::numbers::pi / 4;
        stroke("gearshape", polyline({{0.5 + 0.3 * std::cos(a), 0.5 + 0.3 * std::sin(a)},
                                      {0.5 + 0.44 * std::cos(a), 0.5 + 0.44 * std::sin(a)}}));
    }
    fill("gearshape", circle(0.5, 0.5, 0.1));

    fill("pianokeys", rect(0.08, 0.14, 0.84, 0.72, 0.06));
    for (const double x : {0.36, 0.64}) {
        glyphs[QStringLiteral("pianokeys")].fill.addPath(rect(x - 0.03, 0.14, 0.06, 0.72));
    }
    glyphs[QStringLiteral("pianokeys")].fill.setFillRule(Qt::OddEvenFill);
    fill("keyboard", [] {
        QPainterPath p = rect(0.04, 0.22, 0.92, 0.56, 0.08);
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 5; ++col)
                p.addRect(QRectF(0.14 + col * 0.15, 0.32 + row * 0.14, 0.08, 0.08));
        p.addRect(QRectF(0.26, 0.6, 0.48, 0.08));
        p.setFillRule(Qt::OddEvenFill);
        return p;
    }());
    stroke("timer", circle(0.5, 0.56, 0.36));
    stroke("timer", polyline({{0.5, 0.56}, {0.5, 0.34}}));
    stroke("timer", polyline({{0.4, 0.08}, {0.6, 0.08}}));
    stroke("link", [] {
        QPainterPath p;
        p.addRoundedRect(QRectF(0.06, 0.34, 0.5, 0.32), 0.16, 0.16);
        p.addRoundedRect(QRectF(0.44, 0.34, 0.5, 0.32), 0.16, 0.16);
        return p;
    }());
    stroke("questionmark.circle", circle(0.5, 0.5, 0.42));
    stroke("questionmark.circle", [] {
        QPainterPath p;
        p.moveTo(0.36, 0.38);
        p.cubicTo(0.36, 0.2, 0.64, 0.2, 0.64, 0.38);
        p.cubicTo(0.64, 0.5, 0.5, 0.5, 0.5, 0.6);
        return p;
    }());
    fill("questionmark.circle", circle(0.5, 0.74, 0.05));
    stroke("list.bullet", polyline({{0.34, 0.25}, {0.9, 0.25}}));
    stroke("list.bullet", polyline({{0.34, 0.5}, {0.9, 0.5}}));
    stroke("list.bullet", polyline({{0.34, 0.75}, {0.9, 0.75}}));
    for (const double y : {0.25, 0.5, 0.75})
        fill("list.bullet", circle(0.14, y, 0.06));

    // The Settings window's sidebar and refresh buttons.
    stroke("music.note.list", polyline({{0.08, 0.22}, {0.5, 0.22}}));
    stroke("music.note.list", polyline({{0.08, 0.42}, {0.5, 0.42}}));
    stroke("music.note.list", polyline({{0.08, 0.62}, {0.36, 0.62}}));
    stroke("music.note.list", polyline({{0.78, 0.74}, {0.78, 0.16}, {0.94, 0.24}}));
    fill("music.note.list", circle(0.68, 0.76, 0.11));
    stroke("hifispeaker", rect(0.22, 0.06, 0.56, 0.88, 0.08));
    stroke("hifispeaker", circle(0.5, 0.62, 0.17));
    fill("hifispeaker", circle(0.5, 0.24, 0.06));
    stroke("clock", circle(0.5, 0.5, 0.42));
    stroke("clock", polyline({{0.5, 0.22}, {0.5, 0.5}, {0.7, 0.62}}));
    stroke("network", circle(0.5, 0.5, 0.42));
    stroke("network", [] {
        QPainterPath p;
        p.addEllipse(QPointF(0.5, 0.5), 0.18, 0.42);
        p.moveTo(0.08, 0.5);
        p.lineTo(0.92, 0.5);
        return p;
    }());
    stroke("iphone", rect(0.26, 0.06, 0.48, 0.88, 0.1));
    stroke("iphone", polyline({{0.44, 0.16}, {0.56, 0.16}}));
    for (const QPointF& p : {QPointF(0.2, 0.3), QPointF(0.8, 0.3), QPointF(0.5, 0.8)})
        fill("point.3.connected.trianglepath.dotted", circle(p.x(), p.y(), 0.1));
    for (const auto& [a, b] :
         {std::pair{QPointF(0.3, 0.3), QPointF(0.7, 0.3)}, std::pair{QPointF(0.25, 0.4), QPointF(0.45, 0.72)},
          std::pair{QPointF(0.75, 0.4), QPointF(0.55, 0.72)}})
        stroke("point.3.connected.trianglepath.dotted", polyline({a, b}));
    stroke("arrow.clockwise", [] {
        QPainterPath p;
        p.arcMoveTo(QRectF(0.14, 0.14, 0.72, 0.72), 70);
        p.arcTo(QRectF(0.14, 0.14, 0.72, 0.72), 70, 290);
        return p;
    }());
    fill("arrow.clockwise", polygon({{0.5, 0.02}, {0.74, 0.16}, {0.5, 0.3}}));
    // The symbols of the helpline and the manual; a drawing made here wins.
    for (const auto& [name, paths] : helpGlyphs().asKeyValueRange())
        if (!glyphs.contains(name))
            glyphs.insert(name, GlyphPaths{paths.first, paths.second});
    return glyphs;
}

const QHash<QString, GlyphPaths>& registry()
{
    static const QHash<QString, GlyphPaths> glyphs = buildRegistry();
    return glyphs;
}

// Line width in unit-square terms for a weight of 100-900.
double strokeWidth(int weight)
{
    return 0.075 + (std::clamp(weight, 100, 900) - 400) * 0.00012;
}

// A glyph ready to fill: its strokes turned into outlines once per weight.
struct Prepared {
    QPainterPath fill;
    QPainterPath stroke;
};

const Prepared* prepared(const QString& name, int weight)
{
    static QHash<QString, Prepared> cache; // painting happens on the main thread only
    const QString key = name + u'@' + QString::number(weight);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return &*found;
    const auto& glyphs = registry();
    const auto glyph = glyphs.constFind(name);
    if (glyph == glyphs.constEnd())
        return nullptr;
    Prepared ready{glyph->fill, {}};
    if (!glyph->stroke.isEmpty()) {
        QPainterPathStroker stroker;
        stroker.setWidth(strokeWidth(weight));
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        ready.stroke = stroker.createStroke(glyph->stroke);
    }
    return &*cache.insert(key, ready);
}

void logUnknownOnce(const QString& name)
{
    static QSet<QString> logged;
    if (logged.contains(name))
        return;
    logged.insert(name);
    qCWarning(interfaceLog) << "No glyph named" << name;
}

} // namespace

namespace Glyphs {

void paint(QPainter& painter, const QString& name, const QRectF& rect, const QColor& colour, int weight)
{
    const Prepared* glyph = prepared(name, weight);
    if (!glyph) {
        logUnknownOnce(name);
        return;
    }
    const double s = std::min(rect.width(), rect.height());
    if (s <= 0)
        return;
    const QTransform previous = painter.transform();
    const bool antialiased = painter.testRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setTransform(QTransform(s, 0, 0, s, rect.center().x() - s / 2, rect.center().y() - s / 2) * previous);
    if (!glyph->fill.isEmpty())
        painter.fillPath(glyph->fill, colour);
    if (!glyph->stroke.isEmpty())
        painter.fillPath(glyph->stroke, colour);
    painter.setTransform(previous);
    painter.setRenderHint(QPainter::Antialiasing, antialiased);
}

bool contains(const QString& name)
{
    return registry().contains(name);
}

QStringList names()
{
    QStringList list = registry().keys();
    list.sort();
    return list;
}

double side(const QFont& font)
{
    return Font::sizeOf(font);
}

QRectF square(const QFont& font, const QPointF& centre)
{
    const double s = side(font);
    return QRectF(centre.x() - s / 2, centre.y() - s / 2, s, s);
}

} // namespace Glyphs
} // namespace brevant
