#pragma once

#include <QColor>
#include <QSize>
#include <QString>
#include <Qt>
#include <functional>

class QScreen;
class QWidget;

namespace brevant {

class WindowHolder;

// A secondary window that sets its own flags and place instead of the look WindowHolder::open
// gives: one content view filling it at a fixed first size.
struct ContentWindowLook {
    QString objectName;
    QString title;
    Qt::WindowFlags flags;
    QColor background;
    QSize size;
};

// Fronts the holder's visible window; otherwise builds one around `makeContent` with the shared
// chrome, lets `place` put it on a screen, shows it in front and has the holder remember it.
QWidget* openContentWindow(WindowHolder& holder, const ContentWindowLook& look,
                           const std::function<QWidget*()>& makeContent, const std::function<void(QWidget&)>& place);

// Centres `size` on the screen's available area; the primary screen's when `screen` is null.
void centreOnScreen(QWidget& window, QSize size, QScreen* screen);

} // namespace brevant
