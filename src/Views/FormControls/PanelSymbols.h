#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace brevant {

// Symbols the panel rows of the stage settings use that the glyph set lacks
// ("rectangle.split.3x1", "note.text", "forward.end", "clock", "line.3.horizontal",
// "link.badge.plus"), drawn as strokes in the largest square of `rect`; any other name is
// handed to the glyph set.
void paintPanelSymbol(QPainter& painter, const QString& name, const QRectF& rect, const QColor& colour);
bool hasPanelSymbol(const QString& name);

} // namespace brevant
