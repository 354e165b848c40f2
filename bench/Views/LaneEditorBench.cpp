// The lane editor's drawing: the pane repainted from cached lane tiles, a follow frame, live
// zoom of a two-hour cue on 16 lanes, the tiles after the commit, one spectral tile, and the
// description built and classified for 64 lanes.

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cmath>

#include "App/ShowControl/WaveformController.h"
#include "Support/BenchApplication.h"
#include "Views/LaneEditor/LaneStackHost.h"
#include "Views/Theme/Theme.h"
#include "Views/Waveform/TileCache.h"
#include "Views/Waveform/WaveformCanvases.h"

using namespace brevant;

namespace {

constexpr double paneWidth = 1920;
constexpr double paneHeight = 900;
constexpr double audioWidth = paneWidth - 168;

Peaks peaksOf(std::size_t n, double phase)
{
    Peaks p(n);
    for (std::size_t i = 0; i < n; ++i)
        p[i] = static_cast<float>(0.5 + 0.45 * std::sin(static_cast<double>(i) * 0.37 + phase));
    return p;
}

Bands bandsOf(std::size_t n)
{
    Bands b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = {static_cast<float>(0.5 + 0.5 * std::sin(static_cast<double>(i) * 0.01)), 0.3f,
                static_cast<float>(0.5 + 0.5 * std::cos(static_cast<double>(i) * 0.013))};
    return b;
}

// 16 lanes of a cue of `duration` seconds, with peaks (and bands) of `columns` values per file.
struct Stack {
    WaveformController controller;
    LaneStackHost host;
    Peaks peaks;
    Bands bands;
    LaneStackSpec spec;

