// The waveform display's drawing: cached tiles blitted under the per-frame layers, the follow
// frame, live zoom on a long file, and a dense beat grid.

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cmath>

#include "Support/BenchApplication.h"
#include "Views/Theme/Theme.h"
#include "Views/Waveform/RulerTicks.h"
#include "Views/Waveform/TileCache.h"
#include "Views/Waveform/WaveformCanvases.h"

using namespace brevant;

namespace {

constexpr double viewWidth = 1920;
constexpr double boxHeight = 130;

Peaks peaksOf(std::size_t n)
{
    Peaks p(n);
    for (std::size_t i = 0; i < n; ++i)
        p[i] = static_cast<float>(0.5 + 0.45 * std::sin(static_cast<double>(i) * 0.37));
    return p;
}

// The content of a cue of `duration` seconds, peaks reduced to `columns`.
struct Content {
    Peaks peaks;
    WaveformContent content;
    Content(double duration, std::size_t columns) : peaks(peaksOf(columns))
    {
        content.peaks = &peaks;
        content.grid = BeatgridCanvas::Grid{128, 0.2, 0.25, 4};
        content.duration = duration;
    }
    TileCache::Draw draw()
    {
        return [this](QPainter& p, double firstX, double width, double height, double cw) {
            content.draw(p, firstX, width, height, cw);
        };
    }
};

// What the display paints over the blit on every paint: gray zones, played dim, selection.
void paintLayers(QPainter& p, double dimEdge)
{
    const QColor gray(0, 0, 0, 204);
    p.fillRect(QRectF(0, 12, 40, boxHeight), gray);
    p.fillRect(QRectF(1800, 12, 120, boxHeight), gray);
    p.fillRect(QRectF(40, 12, dimEdge - 40, boxHeight), Color::playedDim());
    const QRectF selection(600, 12, 300, boxHeight);
    p.fillRect(selection, Color::marqueeFill());
    p.setPen(QPen(Color::marqueeStroke(), 1));
    p.drawRect(selection.adjusted(0.5, 0.5, -0.5, -0.5));
}

void paintRuler(QPainter& p, RulerLabelCache& labels, double cw, double duration, double scroll)
{
    const RulerTicks ticks = RulerTicks::compute(cw, duration, scroll, viewWidth);
    p.fillRect(QRectF(0, 0, viewWidth, 20), StripChrome::surfaceTop());
    p.setPen(QPen(StripChrome::minorTick(), 1));
    for (const double x : ticks.minorX)
        p.drawLine(QLineF(x, 16, x, 20));
    p.setFont(Font::readoutSmall());
    for (const auto& m : ticks.majors) {
        p.setPen(QPen(StripChrome::majorTick(), 1));
        p.drawLine(QLineF(m.x, 12, m.x, 20));
        p.setPen(StripChrome::rulerLabel());
        p.drawText(QPointF(m.x + 3, 11), labels.label(m.time, ticks.majorInterval));
    }
}

// A full repaint of a 1,920-point display from cached tiles with dim, grid and selection.
void BM_WaveformFullRepaint(benchmark::State& state)
{
    ensureApplication();
    const double cw = viewWidth * 4;
    Content cue(600, static_cast<std::size_t>(cw));
    TileCache tiles(cue.draw());
    tiles.setGeometry(viewWidth, boxHeight, 1);
    tiles.place(3000, cw, false);
    QImage image(static_cast<int>(viewWidth), 154, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    for (auto _ : state) {
        painter.fillRect(QRectF(0, 12, viewWidth, boxHeight), Color::appPanel());
        painter.save();
        painter.translate(0, 12);
        tiles.paint(painter);
        painter.restore();
        paintLayers(painter, 900);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WaveformFullRepaint)->Unit(benchmark::kMillisecond);

// One follow frame: the view scrolls one step, tiles are blitted, the dim strip and the ruler drawn.
void BM_WaveformFollowFrame(benchmark::State& state)
{
    ensureApplication();
    const double cw = viewWidth * 4;
    Content cue(600, static_cast<std::size_t>(cw));
    TileCache tiles(cue.draw());
    tiles.setGeometry(viewWidth, boxHeight, 1);
    QImage image(static_cast<int>(viewWidth), 154, QImage::Format_ARGB32_Premultiplied);
    QImage ruler(static_cast<int>(viewWidth), 20, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QPainter rulerPainter(&ruler);
    RulerLabelCache labels;
    double scroll = 0;
    for (auto _ : state) {
        scroll = std::fmod(scroll + 0.9, cw - viewWidth);
        tiles.place(scroll, cw, false);
        painter.fillRect(QRectF(0, 12, viewWidth, boxHeight), Color::appPanel());
        painter.save();
        painter.translate(0, 12);
        tiles.paint(painter);
        painter.restore();
        painter.fillRect(QRectF(0, 12, viewWidth / 2, boxHeight), Color::playedDim());
        paintRuler(rulerPainter, labels, cw, 600, scroll);
        benchmark::ClobberMemory();
    }
    state.counters["tilesDrawn"] = tiles.drawCount();
}
BENCHMARK(BM_WaveformFollowFrame)->Unit(benchmark::kMillisecond);

// Live zoom on a two-hour file: stretched tiles over the overview, no peaks reduced per frame.
void BM_WaveformLiveZoomFrame(benchmark::State& state)
{
    ensureApplication();
    Content cue(7200, 96000);
    TileCache tiles(cue.draw());
    tiles.setGeometry(viewWidth, boxHeight, 1);
    tiles.place(10000, viewWidth * 20, false);
    QImage image(static_cast<int>(viewWidth), 154, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    double zoom = 20;
    for (auto _ : state) {
        zoom = zoom > 30 ? 20 : zoom * 1.01;
        tiles.place(10000 * zoom / 20, viewWidth * zoom, true);
        painter.fillRect(QRectF(0, 12, viewWidth, boxHeight), Color::appPanel());
        painter.save();
        painter.translate(0, 12);
        tiles.paint(painter);
        painter.restore();
        paintLayers(painter, 900);
        benchmark::ClobberMemory();
    }
    state.counters["tilesDrawn"] = tiles.drawCount();
}
BENCHMARK(BM_WaveformLiveZoomFrame)->Unit(benchmark::kMillisecond);

// The visible tiles drawn after a committed zoom on a two-hour file.
void BM_WaveformCommittedZoomTiles(benchmark::State& state)
{
    ensureApplication();
    const double cw = viewWidth * 25;
    Content cue(7200, static_cast<std::size_t>(cw));
    TileCache tiles(cue.draw());
    tiles.setGeometry(viewWidth, boxHeight, 1);
    for (auto _ : state) {
        tiles.invalidate();
        tiles.place(20000, cw, false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WaveformCommittedZoomTiles)->Unit(benchmark::kMillisecond);

// 1/8 bar at 300 BPM over a one-hour cue at zoom 1: 36,000 lines in 1,920 points.
void BM_WaveformDenseGrid(benchmark::State& state)
{
    ensureApplication();
    BeatgridCanvas grid;
    grid.grid = {300, 0, 0.125, 4};
    grid.duration = 3600;
    grid.visibleStart = 0;
    grid.visibleEnd = 3600;
    QImage image(static_cast<int>(viewWidth), static_cast<int>(boxHeight), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    for (auto _ : state) {
        grid.paint(painter, viewWidth, boxHeight);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WaveformDenseGrid)->Unit(benchmark::kMillisecond);

} // namespace
