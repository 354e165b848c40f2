#pragma once

#include <QPointer>
#include <QWidget>

namespace brevant {

// What a secondary window's opener keeps: a weak reference to the window it made last.
// Closing the window deletes it and empties the reference.
class WindowHolder {
public:
    // The remembered window while it exists, is shown and is not minimised.
    QWidget* visibleWindow() const;
    // Brings the visible window to the front and makes it active; false when there is none.
    bool frontIfVisible() const;
    void remember(QWidget* window) { window_ = window; }
    QWidget* window() const { return window_.data(); }

private:
    QPointer<QWidget> window_;
};

// The shared look of secondary windows: the application background under everything and the
// dark theme; deleted when closed.
void applySecondaryWindowChrome(QWidget& window, const QColor& background);

} // namespace brevant
