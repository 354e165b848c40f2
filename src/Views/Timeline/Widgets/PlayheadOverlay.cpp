#include "Views/Timeline/Widgets/PlayheadOverlay.h"

#include <QPainter>
#include <QPaintEvent>
#include <cmath>

#include "App/ShowControl/WaveformController.h"
#include "Views/Theme/Theme.h"
#include "Views/Timeline/FrameClock.h"
#include "Views/Timeline/PlayheadSource.h"

namespace brevant {

PlayheadOverlay::PlayheadOverlay(WaveformController& controller, PlayheadSource& engine, FrameClock& clock,
                                 QWidget* parent)
    : QWidget(parent), controller_(controller), engine_(engine), clock_(&clock), placement_(controller, engine, Uuid()),
      driver_(std::make_shared<LinearMotionDriver>())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    coordinator_.drivers = {driver_};
    coordinator_.measure = [this] { return placement_.lineMotion(timelineWidth(), clock_->date()); };
    connect(&engine, &PlayheadSource::ticks, this, &PlayheadOverlay::onTick);
    connect(&engine, &PlayheadSource::stateChanged, this, &PlayheadOverlay::refresh);
    for (const auto signal : {&WaveformController::zoomChanged, &WaveformController::scrollXChanged,
                              &WaveformController::isViewportLiveChanged, &WaveformController::followPlayheadChanged})
        connect(&controller, signal, this, &PlayheadOverlay::refresh);
    connect(&clock, &FrameClock::preparing, this, &PlayheadOverlay::prepare);
    connect(&clock, &FrameClock::frame, this, &PlayheadOverlay::onFrame);
}

PlayheadOverlay::~PlayheadOverlay()
{
    if (clock_)
        clock_->hold(this, false);
}

void PlayheadOverlay::setTrackID(const Uuid& id)
{
    placement_.setTrackID(id);
    refresh();
}

void PlayheadOverlay::setInsets(double top, double leading)
{
    top_ = top;
    leading_ = leading;
    update();
    refresh();
}

double PlayheadOverlay::timelineWidth() const
{
    return std::max(0.0, width() - leading_);
}

double PlayheadOverlay::timelineHeight() const
{
    return std::max(0.0, height() - top_);
}

QRect PlayheadOverlay::lineRect(double x) const
{
    // The halo spans x - 1 ... x + 3; one more pixel covers a fractional start.
    const int left = static_cast<int>(std::floor(x + leading_ - 1));
    return {left, static_cast<int>(std::floor(top_)), 5, static_cast<int>(std::ceil(timelineHeight())) + 1};
}

void PlayheadOverlay::place(std::optional<double> x)
{
    if (x == x_)
        return;
    if (x_)
        update(lineRect(*x_));
    if (x)
        update(lineRect(*x));
    x_ = x;
}

void PlayheadOverlay::refresh()
{
    if (!clock_)
        return;
    const bool shown = placement_.shows();
    const bool loadedAndPlaying = engine_.isPlaying() && engine_.currentCueID() == placement_.trackID();
    clock_->hold(this, loadedAndPlaying || controller_.isViewportLive());
    if (!shown) {
        place(std::nullopt);
        return;
    }
    const double date = clock_->date();
    if (placement_.perFrame()) {
        place(placement_.frameX(timelineWidth(), date));
        return;
    }
    coordinator_.running = engine_.isPlaying();
    coordinator_.apply(date);
    place(driver_->valueAt(date));
}

void PlayheadOverlay::onTick()
{
    if (clock_ && placement_.shows() && !placement_.perFrame())
        coordinator_.tick(clock_->date());
}

void PlayheadOverlay::prepare(double date)
{
    // Stores the follow scroll before any view paints this frame.
    preparedX_.reset();
    if (placement_.shows() && placement_.perFrame())
        preparedX_ = placement_.frameX(timelineWidth(), date);
    else if (placement_.shows())
        placement_.displayScroll(0, timelineWidth());
}

void PlayheadOverlay::onFrame(double date)
{
    if (!placement_.shows()) {
        place(std::nullopt);
        return;
    }
    if (placement_.perFrame()) {
        place(preparedX_);
        return;
    }
    coordinator_.running = engine_.isPlaying();
    place(driver_->valueAt(date));
}

void PlayheadOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refresh();
}

void PlayheadOverlay::paintEvent(QPaintEvent* event)
{
    if (!x_)
        return;
    QPainter painter(this);
    painter.setClipRect(event->rect());
    const double h = timelineHeight();
    const double left = *x_ + leading_;
    painter.fillRect(QRectF(left - 1, top_, 4, h), Color::handleHalo());
    painter.fillRect(QRectF(left, top_, 2, h), Color::playhead());
}

} // namespace brevant
