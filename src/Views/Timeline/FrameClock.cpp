/*
 * Turns a precise timer into a shared frame signal. Holders start and stop the timer, and each
 * timeout reads the date once and hands that same value to both signals, in a fixed order.
 */
#include "Views/Timeline/FrameClock.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace brevant {

FrameClock::FrameClock(std::function<double()> date, double interval, QObject* parent)
    : QObject(parent), date_(std::move(date)), interval_(interval > 0 ? interval : screenInterval())
{
    timer_.setTimerType(Qt::PreciseTimer);
    // The timer takes whole milliseconds, so 1/60 s becomes 17 ms; the floor of 1 keeps a tiny
    // interval from turning into a zero timeout.
    timer_.setInterval(std::max(1, static_cast<int>(std::lround(interval_ * 1000))));
    connect(&timer_, &QTimer::timeout, this, &FrameClock::step);
}

double FrameClock::screenInterval()
{
    const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    if (screen && screen->refreshRate() > 1)
        return 1.0 / screen->refreshRate();
    return 0.016;
}

void FrameClock::hold(const void* holder, bool on)
{
    if (on)
        holders_.insert(holder);
    else
        holders_.erase(holder);
    // The set keeps one entry per address, so a repeated hold needs only one release.
    if (isRunning() && !timer_.isActive())
        timer_.start();
    else if (!isRunning() && timer_.isActive())
        timer_.stop();
}

void FrameClock::step()
{
    const double date = date_();
    emit preparing(date);
    emit frame(date);
}

} // namespace brevant
