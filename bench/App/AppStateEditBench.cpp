/*
 * Times edits on an AppState that holds the 200-cue show: pasting notes, deleting a lane slot,
 * moving a lane, and looking for guide renders that are out of date. Timers never fire and posted
 * tasks are dropped, so only the work done inside each call is measured. The paste and delete
 * benchmarks put the original show back, untimed, before each iteration. The check for stale
 * guides changes nothing and needs no such step.
 */
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <deque>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "App/AppState/AppState.h"
#include "App/AppState/ShowLanes.h"
#include "App/AppState/ShowRenders.h"
#include "App/AppState/ShowClipboard.h"
#include "Models/Cue/RenderFingerprint.h"
#include "Platform/Core/SettingsStore.h"
#include "Support/LargeShow.h"

namespace brevant {
namespace {

// Timers that never fire by themselves: every edit of a run joins one merge window, as the
// assignments of one user action do.
class IdleTimers final : public TimerSource {
public:
    double now() const override { return 0; }
    std::unique_ptr<Timer> makeTimer(std::function<void()>) override { return std::make_unique<IdleTimer>(); }
    // The task is dropped, so work that is put off never runs and never shows up in a timing.
    void post(QObject*, std::function<void()>) override {}

private:
    class IdleTimer final : public Timer {
    public:
        // Only the flag changes. A caller that asks sees a window still open, which is what makes
        // later edits join it.
        void start(double, double, bool) override { active_ = true; }
        void stop() override { active_ = false; }
        bool isActive() const override { return active_; }

    private:
        bool active_ = false;
    };
};

// Answers at once, so no call can block a run by waiting for a user.
class NoPrompter final : public Prompter {
public:
    int alert(const Alert&) override { return 0; }
    SecretAnswer askSecret(const SecretQuestion&) override { return {}; }
    std::optional<std::filesystem::path> chooseFileToOpen(const OpenPanel&) override { return std::nullopt; }
    std::optional<SaveChoice> chooseSaveLocation(const SavePanel&) override { return std::nullopt; }
    void beep() override {}
};

// The 200-cue show of the model benchmarks: 16 lanes, 20 sections and 150 timeline items a cue.
Show endedShow()
{
    // The end at 240 s lies beyond the last pasted note, which falls at 199.6 s.
    return brevant::largeShow({}, [](int, Track& track) { track.endSeconds = 240; });
}

// Builds the state on a support folder named after the process and removes it afterwards. The
// settings and the prompter are declared before the state that is built with them, so they outlive
// it.
struct Rig {
    Rig()
    {
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "bench_app";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
        support = std::filesystem::temp_directory_path() / ("brevant-edit-bench-" + std::to_string(::getpid()));
        AppState::Options options;
        options.timers = std::make_shared<IdleTimers>();
        options.supportDirectory = support;
        options.automatedRun = true;
        state = std::make_unique<AppState>(settings, prompter, options);
        state->setShow(endedShow());
    }
    ~Rig()
    {
        // The state must be gone before its folder is removed.
        state.reset();
        std::error_code ignored;
        std::filesystem::remove_all(support, ignored);
    }

    std::filesystem::path support;
    SettingsStore settings;
    NoPrompter prompter;
    std::unique_ptr<AppState> state;
};

// 500 notes pasted into one cue; every note assigns the show.
void BM_PasteFiveHundredItems(benchmark::State& bench)
{
    Rig rig;
    // The paste goes into cue 100, while the notes are copied from cue 0, so source and target
    // differ.
    const Uuid cue = rig.state->show().tracks[100].id;
    std::vector<Note> notes(500);
    // Places the notes 0.4 s apart, from 0 to 499 * 0.4 = 199.6 s.
    for (std::size_t i = 0; i < notes.size(); ++i)
        notes[i].timeSeconds = static_cast<double>(i) * 0.4;
    Show clip = rig.state->show();
    clip.tracks.update(0, [&](Track& t) { t.timelineNotes = notes; });
    // Taken before the notes are assigned, so it is the show without them.
    const Show original = rig.state->show();
    rig.state->setShow(clip);
    // The range from 0 to 240 s takes in all 500 notes. This is done once, since the loop only
    // pastes.
    rig.state->clipboard().copyTimelineSelection(clip.tracks[0].id, {}, {}, std::pair{0.0, 240.0}, {}, {}, {});
    for (auto _ : bench) {
        bench.PauseTiming();
        // Removes the notes of the iteration before. Otherwise cue 100 would grow by 500 notes
        // each time and later pastes would cost more.
        rig.state->setShow(original);
        bench.ResumeTiming();
        rig.state->clipboard().pasteAtTime(cue, 0);
    }
}
BENCHMARK(BM_PasteFiveHundredItems)->Unit(benchmark::kMillisecond);

void BM_DeleteLaneSlot(benchmark::State& bench)
{
    Rig rig;
    const Show original = rig.state->show();
    for (auto _ : bench) {
        bench.PauseTiming();
        // Brings the deleted slot back, so each iteration deletes from the full set of lanes.
        rig.state->setShow(original);
        bench.ResumeTiming();
        rig.state->lanes().deleteLaneSlot(3);
    }
}
BENCHMARK(BM_DeleteLaneSlot)->Unit(benchmark::kMillisecond);

void BM_MoveLane(benchmark::State& bench)
{
    Rig rig;
    // Lanes are held by id because their places change with each move. Reading index 15 requires
    // the 16 lanes of the large show.
    const Uuid first = rig.state->show().laneLayout[0].id;
    const Uuid last = rig.state->show().laneLayout[15].id;
    bool forward = true;
    for (auto _ : bench) {
        rig.state->lanes().moveLane(forward ? first : last, forward ? last : first);
        forward = !forward;
    }
}
BENCHMARK(BM_MoveLane)->Unit(benchmark::kMillisecond);

// Every cue of the large show with a guide render on its last lane, made for the current cue,
// so that the whole show is checked.
void BM_StaleGuideTrackIDs(benchmark::State& bench)
{
    Rig rig;
    Show show = rig.state->show();
    // The layout's last lane gets the guide role, to match the render placed on the last lane of
    // each cue below.
    show.laneLayout.back().role = GeneratedAudio::Kind::guide;
    for (std::size_t i = 0; i < show.tracks.size(); ++i)
        show.tracks.update(i, [&](Track& t) {
            GeneratedAudio guide;
            guide.kind = GeneratedAudio::Kind::guide;
            guide.voice = show.guideVoice;
            // Computed from the cue as it stands and with the voice of the show, the same voice
            // stored in the render. If either differed from what the check compares, the cue would
            // be reported.
            guide.fingerprint = renderFingerprint(GeneratedAudio::Kind::guide, std::nullopt, false, show.guideVoice, t);
            t.lanes.back().generated = guide;
        });
    rig.state->setShow(show);
    for (auto _ : bench) {
        const auto stale = rig.state->renders().staleGuideTrackIDs();
        // An empty answer is the expected one. Any id in it means the setup above no longer
        // matches the check, and the timing would be of another case.
        if (!stale.empty())
            bench.SkipWithError("a fresh guide reads as stale");
        benchmark::DoNotOptimize(stale);
    }
}
BENCHMARK(BM_StaleGuideTrackIDs)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace brevant
