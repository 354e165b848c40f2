// The loop and section strips with 500 items at 1,920 DIP: one follow frame each, one bar drag
// step (live bar, both strips repainted, no show write), and the section reading of one engine
// tick with the scheduler's lock.
#include <QCoreApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "App/AppState/AppState.h"
#include "App/AppState/ShowSelection.h"
#include "App/ShowControl/WaveformController.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Platform/Core/SettingsStore.h"
#include "Support/BenchApplication.h"
#include "Support/BenchDevices.h"
#include "Views/Strips/LoopStripView.h"
#include "Views/Strips/SectionReading.h"
#include "Views/Strips/SectionTimelineView.h"
#include "Views/Timeline/FrameClock.h"
#include "Views/Timeline/PlayheadSource.h"

using namespace brevant;

namespace {

constexpr int viewWidth = 1920;
constexpr int items = 500;

// Loops start every 2 s and last 1.5 s, which leaves 0.5 s between neighbours; loop 250 covers 500
// to 501.5 s. Each section starts with the loop of the same index, and the ten hotkeys are shared
// by 50 sections each.
Track busyCue()
{
    Track cue;
    cue.name = "Busy";
    cue.duration = items * 2.0;
    for (int i = 0; i < items; ++i) {
        Loop loop;
        loop.name = "Loop " + std::to_string(i);
        loop.startSeconds = i * 2.0;
        loop.endSeconds = i * 2.0 + 1.5;
        loop.playCountEnabled = i % 2 == 0;
        cue.loops.push_back(loop);
        Section section;
        section.name = "Section " + std::to_string(i);
        section.timeSeconds = i * 2.0;
        section.hotkey = std::to_string(i % 10);
        cue.sections.push_back(section);
    }
    return cue;
}

// Holds a whole show, engine and window stack for one benchmark. Members are destroyed in reverse
// order, so stack goes first and deletes its two child strips while the controller, clocks, engine
// and state they were built from still exist. Keep stack below those members.
struct StripBench {
    bool application = (ensureApplication(), true); // before any widget member
    QTemporaryDir folder;
    SettingsStore settings{folder.filePath(QStringLiteral("settings.json")).toStdString()};
    QuietPrompter prompter;
    std::unique_ptr<AppState> state;
    std::unique_ptr<PlaybackEngine> engine;
    double clock = 1000;
    WaveformController controller;
    std::unique_ptr<EnginePlayhead> playhead;
    std::unique_ptr<FrameClock> frames;
    QWidget stack;
    SectionTimelineView* sections = nullptr;
    LoopStripView* loops = nullptr;
    Uuid cueID;

