#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QPainterPath>
#include <QRectF>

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

} // namespace brevant::paint
