#include "Views/Support/WindowHolder.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QVBoxLayout>

#include "Views/Support/InheritedSettings.h"
#include "Views/Theme/Theme.h"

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

void keepKeyboardOffControls(QWidget& window)
{
    window.setFocusPolicy(Qt::ClickFocus);
    window.setFocus(Qt::OtherFocusReason);
}

WindowHolder::~WindowHolder()
{
    // A holder that outlives the application (a static one) leaves the window to it.
    if (QCoreApplication::instance() != nullptr)
        delete window_.data();
}

void WindowHolder::applyLook(QWidget* window, const WindowLook& look)
{
    window->setWindowTitle(look.title);
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, look.background.isValid() ? look.background : Color::appBackground());
    window->setPalette(palette);
    inherited::setFieldStyle(window, true);
    inherited::setInspectorAccent(window, Color::accent());
    Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint;
    if (look.resizable)
        flags |= Qt::WindowMinMaxButtonsHint;
    window->setWindowFlags(flags);
    if (look.contentSize.isValid()) {
        if (look.resizable)
            window->resize(look.contentSize);
        else
            window->setFixedSize(look.contentSize);
    }
}

void WindowHolder::centreAndShow(QWidget* window)
{
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    keepKeyboardOffControls(*window);
    window->show();
    window->raise();
    window->activateWindow();
}

QWidget* WindowHolder::open(const WindowLook& look, const std::function<QWidget*()>& makeContent, bool reuseVisible)
{
    if (reuseVisible && isVisible()) {
        window_->raise();
        window_->activateWindow();
        return window_;
    }
    auto* window = new QWidget(nullptr);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeContent());
    applyLook(window, look);
    // The window it replaces (hidden, or visible when asked to) goes for good.
    if (window_) {
        window_->hide();
        window_->deleteLater();
    }
    window_ = window;
    centreAndShow(window);
    return window;
}

void WindowHolder::close()
{
    if (window_)
        window_->close();
}

} // namespace brevant
