#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace brevant {

// The least of the main window's shared state the shell needs: the window itself and whether it
// is in full screen. Owned by the shell for the run.
class MainWindowState : public QObject {
    Q_OBJECT
public:
    explicit MainWindowState(QObject* parent = nullptr) : QObject(parent) {}

    bool isFullScreen() const { return isFullScreen_; }
    QWidget* window() const { return window_; }
    void setWindow(QWidget* window) { window_ = window; }

    // Gives the window its windowed or full-screen look and records the state.
    void apply(QWidget* window, bool fullScreen);

signals:
    void isFullScreenChanged();

private:
    QPointer<QWidget> window_;
    bool isFullScreen_ = false;
};

} // namespace brevant
