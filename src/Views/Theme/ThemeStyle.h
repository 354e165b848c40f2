#pragma once

#include <QPalette>
#include <QProxyStyle>

class QApplication;
class QWidget;

namespace brevant {

// The application's style: Fusion, with line edits inside a widget marked by the inherited
// field style drawn in the form field look (rounded field fill, hairline outline, inset text)
// and no focus frames of its own.
class ThemeStyle : public QProxyStyle {
    Q_OBJECT
public:
    ThemeStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};

// The line between groups of a menu's items.
QColor menuSeparatorColour();

// The dark palette of the theme; translucent theme colours are composited over the window
// background so that every role is opaque.
QPalette themePalette();

// Makes the application draw in the theme: the style, the palette and the default font.
void applyTheme(QApplication& application);

} // namespace brevant
