#include "Views/Help/KeyCap.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "Views/Theme/Paint.h"
#include "Views/Theme/Theme.h"

namespace brevant {

namespace {
constexpr double padX = 4;
constexpr double padY = 2;
constexpr double radius = 6;
} // namespace

namespace KeyCapPaint {

QSizeF size(const QString& text)
{
    const QFontMetricsF metrics(Font::keyCap());
    return {metrics.horizontalAdvance(text) + 2 * padX, metrics.height() + 2 * padY};
}

void paint(QPainter& painter, const QPointF& topLeft, const QString& text)
{
    const QRectF cap(topLeft, size(text));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paint::fillRounded(painter, cap, radius, Color::fieldFill());
    paint::strokeRoundedInside(painter, cap, radius, 1, Color::hairline());
    painter.setFont(Font::keyCap());
    painter.setPen(foregroundColor(Foreground::primary));
    painter.drawText(cap, Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.restore();
}

} // namespace KeyCapPaint

KeyCap::KeyCap(const QString& text, QWidget* parent) : QWidget(parent), text_(text)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize KeyCap::sizeHint() const
{
    const QSizeF natural = KeyCapPaint::size(text_);
    return {int(std::ceil(natural.width())), int(std::ceil(natural.height()))};
}

void KeyCap::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    KeyCapPaint::paint(painter, QPointF(0, 0), text_);
}

} // namespace brevant
