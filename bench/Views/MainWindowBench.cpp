// The main window while playing: one full tick (engine, readers, flushed offscreen repaint) with
// a 200-cue show and the large timecode shown, with the strips as placeholders and with the real
// timeline views on their frame clock; the timecode text and the routing follower's reaction to a
// rename on that show.
#include <QApplication>
#include <QPaintEvent>
#include <benchmark/benchmark.h>

#include "App/AppState/ShowSelection.h"
#include "App/Timecode/CurrentTimecode.h"
#include "Platform/Audio/Devices/OfflineOutput.h"
#include "Views/MainWindow/MainSplit.h"
#include "Views/MainWindow/RoutingFollower.h"
#include "Views/PlaybackSection/PlaybackSectionView.h"
#include "Support/BenchMainWindow.h"

using namespace brevant;

namespace {

void MainWindowTickWhilePlaying(benchmark::State& s)
{
    MainWindowBench bench;
    bench.state->selection().setSelectedTrackID(bench.state->show().tracks[0].id);
    bench.engine->play();
    for (auto _ : s) {
        s.PauseTiming();
        bench.renderTick();
        s.ResumeTiming();
        bench.engine->tick();
        QApplication::processEvents();
    }
    bench.engine->stop();
}
BENCHMARK(MainWindowTickWhilePlaying)->Unit(benchmark::kMillisecond);

// Counts the paint events of the timeline views, those that repaint a view whole and the area
// they paint.
class StripPaints : public QObject {
public:
    explicit StripPaints(QWidget& stack)
    {
        for (QWidget* strip : stack.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            strip->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            const auto* widget = static_cast<QWidget*>(watched);
            const QRegion& region = static_cast<QPaintEvent*>(event)->region();
            // (QRegion::contains(QRect) only tells whether they overlap.)
            if ((QRegion(widget->rect()) - region).isEmpty())
                ++whole;
            for (const QRect& r : region)
                area += double(r.width()) * r.height();
        }
        return false;
    }
    int paints = 0;
    int whole = 0;
    double area = 0;
};

// The 30 Hz tick of a playing 16-lane cue, not following, with the real timeline views (the
// waveform, or with argument 1 the lane rows): the playhead, the played dim, readouts and meters
// move; no strip may repaint whole.
void MainWindowTickWithTimelineViews(benchmark::State& s)
{
    MainWindowBench bench(true);
    bench.waveform.setFollowPlayhead(false);
    bench.waveform.setMultitrackExpanded(s.range(0) == 1);
    bench.state->selection().setSelectedTrackID(bench.state->show().tracks[0].id);
    bench.engine->play();
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    StripPaints paints(*bench.content->split()->playback()->strips());
    for (auto _ : s) {
        s.PauseTiming();
        bench.renderTick();
        s.ResumeTiming();
        bench.engine->tick();
        bench.frames->step();
        QApplication::processEvents();
    }
    s.counters["stripPaintsPerTick"] = benchmark::Counter(paints.paints, benchmark::Counter::kAvgIterations);
    s.counters["wholeStripRepaints"] = paints.whole;
    s.counters["stripPixelsPerTick"] = benchmark::Counter(paints.area, benchmark::Counter::kAvgIterations);
    bench.engine->stop();
}
BENCHMARK(MainWindowTickWithTimelineViews)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void CurrentTimecodeStringLargeShow(benchmark::State& s)
{
    MainWindowBench bench;
    // The last cue: the lookup walks the whole show.
    bench.state->selection().setSelectedTrackID(bench.state->show().tracks.back().id);
    for (auto _ : s) {
        auto text = currentTimecodeString(*bench.state, *bench.engine, *bench.timecode);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(CurrentTimecodeStringLargeShow)->Unit(benchmark::kMicrosecond);

void RoutingFollowerAfterRename(benchmark::State& s)
{
    MainWindowBench bench;
    RoutingFollower follower(*bench.state, *bench.engine, [] {});
    Show show = bench.state->show();
    show.name = "Renamed";
    bench.state->setShow(show);
    for (auto _ : s)
        follower.showChanged();
}
BENCHMARK(RoutingFollowerAfterRename)->Unit(benchmark::kMicrosecond);

} // namespace
