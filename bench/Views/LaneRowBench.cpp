// The lane rows' gestures on the real rig: a pointer move over the audio columns (hit tests,
// cursor, hint), one step of a lane move with 16 lanes (live geometry, the row redrawn, a frame),
// and a show change refreshing 64 headers in place.

#include <QMouseEvent>
#include <benchmark/benchmark.h>

#include "App/Support/Binding.h"
#include "App/AppState/ShowLanes.h"
#include "Support/BenchApplication.h"
#include "Views/LaneEditor/MultitrackView.h"
#include "Views/Waveform/WaveformTestSupport.h"

using namespace brevant;

namespace {

struct Editor {
    brevant::testing::WaveformRig rig;
    Uuid cue;
    QWidget window;
    MultitrackView* view = nullptr;

    explicit Editor(int lanes)
    {
        const FileUrl file = rig.media.constant("stem.wav", 60);
        std::vector<std::optional<FileUrl>> urls(static_cast<std::size_t>(lanes), file);
        Track t = brevant::testing::cueWith(urls, 60);
        t.duration = 120;
        cue = t.id;
        Show show = rig.state().show();
        show.ensureLaneCount(lanes);
        show.tracks.push_back(t);
        show.normalizeLanes();
        rig.rig.edit(show);
        rig.showCue(cue);
        // The pane shows the lanes instead of the mixed waveform: that display is gone in the program.
        rig.display->setTrackID(std::nullopt);
        rig.stack.hide();
        view = new MultitrackView({rig.state(), rig.engine(), *rig.playhead, rig.rig.store, *rig.controller, *rig.clock,
                                   rig.rig.timers, &rig.rig.prompter},
                                  &window);
        view->setGeometry(0, 0, 1920, 900);
        view->setTrackID(cue);
        window.resize(1920, 900);
        window.show();
        rig.analysed(cue);
        rig.rig.timers->advance(0);
        QCoreApplication::processEvents();
    }
    ~Editor() { delete view; }

    void send(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, p, view->mapToGlobal(p), button, buttons, {});
        QApplication::sendEvent(view, &e);
    }
};

void BM_LanePointerMove(benchmark::State& state)
{
    ensureApplication();
    Editor editor(16);
    int x = 300;
    for (auto _ : state) {
        x = x == 300 ? 301 : 300;
        editor.send(QEvent::MouseMove, QPoint(x, 40), Qt::NoButton, Qt::NoButton);
    }
}
BENCHMARK(BM_LanePointerMove)->Unit(benchmark::kMicrosecond);

void BM_LaneMoveStep16(benchmark::State& state)
{
    ensureApplication();
    Editor editor(16);
    const int y = 12 + 3 * 56 + 40; // lower half of the fourth row
    editor.send(QEvent::MouseMove, QPoint(500, y), Qt::NoButton, Qt::NoButton);
    editor.send(QEvent::MouseButtonPress, QPoint(500, y), Qt::LeftButton, Qt::LeftButton);
    editor.send(QEvent::MouseMove, QPoint(520, y), Qt::NoButton, Qt::LeftButton);
    int x = 520;
    for (auto _ : state) {
        x = x == 520 ? 540 : 520;
        editor.send(QEvent::MouseMove, QPoint(x, y), Qt::NoButton, Qt::LeftButton);
        editor.view->audioArea()->repaint();
    }
    editor.send(QEvent::MouseButtonRelease, QPoint(x, y), Qt::LeftButton, Qt::NoButton);
}
BENCHMARK(BM_LaneMoveStep16)->Unit(benchmark::kMillisecond);

void BM_LaneHeadersShowChange64(benchmark::State& state)
{
    ensureApplication();
    Editor editor(64);
    const Uuid lane = editor.rig.track(editor.cue).lanes[5].id;
    for (auto _ : state) {
        // A show change: one lane's mute; every header is refreshed in place, none rebuilt.
        const Binding<Lane> binding = editor.rig.state().lanes().laneBinding(editor.cue, lane);
        Lane l = binding.get();
        l.muted = !l.muted;
        binding.set(l);
    }
    state.counters["headers"] = static_cast<double>(editor.view->headers().size());
}
BENCHMARK(BM_LaneHeadersShowChange64)->Unit(benchmark::kMillisecond);

} // namespace
