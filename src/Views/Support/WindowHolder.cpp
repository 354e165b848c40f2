#include "Views/Support/WindowHolder.h"

#include <QPalette>

namespace brevant {

QWidget* WindowHolder::visibleWindow() const
{
    return window_ && window_->isVisible() && !window_->isMinimized() ? window_.data() : nullptr;
}

bool WindowHolder::frontIfVisible() const
{
    QWidget* window = visibleWindow();
    if (window == nullptr)
        return false;
    window->raise();
    window->activateWindow();
    return true;
}

void applySecondaryWindowChrome(QWidget& window, const QColor& background)
{
    window.setAttribute(Qt::WA_DeleteOnClose, true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, background);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
}

} // namespace brevant
