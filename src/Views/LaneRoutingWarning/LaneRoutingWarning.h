#pragma once

#include <QAbstractButton>
#include <QSizeF>
#include <functional>

class QPainter;

namespace brevant {

// The badge beside a lane that plays to no output: the warning triangle, and "No output" unless
// compact, in a warning-tinted capsule 14 DIPs high.
QSizeF laneRoutingWarningSize(bool compact);
void paintLaneRoutingWarning(QPainter& painter, const QRectF& rect, bool compact);
QString laneRoutingWarningTooltip(bool opensMatrix);

// The badge as a widget; with an opener it is a button that opens the routing window.
class LaneRoutingWarning : public QAbstractButton {
    Q_OBJECT
public:
    LaneRoutingWarning(bool compact, std::function<void()> openMatrix = {}, QWidget* parent = nullptr);
    bool compact() const { return compact_; }
    bool opensMatrix() const { return static_cast<bool>(open_); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool compact_;
    std::function<void()> open_;
};

} // namespace brevant
