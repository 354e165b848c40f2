#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QPainterPath>
#include <QRectF>
#include <functional>

class QPainter;

namespace brevant::paint {

// A rounded rectangle; the kit's corners are plain circular arcs.
QPainterPath roundedRect(const QRectF& rect, double radius);

// Fills a rounded rectangle (antialiased).
void fillRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& colour);
// Strokes a rounded rectangle with a line `width` wide drawn inside its border.
void strokeRoundedInside(QPainter& painter, const QRectF& rect, double radius, double width, const QColor& colour);

// One line of text centred in `rect`, laid out once per text and font and then reused (list
// delegates paint the same few labels on every frame). Main thread only.
void centredText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& colour);

// The form field look: field fill in a 6-radius rounded rectangle with a hairline outline.
void fieldBackground(QPainter& painter, const QRectF& rect);

// Draws what `draw` paints into a rectangle of `size` at `origin`, from a kept image when the
// painter maps that rectangle onto whole device pixels (the antialiased edges then fall on the
// same pixels; blending through the image may differ by one step per channel), else directly.
// `key` names everything besides the size and pixel ratio that the drawing depends on. For the
// small controls every form paints many of. Main thread only.
void cachedShape(QPainter& painter, const QPointF& origin, const QSize& size, const QString& key,
                 const std::function<void(QPainter&, const QRectF&)>& draw);

} // namespace brevant::paint
