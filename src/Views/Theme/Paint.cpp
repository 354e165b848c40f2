#include "Views/Theme/Paint.h"

#include <QCoreApplication>
#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QStaticText>
#include <algorithm>

#include "Views/Theme/Theme.h"

namespace brevant::paint {

QPainterPath roundedRect(const QRectF& rect, double radius)
{
    QPainterPath path;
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
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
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
    static QPointer<StaticTextCache> cache;
    if (!cache)
        cache = new StaticTextCache(QCoreApplication::instance());
    return cache->texts;
}

} // namespace

void centredText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& colour)
{
    QHash<QString, QStaticText>& cache = staticTextCache();
    const QString key = font.key() + u'\x1f' + text;
    auto found = cache.find(key);
    if (found == cache.end()) {
        if (cache.size() > 512)
            cache.clear(); // labels are few; a flood of one-off texts must not grow without end
        QStaticText laidOut(text);
        laidOut.setTextFormat(Qt::PlainText);
        laidOut.setPerformanceHint(QStaticText::AggressiveCaching);
        laidOut.prepare(QTransform(), font);
        found = cache.insert(key, laidOut);
    }
    const QSizeF size = found->size();
    const QFont previousFont = painter.font();
    const QPen previousPen = painter.pen();
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawStaticText(QPointF(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2), *found);
    painter.setFont(previousFont);
    painter.setPen(previousPen);
}

void fieldBackground(QPainter& painter, const QRectF& rect)
{
    fillRounded(painter, rect, 6, Color::fieldFill());
    strokeRoundedInside(painter, rect, 6, 1, Color::hairline());
}

} // namespace brevant::paint
