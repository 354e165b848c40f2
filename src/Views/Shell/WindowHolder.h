#pragma once

#include <QColor>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

namespace brevant {

// How a secondary window looks: title, content size (none: its size hint) and background.
struct WindowLook {
    QString title;
    QSize contentSize; // invalid: fitted to the content
    QColor background;
    bool resizable = false;
};

// Every secondary window of the application.
enum class SecondaryWindow {
    changelog,
    welcome,
    about,
    toolbox,
    showCheck,
    settings,
    help,
    audioMatrix,
    loudness,
    backupPackage,
    cueSheet,
    webRemote,
    stageConfig,
    stageDisplay,
};

// The look of each: title, content size (invalid for About: fitted), background, resizable.
const WindowLook& secondaryWindowLook(SecondaryWindow window);

// Holds the one window of a kind. Opening a visible window brings it forward; otherwise a fresh
// window is made and a hidden one left from before is deleted, so that no duplicate remains.
// Windows get native title bars, the dark theme and the form field style.
class WindowHolder {
public:
    WindowHolder() = default;
    ~WindowHolder();
    WindowHolder(const WindowHolder&) = delete;
    WindowHolder& operator=(const WindowHolder&) = delete;

    QWidget* window() const { return window_; }
    bool isVisible() const { return window_ && window_->isVisible(); }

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

} // namespace brevant
