#pragma once

#include <QObject>
#include <functional>
#include <memory>

namespace brevant {

// One timer made by a TimerSource. Starting an active timer moves its next firing.
class Timer {
public:
    virtual ~Timer() = default;
    // First firing `interval` seconds from now; a repeating timer then fires every interval.
    // `tolerance` is how late a firing may come to save power (0: as exact as the source allows).
    virtual void start(double interval, double tolerance, bool repeating) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// Where main-thread objects get their time and timers, so that tests step time by hand instead
// of sleeping. Every member is called on the main thread.
class TimerSource {
public:
    virtual ~TimerSource() = default;
    // Seconds on a monotonic clock.
    virtual double now() const = 0;
    // A stopped timer that calls `fire` on the main thread.
    virtual std::unique_ptr<Timer> makeTimer(std::function<void()> fire) = 0;
    // Runs `task` later on the main thread, as a separate event; dropped when `context` is gone.
    virtual void post(QObject* context, std::function<void()> task) = 0;
};

// The application's: Qt timers on the main event loop and the steady clock.
std::shared_ptr<TimerSource> makeEventLoopTimers();

} // namespace brevant
