/*
 * Draws a rounded popup panel under a control and opens dialogs as window-modal sheets.
 */
#include "Views/Support/Popover.h"

#include <QDialog>
#include <QPainter>
#include <QTimer>

#include "Views/Theme/Paint.h"
#include "Views/Theme/Theme.h"

namespace brevant {

Popover::Popover(QWidget* parent) : QFrame(parent, Qt::Popup)
{
    // Lets the corners outside the rounded fill show what lies behind.
    setAttribute(Qt::WA_TranslucentBackground);
    setContentsMargins(10, 10, 10, 10);
}

void Popover::popUp(QWidget* anchor)
{
    // Must come first, since the geometry below uses the resulting size().
    adjustSize();
    setGeometry(QRect(anchor->mapToGlobal(QPoint(0, anchor->height())), size()));
    show();
}

void Popover::closeThen(std::function<void()> action)
{
    hide();
    // The timer has no context object, so the action runs even if the popover is deleted first;
    // what it captures must live until then.
    QTimer::singleShot(0, [action = std::move(action)] {
        if (action)
            action();
    });
}

void Popover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint::fillRounded(painter, QRectF(rect()), 8, Color::appBar());
    paint::strokeRoundedInside(painter, QRectF(rect()), 8, 1, Color::hairline());
}

void openSheet(QDialog& dialog)
{
    dialog.setWindowModality(Qt::WindowModal);
    dialog.open();
}

} // namespace brevant
