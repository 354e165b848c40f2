#pragma once

#include <QFrame>
#include <functional>

class QDialog;

namespace brevant {

// A small panel that pops up at a control and closes on any click outside it.
class Popover : public QFrame {
    Q_OBJECT
public:
    explicit Popover(QWidget* parent = nullptr);

    // Shows the popover under `anchor`, its left edge at the anchor's.
    void popUp(QWidget* anchor);
    // Closes the popover, then runs `action` once the event loop is back (an action that opens a
    // dialog must not open it from inside the closing popup).
    void closeThen(std::function<void()> action);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Opens `dialog` as a sheet: modal to its window, returning at once; Escape rejects it and Return
// presses its default button.
void openSheet(QDialog& dialog);

} // namespace brevant
