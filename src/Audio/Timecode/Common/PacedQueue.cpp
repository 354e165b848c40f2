/*
 * Runs posted tasks and a single timer handler one at a time on a worker thread. Callers change
 * the task list, the deadline or the stop flag under one mutex and then wake the worker, which
 * looks at the state afresh each time round its loop. Tasks and handlers run with the mutex
 * released, so they can post, arm or disarm from inside.
 */
#include "Audio/Timecode/Common/PacedQueue.h"

#include <algorithm>
#include <pthread.h>
#include <sched.h>

namespace brevant {

double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

DeadlineQueue::DeadlineQueue(std::string name, bool urgent, std::function<double()> clock) : clock_(std::move(clock))
{
    thread_ = std::thread([this] { run(); });
    // Linux takes thread names of at most 15 characters and refuses longer ones whole.
    pthread_setname_np(thread_.native_handle(), name.substr(0, 15).c_str());
    if (urgent) {
        sched_param param{};
        param.sched_priority = std::max(sched_get_priority_min(SCHED_FIFO), 1);
        // Refused without real-time rights: the thread then keeps the normal policy.
        (void)pthread_setschedparam(thread_.native_handle(), SCHED_FIFO, &param);
    }
}

DeadlineQueue::~DeadlineQueue()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Returns after the task or handler in progress; tasks still listed are not run.
    thread_.join();
}

void DeadlineQueue::post(std::function<void()> task)
{
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
}

void DeadlineQueue::armAt(double deadline, Handler handler)
{
    // Keeps the replaced handler until the lock is gone, so that whatever its captures destroy is
    // not destroyed under the mutex.
    Handler dropped;
    {
        std::lock_guard lock(mutex_);
        dropped = std::move(handler_);
        handler_ = std::move(handler);
        deadline_ = deadline;
    }
    wake_.notify_all();
}

void DeadlineQueue::disarm()
{
    Handler dropped;
    {
        std::lock_guard lock(mutex_);
        deadline_.reset();
        dropped = std::move(handler_);
        handler_ = nullptr;
    }
    wake_.notify_all();
}

void DeadlineQueue::run()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // Tasks go first: a due deadline waits until the list is empty.
        if (!tasks_.empty()) {
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
            continue;
        }
        if (deadline_) {
            const double wait = *deadline_ - clock_();
            if (wait <= 0) {
                const double deadline = *deadline_;
                // Cleared before the call, so that a deadline the handler arms for itself is not
                // wiped afterwards.
                Handler handler = std::move(handler_);
                handler_ = nullptr;
                deadline_.reset();
                lock.unlock();
                if (handler)
                    handler(deadline);
                handler = nullptr;
                lock.lock();
                continue;
            }
            const auto until = std::chrono::steady_clock::time_point(
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(
                    std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count()
                    + wait)));
            wake_.wait_until(lock, until);
            continue;
        }
        wake_.wait(lock);
    }
}

} // namespace brevant
