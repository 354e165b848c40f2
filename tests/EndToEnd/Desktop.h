#pragma once

// A private desktop as a user has one: an X server with a window manager, driven from outside
// with the X tools (xdotool, xwininfo) and looked at through pictures of its windows.

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "Views/XvfbServer.h"

namespace brevant::e2e {

// The test program's one Qt application, made on first use (the end-to-end suites drive their
// peers through Qt's processes and sockets).
void ensureApplication();

// Waits until `done` holds, polling; false when it did not within `limitMs` (a hang guard: every
// caller waits for an event, and a starved machine only makes it later).
bool waitUntil(const std::function<bool()>& done, int limitMs = 120000);

// Runs a program to its end; its standard output (empty when it could not run or hung).
QString runTool(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment);

struct Window {
    QString id; // decimal, as xdotool takes it
    QString title;
    QRect geometry; // on the screen, without the window manager's frame
};

class Desktop {
public:
    explicit Desktop(const char* screen = "1920x1200x24");
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // Empty when the desktop is up; otherwise why not.
    QString error() const;
    // The environment a program on this desktop gets.
    QProcessEnvironment environment() const;

    // The program's windows on screen now (mapped, with the application's class).
    std::vector<Window> windows() const;
    // The shown window of this exact title, once there (an empty id when it never showed).
    Window waitForWindow(const QString& title, int limitMs = 120000) const;
    bool waitUntilGone(const QString& title) const;
    // Gives the window the keyboard, as a click on its frame would, and waits until it has it.
    bool activate(const Window& window) const;
    QString activeTitle() const;

    // Keys as xdotool names them ("ctrl+comma", "Return"), to the window that has the keyboard.
    void key(const QString& keys) const;
    void type(const QString& text) const;
    // A left click at a point of the window's own area.
    void click(const Window& window, QPoint at) const;
    // Closes the window as its frame's close button does.
    void close(const Window& window) const;

    // What the window shows now; a null image when it could not be taken.
    QImage picture(const Window& window) const;

private:
    XvfbServer x_;
    QProcess windowManager_;
    QString error_;
};

// Colours in an area of a picture, sampled every second pixel: a blank page has a few (its
// background, a frame), a page with texts and controls has many (text is anti-aliased).
int coloursIn(const QImage& picture, const QRect& area);

// Pixels that differ between two pictures of one size, within an area.
int differingPixels(const QImage& a, const QImage& b, const QRect& area);

// Spans along one line of the picture whose colour is not `background`, at least `minimum` long:
// the tiles or rows laid out on a plain window.
std::vector<std::pair<int, int>> spansAcross(const QImage& picture, int fixed, bool vertical, QRgb background,
                                             int minimum);

// Saves a picture for a person to look at, under the build folder's artifacts.
void keepPicture(const QImage& picture, const QString& name);

} // namespace brevant::e2e
