#include "Platform/Audio/PlayerCore.h"

#include <thread>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace brevant::player {

struct Reader::Worker {
    std::mutex mutex;
    std::vector<std::shared_ptr<Core>> cores;
    bool stopping = false;
    WakeSignal signal;
    std::atomic<std::uint64_t> wakeups{0};
    std::thread thread;

    void run()
    {
        std::vector<std::shared_ptr<Core>> snapshot;
        for (;;) {
            // Cleared before the round: whatever is posted while it runs asks for another one.
            signal.clear();
            {
                std::unique_lock lock(mutex);
                if (stopping)
                    return;
                snapshot = cores;
            }
            // Every player's next moments first, then the full lead one turn at a time: a player
            // that starts or seeks while others read ahead waits at most one short round.
            bool worked = false;
            for (const auto& core : snapshot)
                worked = core->service(true) || worked;
            if (!worked)
                for (const auto& core : snapshot)
                    worked = core->service(false) || worked;
            snapshot.clear();
            if (!worked) {
                // Until a player is added, queued, started or stopped, or the real-time thread
                // finds a lead with room to fill.
                signal.wait();
                wakeups.fetch_add(1, std::memory_order_relaxed);
            }
        }
    }
};

Reader::Reader(unsigned threads)
{
    if (threads == 0) {
        workers_.push_back(std::make_unique<Worker>());
        return;
    }
    for (unsigned i = 0; i < threads; ++i) {
        auto worker = std::make_unique<Worker>();
        worker->thread = std::thread([w = worker.get()] {
            pthread_setname_np(pthread_self(), "player-reader");
            // The readers feed the real-time thread: on a busy machine they must go before
            // ordinary work, or lanes run dry however light the mix is. The lowest real-time
            // priority keeps them below the device's thread; without real-time rights, a raised
            // nice value where the system allows it.
            sched_param param{};
            param.sched_priority = std::max(sched_get_priority_min(SCHED_FIFO), 1);
            if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0)
                setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -10);
            w->run();
        });
        workers_.push_back(std::move(worker));
    }
}

Reader::~Reader()
{
    // Every thread told first, then joined: they wind down together instead of one after another.
    for (auto& worker : workers_) {
        {
            std::lock_guard lock(worker->mutex);
            worker->stopping = true;
        }
        worker->signal.post();
    }
    for (auto& worker : workers_)
        if (worker->thread.joinable())
            worker->thread.join();
}

Reader& Reader::shared()
{
    // Decoding and rate conversion for many lanes is real work: one thread per core, up to 8.
    static Reader reader(std::clamp(std::thread::hardware_concurrency(), 2u, 8u));
    return reader;
}

void Reader::serviceAll()
{
    for (auto& worker : workers_) {
        std::vector<std::shared_ptr<Core>> snapshot;
        {
            std::lock_guard lock(worker->mutex);
            snapshot = worker->cores;
        }
        for (const auto& core : snapshot)
            while (core->service(false)) {}
    }
}

void Reader::add(const std::shared_ptr<Core>& core)
{
    Worker& worker = *workers_[next_.fetch_add(1) % workers_.size()];
    core->signal.store(&worker.signal, std::memory_order_release);
    {
        std::lock_guard lock(worker.mutex);
        worker.cores.push_back(core);
    }
    worker.signal.post();
}

void Reader::remove(const Core* core)
{
    for (auto& worker : workers_) {
        std::lock_guard lock(worker->mutex);
        std::erase_if(worker->cores, [core](const auto& held) { return held.get() == core; });
    }
}

void Reader::wake() noexcept
{
    for (auto& worker : workers_)
        worker->signal.post();
}

std::uint64_t Reader::wakeups() const noexcept
{
    std::uint64_t sum = 0;
    for (const auto& worker : workers_)
        sum += worker->wakeups.load(std::memory_order_relaxed);
    return sum;
}

bool Reader::asleep() const noexcept
{
    return std::all_of(workers_.begin(), workers_.end(),
                       [](const auto& worker) { return !worker->thread.joinable() || worker->signal.asleep(); });
}

} // namespace brevant::player
