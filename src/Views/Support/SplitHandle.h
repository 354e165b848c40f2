#pragma once

#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace brevant {

// The draggable divider between two panes. The handle itself is the 1-DIP line the layout
// places; over it lies a transparent hit strip 8 DIPs thick that takes hover and drag. The handle
// never moves itself: it reports positions through onDrag and the owner hands them back.
//
// The resize cursor is the strip's own widget cursor (kept through its mouse grab), so a handle
// that goes away mid-drag leaves no application cursor behind.
class SplitHandle : public QWidget {
    Q_OBJECT
public:
    // horizontal: lies between an upper and a lower pane, dragged up and down.
    // vertical: lies between a left and a right pane, dragged left and right.
    enum class Axis { horizontal, vertical };

    SplitHandle(Axis axis, QWidget* parent = nullptr);
    ~SplitHandle() override;

    Axis axis() const { return axis_; }
    double position() const { return position_; }
    void setPosition(double position) { position_ = position; }
    void setRange(double lower, double upper);
    void setOnDrag(std::function<void(double)> onDrag) { onDrag_ = std::move(onDrag); }

    // The position at the start of the drag in progress, none when idle.
    std::optional<double> dragStart() const { return dragStart_; }
    bool isHovering() const { return hovering_; }
    // Whether the resize cursor is shown on the strip.
    bool cursorShown() const { return cursorShown_; }
    // The strip that takes the pointer (for placing and for tests).
    QWidget* hitStrip() const { return strip_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend class SplitHandleStrip;
    void placeStrip();
    void pointerHover(bool inside);
    void pointerPressed(const QPointF& global);
    void pointerMoved(const QPointF& global);
    void pointerReleased(bool inside);
    void showCursor(bool on);

    Axis axis_;
    double position_ = 0;
    double lower_ = 0;
    double upper_ = 0;
    std::function<void(double)> onDrag_;
    std::optional<double> dragStart_;
    std::optional<QPointF> pressGlobal_;
    bool hovering_ = false;
    bool cursorShown_ = false;
    QPointer<QWidget> strip_;
};

} // namespace brevant
