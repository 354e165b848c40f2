/*
 * Measures what assigning a show to AppState costs: the heap bytes its undo history holds, the
 * time of a changed and of an equal assignment, and an autosave with nothing new to save. The
 * global new and delete below keep a running byte count, which the history benchmark reads before
 * and after a hundred edits. Each benchmark builds its own Rig around the large show. No timer
 * fires by itself, so an edit must be followed by fireAll, or the next one would fall into the
 * same merge window.
 */
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <malloc.h>
#include <new>
#include <string>
#include <unistd.h>

#include "App/AppState/AppState.h"
#include "App/AppState/ShowRecovery.h"
#include "Platform/Core/SettingsStore.h"
#include "Support/LargeShow.h"

// Counts the bytes held on the heap, to measure what the undo history keeps.
namespace {
// Atomic because other threads allocate too. Relaxed order is enough, since only the sum matters.
std::atomic<long long> heapBytes{0};
}

void* operator new(std::size_t size)
{
    // malloc may return null for zero bytes, which the check below would take for a lack of
    // memory.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p)
        throw std::bad_alloc();
    // The usable size is counted, not the requested one, because delete can ask for it again. If a
    // request for 20 bytes gets a block of 24, then 24 are added here and 24 subtracted later.
    heapBytes.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}
void operator delete(void* p) noexcept
{
    // Deleting null is legal and counts nothing. The size must be read before free gives the block
    // back.
    if (p)
        heapBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}
// Compilers may call this sized form instead. Forwarding it keeps the count balanced.
void operator delete(void* p, std::size_t) noexcept
{
    operator delete(p);
}

namespace brevant {
namespace {

// Timers that fire only when asked, and posted tasks run at once on request.
class BenchTimers final : public TimerSource {
public:
    // Shared by the timer handed out and the list in BenchTimers, so fireAll can reach a timer
    // that its owner holds.
    struct State {
        bool active = false;
        std::function<void()> fire;
    };
    double now() const override { return 0; }
    std::unique_ptr<Timer> makeTimer(std::function<void()> fire) override
    {
        auto state = std::make_shared<State>();
        state->fire = std::move(fire);
        timers.push_back(state);
        return std::make_unique<BenchTimer>(state);
    }
    void post(QObject*, std::function<void()> task) override { posted.push_back(std::move(task)); }
    // Ends every running one-shot window, as if its time had passed.
    void fireAll()
    {
        for (auto& timer : timers) {
            if (timer->active) {
                // Cleared before the call, so that a callback which starts its timer again leaves
                // it running.
                timer->active = false;
                timer->fire();
            }
        }
        // Loops until the queue is empty, because timers and tasks may post further tasks. Each
        // task is taken out before it runs, as running it can change the queue.
        while (!posted.empty()) {
            auto task = std::move(posted.front());
            posted.pop_front();
            task();
        }
    }

    std::vector<std::shared_ptr<State>> timers;
    std::deque<std::function<void()>> posted;

private:
    class BenchTimer final : public Timer {
    public:
        explicit BenchTimer(std::shared_ptr<State> state) : state_(std::move(state)) {}
        // A repeating timer stays inactive, so fireAll passes over it.
        void start(double, double, bool repeating) override { state_->active = !repeating; }
        void stop() override { state_->active = false; }
        bool isActive() const override { return state_->active; }

    private:
        std::shared_ptr<State> state_;
    };
};

class SilentPrompter final : public Prompter {
public:
    int alert(const Alert&) override { return -1; }
    SecretAnswer askSecret(const SecretQuestion&) override { return {}; }
    std::optional<std::filesystem::path> chooseFileToOpen(const OpenPanel&) override { return std::nullopt; }
    std::optional<SaveChoice> chooseSaveLocation(const SavePanel&) override { return std::nullopt; }
    void beep() override {}
};

// The large show of the model benchmarks: 200 cues of 16 lanes, 20 sections and 150 timeline
// items each.

void ensureApplication()
{
    // Qt allows one application object per process. It keeps references to argc and argv, so these
    // must live as long as it does, hence the statics.
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "bench_app";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
}

struct Rig {
    Rig()
    {
        ensureApplication();
        support = std::filesystem::temp_directory_path() / ("brevant-bench-" + std::to_string(::getpid()));
        AppState::Options options;
        options.timers = timers;
        options.supportDirectory = support;
        options.automatedRun = false;
        state = std::make_unique<AppState>(settings, prompter, options);
        state->setShow(largeShow());
        // Closes the window opened by loading the show, so the first edit is not merged into it.
        timers->fireAll();
    }
    ~Rig()
    {
        // The state goes before the folder it was given. The error code keeps remove_all from
        // throwing out of a destructor.
        state.reset();
        std::error_code ignored;
        std::filesystem::remove_all(support, ignored);
    }

