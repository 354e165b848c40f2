/*
 * Measures timeline work with Google Benchmark: converting between time and x, snapping to the
 * beat grid, capturing and applying a group drag, copying a cue, sweeping a marquee and running
 * one playhead frame. The functions build their data before the timed loop, so a loop holds the
 * operation itself plus the arithmetic that varies its input. Where a controller is needed,
 * ensureApplication() runs first; one static controller serves the time conversion, and the other
 * tests make their own.
 */
#include <QApplication>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <memory>

#include "App/ShowControl/WaveformController.h"
#include "Models/Cue/Track.h"
#include "Views/Timeline/FrameClock.h"
#include "Views/Timeline/GroupDrag.h"
#include "Views/Timeline/PlayheadSource.h"
#include "Views/Timeline/TimelineGeometry.h"
#include "Views/Timeline/Widgets/PlayheadOverlay.h"
#include "Support/BenchApplication.h"

using namespace brevant;

namespace {

// The static is built once, after ensureApplication(). Width and zoom are set again on each call,
// so a caller gets the same view whatever an earlier one did to the shared controller.
WaveformController& controller()
{
    ensureApplication();
    static WaveformController c;
    c.setViewWidth(1200);
    c.setZoom(6, 0.4, 600);
    return c;
}

void timeToXAndBack(benchmark::State& state)
{
    const TimelineGeometry g(controller(), 1200, 240);
    double t = 12.5;
    for (auto _ : state) {
        const double x = g.viewX(t);
        // The result feeds the next pass, so the compiler can't lift the conversions out of the
        // loop, and the extra millisecond keeps the input moving.
        t = g.time(x) + 0.001;
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(timeToXAndBack);

void snapToGrid(benchmark::State& state)
{
    Track track;
    track.duration = 240;
    track.beatgridEnabled = true;
    // A beat lasts 60 / 128 = 0.46875 s, so the 1 ms steps below pass a beat about every 469
    // passes.
    track.bpm = 128;
    track.beatgridBars = 0.25;
    track.beatOffsetSeconds = 0.3;
    double t = 10;
    for (auto _ : state) {
        benchmark::DoNotOptimize(gridSnap(t, track, false));
        t += 0.001;
    }
}
BENCHMARK(snapToGrid);

Track busyTrack(int perStrip)
{
    Track track;
    track.duration = 3600;
    for (int i = 0; i < perStrip; ++i) {
        // Times run 1, 7, 13 and so on. With 500 items the last starts at 2995 s and its loop ends
        // at 2997 s, inside the 3600 s cue.
        const double t = 1 + i * 6.0;
        Loop l;
        l.startSeconds = t;
        l.endSeconds = t + 2;
        track.loops.push_back(l);
        Section s;
        s.timeSeconds = t;
        track.sections.push_back(s);
        AutomationPoint p;
        p.timeSeconds = t;
        track.volumeAutomation.push_back(p);
        Note n;
        n.timeSeconds = t;
        track.timelineNotes.push_back(n);
        MidiTrigger m;
        m.timeSeconds = t;
        track.midiTriggers.push_back(m);
        OSCTrigger o;
        o.timeSeconds = t;
        track.oscTriggers.push_back(o);
    }
    return track;
}

// 500 items per strip, half of each strip selected.
void groupDragCapture(benchmark::State& state)
{
    ensureApplication();
    const Track track = busyTrack(500);
    WaveformController c;
    // Items 0 to 249 fall in this range: the last of them starts at 1495 s and its loop ends at
    // 1497 s, so no loop straddles the edge.
    for (const auto strip : WaveformController::allStrips)
        c.setSelection(strip, 0, 1500);
    for (auto _ : state)
        benchmark::DoNotOptimize(GroupDrag::capture(track, c));
}
BENCHMARK(groupDragCapture)->Unit(benchmark::kMicrosecond);

// One drag step: the clamp and the write into the cue and the selections.
void groupDragStep(benchmark::State& state)
{
    ensureApplication();
    Track track = busyTrack(500);
    WaveformController c;
    for (const auto strip : WaveformController::allStrips)
        c.setSelection(strip, 0, 1500);
    // Captured once, so its cost stays out of the step figure; the same const drag serves every
    // pass.
    const auto drag = GroupDrag::capture(track, c);
    double delta = 0.5;
    for (auto _ : state) {
        drag.apply(drag.clampedDelta(delta, track.duration), track, c);
        // Swapping between +0.5 and -0.5 s makes each request differ from the last, and the first
        // items, at 1 s, have room both ways.
        delta = -delta;
        benchmark::DoNotOptimize(track);
    }
}
BENCHMARK(groupDragStep)->Unit(benchmark::kMicrosecond);

// The fresh copy of the cue a drag handler writes each step into.
void cueCopy(benchmark::State& state)
{
    const Track track = busyTrack(500);
    for (auto _ : state) {
        Track copy = track;
        // The copy dies at the end of the pass, so the figure includes freeing it.
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(cueCopy)->Unit(benchmark::kMicrosecond);

void marqueeOver64Lanes(benchmark::State& state)
{
    ensureApplication();
    WaveformController c;
    c.setStripFrame(WaveformController::Strip::notes, QRectF(0, 0, 1200, 16));
    // The height of 64 * 42 matches the 64 lanes below at 40 + 2 each.
    c.setStripFrame(WaveformController::Strip::waveform, QRectF(0, 16, 1200, 64 * 42));
    WaveformController::LaneRowLayout rows{{}, 40, 2};
    for (int i = 0; i < 64; ++i)
        rows.ids.push_back(Uuid::random());
    c.laneRowLayout = rows;
    double to = 500;
    for (auto _ : state) {
        c.applyMarquee(4, to, 1, 2, WaveformController::Strip::notes);
        // Runs 500, 537 and on to 2017, the first value above 2000, then starts again: 42
        // different spans.
        to = to > 2000 ? 500 : to + 37;
    }
}
BENCHMARK(marqueeOver64Lanes)->Unit(benchmark::kMicrosecond);

// Gives the overlay a playing source without an audio engine. Positions are 30 s plus the date
// passed in, so a date of 2 reads as 32 s.
class StillPlayhead final : public PlayheadSource {
public:
    Uuid cue = Uuid::random();
    double clock = 0;
    bool isPlaying() const override { return true; }
    std::optional<Uuid> currentCueID() const override { return cue; }
    double duration() const override { return 240; }
    double now() const override { return clock; }
    double displayTime(double date) const override { return 30 + date; }
    double followTime(double date) const override { return 30 + date; }
    PlayheadMotion displayMotion(double date) const override { return {30 + date, true, 240}; }
};

// A frame with nothing moving but the playhead, following: the clock, the follow scroll and
// the line's two rectangles painted offscreen.
void playheadFrame(benchmark::State& state)
{
    ensureApplication();
    WaveformController c;
    c.setViewWidth(1200);
    c.setZoom(8, 0, 0);
    c.setFollowPlayhead(true);
    StillPlayhead engine;
    FrameClock clock([&] { return engine.clock; }, 1.0 / 60);
    QWidget host;
    host.resize(1200, 300);
    // Declared after host, so it is destroyed first and leaves its parent's child list; in the
    // other order host would try to delete an object on the stack.
    PlayheadOverlay overlay(c, engine, clock, &host);
    overlay.setGeometry(0, 0, 1200, 300);
    overlay.setTrackID(engine.cue);
    host.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        // Time must advance before step(), or the clock would see the same instant again.
        // Processing events inside the pass counts the repaint too.
        engine.clock += 1.0 / 60;
        clock.step();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(playheadFrame)->Unit(benchmark::kMicrosecond);

} // namespace
