/*
 * Draws a thin divider and makes it draggable through a wider, invisible strip laid over it. The
 * strip is the handle's sibling, not its child, so it can reach beyond the line; it forwards
 * hover, press, move and release to the handle. The handle turns these into a clamped position and
 * offers it to onDrag_. The drag code does not write position_ itself, so the receiver decides
 * whether the line moves.
 */
#include "Views/Support/SplitHandle.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "Views/Theme/Theme.h"

namespace brevant {

// Transparent strip over the handle's line; forwards pointer events to its handle.
class SplitHandleStrip : public QWidget {
public:
    SplitHandleStrip(SplitHandle* handle, QWidget* parent) : QWidget(parent), handle_(handle)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setMouseTracking(true);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void enterEvent(QEnterEvent*) override { handle_->pointerHover(true); }
    void leaveEvent(QEvent*) override { handle_->pointerHover(false); }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            handle_->pointerPressed(event->globalPosition());
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (event->buttons() & Qt::LeftButton)
            handle_->pointerMoved(event->globalPosition());
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Qt keeps sending the mouse to the pressed widget, so the release may lie outside the
        // strip; the handle needs to know for its hover state.
        if (event->button() == Qt::LeftButton)
            handle_->pointerReleased(rect().contains(event->position().toPoint()));
    }

private:
    SplitHandle* handle_;
};

SplitHandle::SplitHandle(Axis axis, QWidget* parent) : QWidget(parent), axis_(axis)
{
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(axis == Axis::horizontal ? QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed)
                                           : QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding));
    placeStrip();
}

SplitHandle::~SplitHandle()
{
    // The strip belongs to the handle's parent, so it would otherwise outlive the handle it points
    // to.
    delete strip_.data();
}

void SplitHandle::setRange(double lower, double upper)
{
    lower_ = lower;
    // An upper bound below the lower one collapses the range: (200, 150) becomes 200 to 200.
    upper_ = std::max(lower, upper);
}

QSize SplitHandle::sizeHint() const
{
    return axis_ == Axis::horizontal ? QSize(8, 1) : QSize(1, 8);
}

void SplitHandle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), StripChrome::divider());
}

bool SplitHandle::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        // As a sibling, the strip does not follow the handle's moves, visibility or change of
        // parent by itself.
        placeStrip();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void SplitHandle::placeStrip()
{
    QWidget* host = parentWidget();
    if (!host) {
        delete strip_.data();
        return;
    }
    if (!strip_ || strip_->parentWidget() != host) {
        delete strip_.data();
        strip_ = new SplitHandleStrip(this, host);
        // showCursor skips an unchanged state, so a strip rebuilt while the cursor is shown must
        // be given it here.
        if (cursorShown_)
            strip_->setCursor(axis_ == Axis::horizontal ? Qt::SizeVerCursor : Qt::SizeHorCursor);
    }
    // 8 thick across the line, as long as it, centred on it and moved 1.5 across (rounded to
    // whole DIPs: right for a vertical handle, down for a horizontal one).
    const QRect line = geometry();
    // A horizontal line at y 100 gets a strip covering y 98 to 105.
    QRect strip;
    if (axis_ == Axis::horizontal)
        strip = QRect(line.left(), line.top() - 2, line.width(), 8);
    else
        strip = QRect(line.left() - 2, line.top(), 8, line.height());
    strip_->setGeometry(strip);
    strip_->setVisible(isVisible());
    // Keeps neighbouring siblings from covering the strip and taking its pointer events.
    strip_->raise();
}

void SplitHandle::pointerHover(bool inside)
{
    hovering_ = inside;
    // The resize cursor stays during a drag even when the pointer leaves the strip.
    showCursor(hovering_ || dragStart_.has_value());
}

void SplitHandle::pointerPressed(const QPointF& global)
{
    // Global coordinates are used because the strip itself moves along with the line during a
    // drag.
    pressGlobal_ = global;
}

void SplitHandle::pointerMoved(const QPointF& global)
{
    if (!pressGlobal_)
        return;
    const QPointF translation = global - *pressGlobal_;
    if (!dragStart_) {
        // A drag begins once the pointer has moved at least one DIP.
        if (std::hypot(translation.x(), translation.y()) < 1.0)
            return;
        // Each move is measured from this fixed start, so clamping does not add up. From 200 in a
        // range of 100 to 300, a move of 150 gives 300, and coming back to 50 gives 250.
        dragStart_ = position_;
    }
    const double across = axis_ == Axis::horizontal ? translation.y() : translation.x();
    double clamped = *dragStart_ + across;
    if (clamped <= lower_)
        clamped = lower_;
    if (clamped > upper_)
        clamped = upper_;
    // No call when the result equals the current position, as when pushing on against a limit.
    if (clamped != position_ && onDrag_)
        onDrag_(clamped);
}

void SplitHandle::pointerReleased(bool inside)
{
    // Forgetting the press makes later moves do nothing until the next press.
    pressGlobal_.reset();
    dragStart_.reset();
    hovering_ = inside;
    showCursor(hovering_);
}

void SplitHandle::showCursor(bool on)
{
    if (on == cursorShown_)
        return;
    cursorShown_ = on;
    if (!strip_)
        return;
    if (on)
        strip_->setCursor(axis_ == Axis::horizontal ? Qt::SizeVerCursor : Qt::SizeHorCursor);
    else
        strip_->unsetCursor();
}

} // namespace brevant
