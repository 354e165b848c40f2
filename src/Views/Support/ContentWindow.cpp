/*
 * Opens a secondary window at most once per holder while it is visible, and centres windows on a
 * screen.
 */
#include "Views/Support/ContentWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "Views/Support/WindowHolder.h"

namespace brevant {

QWidget* openContentWindow(WindowHolder& holder, const ContentWindowLook& look,
                           const std::function<QWidget*()>& makeContent, const std::function<void(QWidget&)>& place)
{
    if (holder.frontIfVisible())
        return holder.window();
    // Owned here until it is complete, so an exception from `makeContent` or `place` deletes the
    // half-built window.
    auto window = std::make_unique<QWidget>(nullptr, look.flags);
    window->setObjectName(look.objectName);
    window->setWindowTitle(look.title);
    applySecondaryWindowChrome(*window, look.background);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(makeContent());
    window->resize(look.size);
    // Placed after the resize and before the show, so `place` sees the first size and the window
    // does not appear elsewhere and jump.
    place(*window);
    QWidget* shown = window.release(); // deleted when closed
    keepKeyboardOffControls(*shown);
    shown->show();
    shown->raise();
    shown->activateWindow();
    holder.remember(shown);
    return shown;
}

void centreOnScreen(QWidget& window, QSize size, QScreen* screen)
{
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    // An 800 x 600 size in a 1920 x 1040 area at (0, 0) lands at (560, 220).
    window.move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

} // namespace brevant
