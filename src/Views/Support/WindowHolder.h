#pragma once

#include <QColor>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>

namespace brevant {

// How a secondary window looks: title, content size (none: its size hint) and background.
struct WindowLook {
    QString title;
    QSize contentSize; // invalid: fitted to the content
    QColor background;
    bool resizable = false;
};

// Holds the one window of a kind. Opening a visible window brings it forward; otherwise a fresh
// window is made and a hidden one left from before is deleted, so that no duplicate remains.
// Windows get native title bars, the dark theme and the form field style. Openers that build
// their own window remember() it instead.
class WindowHolder {
public:
    WindowHolder() = default;
    ~WindowHolder();
    WindowHolder(const WindowHolder&) = delete;
    WindowHolder& operator=(const WindowHolder&) = delete;

    QWidget* window() const { return window_; }
    bool isVisible() const { return window_ && window_->isVisible(); }
    // The remembered window while it exists, is shown and is not minimised.
    QWidget* visibleWindow() const;
    // Brings the visible window to the front and makes it active; false when there is none.
    bool frontIfVisible() const;
    void remember(QWidget* window) { window_ = window; }

    // `reuseVisible` false replaces even a visible window.
    QWidget* open(const WindowLook& look, const std::function<QWidget*()>& makeContent, bool reuseVisible = true);
    // Closes (hides) the window, if any.
    void close();

    // Styles a fresh top-level window the same way; used by open() and by windows with their
    // own sizing.
    static void applyLook(QWidget* window, const WindowLook& look);
    static void centreAndShow(QWidget* window);

private:
    QPointer<QWidget> window_;
};

// The shared look of secondary windows: the application background under everything and the
// dark theme; deleted when closed.
void applySecondaryWindowChrome(QWidget& window, const QColor& background);

// A window that comes up keeps the keyboard itself: Qt would hand it to its first focusable
// control, a text field among them, and the show keys would type into it. A click on a field
// gives the field the keyboard.
void keepKeyboardOffControls(QWidget& window);

} // namespace brevant
