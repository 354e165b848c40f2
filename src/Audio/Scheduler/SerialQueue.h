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

// One worker thread of ours that runs posted tasks one after another and, optionally, one
// repeating timer on the monotonic clock. Cancelling the timer never waits for a handler that is
// already running: callers that hold a lock of their own can cancel without deadlock.
class SerialQueue {
public:
    // `name` names the thread (cut to 15 characters); `urgent` asks for real-time priority and
    // quietly keeps the normal one when the system refuses.
    explicit SerialQueue(std::string name, bool urgent = false);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void post(std::function<void()> task);

    // Replaces the timer: first firing one period from now, then every period. A late firing is
    // not repeated to catch up.
    void startTimer(std::chrono::nanoseconds period, std::function<void()> handler);
    void cancelTimer();
    bool hasTimer() const;

    // True on the queue's own thread.
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::function<void()> timerHandler_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    std::chrono::nanoseconds period_{0};
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace brevant
