#include "Views/Timeline/ScrollWheel.h"

#include <QCoreApplication>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "App/ShowControl/WaveformController.h"

namespace brevant {

bool handleTimelineScroll(WaveformController& w, const ScrollInput& input, bool enginePlaying)
{
    if (!w.isHovering)
        return false;
    if (!std::isfinite(input.dx) || !std::isfinite(input.dy))
        return true;
    const double step = input.precise ? 1 : 12;
    const double z = w.effectiveZoom();
    const double width = w.viewWidth();
    const double content = std::max(width, width * z);
    const double scroll = w.effectiveScroll();
    if (input.shift) {
        const double d = input.dy != 0 ? input.dy : input.dx;
        if (d == 0)
            return true;
        const double k = input.precise ? 0.01 : 0.15;
        const double focal = (scroll + width * 0.5) / std::max(content, 1.0);
        w.zoomLive((1 + k * d) * z, focal, width * 0.5);
        return true;
    }
    if (w.multitrackExpanded() && w.laneScrollActive && std::fabs(input.dx) < std::fabs(input.dy)) {
        w.scrollLanes(input.dy, step);
        return true;
    }
    if (w.followPlayhead() && enginePlaying)
        return false;
    if (z > 1.0001) {
        const double p = (input.dx != 0 ? input.dx : input.dy) * step;
        if (p != 0)
            w.pan(scroll - p);
        return true;
    }
    return false;
}

ScrollWheelFilter::ScrollWheelFilter(WaveformController& controller, std::function<bool()> enginePlaying,
                                     QObject* parent)
    : QObject(parent), controller_(&controller), enginePlaying_(std::move(enginePlaying))
{
    if (auto* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

ScrollWheelFilter::~ScrollWheelFilter()
{
    if (auto* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool ScrollWheelFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Wheel || !controller_)
        return QObject::eventFilter(watched, event);
    const auto* wheel = static_cast<QWheelEvent*>(event);
    ScrollInput input;
    input.shift = wheel->modifiers().testFlag(Qt::ShiftModifier);
    if (!wheel->pixelDelta().isNull()) {
        input.precise = true;
        input.dx = wheel->pixelDelta().x();
        input.dy = wheel->pixelDelta().y();
    } else {
        // Lines of 120 eighths of a degree.
        input.dx = wheel->angleDelta().x() / 120.0;
        input.dy = wheel->angleDelta().y() / 120.0;
    }
    return handleTimelineScroll(*controller_, input, enginePlaying_ && enginePlaying_());
}

} // namespace brevant
