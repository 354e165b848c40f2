// The waveform overlay: a paint with 2,000 volume points on a 1,920-point display (only the
// visible run is drawn), the pointer's hit test against every item, and one handle drag step on
// the 200-cue show (binding write, show assignment, engine push, repaint).

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <fstream>

#include "App/AppState/AppState.h"
#include "App/AppState/ShowSelection.h"
#include "App/ShowControl/WaveformController.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Platform/Core/SettingsStore.h"
#include "Support/BenchApplication.h"
#include "Support/BenchDevices.h"
#include "Support/LargeShow.h"
#include "Support/SilentWav.h"
#include "Views/PlaybackSection/EngineFollow.h"
#include "Views/Timeline/FrameClock.h"
#include "Views/Timeline/PlayheadSource.h"
#include "Views/Waveform/WaveformDisplay.h"
#include "Views/Waveform/WaveformOverlay.h"

using namespace brevant;

namespace {

constexpr double viewWidth = 1920;
constexpr double top = 12;
constexpr double bottom = 154;

// A 240 s cue with 2,000 points riding the level up and down; `jagged` jumps across the whole
// band at every point instead (strokes piled over each other in every column).
Track automatedCue(bool jagged = false)
{
    Track t;
    t.duration = 240;
    t.volumeAutomationEnabled = true;
    t.beatgridEnabled = true;
    t.beatOffsetSeconds = 100;
    for (int i = 0; i < 2000; ++i)
        t.volumeAutomation.push_back(
            {Uuid::random(), i * 0.12, jagged ? -static_cast<double>((i * 7) % 60) : -30 + 24 * std::sin(i * 0.07)});
    return t;
}

// Argument: the zoom (1 shows all 2,000 points on 1,920 DIP, 8 shows 250 of them); a second
// argument of 1 takes the jagged curve; a third paints as the overlay does, with its curve picture
// kept between frames: 1 leaves the curve unchanged (the playhead, other edits), 2 moves one point
// in view every frame (a node drag), 3 scrolls by one point every frame (following the playhead),
// 4 makes a whole new picture every frame (the first frame).
void OverlayPaintAutomation(benchmark::State& s)
{
    OverlayCurveCache cache;
    OverlayCurveCache* const kept = s.range(2) >= 1 ? &cache : nullptr;
    ensureApplication();
    Track t = automatedCue(s.range(1) == 1);
    const double cw = viewWidth * static_cast<double>(s.range(0));
    double scroll = s.range(0) > 1 ? cw * 0.4 : 0;
    QImage image(static_cast<int>(viewWidth), 154, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    int frame = 0;
    for (auto _ : s) {
        if (s.range(2) == 4)
            cache = OverlayCurveCache();
        if (s.range(2) == 2)
            t.volumeAutomation[1000].db = -20 - (frame % 2) * 10;
        else if (s.range(2) == 3 && s.range(0) > 1)
            scroll += frame % 400 < 200 ? 1 : -1;
        ++frame;
        const std::optional<WaveformDisplay::DragReadout> readout =
            WaveformDisplay::DragReadout{-12.5, QPointF(scroll + 900, 60)};
        // The layout is made again as after every show change.
        const OverlayLayout layout = OverlayLayout::make(t, top, bottom, cw, 1, true);
        QPainter painter(&image);
        paintOverlay(painter, layout, t, scroll, viewWidth, readout, kept);
    }
    s.counters["pictures"] = cache.renders();
}
BENCHMARK(OverlayPaintAutomation)
    ->Args({1, 0, 0})
    ->Args({8, 0, 0})
    ->Args({1, 1, 0})
    ->Args({8, 1, 0})
    ->Args({1, 0, 1})
    ->Args({1, 1, 1})
    ->Args({1, 0, 2})
    ->Args({1, 1, 2})
    ->Args({8, 0, 3})
    ->Args({1, 0, 4})
    ->Args({1, 1, 4})
    ->Args({8, 0, 4})
    ->Args({8, 1, 4})
    ->Unit(benchmark::kMillisecond);

void OverlayHitTest(benchmark::State& s)
{
    Track t = automatedCue();
    const double cw = viewWidth * 8;
    const OverlayLayout layout = OverlayLayout::make(t, top, bottom, cw, 1, true);
    t.volumeAutomationEnabled = false;
    const OverlayLayout handles = OverlayLayout::make(t, top, bottom, cw, 1, true);
    double x = 0;
    std::size_t hits = 0;
    for (auto _ : s) {
        x = x > cw ? 0 : x + 37.3;
        hits += layout.itemAt(QPointF(x, 40)).has_value();
        hits += handles.itemAt(QPointF(x, 150)).has_value();
    }
    benchmark::DoNotOptimize(hits);
    s.counters["itemsPerTest"] = double(layout.nodes.size() + 5);
}
BENCHMARK(OverlayHitTest)->Unit(benchmark::kMicrosecond);

void OverlayHandleDragStep(benchmark::State& s)
{
    ensureApplication();
    QTemporaryDir folder;
    SettingsStore settings(folder.filePath(QStringLiteral("settings.json")).toStdString());
    QuietPrompter prompter;
    AppState::Options stateOptions;
    stateOptions.automatedRun = true;
    stateOptions.supportDirectory = folder.filePath(QStringLiteral("support")).toStdString();
    AppState state(settings, prompter, stateOptions);
    const auto file = std::filesystem::path(folder.filePath(QStringLiteral("lane.wav")).toStdString());
    writeSilence(file, 10);
    state.setShow(largeShow({}, [&](int c, Track& t) {
        if (c != 100)
            return;
        for (auto& lane : t.lanes) {
            lane.url = FileUrl::fromPath(file.string());
            lane.fileDuration = 10;
        }
    }));
    PlaybackEngineOptions options;
    options.schedulerTiming = CueScheduler::Timing::manual;
    options.devices = std::make_shared<BenchDevices>();
    double clock = 1000;
    options.clock = [&clock] { return clock; };
    PlaybackEngine engine(settings, options);
    WaveformController controller;
    EngineFollow follow(state, controller, makeEngineTarget(engine), &engine);
    const Uuid id = state.show().tracks[100].id;
    state.selection().setSelectedTrackID(id);
    if (engine.currentCueID() != id) {
        s.SkipWithError("the cue did not load");
        return;
    }
    EnginePlayhead playhead(engine);
    WaveformStore store(std::filesystem::path(folder.filePath(QStringLiteral("cache")).toStdString()));
    FrameClock frames([&clock] { return clock; }, 1.0 / 60);
    WaveformDisplay display({state, engine, playhead, store, controller, frames, {}});
    WaveformOverlay overlay({state, controller, display});
    display.resize(1280, 154);
    display.setTrackID(id);
    display.show();
    QCoreApplication::processEvents();
    const HandleBar* bar = overlay.layout().handle(OverlayHandle::fadeOut);
    if (bar == nullptr || !bar->grip) {
        s.SkipWithError("no fade-out handle");
        return;
    }
    const QPointF grip = bar->grip->center();
    const auto send = [&](QEvent::Type type, QPointF at) {
        QMouseEvent event(type, at, display.mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&display, &event);
    };
    send(QEvent::MouseButtonPress, grip);
    double x = grip.x();
    for (auto _ : s) {
        x = x < 300 ? grip.x() - 20 : x - 3; // every step a new length
        send(QEvent::MouseMove, QPointF(x, grip.y()));
        display.repaint();
    }
    send(QEvent::MouseButtonRelease, QPointF(x, grip.y()));
}
BENCHMARK(OverlayHandleDragStep)->Unit(benchmark::kMillisecond);

} // namespace
