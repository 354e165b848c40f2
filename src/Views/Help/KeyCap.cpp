/*
 * Measures and paints a key's label inside a rounded cap. The functions in KeyCapPaint do the work
 * for any painter, and the KeyCap widget wraps them for use in layouts.
 */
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
constexpr double capRadius = 6;
} // namespace

namespace KeyCapPaint {

QSizeF size(const QString& text)
{
    // Whole pixels, so that the cap's outline can be drawn once and kept.
    const QFontMetricsF metrics(Font::keyCap());
    // Padding counts on both sides: a text 7.3 wide gives 15.3, rounded up to 16.
    return {std::ceil(metrics.horizontalAdvance(text) + 2 * padX), std::ceil(metrics.height() + 2 * padY)};
}

void paint(QPainter& painter, const QPointF& topLeft, const QString& text)
{
    const QRectF cap(topLeft, size(text));
    // Only fill and outline go into the cached shape; the text is not part of what cachedShape is
    // given, so it is drawn separately below.
    paint::cachedShape(painter, topLeft, cap.size().toSize(), QStringLiteral("keycap"),
                       [](QPainter& p, const QRectF& r) {
                           paint::fillRounded(p, r, capRadius, Color::fieldFill());
                           paint::strokeRoundedInside(p, r, capRadius, 1, Color::hairline());
                       });
    painter.save();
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
    // The size is already whole, so toSize() cuts nothing off.
    return KeyCapPaint::size(text_).toSize();
}

void KeyCap::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    KeyCapPaint::paint(painter, QPointF(0, 0), text_);
}

} // namespace brevant