    Stack(double duration, std::size_t columns, bool spectral, int lanes = 16, double rowHeight = 42)
        : peaks(peaksOf(columns, 0)), bands(bandsOf(columns))
    {
        controller.setViewWidth(audioWidth);
        host.setController(&controller);
        host.renderer().setLookups([this](const std::string&, double) { return &peaks; },
                                   [this](const std::string&, double) { return &bands; });
        spec.rowHeight = rowHeight;
        spec.rowSpacing = 1;
        spec.viewWidth = audioWidth;
        spec.duration = duration;
        spec.beatGrid = BeatgridCanvas::Grid{128, 0.2, 1, 4};
        spec.spectral = spectral;
        for (int i = 0; i < lanes; ++i) {
            LaneStackRow row;
            row.lane.url = FileUrl::fromPath("/media/stem" + std::to_string(i) + ".wav");
            row.lane.fileDuration = duration;
            row.lane.fade.fadeInSeconds = 2;
            row.tint = QColor::fromHsv(i * 22, 160, 230);
            row.hasPeaks = true;
            spec.rows.push_back(row);
        }
    }
};

// The mixed waveform's tiles, as the pane shows them above the lanes.
struct Waveform {
    Peaks peaks = peaksOf(static_cast<std::size_t>(paneWidth * 4), 1);
    WaveformContent content;
    TileCache tiles{[this](QPainter& p, double x, double w, double h, double cw) { content.draw(p, x, w, h, cw); }};
    Waveform()
    {
        content.peaks = &peaks;
        content.duration = 600;
        tiles.setGeometry(paneWidth, 130, 1);
        tiles.place(3000, paneWidth * 4, false);
    }
};

void blitLanes(QPainter& painter, const LaneStackHost& host)
{
    painter.fillRect(QRectF(168, 12, audioWidth, paneHeight), Color::appPanel());
    painter.save();
    painter.translate(168, 12);
    painter.setClipRect(QRectF(0, 0, audioWidth, paneHeight - 24));
    host.paint(painter);
    painter.restore();
}

// A full repaint of the pane from cached tiles: the waveform display and 16 lane rows.
void BM_LanePaneFullRepaint(benchmark::State& state)
{
    ensureApplication();
    Waveform waveform;
    Stack stack(600, static_cast<std::size_t>(audioWidth * 4), false);
    stack.controller.setZoom(4, 0, 0);
    stack.host.configure(stack.spec, 3000);
    QImage image(static_cast<int>(paneWidth), static_cast<int>(paneHeight), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    for (auto _ : state) {
        painter.fillRect(QRectF(0, 0, paneWidth, 154), Color::appPanel());
        waveform.tiles.paint(painter);
        blitLanes(painter, stack.host);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LanePaneFullRepaint)->Unit(benchmark::kMillisecond);

// 16 lane rows alone from cached tiles.
void BM_LaneRowsRepaint(benchmark::State& state)
{
    ensureApplication();
    Stack stack(600, static_cast<std::size_t>(audioWidth * 4), false);
    stack.controller.setZoom(4, 0, 0);
    stack.host.configure(stack.spec, 3000);
    QImage image(static_cast<int>(paneWidth), static_cast<int>(paneHeight), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    for (auto _ : state) {
        blitLanes(painter, stack.host);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LaneRowsRepaint)->Unit(benchmark::kMillisecond);

// One follow frame: the lanes scroll one step, entering tiles drawn, all blitted.
void BM_LaneFollowFrame(benchmark::State& state)
{
    ensureApplication();
    Stack stack(600, static_cast<std::size_t>(audioWidth * 4), false);
    stack.controller.setZoom(4, 0, 0);
    const double cw = audioWidth * 4;
    stack.host.configure(stack.spec, 0);
    QImage image(static_cast<int>(paneWidth), static_cast<int>(paneHeight), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    double scroll = 0;
    for (auto _ : state) {
        scroll = std::fmod(scroll + 0.9, cw - audioWidth);
        stack.host.place(scroll);
        blitLanes(painter, stack.host);
        benchmark::ClobberMemory();
    }
    state.counters["tilesDrawn"] = stack.host.tiles().drawCount();
}
BENCHMARK(BM_LaneFollowFrame)->Unit(benchmark::kMillisecond);

// Live zoom of a two-hour cue on 16 lanes: stretched tiles over the overview.
void BM_LaneLiveZoomFrame(benchmark::State& state)
{
    ensureApplication();
    Stack stack(7200, 96000, false);
    stack.controller.setZoom(20, 0, 0);
    stack.host.configure(stack.spec, 10000);
    QImage image(static_cast<int>(paneWidth), static_cast<int>(paneHeight), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    double zoom = 20;
    for (auto _ : state) {
        zoom = zoom > 30 ? 20 : zoom * 1.01;
        stack.controller.liveZoom = zoom;
        stack.host.place(10000 * zoom / 20);
        blitLanes(painter, stack.host);
        benchmark::ClobberMemory();
    }
    state.counters["tilesDrawn"] = stack.host.tiles().drawCount();
}
BENCHMARK(BM_LaneLiveZoomFrame)->Unit(benchmark::kMillisecond);

// The visible tiles drawn again after the zoom of a two-hour cue on 16 lanes is committed.
void BM_LaneCommittedZoomTiles(benchmark::State& state)
{
    ensureApplication();
    Stack stack(7200, static_cast<std::size_t>(audioWidth * 25), false);
    stack.controller.setZoom(25, 0, 0);
    stack.host.configure(stack.spec, 20000);
    for (auto _ : state) {
        stack.spec.duration = stack.spec.duration == 7200 ? 7200.001 : 7200; // a change of every row
        stack.host.configure(stack.spec, 20000);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LaneCommittedZoomTiles)->Unit(benchmark::kMillisecond);

// One 512-point tile of 16 spectral rows.
void BM_LaneSpectralTile(benchmark::State& state)
{
    ensureApplication();
    Stack stack(600, static_cast<std::size_t>(audioWidth * 4), true, 16, 18);
    QImage image(512, static_cast<int>(16 * 19), QImage::Format_ARGB32_Premultiplied);
    stack.host.renderer().update(stack.spec);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        stack.host.renderer().drawStack(painter, 2048, 512, audioWidth * 4, 1);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LaneSpectralTile)->Unit(benchmark::kMillisecond);

// The description of 64 lanes built and classified against the previous one.
void BM_LaneSpecBuildAndClassify(benchmark::State& state)
{
    ensureApplication();
    Stack previous(600, 16, false, 64);
    for (auto _ : state) {
        LaneStackSpec spec;
        spec.rowHeight = previous.spec.rowHeight;
        spec.rowSpacing = 1;
        spec.viewWidth = audioWidth;
        spec.duration = 600;
        spec.trackID = previous.spec.trackID;
        spec.beatGrid = previous.spec.beatGrid;
        spec.rows.reserve(64);
        for (const auto& row : previous.spec.rows)
            spec.rows.push_back(row);
        spec.rows[7].lane.muted = !spec.rows[7].lane.muted;
        benchmark::DoNotOptimize(LaneStackChange::classify(previous.spec, spec));
    }
}
BENCHMARK(BM_LaneSpecBuildAndClassify)->Unit(benchmark::kMicrosecond);

} // namespace
