#pragma once

#include <QByteArray>
#include <QIcon>
#include <QImage>

namespace brevant {

// The application's icon, drawn once as SVG (resources/icons/brevant.svg) and compiled in.
// The sizes the window icon carries; the About window shows the 96 px one.
QIcon appIcon();

// The SVG drawn on a transparent square of `pixels`; a null image when it cannot be read.
QImage renderedIcon(const QByteArray& svg, int pixels);

} // namespace brevant
