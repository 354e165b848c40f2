/*
 * Paints rounded shapes, form fields and one-line labels, and keeps costly results for the next
 * frame. Laid-out texts live in a hash that belongs to the application object, finished shapes in
 * Qt's pixmap cache. A field background passes its drawing as a callback to cachedShape, which
 * runs it on the caller's painter or into an image that later calls reuse. The helpers put back
 * the painter state they change, so calls can follow one another in any order.
 */
#include "Views/Theme/Paint.h"

#include <QCoreApplication>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QPointer>
#include <QStaticText>
#include <algorithm>
#include <cmath>

#include "Views/Theme/Theme.h"

namespace brevant::paint {

QPainterPath roundedRect(const QRectF& rect, double radius)
{
    QPainterPath path;
    // The radius is held to half the shorter side and never below zero: a 20 x 8 rectangle asked
    // for radius 6 gets min(6, 10, 4) = 4.
    const double r = std::max(0.0, std::min({radius, rect.width() / 2, rect.height() / 2}));
    path.addRoundedRect(rect, r, r);
    return path;
}

void fillRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& colour)
{
    if (colour.alpha() == 0 || rect.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPath(roundedRect(rect, radius));
    painter.restore();
}

void strokeRoundedInside(QPainter& painter, const QRectF& rect, double radius, double width, const QColor& colour)
{
    if (colour.alpha() == 0 || width <= 0 || rect.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(colour, width);
    // With a radius of half the width or less the path has square corners, and the miter join
    // keeps them sharp.
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen straddles its path, so the path moves in by half the width and its radius shrinks as
    // much: width 1 and radius 6 give a path 0.5 inside with radius 5.5, whose outer edge has
    // radius 6 again.
    const double half = width / 2;
    painter.drawPath(roundedRect(rect.adjusted(half, half, -half, -half), std::max(0.0, radius - half)));
    painter.restore();
}

namespace {

// Laid-out labels keep font resources of the application: the cache goes with it, never with the
// process's exit handlers, which run after the application is gone.
class StaticTextCache : public QObject {
public:
    using QObject::QObject;
    QHash<QString, QStaticText> texts;
};

QHash<QString, QStaticText>& staticTextCache()
{
    // The guarded pointer turns null when the application deletes its children, so a later call
    // builds a new cache instead of using a dead one.
    static QPointer<StaticTextCache> cache;
    if (!cache)
        cache = new StaticTextCache(QCoreApplication::instance());
    return cache->texts;
}

} // namespace

void centredText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& colour)
{
    QHash<QString, QStaticText>& cache = staticTextCache();
    // The control character keeps the end of the font key apart from the start of the text.
    const QString key = font.key() + u'\x1f' + text;
    auto found = cache.find(key);
    if (found == cache.end()) {
        if (cache.size() > 512)
            cache.clear(); // labels are few; a flood of one-off texts must not grow without end
        QStaticText laidOut(text);
        // Without this, text that looks like markup would be laid out as rich text.
        laidOut.setTextFormat(Qt::PlainText);
        laidOut.setPerformanceHint(QStaticText::AggressiveCaching);
        laidOut.prepare(QTransform(), font);
        found = cache.insert(key, laidOut);
    }
    const QSizeF size = found->size();
    const QFont previousFont = painter.font();
    const QPen previousPen = painter.pen();
    // The painter must carry the font used in prepare, or Qt lays the text out again. Text wider
    // than the rectangle sticks out equally on both sides.
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawStaticText(QPointF(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2),
                           *found);
    painter.setFont(previousFont);
    painter.setPen(previousPen);
}

void fieldBackground(QPainter& painter, const QRectF& rect)
{
    const auto draw = [](QPainter& p, const QRectF& r) {
        fillRounded(p, r, 6, Color::fieldFill());
        strokeRoundedInside(p, r, 6, 1, Color::hairline());
    };
    const QSize size = rect.size().toSize();
    // A fractional size, such as 99.5 rounded to 100, would change the shape in an image, so it is
    // drawn directly.
    if (QSizeF(size) != rect.size()) {
        draw(painter, rect);
        return;
    }
    cachedShape(painter, rect.topLeft(), size, QStringLiteral("field"), draw);
}

namespace {

bool whole(double value)
{
    return std::abs(value - std::round(value)) < 1e-9;
}

} // namespace

void cachedShape(QPainter& painter, const QPointF& origin, const QSize& size, const QString& key,
                 const std::function<void(QPainter&, const QRectF&)>& draw)
{
    const QRectF rect(origin, QSizeF(size));
    const QPaintDevice* device = painter.device();
    const double ratio = device ? device->devicePixelRatio() : 1.0;
    const QTransform transform = painter.deviceTransform();
    // The corner in device pixels. At ratio 1.5 a width of 12 gives 18 whole pixels and may be
    // cached; 11 gives 16.5 and may not.
    const QPointF corner = transform.map(origin);
    // Only a plain translation at the device's own scale onto whole pixels reproduces the edges.
    const bool aligned =
        size.width() > 0 && size.height() > 0 && size.width() * size.height() * ratio * ratio <= 65536
        && transform.type() <= QTransform::TxScale && transform.m11() == ratio && transform.m22() == ratio
        && whole(corner.x()) && whole(corner.y()) && whole(size.width() * ratio) && whole(size.height() * ratio)
        && painter.compositionMode() == QPainter::CompositionMode_SourceOver && painter.opacity() == 1.0;
    if (!aligned) {
        draw(painter, rect);
        return;
    }
    // The callback is not part of the name: two drawings under one key, size and ratio would share
    // the first one's image.
    const QString name = QStringLiteral("brevant:%1:%2x%3@%4").arg(key).arg(size.width()).arg(size.height()).arg(ratio);
    QPixmap image;
    if (!QPixmapCache::find(name, &image)) {
        image = QPixmap(QSize(int(std::lround(size.width() * ratio)), int(std::lround(size.height() * ratio))));
        // Set before painting, so the callback works in the same logical units as on the widget.
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter inside(&image);
        draw(inside, QRectF(QPointF(0, 0), QSizeF(size)));
        inside.end();
        // A shape that covers every pixel is kept without alpha (Qt drops it when it finds no
        // see-through pixel): it is then copied onto the widget rather than blended, which for a
        // tall image Qt splits across its thread pool.
        image = QPixmap::fromImage(image.toImage());
        // The local image is drawn below whether or not the cache keeps it.
        QPixmapCache::insert(name, image);
    }
    painter.drawPixmap(origin, image);
}

} // namespace brevant::paint
