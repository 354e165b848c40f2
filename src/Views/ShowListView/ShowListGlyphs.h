#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

namespace brevant::showlist {

// The symbols of the show list: the kit's registry, plus the few only this list draws (clock,
// stacked lanes, title list, trash, ...), in the same unit-square style.
void paintSymbol(QPainter& painter, const QString& name, const QRectF& rect, const QColor& colour, int weight = 400);
bool hasSymbol(const QString& name);
// A small icon of the symbol, for menu entries and popover buttons.
QIcon symbolIcon(const QString& name, const QColor& colour, int side = 14);

} // namespace brevant::showlist
