#pragma once

#include <QHash>
#include <QPainterPath>
#include <QString>
#include <utility>

namespace brevant {

// The symbols the helpline hints and the manual name, in the unit square: a filled part and a
// stroked part each. The registry takes those it does not draw already.
QHash<QString, std::pair<QPainterPath, QPainterPath>> helpGlyphs();

} // namespace brevant