    // One recorded step that changes one cue.
    void editOneCue(int i)
    {
        Show next = state->show();
        // Gives a new value each time: edit 1 sets 0.5001, edit 999 sets 0.5999 and edit 1000 is
        // back at 0.5. A cue's turn comes again after as many edits as there are cues, so it does
        // not meet its own last value.
        const double volume = 0.5 + (++edits % 1000) * 0.0001;
        next.tracks.update(static_cast<std::size_t>(i) % next.tracks.size(),
                           [volume](Track& track) { track.volume = volume; });
        state->setShow(std::move(next));
        timers->fireAll();
    }

    std::filesystem::path support;
    SettingsStore settings;
    SilentPrompter prompter;
    std::shared_ptr<BenchTimers> timers = std::make_shared<BenchTimers>();
    std::unique_ptr<AppState> state;
    long edits = 0;
};

void BM_HistoryBytesAfterHundredOneCueEdits(benchmark::State& bench)
{
    Rig rig;
    // One whole copy of the show, sharing nothing.
    long long copyBytes = 0;
    {
        // Read before the deep copy is built. The copy is still alive at the second reading and is
        // freed at the closing brace, before any history is measured.
        const long long before = heapBytes.load();
        std::vector<Track> deep = rig.state->show().tracks.toVector();
        Show copy = rig.state->show();
        copy.tracks = TrackList(std::move(deep));
        copyBytes = heapBytes.load() - before;
    }
    long long historyBytes = 0;
    for (auto _ : bench) {
        // Starts each iteration from an empty history, so the reported bytes, those of the last
        // iteration, belong to a hundred steps.
        rig.state->resetHistory();
        const long long before = heapBytes.load();
        for (int i = 0; i < 100; ++i)
            rig.editOneCue(i);
        historyBytes = heapBytes.load() - before;
    }
    bench.counters["historyBytes"] = static_cast<double>(historyBytes);
    bench.counters["fullCopyBytes"] = static_cast<double>(copyBytes);
    bench.counters["ratio"] = static_cast<double>(historyBytes) / static_cast<double>(copyBytes);
}
BENCHMARK(BM_HistoryBytesAfterHundredOneCueEdits)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RecordedAssignment(benchmark::State& bench)
{
    Rig rig;
    for (int i = 0; i < 120; ++i)
        rig.editOneCue(i); // a full history, so each step also drops the oldest
    int i = 0;
    for (auto _ : bench) {
        // Copying and changing the show stay outside the timing, as does firing the timers. Only
        // setShow is measured, which is why editOneCue is not used here.
        bench.PauseTiming();
        Show next = rig.state->show();
        const double volume = 0.5 + (++rig.edits % 1000) * 0.0001;
        next.tracks.update(static_cast<std::size_t>(i) % next.tracks.size(),
                           [volume](Track& track) { track.volume = volume; });
        ++i;
        bench.ResumeTiming();
        rig.state->setShow(std::move(next));
        bench.PauseTiming();
        rig.timers->fireAll();
        bench.ResumeTiming();
    }
}
BENCHMARK(BM_RecordedAssignment)->Unit(benchmark::kMicrosecond);

// Assigns an unmodified copy of the current show, the case where there is nothing to record.
void BM_EqualAssignment(benchmark::State& bench)
{
    Rig rig;
    for (auto _ : bench) {
        bench.PauseTiming();
        Show same = rig.state->show();
        bench.ResumeTiming();
        rig.state->setShow(std::move(same));
    }
}
BENCHMARK(BM_EqualAssignment)->Unit(benchmark::kMicrosecond);

void BM_AutosaveUnchangedShow(benchmark::State& bench)
{
    Rig rig;
    // The first autosave is finished outside the loop. The posted events have to be sent by hand
    // because no event loop runs here.
    rig.state->recovery().autosave();
    rig.state->recovery().waitForRecoveryQueue();
    QCoreApplication::sendPostedEvents();
    for (auto _ : bench)
        rig.state->recovery().autosave();
}
BENCHMARK(BM_AutosaveUnchangedShow)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace brevant
