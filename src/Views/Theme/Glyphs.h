#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace brevant {

// The symbols the interface names ("play.fill", "repeat", "lock.fill", ...), drawn from our own
// vector paths so that they scale and tint like text.
namespace Glyphs {

// Draws `name` in the largest square centred in `rect`, in `colour`; strokes get heavier with
// `weight` (100-900). An unknown name draws nothing and is logged once.
void paint(QPainter& painter, const QString& name, const QRectF& rect, const QColor& colour, int weight = 400);

// Whether `name` is a known symbol.
bool contains(const QString& name);
// Every known symbol, sorted.
QStringList names();

// The side of the square a symbol set in `font` takes: the font's size.
double side(const QFont& font);
// A square of side(font) centred on `centre`.
QRectF square(const QFont& font, const QPointF& centre);

} // namespace Glyphs
} // namespace brevant