    StripBench()
    {
        ensureApplication();
        AppState::Options options;
        options.automatedRun = true;
        options.supportDirectory = folder.filePath(QStringLiteral("support")).toStdString();
        state = std::make_unique<AppState>(settings, prompter, options);
        PlaybackEngineOptions engineOptions;
        engineOptions.schedulerTiming = CueScheduler::Timing::manual;
        engineOptions.devices = std::make_shared<BenchDevices>();
        // The engine and the frame clock read the same field, which nothing here changes, so time
        // stands at 1000 s. The lambdas hold this, so the rig must stay at one address.
        engineOptions.clock = [this] { return clock; };
        engine = std::make_unique<PlaybackEngine>(settings, engineOptions);
        playhead = std::make_unique<EnginePlayhead>(*engine);
        frames = std::make_unique<FrameClock>([this] { return clock; }, 1.0 / 60);
        Show show;
        const Track cue = busyCue();
        // The id is kept because the selection, both strips and the benchmarks look the cue up by
        // it.
        cueID = cue.id;
        show.tracks.push_back(cue);
        state->setShow(show);
        state->selection().setSelectedTrackID(cueID);
        controller.setViewWidth(viewWidth);
        controller.setZoom(10, 0.5, viewWidth / 2.0); // about 50 bars in view
        stack.setObjectName(QLatin1String(WaveformController::stripSpace));
        stack.resize(viewWidth, 40);
        const BarStrip::Parts parts{*state, *engine, *playhead, controller, *frames};
        // The parent owns both strips; the raw pointers are for access and must not be deleted.
        sections = new SectionTimelineView(parts, &stack);
        sections->setGeometry(0, 0, viewWidth, 20);
        loops = new LoopStripView(parts, &stack);
        loops->setGeometry(0, 20, viewWidth, 20);
        sections->setTrackID(cueID);
        loops->setTrackID(cueID);
        stack.show();
        // Handles the events from show() here, so they don't fall into the first timed pass.
        QCoreApplication::processEvents();
    }
};

// sendEvent() delivers before it returns and doesn't take ownership, which is why the event can
// live on the stack.
void send(QWidget* w, QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, p, w->mapToGlobal(p), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

void FollowFrame(benchmark::State& s, bool loopStrip)
{
    StripBench bench;
    // The two arms have different pointer types, so one is cast to the base and the other converts
    // to match.
    BarStrip* strip = loopStrip ? static_cast<BarStrip*>(bench.loops) : bench.sections;
    double x = 0;
    for (auto _ : s) {
        bench.controller.livePanScrollX = x; // the timeline moves on every frame
        // Three pixels a frame up to 15003, the first value above 15000, then back to 0, so no two
        // frames in a row share a scroll position.
        x = x > 15000 ? 0 : x + 3;
        strip->renderFrame();
    }
}

void LoopStripFollowFrame(benchmark::State& s)
{
    FollowFrame(s, true);
}
void SectionStripFollowFrame(benchmark::State& s)
{
    FollowFrame(s, false);
}
BENCHMARK(LoopStripFollowFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(SectionStripFollowFrame)->Unit(benchmark::kMicrosecond);

void BarDragStep(benchmark::State& s)
{
    StripBench bench;
    // Aims at the middle of loop 250: 500.75 s of 1000 s is 0.50075 of the content width, and
    // taking off the scroll turns that into a position in the strip.
    const double barX = bench.controller.contentWidth(bench.controller.zoom()) * (250 * 2.0 + 0.75) / (items * 2.0)
                        - bench.controller.effectiveScroll();
    send(bench.loops, QEvent::MouseButtonPress, {barX, 10}, Qt::LeftButton, Qt::LeftButton);
    std::size_t writes = 0;
    // Connected after the press, so the count covers the drag steps alone.
    QObject::connect(bench.state.get(), &AppState::showChanged, [&writes] { ++writes; });
    int step = 0;
    for (auto _ : s) {
        // The offset alternates between 3 and 4 pixels, so each move differs from the last. Qt
        // move events carry no changed button, just the held ones.
        send(bench.loops, QEvent::MouseMove, {barX + 3 + (step++ % 2), 10}, Qt::NoButton, Qt::LeftButton);
        bench.loops->renderFrame();
        bench.sections->renderFrame();
    }
    // A total for the run, not a rate; anything above zero means a drag step wrote to the show.
    s.counters["showWrites"] = double(writes);
    // No release event is sent, so the live bar is cleared by hand before the rig goes.
    bench.controller.liveBar.reset();
}
BENCHMARK(BarDragStep)->Unit(benchmark::kMicrosecond);

void SectionReadingPerTick(benchmark::State& s)
{
    StripBench bench;
    const Track cue = *bench.state->show().tracks.find(bench.cueID);
    bench.engine->load(cue);
    double playhead = 990;
    for (auto _ : s) {
        // Asked again on each pass because the engine call is part of the cost of a tick.
        const auto pending = pendingJumpTarget(*bench.engine, cue.id);
        benchmark::DoNotOptimize(SectionReading::read(cue, playhead, pending, 1000.0));
        // Sweeps from 990 to just past 999 s in about 273 steps, crossing the starts of the last
        // sections at 992, 994, 996 and 998 s, so the reading is taken near the end of the list.
        playhead = playhead > 999 ? 990 : playhead + 0.033;
    }
}
BENCHMARK(SectionReadingPerTick)->Unit(benchmark::kMicrosecond);

} // namespace
