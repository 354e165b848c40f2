#pragma once

#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

namespace brevant {

// A repeating timer on the main thread that its own action may stop: the action often ends
// playback, which drops the timer while the timer is still delivering that very firing.
class EngineTimer {
public:
    EngineTimer(std::chrono::milliseconds interval, std::function<void()> action)
        : timer_(std::make_unique<QTimer>()), state_(std::make_shared<State>()) {
        timer_->setTimerType(Qt::PreciseTimer);
        timer_->setInterval(interval);
        QObject::connect(timer_.get(), &QTimer::timeout, [state = state_, action = std::move(action)] {
            state->firing = true;
            action();
            state->firing = false;
        });
        timer_->start();
    }

    ~EngineTimer() {
        timer_->stop();
        if (state_->firing) {
            // Deleted once the firing under way has returned to the event loop.
            timer_.release()->deleteLater();
        }
    }

    EngineTimer(const EngineTimer&) = delete;
    EngineTimer& operator=(const EngineTimer&) = delete;

private:
    struct State {
        bool firing = false;
    };
    std::unique_ptr<QTimer> timer_;
    std::shared_ptr<State> state_;
};

} // namespace brevant
