/*
 * Measures the hint line and the help search, from the bare controller up to the shown window. The
 * controller benchmarks place hinted frames, set a pointer position and read back the hint. The
 * widget benchmarks add a tracker that follows moving rows, and a strip that paints into an image.
 * The search benchmarks come in three depths: search with layout and drawing, search with layout,
 * and the search function alone. Set-up is done before each loop, and work that must recur but
 * should not count runs while the timer is paused.
 */
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include "App/Help/HelpContent.h"
#include "App/Help/HelpData.h"
#include "App/Help/HelplineController.h"
#include "App/Help/HelplineText.h"
#include "Support/BenchApplication.h"
#include "Views/Help/HelpWindow.h"
#include "Views/Help/Helpline.h"
#include "Views/Help/HelplineStrip.h"

using namespace brevant;

namespace {

// The number goes into both texts, so hints with different numbers differ: 3 gives "Hint 3" and
// "Explains element 3.".
HelplineHint benchHint(int i)
{
    return {QStringLiteral("Hint %1").arg(i),
            QStringLiteral("Explains element %1.").arg(i),
            {},
            std::nullopt,
            std::nullopt};
}

// 1,000 placed frames on a 1280 x 800 window and 8 regions.
void fillController(HelplineController& controller)
{
    // The fixed seed repeats the same frames on each run of one build, so timings can be compared.
    QRandomGenerator random(7);
    for (int i = 0; i < 1000; ++i) {
        // bounded(n) yields 0 to n - 1, so x reaches 1199 and the width 219; some frames run past
        // the right or bottom edge of the window.
        const QRectF frame(random.bounded(1200), random.bounded(760), 20 + random.bounded(200),
                           10 + random.bounded(80));
        controller.place(benchHint(i), QUuid::createUuid(), random.bounded(4), frame, false);
    }
    // Numbers from 2000 keep these hints apart from the frames' 0 to 999, and the last argument
    // runs from -1 to -8, below the 0 to 3 used for the frames.
    for (int i = 0; i < 8; ++i)
        controller.enter(benchHint(2000 + i), QUuid::createUuid(), -1 - i);
}

// A pointer that moves each time: one full pick per iteration.
void BM_HelplinePick(benchmark::State& state)
{
    HelplineController controller;
    fillController(controller);
    double x = 0;
    for (auto _ : state) {
        // Steps through 1 to 1279 and then back to 0, so the position differs from the previous
        // one in each iteration and stays within the 1280 width.
        x = x >= 1279 ? 0 : x + 1;
        controller.setPointer(QPointF(x, 400));
        benchmark::DoNotOptimize(controller.hint());
    }
}
BENCHMARK(BM_HelplinePick);

// The counterpart of BM_HelplinePick: same frames, but the pointer is set to one position before
// the loop and to that same position in it, so even the first timed call brings no movement.
void BM_HelplineUnmovedPointer(benchmark::State& state)
{
    HelplineController controller;
    fillController(controller);
    controller.setPointer(QPointF(640, 400));
    for (auto _ : state) {
        controller.setPointer(QPointF(640, 400));
        benchmark::DoNotOptimize(controller.hint());
    }
}
BENCHMARK(BM_HelplineUnmovedPointer);

// One coalesced pass over 400 hinted widgets whose frames all moved (a scroll).
void BM_HelplineFramePass(benchmark::State& state)
{
    ensureApplication();
    HelplineController controller;
    QWidget root;
    root.resize(1280, 800);
    auto* column = new QWidget(&root);
    auto* layout = new QVBoxLayout(column);
    for (int i = 0; i < 400; ++i) {
        auto* row = new QWidget(column);
        row->setFixedHeight(20);
        Helpline::setHint(row, benchHint(i));
        layout->addWidget(row);
    }
    // No layout on root manages the column, so it has to be given its size here, and the loop can
    // move it freely.
    column->adjustSize();
    // Declared after root, so the tracker is destroyed before the widgets it was given.
    HelplineTracker tracker(controller, &root);
    root.show();
    // Takes the first pass over the new widgets out of the measurement.
    tracker.flush();
    controller.setPointer(QPointF(100, 100));
    int offset = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Alternates between -7 and 0. Qt sends no move event for an unchanged position, so a
        // constant offset would leave the pass nothing to do after the first iteration.
        offset = offset == 0 ? -7 : 0;
        column->move(0, offset);
        QCoreApplication::processEvents(); // delivers the move, schedules the pass
        state.ResumeTiming();
        tracker.flush();
    }
}
BENCHMARK(BM_HelplineFramePass)->Unit(benchmark::kMicrosecond);

