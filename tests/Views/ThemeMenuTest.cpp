// Menus in the theme: the line between groups of items stands out from the menu behind it.
#include <QMenu>

#include "Views/KitTestSupport.h"

namespace {

class ThemeMenu : public KitTest {};

int lightness(QRgb pixel)
{
    return QColor(pixel).lightness();
}

TEST_F(ThemeMenu, TheDividerBetweenItemsCanBeSeen)
{
    QMenu menu;
    menu.addAction(QStringLiteral("Copy Trigger"));
    QAction* divider = menu.addSeparator();
    menu.addAction(QStringLiteral("Delete Trigger"));
    menu.ensurePolished();
    menu.resize(menu.sizeHint());
    const QImage picture = menu.grab().toImage();
    const QRect line = menu.actionGeometry(divider);
    ASSERT_FALSE(line.isEmpty());
    // The menu's own colour just above the divider's row, and the brightest pixel across the row.
    const int x = line.center().x();
    const int behind = lightness(picture.pixel(x, line.top() - 1));
    int brightest = behind;
    for (int y = line.top(); y <= line.bottom(); ++y)
        brightest = std::max(brightest, lightness(picture.pixel(x, y)));
    EXPECT_GE(brightest - behind, 25) << "menu " << behind << ", divider " << brightest;
}

} // namespace
