/*
 * Times the painting of small interface pieces and the lookup of theme colours and fonts. The
 * painting benchmarks prepare their text, glyph or look once and hand paintLoop a size and a paint
 * function, which it calls on one off-screen image until the run ends. The lookup benchmarks draw
 * nothing and only fetch references.
 */
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <memory>

#include "Views/FormControls/Chips.h"
#include "Views/FormControls/Placeholders.h"
#include "Views/Theme/Glyphs.h"
#include "Views/Theme/Theme.h"
#include "Views/Theme/ThemeStyle.h"
#include "Support/BenchApplication.h"

using namespace brevant;

namespace {

// Paints one piece per iteration into a row-sized image, as a list delegate would.
template <typename Paint>
void paintLoop(benchmark::State& state, const QSize& size, Paint paint)
{
    ensureApplication();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // Filled once, before the loop: each iteration paints over the result of the one before.
    image.fill(Color::appBackground());
    // One painter serves the whole run, so any state a paint function leaves changed carries over
    // into the next iteration.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF rect(0, 0, size.width(), size.height());
    for (auto _ : state) {
        paint(painter, rect);
        benchmark::ClobberMemory();
    }
}

void BM_ToggleChipFace(benchmark::State& state)
{
    // Built outside paintLoop, so the time covers painting the glyph and not making it.
    const GlyphPainter glyph = textGlyph(QStringLiteral("M"), Font::toggleChip());
    ToggleChipFace face{false, Color::laneMute(), Qt::white, false, true, true, QSizeF(18, 16)};
    paintLoop(state, {24, 22}, [&](QPainter& p, const QRectF& r) { paintToggleChipFace(p, r, face, glyph); });
}
BENCHMARK(BM_ToggleChipFace);

void BM_OutlinedBadge(benchmark::State& state)
{
    const QString text = QStringLiteral("CLICK");
    paintLoop(state, {40, 14},
              [&](QPainter& p, const QRectF& r) { paintOutlinedBadge(p, r, text, Color::generatedLane(), 0.9); });
}
BENCHMARK(BM_OutlinedBadge);

void BM_FadeGlyph(benchmark::State& state)
{
    paintLoop(state, {22, 12},
              [](QPainter& p, const QRectF& r) { paintFadeGlyph(p, r, true, true, Color::primaryLabel()); });
}
BENCHMARK(BM_FadeGlyph);

void BM_BadgeOutline(benchmark::State& state)
{
    paintLoop(state, {72, 34}, [](QPainter& p, const QRectF& r) { paintBadgeOutline(p, r, false); });
}
BENCHMARK(BM_BadgeOutline);

void BM_MapBadgeWithLabel(benchmark::State& state)
{
    const MapBadgeLook look{true, true, QStringLiteral("N60")};
    paintLoop(state, {72, 34}, [&](QPainter& p, const QRectF& r) { paintMapBadge(p, r, look); });
}
BENCHMARK(BM_MapBadgeWithLabel);

void BM_RegistryGlyph(benchmark::State& state)
{
    // Only the string is prepared here; Glyphs::paint receives the name, so whatever it does to
    // resolve it is part of the time.
    const QString name = QStringLiteral("repeat");
    paintLoop(state, {16, 16},
              [&](QPainter& p, const QRectF& r) { Glyphs::paint(p, name, r, Color::primaryLabel(), 600); });
}
BENCHMARK(BM_RegistryGlyph);

void BM_ThemeColourLookup(benchmark::State& state)
{
    ensureApplication();
    for (auto _ : state) {
        // Passing the address times the accessor call without copying the colour.
        benchmark::DoNotOptimize(&Color::hairline());
        benchmark::DoNotOptimize(&StripChrome::surfaceTop());
    }
}
BENCHMARK(BM_ThemeColourLookup);

void BM_ThemeFontLookup(benchmark::State& state)
{
    ensureApplication();
    for (auto _ : state)
        benchmark::DoNotOptimize(&Font::readout());
}
BENCHMARK(BM_ThemeFontLookup);

} // namespace
