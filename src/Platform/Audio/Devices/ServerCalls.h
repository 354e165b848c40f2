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

// When a client of ours last saw the server run a cycle (steady clock, nanoseconds; 0: never).
inline std::atomic<std::int64_t> lastServerCycle{0};

// Real-time: a process callback of ours ran, at `at`.
inline void serverRanCycle(std::chrono::steady_clock::time_point at) noexcept
{
    lastServerCycle.store(at.time_since_epoch().count(), std::memory_order_relaxed);
}

// True when a call to the server that has run since `callStarted` is taken as waiting on a frozen
// or vanished server: our clients saw the server run cycles once, and for `quiet` neither has the
// call returned nor has a cycle come. A call that starts after our last client stopped gets
// `quiet` of its own: the closes at quit follow one another once no client of ours runs.
inline bool callWaitsOnFrozenServer(std::chrono::steady_clock::time_point lastCycle,
                                    std::chrono::steady_clock::time_point callStarted,
                                    std::chrono::steady_clock::time_point now, std::chrono::nanoseconds quiet)
{
    const std::chrono::steady_clock::time_point never{};
    return lastCycle != never && now - lastCycle >= quiet && now - callStarted >= quiet;
}

inline std::chrono::steady_clock::time_point lastCycleSeen()
{
    return std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(lastServerCycle.load(std::memory_order_relaxed)));
}

class ServerCalls {
public:
    // How long a call may go without returning, once the calls are let go of, before its server is
    // taken as not answering. Generous: a close left behind on a server that is only slow leaves it
    // a dead client to reap, which stalls every other client of that server for seconds.
    static constexpr std::chrono::milliseconds answerWithin{2000};
    // A call that has waited this long with no cycle of its server meanwhile waits on a frozen
    // server, not a slow one, and is not waited for. Cycles come every few milliseconds.
    static constexpr std::chrono::milliseconds cyclesStopFor{300};

    explicit ServerCalls(std::chrono::milliseconds patience = answerWithin)
        : state_(std::make_shared<State>()), patience_(patience)
    {
        std::thread thread([state = state_] { run(*state); });
        state_->id = thread.get_id();
        thread.detach(); // its end is told through the state, which the thread shares
    }
    // Waits while the calls asked for go on returning, so that with a live server every client asked
    // to close is closed; a call that has not returned for `patience`, or while its server runs no
    // cycles, is left to its server, and the thread carries on alone with what is left once it
    // returns.
    ~ServerCalls()
    {
        if (startedServerCalls.load() == this)
            startedServerCalls.store(nullptr);
        std::unique_lock lock(state_->mutex);
        state_->stopping = true;
        state_->wake.notify_all();
        (void)waitWhileAnswered(lock, [&] { return state_->ended; });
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

    // At quit: waits until every call posted before it has returned, while the server answers
    // (see the destructor); false when one was left to a server that does not.
    bool settleWhileAnswered()
    {
        std::unique_lock lock(state_->mutex);
        const auto wanted = state_->posted();
        return waitWhileAnswered(lock, [&] { return state_->finished >= wanted || state_->ended; });
    }

    bool isCurrent() const { return std::this_thread::get_id() == state_->id; }

private:
    template <class Done>
    bool waitWhileAnswered(std::unique_lock<std::mutex>& lock, Done done)
    {
        // Looked at again this often for a server that stops running its cycles.
        constexpr std::chrono::milliseconds look{20};
        while (!done()) {
            const auto now = std::chrono::steady_clock::now();
            if (state_->running
                && (now - state_->runningSince >= patience_
                    || callWaitsOnFrozenServer(lastCycleSeen(), state_->runningSince, now, cyclesStopFor)))
                return false;
            state_->done.wait_until(lock,
                                    std::min((state_->running ? state_->runningSince : now) + patience_, now + look));
        }
        return true;
    }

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

// At the end of main: true when every call asked for has returned, false when one was left to a
// server that does not answer. The process then ends without its destructors, which would free
// what that call still uses.
inline bool serverCallsEndedAtQuit()
{
    ServerCalls* calls = startedServerCalls.load();
    return calls == nullptr || calls->settleWhileAnswered();
}

// Settles the server thread when it was ever started: before a server is stopped, so that no
// client of ours closes while that server shuts down. True when nothing is left waiting.
inline bool settleServerCalls(std::chrono::seconds failSafe)
{
    ServerCalls* calls = startedServerCalls.load();
    return calls == nullptr || calls->settle(failSafe);
}

} // namespace brevant::devices
