#pragma once

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

#include "Audio/Engine/Transport/TickDeadline.h"

namespace brevant {

// A repeating timer on the main thread that its own action may stop: the action often ends
// playback, which drops the timer while the timer is still delivering that very firing.
//
// Every firing is aimed anew at a fixed grid of the monotonic clock (TickDeadline), so the
// timer keeps its period on average: a plain repeating timer of whole milliseconds would run at
// 33 ms for a 1/30 s period and lose a tick every second, and late firings would add up.
class EngineTimer {
public:
    using Clock = std::function<double()>;

    EngineTimer(double periodSeconds, std::function<void()> action, Clock clock = monotonicSeconds)
        : timer_(std::make_unique<QTimer>()), state_(std::make_shared<State>())
    {
        state_->clock = std::move(clock);
        state_->deadline.emplace(periodSeconds, state_->clock());
        timer_->setTimerType(Qt::PreciseTimer);
        timer_->setSingleShot(true);
        QObject::connect(timer_.get(), &QTimer::timeout,
                         [state = state_, timer = timer_.get(), action = std::move(action)] {
                             state->firing = true;
                             action();
                             state->firing = false;
                             if (!state->stopped) {
                                 timer->start(milliseconds(state->deadline->next(state->clock())));
                             }
                         });
        timer_->start(milliseconds(state_->deadline->first(state_->clock())));
    }

    ~EngineTimer()
    {
        state_->stopped = true;
        timer_->stop();
        if (state_->firing) {
            // Deleted once the firing under way has returned to the event loop.
            timer_.release()->deleteLater();
        }
    }

    EngineTimer(const EngineTimer&) = delete;
    EngineTimer& operator=(const EngineTimer&) = delete;

    static double monotonicSeconds()
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

private:
    struct State {
        bool firing = false;
        bool stopped = false;
        Clock clock;
        std::optional<TickDeadline> deadline;
    };

    static std::chrono::milliseconds milliseconds(double seconds)
    {
        return std::chrono::milliseconds(std::lround(std::max(seconds, 0.0) * 1000.0));
    }

    std::unique_ptr<QTimer> timer_;
    std::shared_ptr<State> state_;
};

} // namespace brevant
