/*
 * Finds the width a row needs from measured widths. The reporters watch a widget through an event
 * filter and pass each changed width to a callback. RowFit stores the latest row, name and spacer
 * widths and works out the result in one queued pass, signalling only when it differs.
 */
#include "Views/Support/RowFit.h"

#include <QEvent>
#include <QResizeEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <optional>

namespace brevant {

RowFit::RowFit(double nameMin, double spacerMin, QObject* parent)
    : QObject(parent), nameMin_(nameMin), spacerMin_(spacerMin)
{}

void RowFit::measuredRow(double width)
{
    row_ = width;
    requestSettle();
}

void RowFit::measuredName(double width)
{
    name_ = width;
    requestSettle();
}

void RowFit::measuredSpacer(double width)
{
    spacer_ = width;
    requestSettle();
}

void RowFit::requestSettle()
{
    if (settling_)
        return; // the queued pass will see the new width
    settling_ = true;
    // Queued, so the row, name and spacer reports of one layout pass are all stored before the sum
    // is done; settling at once would mix new widths with old ones.
    QMetaObject::invokeMethod(this, &RowFit::settle, Qt::QueuedConnection);
}

void RowFit::settle()
{
    // Cleared before the signal, so a width reported in response to it can queue another pass.
    settling_ = false;
    // Slack is what the name and spacer can still give up. With a row of 500, a name of 180
    // (minimum 100) and a spacer of 40 (minimum 10), it is 80 + 30 = 110, so 390 is needed. A part
    // below its minimum counts as 0 and does not raise the result.
    const double slack = std::max(name_ - nameMin_, 0.0) + std::max(spacer_ - spacerMin_, 0.0);
    const double n = std::ceil(row_ - slack);
    if (n == needed_)
        return;
    needed_ = n;
    emit neededChanged(needed_);
}

namespace {

class WidthReporter : public QObject {
public:
    WidthReporter(QWidget* widget, std::function<void(double)> action, bool needed)
        : QObject(widget), widget_(widget), action_(std::move(action)), needed_(needed)
    {
        widget->installEventFilter(this);
        // A widget already on screen may get no further resize, so its width is reported now, from
        // inside the constructor.
        if (widget->testAttribute(Qt::WA_WState_Created) && widget->isVisible())
            report(widthOf(widget->width()));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Changed contents can alter the minimum width without resizing the row; the layout
        // request catches that case.
        if (event->type() == QEvent::Resize)
            report(widthOf(static_cast<QResizeEvent*>(event)->size().width()));
        else if (needed_ && event->type() == QEvent::LayoutRequest)
            report(widthOf(widget_->width()));
        return QObject::eventFilter(watched, event);
    }

private:
    // A layout squeezes what does not fit instead of overflowing: the row needs what its
    // contents need at the least.
    int widthOf(int width) const { return needed_ ? std::max(width, widget_->minimumSizeHint().width()) : width; }

    void report(int width)
    {
        if (last_ && *last_ == width)
            return;
        // Stored before the call, so a resize caused by the action is compared with this width.
        last_ = width;
        action_(width);
    }

    QWidget* widget_;
    std::function<void(double)> action_;
    const bool needed_;
    std::optional<int> last_;
};

} // namespace

QObject* reportsWidth(QWidget* widget, std::function<void(double)> action)
{
    return new WidthReporter(widget, std::move(action), false);
}

QObject* reportsNeededWidth(QWidget* row, std::function<void(double)> action)
{
    return new WidthReporter(row, std::move(action), true);
}

} // namespace brevant
