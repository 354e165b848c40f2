#pragma once

#include <QFont>
#include <QString>

#include "Views/FormControls/Chips.h"

namespace brevant {

// A header glyph by symbol name: the kit's symbol when it has one, else a simple drawing of our
// own for the few symbols only the main window uses.
GlyphPainter headerGlyph(const QString& name, const QFont& font);

} // namespace brevant
