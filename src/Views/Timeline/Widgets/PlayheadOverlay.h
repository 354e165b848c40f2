#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "Models/Common/Uuid.h"
#include "Views/Timeline/LinearMotion.h"
#include "Views/Timeline/PlayheadPlacement.h"

namespace brevant {

class WaveformController;
class PlayheadSource;
class FrameClock;

// The playhead over the strip stack: a 2 px red line on a 4 px dark halo. It takes no mouse
// events and has no background; a frame repaints only the line's old and new rectangles.
// Between engine ticks the line glides along a linear motion re-aimed only when it drifts;
// while the view follows a playing cue or a gesture is live it is placed afresh each frame.
class PlayheadOverlay : public QWidget {
    Q_OBJECT

public:
    PlayheadOverlay(WaveformController& controller, PlayheadSource& engine, FrameClock& clock,
                    QWidget* parent = nullptr);
    ~PlayheadOverlay() override;

    void setTrackID(const Uuid& id);
    // x 0 of the timeline lies `leading` right of the overlay's left edge; the line starts `top`
    // below its top.
    void setInsets(double top, double leading);
    // The line's x on the timeline (left of the leading inset), none while not drawn.
    std::optional<double> lineX() const { return x_; }
    const LinearMotionDriver& driver() const { return *driver_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double timelineWidth() const;
    double timelineHeight() const;
    QRect lineRect(double x) const;
    void refresh();
    void onTick();
    void prepare(double date);
    void onFrame(double date);
    void place(std::optional<double> x);

    WaveformController& controller_;
    PlayheadSource& engine_;
    QPointer<FrameClock> clock_;
    PlayheadPlacement placement_;
    MotionCoordinator coordinator_;
    std::shared_ptr<LinearMotionDriver> driver_;
    double top_ = 0;
    double leading_ = 0;
    std::optional<double> x_;
    std::optional<double> preparedX_;
};

} // namespace brevant
