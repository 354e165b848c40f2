/*
 * Runs posted tasks and one repeating timer handler on a single worker thread. Callers change the
 * task list, the timer and the stop flag under mutex_ and then notify wake_; run() looks at all of
 * them again each time it wakes. Waiting tasks go before a due timer, and both run with the mutex
 * released, so they may themselves post, start or cancel.
 */
#include "Audio/Scheduler/SerialQueue.h"

#include <pthread.h>
#include <sched.h>

namespace brevant {

SerialQueue::SerialQueue(std::string name, bool urgent)
{
    thread_ = std::thread([this] { run(); });
    const auto threadName = name.substr(0, 15);
    pthread_setname_np(thread_.native_handle(), threadName.c_str());
    if (urgent) {
        sched_param param{};
        param.sched_priority = std::max(sched_get_priority_min(SCHED_FIFO), 1);
        // Refused without real-time rights: the thread then keeps the normal policy.
        (void)pthread_setschedparam(thread_.native_handle(), SCHED_FIFO, &param);
    }
}

SerialQueue::~SerialQueue()
{
    {
        // The worker looks at the tasks before this flag, so tasks already posted still run before
        // join() returns, while the timer starts no further firing.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        deadline_.reset();
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void SerialQueue::post(std::function<void()> task)
{
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
}

void SerialQueue::startTimer(std::chrono::nanoseconds period, std::function<void()> handler)
{
    {
        std::lock_guard lock(mutex_);
        period_ = period;
        timerHandler_ = std::move(handler);
        deadline_ = std::chrono::steady_clock::now() + period;
    }
    wake_.notify_all();
}

void SerialQueue::cancelTimer()
{
    std::function<void()> dropped;
    {
        std::lock_guard lock(mutex_);
        deadline_.reset();
        // Released outside the mutex: the handler may own things whose destruction takes time.
        dropped = std::move(timerHandler_);
        timerHandler_ = nullptr;
    }
    wake_.notify_all();
}

bool SerialQueue::hasTimer() const
{
    std::lock_guard lock(mutex_);
    return deadline_.has_value();
}

void SerialQueue::run()
{
    std::unique_lock lock(mutex_);
    while (true) {
        if (!tasks_.empty()) {
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            // Destroys what the task captured while the mutex is still free.
            task = nullptr;
            lock.lock();
            continue;
        }
        if (stopping_) {
            return;
        }
        if (deadline_) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= *deadline_) {
                *deadline_ += period_;
                // With a 10 ms period, a firing due at 100 and run at 103 is next due at 110,
                // which keeps the beat. One run at 125 would be due at 110, already past, so it
                // moves to 135.
                if (*deadline_ < now) {
                    *deadline_ = now + period_;
                }
                auto handler = timerHandler_; // a copy: cancelling while it runs stays safe
                lock.unlock();
                handler();
                handler = nullptr;
                lock.lock();
                continue;
            }
            wake_.wait_until(lock, *deadline_);
        } else {
            wake_.wait(lock);
        }
    }
}

} // namespace brevant
