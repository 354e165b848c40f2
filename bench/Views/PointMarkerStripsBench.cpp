// The point-marker strips: a follow frame of a dense strip, a tick that moves the active marker,
// and marker drag steps (alone and with 500 marked items) on a cue of the 200-cue show, each
// with its show assignment, the engine push and the strip's repaint.

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fstream>

#include "App/AppState/AppState.h"
#include "App/AppState/ShowSelection.h"
#include "App/ShowControl/WaveformController.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Platform/Core/SettingsStore.h"
#include "Support/BenchApplication.h"
#include "Support/BenchDevices.h"
#include "Support/LargeShow.h"
#include "Support/SilentWav.h"
#include "Views/PlaybackSection/EngineFollow.h"
#include "Views/Strips/MidiTriggerTimelineView.h"
#include "Views/Strips/TimelineView.h"
#include "Views/Timeline/FrameClock.h"
#include "Views/Timeline/PlayheadSource.h"

using namespace brevant;

namespace {

// The application state on the 200-cue show, the engine on a silent device following it, and a
// strip of cue 100 at 1,920 points.
struct StripBench {
    QTemporaryDir folder;
    SettingsStore settings{folder.filePath(QStringLiteral("settings.json")).toStdString()};
    QuietPrompter prompter;
    std::unique_ptr<AppState> state;
    double clock = 1000;
    std::unique_ptr<PlaybackEngine> engine;
    std::unique_ptr<EngineFollow> follow;
    WaveformController controller;
    std::unique_ptr<EnginePlayhead> playhead;
    std::unique_ptr<FrameClock> frames;
    Uuid cue;

    explicit StripBench(const std::function<void(int, Track&)>& adjust = {})
    {
        ensureApplication();
        AppState::Options options;
        options.automatedRun = true;
        options.supportDirectory = folder.filePath(QStringLiteral("support")).toStdString();
        state = std::make_unique<AppState>(settings, prompter, options);
        PlaybackEngineOptions engineOptions;
        engineOptions.schedulerTiming = CueScheduler::Timing::manual;
        engineOptions.devices = std::make_shared<BenchDevices>();
        engineOptions.clock = [this] { return clock; };
        engine = std::make_unique<PlaybackEngine>(settings, engineOptions);
        follow = std::make_unique<EngineFollow>(*state, controller, makeEngineTarget(*engine), engine.get());
        const auto file = std::filesystem::path(folder.filePath(QStringLiteral("lane.wav")).toStdString());
        writeSilence(file, 2);
        state->setShow(largeShow({}, [&](int c, Track& t) {
            if (c != 100)
                return;
            for (auto& lane : t.lanes)
                lane.url = FileUrl::fromPath(file.string());
            if (adjust)
                adjust(c, t);
        }));
        cue = state->show().tracks[100].id;
        state->selection().setSelectedTrackID(cue);
        controller.setViewWidth(1920);
        playhead = std::make_unique<EnginePlayhead>(*engine);
        frames = std::make_unique<FrameClock>([this] { return clock; }, 1.0 / 60);
    }
    PointMarkerStrip::Parts parts() { return {*state, *engine, *playhead, controller, *frames}; }
};

void send(QWidget& w, QEvent::Type type, QPointF p)
{
    QMouseEvent event(type, p, w.mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &event);
}

// One frame of a strip holding 2,000 notes, every one on screen, while the view follows.
void BM_PointMarkerFollowFrame(benchmark::State& s)
{
    StripBench bench([](int, Track& t) {
        t.timelineNotes.clear();
        for (int i = 0; i < 2000; ++i) {
            Note note;
            note.timeSeconds = i * 0.12;
            t.timelineNotes.push_back(note);
        }
    });
    TimelineView strip(bench.parts());
    strip.resize(1920, 16);
    strip.setTrackID(bench.cue);
    QImage target(1920, 16, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : s) {
        QPainter painter(&target);
        strip.render(&painter);
    }
}
BENCHMARK(BM_PointMarkerFollowFrame)->Unit(benchmark::kMicrosecond);

// An engine tick that moves the active marker: the reading and the two markers' repaint.
void BM_PointMarkerActiveTick(benchmark::State& s)
{
    StripBench bench;
    MidiTriggerTimelineView strip(bench.parts());
    strip.resize(1920, 16);
    strip.setTrackID(bench.cue);
    bench.engine->load(bench.state->show().tracks[100]);
    double at = 0;
    int changes = 0;
    for (auto _ : s) {
        s.PauseTiming();
        at = at > 200 ? 0 : at + 4.5; // one trigger further each time
        bench.engine->seekByHand(at);
        const auto before = strip.activeID();
        s.ResumeTiming();
        strip.readActive();
        changes += strip.activeID() != before;
    }
    s.counters["changed"] = benchmark::Counter(changes, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PointMarkerActiveTick)->Unit(benchmark::kMicrosecond);

// One step of a single trigger's drag: the time written, the show assigned, the engine push and
// the strip's repaint.
void BM_PointMarkerDragStep(benchmark::State& s)
{
    StripBench bench;
    MidiTriggerTimelineView strip(bench.parts());
    strip.resize(1920, 16);
    strip.setTrackID(bench.cue);
    strip.show();
    const double pps = 1920.0 / 240;
    const QPointF start(bench.state->show().tracks[100].midiTriggers[10].timeSeconds * pps, 8);
    send(strip, QEvent::MouseButtonPress, start);
    send(strip, QEvent::MouseMove, start + QPointF(3, 0));
    double dx = 3;
    for (auto _ : s) {
        dx = dx > 30 ? 3 : dx + 1;
        send(strip, QEvent::MouseMove, start + QPointF(dx, 0));
        strip.repaint();
    }
    s.counters["moved"] = bench.state->show().tracks[100].midiTriggers[10].timeSeconds != start.x() / pps;
    s.counters["pushed"] = bench.engine->currentCueID() == bench.cue;
    send(strip, QEvent::MouseButtonRelease, start + QPointF(dx, 0));
}
BENCHMARK(BM_PointMarkerDragStep)->Unit(benchmark::kMillisecond);

// One step of a group drag with 500 marked notes.
void BM_PointMarkerGroupDragStep(benchmark::State& s)
{
    StripBench bench([](int, Track& t) {
        t.timelineNotes.clear();
        for (int i = 0; i < 500; ++i) {
            Note note;
            note.timeSeconds = 20 + i * 0.4;
            t.timelineNotes.push_back(note);
        }
    });
    TimelineView strip(bench.parts());
    strip.resize(1920, 16);
    strip.setTrackID(bench.cue);
    strip.show();
    bench.controller.setSelection(WaveformController::Strip::notes, 19, 221);
    const double pps = 1920.0 / 240;
    const QPointF start(100 * pps, 8);
    send(strip, QEvent::MouseButtonPress, start);
    send(strip, QEvent::MouseMove, start + QPointF(3, 0));
    s.counters["grouped"] = strip.isGroupDragging() ? 1 : 0;
    double dx = 3;
    for (auto _ : s) {
        dx = dx > 60 ? 3 : dx + 1;
        send(strip, QEvent::MouseMove, start + QPointF(dx, 0));
        strip.repaint();
    }
    send(strip, QEvent::MouseButtonRelease, start + QPointF(dx, 0));
}
BENCHMARK(BM_PointMarkerGroupDragStep)->Unit(benchmark::kMillisecond);

} // namespace
