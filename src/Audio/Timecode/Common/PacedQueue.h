#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace brevant {

// A serial queue with one one-shot timer at an absolute time on the queue's clock (monotonic
// seconds). The outgoing clocks pace themselves with it: every deadline is computed from the
// previous one, so lateness never accumulates. Tests use a queue in simulated time.
class PacedQueue {
public:
    using Handler = std::function<void(double deadline)>;
    virtual ~PacedQueue() = default;
    virtual void post(std::function<void()> task) = 0;
    // Replaces any armed deadline; the handler runs on the queue with the deadline it was set for.
    virtual void armAt(double deadline, Handler handler) = 0;
    virtual void disarm() = 0;
    virtual double now() const = 0;
};

// Monotonic seconds.
double monotonicSeconds();

// One worker thread of ours for a PacedQueue. `urgent` asks for real-time priority (kept normal
// when the system refuses). `clock` must be on std::chrono::steady_clock's time base.
class DeadlineQueue final : public PacedQueue {
public:
    explicit DeadlineQueue(std::string name, bool urgent = true, std::function<double()> clock = monotonicSeconds);
    ~DeadlineQueue() override;
    DeadlineQueue(const DeadlineQueue&) = delete;
    DeadlineQueue& operator=(const DeadlineQueue&) = delete;

    void post(std::function<void()> task) override;
    void armAt(double deadline, Handler handler) override;
    void disarm() override;
    double now() const override { return clock_(); }

private:
    void run();

    std::function<double()> clock_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::optional<double> deadline_;
    Handler handler_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace brevant
