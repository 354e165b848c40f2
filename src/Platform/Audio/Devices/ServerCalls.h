#pragma once

#include <atomic>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace brevant::devices {

// The one thread of the process that opens, connects and closes our streams' clients on the audio
// server, in the order asked. A server that does not answer, or a close that never returns, then
// holds up only later calls to the server, never a caller; and no open on one thread ever meets a
// close on another inside libjack, whose process-wide lock a hanging close keeps.
class ServerCalls;
inline std::atomic<ServerCalls*> startedServerCalls{nullptr};

class ServerCalls {
public:
    ServerCalls() : thread_([this] { run(); }) {}
    ~ServerCalls()
    {
        startedServerCalls.store(nullptr);
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join(); // after what was asked: every client asked to close is closed
    }
    ServerCalls(const ServerCalls&) = delete;
    ServerCalls& operator=(const ServerCalls&) = delete;

    void post(std::function<void()> task)
    {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_all();
    }

    // Waits until every call posted before it has returned, for at most `failSafe`; false when
    // one is still waiting for its server then.
    bool settle(std::chrono::seconds failSafe)
    {
        std::unique_lock lock(mutex_);
        const auto wanted = posted();
        return done_.wait_for(lock, failSafe, [&] { return finished_ >= wanted; });
    }

    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    std::uint64_t posted() const { return finished_ + tasks_.size() + (running_ ? 1 : 0); }

    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty())
                return;
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            running_ = true;
            lock.unlock();
            task();
            task = nullptr; // what it held goes on this thread too
            lock.lock();
            running_ = false;
            ++finished_;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::function<void()>> tasks_;
    std::uint64_t finished_ = 0;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// The process's server thread, started on first use.
inline ServerCalls& serverCalls()
{
    static ServerCalls calls;
    startedServerCalls.store(&calls);
    return calls;
}

// Settles the server thread when it was ever started: before a server is stopped, so that no
// client of ours closes while that server shuts down. True when nothing is left waiting.
inline bool settleServerCalls(std::chrono::seconds failSafe)
{
    ServerCalls* calls = startedServerCalls.load();
    return calls == nullptr || calls->settle(failSafe);
}

} // namespace brevant::devices
