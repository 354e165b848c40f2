#include "Views/Timeline/Widgets/StripFrameReporter.h"

#include <QEvent>
#include <QWidget>

namespace brevant {

namespace {

QWidget* stripStack(QWidget& widget)
{
    for (QWidget* w = widget.parentWidget(); w != nullptr; w = w->parentWidget()) {
        if (w->objectName() == QLatin1String(WaveformController::stripSpace))
            return w;
    }
    return nullptr;
}

} // namespace

StripFrameReporter::StripFrameReporter(WaveformController::Strip strip, QWidget& widget, WaveformController& controller)
    : QObject(&widget), strip_(strip), widget_(widget), controller_(&controller)
{
    widget.installEventFilter(this);
    if (widget.isVisible())
        record();
}

StripFrameReporter::~StripFrameReporter()
{
    forget();
}

bool StripFrameReporter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
        if (widget_.isVisible())
            record();
        break;
    case QEvent::Hide:
        forget();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void StripFrameReporter::record()
{
    if (!controller_)
        return;
    QWidget* stack = stripStack(widget_);
    const QPointF origin = stack != nullptr ? QPointF(widget_.mapTo(stack, QPoint(0, 0))) : QPointF(widget_.pos());
    const QRectF frame(origin, QSizeF(widget_.size()));
    controller_->setStripFrame(strip_, frame);
    recorded_ = frame;
}

void StripFrameReporter::forget()
{
    if (controller_ && recorded_)
        controller_->clearStripFrame(strip_, *recorded_);
    recorded_.reset();
}

void stripFrame(WaveformController::Strip strip, QWidget& widget, WaveformController& controller)
{
    new StripFrameReporter(strip, widget, controller); // owned by the widget
}

} // namespace brevant
