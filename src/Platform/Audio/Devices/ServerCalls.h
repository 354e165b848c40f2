#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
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
    // How long a call may go without returning, once the calls are let go of, before its server is
    // taken as not answering. Generous: a close left behind on a server that is only slow leaves it
    // a dead client to reap, which stalls every other client of that server for seconds.
    static constexpr std::chrono::milliseconds answerWithin{2000};

    explicit ServerCalls(std::chrono::milliseconds patience = answerWithin)
        : state_(std::make_shared<State>()), patience_(patience)
    {
        std::thread thread([state = state_] { run(*state); });
        state_->id = thread.get_id();
        thread.detach(); // its end is told through the state, which the thread shares
    }
    // Waits while the calls asked for go on returning, so that with a live server every client asked
    // to close is closed; a call that has not returned for `patience` is left to its server, and
    // the thread carries on alone with what is left once it returns.
    ~ServerCalls()
    {
        if (startedServerCalls.load() == this)
            startedServerCalls.store(nullptr);
        std::unique_lock lock(state_->mutex);
        state_->stopping = true;
        state_->wake.notify_all();
        while (!state_->ended) {
            const auto now = std::chrono::steady_clock::now();
            if (state_->running && now - state_->runningSince >= patience_)
                return;
            state_->done.wait_until(lock, (state_->running ? state_->runningSince : now) + patience_);
        }
    }
    ServerCalls(const ServerCalls&) = delete;
    ServerCalls& operator=(const ServerCalls&) = delete;

    void post(std::function<void()> task)
    {
        {
            std::lock_guard lock(state_->mutex);
            state_->tasks.push_back(std::move(task));
        }
        state_->wake.notify_all();
    }

    // Waits until every call posted before it has returned, for at most `failSafe`; false when
    // one is still waiting for its server then.
    bool settle(std::chrono::seconds failSafe)
    {
        std::unique_lock lock(state_->mutex);
        const auto wanted = state_->posted();
        return state_->done.wait_for(lock, failSafe, [&] { return state_->finished >= wanted; });
    }

    bool isCurrent() const { return std::this_thread::get_id() == state_->id; }

private:
    // Everything the thread touches: it may outlive the ServerCalls by as long as a call waits.
    struct State {
        std::uint64_t posted() const { return finished + tasks.size() + (running ? 1 : 0); }

        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable done;
        std::deque<std::function<void()>> tasks;
        std::uint64_t finished = 0;
        bool running = false;
        std::chrono::steady_clock::time_point runningSince{};
        bool stopping = false;
        bool ended = false;
        std::thread::id id;
    };

    static void run(State& state)
    {
        std::unique_lock lock(state.mutex);
        for (;;) {
            state.wake.wait(lock, [&] { return state.stopping || !state.tasks.empty(); });
            if (state.tasks.empty())
                break;
            auto task = std::move(state.tasks.front());
            state.tasks.pop_front();
            state.running = true;
            state.runningSince = std::chrono::steady_clock::now();
            lock.unlock();
            task();
            task = nullptr; // what it held goes on this thread too
            lock.lock();
            state.running = false;
            ++state.finished;
            state.done.notify_all();
        }
        state.ended = true;
        state.done.notify_all();
    }

    std::shared_ptr<State> state_;
    std::chrono::milliseconds patience_;
};

// The process's server thread, started on first use. At exit it is let go of like any other: the
// clients asked to close are closed while the server answers, and a server that does not answer
// holds up no quit.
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