// The strip repaints when the hint changes: each frame paints the next of the fixed hints.
void BM_HelplineStripPaint(benchmark::State& state)
{
    ensureApplication();
    HelplineController controller;
    const QUuid token = QUuid::createUuid();
    // Lies inside the 10 x 10 frame that the loop places at the origin, so the placed hint is the
    // one under the pointer.
    controller.setPointer(QPointF(5, 5));
    HelplineStrip strip(&controller);
    strip.resize(1280, HelplineStrip::stripHeight);
    QImage image(strip.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    const QStringList& names = HelplineText::names();
    qsizetype next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The names repeat in a cycle and come from HelplineText itself, which the unchecked
        // dereference relies on. The token stays the same while the hint changes.
        controller.place(*HelplineText::named(names[next++ % names.size()]), token, 0, QRectF(0, 0, 10, 10), false);
        state.ResumeTiming();
        strip.paintInto(painter);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_HelplineStripPaint)->Unit(benchmark::kMicrosecond);

// One keystroke in the shown Help window's search: the results found, laid out, and the page
// area drawn as the window shows it.
void BM_HelpSearchKeystroke(benchmark::State& state)
{
    ensureApplication();
    HelpView view(HelpContent::chapters());
    view.resize(900, 680);
    view.show();
    QCoreApplication::processEvents();
    const QString queries[] = {QStringLiteral("cue"), QStringLiteral("loop"), QStringLiteral("escape")};
    int i = 0;
    for (auto _ : state) {
        // Consecutive queries differ, so no iteration repeats the search just shown.
        view.setSearch(queries[i++ % 3]);
        QCoreApplication::processEvents(); // laid out and drawn as the shown window draws it
        benchmark::DoNotOptimize(view.results().size());
    }
}
BENCHMARK(BM_HelpSearchKeystroke)->Unit(benchmark::kMicrosecond);

// The same keystroke with the results built and laid out, before anything is drawn.
void BM_HelpSearchKeystrokeBuilt(benchmark::State& state)
{
    ensureApplication();
    HelpView view(HelpContent::chapters());
    view.resize(900, 680);
    view.show();
    QCoreApplication::processEvents();
    const QString queries[] = {QStringLiteral("cue"), QStringLiteral("loop"), QStringLiteral("escape")};
    int i = 0;
    for (auto _ : state) {
        view.setSearch(queries[i++ % 3]);
        // Carries out the pending layout at once, without the event loop, so that no paint event
        // is handled in the timed part.
        view.layout()->activate();
        benchmark::DoNotOptimize(view.results().size());
        state.PauseTiming();
        // Also clears what this iteration left pending, so the next one does not pay for it.
        QCoreApplication::processEvents(); // drawn outside the measured time
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HelpSearchKeystrokeBuilt)->Unit(benchmark::kMicrosecond);

void BM_HelpSearchOnly(benchmark::State& state)
{
    // Fetched before the loop, so loading the chapters is not counted, and no widget is involved.
    const auto& chapters = HelpContent::chapters();
    for (auto _ : state)
        benchmark::DoNotOptimize(searchHelp(chapters, QStringLiteral("loop")));
}
BENCHMARK(BM_HelpSearchOnly)->Unit(benchmark::kMicrosecond);

void BM_HelpLoadBothFiles(benchmark::State& state)
{
    for (auto _ : state) {
        auto hints = helpdata::parseHints(helpdata::builtInFile(QStringLiteral("hints.json")));
        auto manual = HelpContent::parse(helpdata::builtInFile(QStringLiteral("manual.json")));
        // Using both sizes keeps the compiler from dropping either parse as unused.
        benchmark::DoNotOptimize(hints.list.size() + manual.size());
    }
}
BENCHMARK(BM_HelpLoadBothFiles)->Unit(benchmark::kMicrosecond);

} // namespace
