/*
 * Gives the application its dark look on top of Qt's Fusion style. ThemeStyle takes over a few
 * elements, among them field-styled line edits, check boxes, menu separators, scroll bars and the
 * layout of pop-up menus, and passes the rest on to Fusion, which paints with the colours of
 * themePalette. Measuring and painting depend on each other: the sizes and rectangles returned
 * here leave room for what the draw methods paint. Check boxes and scroll thumbs go through
 * paint::cachedShape, so each state their drawing reads must also be in the cache key.
 */
#include "Views/Theme/ThemeStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

#include "Views/Support/InheritedSettings.h"
#include "Views/Theme/Paint.h"
#include "Views/Theme/Theme.h"

namespace brevant {

QColor menuSeparatorColour()
{
    return withOpacity(Color::primaryLabel(), 0.22);
}

// The base is fixed to Fusion, so the look does not follow the desktop's style. The proxy takes
// ownership of the base style.
ThemeStyle::ThemeStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{}

void ThemeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    if (element == PE_FrameFocusRect)
        return; // controls show no focus frames: keys belong to the show
    // Without a widget the field style cannot be asked for, so such calls fall through to Fusion.
    // For a styled field both elements end here: the panel already contains the hairline, and
    // letting the frame through would draw a second border.
    if ((element == PE_PanelLineEdit || element == PE_FrameLineEdit) && widget && inherited::usesFieldStyle(widget)) {
        if (element == PE_PanelLineEdit)
            paint::fieldBackground(*painter, QRectF(option->rect));
        return;
    }
    if (element == PE_IndicatorCheckBox) {
        const bool on = option->state & State_On;
        const bool enabled = option->state & State_Enabled;
        const bool partly = option->state & State_NoChange;
        const auto draw = [on, enabled, partly](QPainter& p, const QRectF& area) {
            // A dark field with a hairline; a white check when on.
            const QRectF box = area.adjusted(0.5, 0.5, -0.5, -0.5);
            // Disabling a box dims its mark and leaves the fill as it is.
            paint::fillRounded(p, box, 3, on ? SystemColor::blue() : Color::fieldFill());
            if (!on)
                paint::strokeRoundedInside(p, box, 3, 1, withOpacity(Color::primaryLabel(), 0.3));
            // A partly checked box gets the same mark as a checked one but keeps the dark fill and
            // the outline, which is what tells them apart.
            if (on || partly) {
                p.save();
                p.setRenderHint(QPainter::Antialiasing, true);
                p.setPen(QPen(enabled ? Color::primaryLabel() : Color::tertiaryLabel(), 1.6, Qt::SolidLine,
                              Qt::RoundCap, Qt::RoundJoin));
                p.setBrush(Qt::NoBrush);
                // The mark is set in fractions of the box, so it scales with the indicator. In a
                // box 12 wide and high it runs from (2.9, 6.2) down to (5.2, 8.6) and up to (9.4,
                // 3.6).
                const double w = box.width();
                const double h = box.height();
                QPainterPath check;
                check.moveTo(box.left() + w * 0.24, box.top() + h * 0.52);
                check.lineTo(box.left() + w * 0.43, box.top() + h * 0.72);
                check.lineTo(box.left() + w * 0.78, box.top() + h * 0.3);
                p.drawPath(check);
                p.restore();
            }
        };
        // The three digits are the flags the drawing captures: checked and enabled gives
        // "check:110". A further flag used in the drawing must be added here, or one state would
        // show another's image.
        paint::cachedShape(*painter, option->rect.topLeft(), option->rect.size(),
                           QStringLiteral("check:%1%2%3").arg(int(on)).arg(int(enabled)).arg(int(partly)), draw);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ThemeStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const
{
    // The cast gives null when the option is of another kind, hence the test of item before its
    // type is read.
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element == CE_MenuItem && item && item->menuItemType == QStyleOptionMenuItem::Separator) {
        // Fusion's separator is the window colour a shade darker: on the dark menu it vanishes.
        const int y = option->rect.center().y();
        // One pixel high and 6 short of each end: an item 200 wide gets a line of 188.
        painter->fillRect(QRect(option->rect.left() + 6, y, option->rect.width() - 12, 1), menuSeparatorColour());
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void ThemeStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                    const QWidget* widget) const
{
    if (control != CC_ScrollBar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // A quiet dark track with a rounded thumb; no arrows drawn.
    painter->fillRect(option->rect, Color::appBackground());
    // Asks this style's own subControlRect, which leaves scroll bars to Fusion, so the thumb is
    // painted where Fusion places the slider.
    const QRect slider = subControlRect(CC_ScrollBar, option, SC_ScrollBarSlider, widget);
    // A disabled bar shows its bare track.
    if (!slider.isEmpty() && (option->state & State_Enabled)) {
        const bool horizontal = option->state & State_Horizontal;
        // The thumb is narrowed across the bar only: of the 11 pixels set in pixelMetric, 11 - 2 *
        // 2.5 = 6 remain, and the radius of 3 used below rounds its ends fully.
        const QRectF thumb = QRectF(slider).adjusted(horizontal ? 0 : 2.5, horizontal ? 2.5 : 0, horizontal ? 0 : -2.5,
                                                     horizontal ? -2.5 : 0);
        // Pressed means the slider itself is held down; a press elsewhere on the bar leaves the
        // thumb at its quieter tint.
        const bool active = (option->activeSubControls & SC_ScrollBarSlider) && (option->state & State_Sunken);
        // Solid, already blended with the track just painted: a tall see-through fill is
        // split across Qt's thread pool and costs more than the rest of a panel's paint.
        const QColor tint = QColor::fromRgbF(1, 1, 1, active ? 0.34f : 0.2f);
        // Kept relative to the slider's corner, (2.5, 0) for a vertical bar, because the drawing
        // may run at the origin of an image or at the slider's place on the widget.
        const QPointF inset = thumb.topLeft() - QPointF(slider.topLeft());
        const QSizeF rounded = thumb.size();
        // The track beneath is kept in the image too: an image with no see-through pixel is
        // copied rather than blended.
        paint::cachedShape(
            *painter, QPointF(slider.topLeft()), slider.size(),
            QStringLiteral("thumb:%1%2").arg(int(active)).arg(int(horizontal)),
            [inset, rounded, colour = composited(tint, Color::appBackground())](QPainter& p, const QRectF& r) {
                // Covers the whole rectangle before the thumb goes on, so the rounded corners show
                // the track colour and no pixel stays see-through.
                p.fillRect(r, Color::appBackground());
                paint::fillRounded(p, QRectF(r.topLeft() + inset, rounded), 3, colour);
            });
    }
}

// Keeps the text off the hairline, which is painted inside the same rectangle: a field of 115 x 22
// leaves 107 x 18 for its contents.
QRect ThemeStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const
{
    if (element == SE_LineEditContents && widget && inherited::usesFieldStyle(widget))
        return option->rect.adjusted(4, 2, -4, -2);
    return QProxyStyle::subElementRect(element, option, widget);
}

QRect ThemeStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                                 const QWidget* widget) const
{
    const auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(option);
    // Editable boxes keep Fusion's layout; the tighter one is for plain pop-ups.
    if (control == CC_ComboBox && box && !box->editable && (sub == SC_ComboBoxEditField || sub == SC_ComboBoxArrow)) {
        // Fusion keeps 19 px for the arrow of a pop-up: in the forms' 115-px menus that cut
        // items such as "End of Section". The arrow needs no more than its own width.
        constexpr int frame = 2;
        constexpr int arrow = 14;
        // QRect::right() is the last pixel inside, hence the + 1 below. In a box 115 wide at 0 the
        // arrow starts at 114 - 14 - 2 + 1 = 99 and the text takes 2 to 98, so they meet without
        // overlapping.
        const QRect area = option->rect;
        const QRect rect = sub == SC_ComboBoxArrow ? QRect(area.right() - arrow - frame + 1, area.top() + frame, arrow,
                                                           area.height() - 2 * frame)
                                                   : QRect(area.left() + frame, area.top() + frame,
                                                           area.width() - arrow - 2 * frame, area.height() - 2 * frame);
        // The rectangles are worked out for left-to-right and mirrored here for right-to-left
        // layouts.
        return visualRect(option->direction, area, rect);
    }
    return QProxyStyle::subControlRect(control, option, sub, widget);
}

int ThemeStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    if (metric == PM_ScrollBarExtent)
        return 11;
    // The field background draws its own outline and subElementRect supplies the padding, so a
    // frame width would add a second margin. Other field-styled widgets keep the base style's
    // value.
    if (metric == PM_DefaultFrameWidth && widget && inherited::usesFieldStyle(widget) && widget->inherits("QLineEdit"))
        return 0;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QPalette themePalette()
{
    const QColor& window = Color::appBackground();
    // Blends a translucent theme colour over the window, so the palette holds solid colours that
    // look the same wherever a widget paints them. The button's white at 0.09 over 0.068 green
    // becomes 0.09 + 0.91 * 0.068 = 0.152.
    const auto over = [&window](const QColor& c) { return composited(c, window); };

    QPalette palette;
    // Inactive repeats active, so a window that loses the focus does not change its colours.
    const auto setAll = [&palette](QPalette::ColorRole role, const QColor& active, const QColor& disabled) {
        palette.setColor(QPalette::Active, role, active);
        palette.setColor(QPalette::Inactive, role, active);
        palette.setColor(QPalette::Disabled, role, disabled);
    };
    const QColor text = Color::primaryLabel();
    const QColor dimText = over(Color::tertiaryLabel());
    const QColor button = over(QColor::fromRgbF(1, 1, 1, 0.09f));

    setAll(QPalette::Window, window, window);
    setAll(QPalette::WindowText, text, dimText);
    setAll(QPalette::Base, over(Color::fieldFill()), over(Color::fieldFill()));
    setAll(QPalette::AlternateBase, over(Color::groupFill()), over(Color::groupFill()));
    setAll(QPalette::Text, text, dimText);
    // Disabled placeholders fade further: 0.25 * 0.6 = 0.15 white, blended over the window.
    setAll(QPalette::PlaceholderText, over(Color::tertiaryLabel()), over(withOpacity(Color::tertiaryLabel(), 0.6)));
    setAll(QPalette::Button, button, over(Color::groupFill()));
    setAll(QPalette::ButtonText, text, dimText);
    setAll(QPalette::BrightText, SystemColor::red(), SystemColor::red());
    // The bevel roles are set relative to the window: Light and Midlight lie above the button's
    // 0.09 white, while Dark and Shadow go below the window, its 0.068 green falling to 0.034 and
    // 0.014.
    setAll(QPalette::Light, over(QColor::fromRgbF(1, 1, 1, 0.22f)), over(QColor::fromRgbF(1, 1, 1, 0.12f)));
    setAll(QPalette::Midlight, over(QColor::fromRgbF(1, 1, 1, 0.15f)), over(QColor::fromRgbF(1, 1, 1, 0.08f)));
    setAll(QPalette::Mid, over(Color::hairline()), over(Color::hairline()));
    setAll(QPalette::Dark, over(QColor::fromRgbF(0, 0, 0, 0.5f)), over(QColor::fromRgbF(0, 0, 0, 0.5f)));
    setAll(QPalette::Shadow, over(QColor::fromRgbF(0, 0, 0, 0.8f)), over(QColor::fromRgbF(0, 0, 0, 0.8f)));
    // A disabled selection turns grey instead of blue, so it does not look live.
    setAll(QPalette::Highlight, SystemColor::blue(), over(Color::controlActive()));
    setAll(QPalette::HighlightedText, text, dimText);
    setAll(QPalette::Link, SystemColor::blue(), over(Color::secondaryLabel()));
    setAll(QPalette::LinkVisited, SystemColor::purple(), over(Color::secondaryLabel()));
    setAll(QPalette::ToolTipBase, Color::appBar(), Color::appBar());
    setAll(QPalette::ToolTipText, text, dimText);
    return palette;
}

// Taking the application by reference ensures that it exists before Font::make asks for screens
// and font families. The palette is set after the style, so the theme's colours stand rather than
// the style's standard ones.
void applyTheme(QApplication& application)
{
    application.setStyle(new ThemeStyle); // the application owns its style
    application.setPalette(themePalette());
    application.setFont(Font::make(13, FontWeight::regular));
}

} // namespace brevant
