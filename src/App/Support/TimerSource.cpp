/*
 * Puts the application's time and timers on Qt: makeTimer() hands out stopped QTimer wrappers and
 * post() queues work on the event loop, while now() reads the steady clock.
 */
#include "App/Support/TimerSource.h"

#include <QMetaObject>
#include <QTimer>
#include <chrono>
#include <cmath>

namespace brevant {
namespace {

class EventLoopTimer final : public Timer {
public:
    explicit EventLoopTimer(std::function<void()> fire)
    {
        // The timer is its own connection context, so destroying it also ends the connection.
        QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(fire));
    }

    void start(double interval, double tolerance, bool repeating) override
    {
        timer_.setSingleShot(!repeating);
        // Qt's coarse timers may be 5 % late, which stays inside any tolerance asked for here.
        timer_.setTimerType(tolerance > 0 ? Qt::CoarseTimer : Qt::PreciseTimer);
        // A non-finite, negative or tiny interval becomes 1 ms, as a zero interval would fire on
        // each pass of the event loop; 0.0166 s is 16.6 ms and rounds to 17.
        const double ms = std::isfinite(interval) ? std::max(interval * 1000.0, 1.0) : 1.0;
        timer_.start(std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(ms))));
    }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

class EventLoopTimers final : public TimerSource {
public:
    double now() const override
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    std::unique_ptr<Timer> makeTimer(std::function<void()> fire) override
    {
        return std::make_unique<EventLoopTimer>(std::move(fire));
    }
    void post(QObject* context, std::function<void()> task) override
    {
        // Queued even from the same thread, so the task never runs inside post().
        QMetaObject::invokeMethod(context, std::move(task), Qt::QueuedConnection);
    }
};

} // namespace

std::shared_ptr<TimerSource> makeEventLoopTimers()
{
    return std::make_shared<EventLoopTimers>();
}

} // namespace brevant
