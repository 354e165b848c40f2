#pragma once

#include <deque>
#include <functional>
#include <optional>

#include "Audio/Timecode/Common/PacedQueue.h"

namespace brevant::test {

// A paced queue in simulated time: tasks run when the test lets time pass, the deadline fires
// at exactly its time. Single-threaded; the clock never moves on its own.
class ManualQueue final : public PacedQueue {
public:
    explicit ManualQueue(double* clock) : clock_(clock) {}

    void post(std::function<void()> task) override { tasks_.push_back(std::move(task)); }
    void armAt(double deadline, Handler handler) override
    {
        deadline_ = deadline;
        handler_ = std::move(handler);
    }
    void disarm() override
    {
        deadline_.reset();
        handler_ = nullptr;
    }
    double now() const override { return *clock_; }

    bool armed() const { return deadline_.has_value(); }
    std::optional<double> deadline() const { return deadline_; }

    void runTasks()
    {
        while (!tasks_.empty()) {
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            task();
        }
    }
    // Lets time pass up to `t`, firing every deadline on the way at its own time.
    void advanceTo(double t)
    {
        runTasks();
        while (deadline_ && *deadline_ <= t) {
            const double at = *deadline_;
            *clock_ = std::max(*clock_, at);
            Handler handler = std::move(handler_);
            deadline_.reset();
            handler(at);
            runTasks();
        }
        *clock_ = std::max(*clock_, t);
        runTasks();
    }

private:
    double* clock_;
    std::deque<std::function<void()>> tasks_;
    std::optional<double> deadline_;
    Handler handler_;
};

} // namespace brevant::test
