// The lanes page and the lane form on a show of 200 cues whose every cue has a guide lane: the
// page's refresh after an edit of another cue, building the page for 64 and 1,024 lanes, one
// scroll frame of 1,024 rows, and building the lane form.
#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

#include "App/AppState/AppState.h"
#include "App/AppState/ShowSelection.h"
#include "App/Support/Prompter.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Platform/Audio/Devices/OfflineOutput.h"
#include "Platform/Core/SettingsStore.h"
#include "Views/EditPanelView/EditPanelView.h"
#include "Views/EditPanelView/Lanes/LaneForm.h"
#include "Views/EditPanelView/Lanes/LanesPage.h"
#include "Views/FormControls/Forms.h"
#include "Support/BenchApplication.h"
#include "Support/BenchDevices.h"

using namespace brevant;

namespace {

// `cues` cues of `lanes` lanes; the last slot is the guide slot, rendered in every cue.
Show laneShow(Show show, int cues, int lanes)
{
    // Comes before back(), which is undefined on an empty layout.
    show.ensureLaneCount(lanes);
    show.laneLayout.back().name = "Guide";
    std::vector<Track> tracks;
    for (int c = 0; c < cues; ++c) {
        Track track;
        track.name = "Cue " + std::to_string(c);
        track.duration = 240;
        track.lanes.resize(std::size_t(lanes));
        for (std::size_t l = 0; l < track.lanes.size(); ++l) {
            Lane& lane = track.lanes[l];
            lane.url =
                FileUrl::fromPath("/shows/bench/Media/cue" + std::to_string(c) + "-" + std::to_string(l) + ".wav");
            lane.fileDuration = 240;
            // The remainders vary the lanes: lanes 0, 3 and 6 get volume 0.7, offsets cycle
            // through 0 to 3 s, and each fifth lane fades in. Lane 5, for example, has volume 1.0,
            // an offset of 1 s and a fade of 1 s.
            lane.volume = l % 3 ? 1.0 : 0.7;
            lane.offsetSeconds = double(l % 4);
            lane.fade.fadeInSeconds = l % 5 ? 0 : 1;
        }
        GeneratedAudio guide;
        guide.kind = GeneratedAudio::Kind::guide;
        // Set after the loop, so the guide lane also keeps the path and values given above. back()
        // requires at least one lane per cue.
        track.lanes.back().generated = guide;
        tracks.push_back(std::move(track));
    }
    // The tracks are replaced first, so that normalizeLanes works on the new cues.
    show.tracks = TrackList(std::move(tracks));
    show.normalizeLanes();
    return show;
}

// Sets up the panel on a generated show with the lanes section open. The view is declared last and
// so destroyed first, ahead of the store, state and engine it is built from; the folder that holds
// the cache path outlives them all.
struct LaneBench {
    QTemporaryDir folder;
    SettingsStore settings;
    QuietPrompter prompter;
    std::unique_ptr<PlaybackEngine> engine;
    std::unique_ptr<AppState> state;
    std::unique_ptr<WaveformStore> store;
    std::unique_ptr<EditPanelView> view;

    LaneBench(int cues, int lanes)
    {
        ensureApplication();
        PlaybackEngineOptions options;
        options.schedulerTiming = CueScheduler::Timing::manual;
        options.devices = std::make_shared<BenchDevices>();
        engine = std::make_unique<PlaybackEngine>(settings, options);
        AppState::Options stateOptions;
        stateOptions.automatedRun = true;
        state = std::make_unique<AppState>(settings, prompter, stateOptions);
        store = std::make_unique<WaveformStore>(std::filesystem::path(folder.path().toStdString()) / "cache");
        // Must precede cue(0) below, which indexes the state's current tracks; the show therefore
        // needs at least one cue.
        state->setShow(laneShow(state->show(), cues, lanes));
        view = std::make_unique<EditPanelView>(EditPanelView::Parts{*state, *engine, *store, nullptr, {}, {}, {}});
        view->resize(600, 900);
        view->show();
        state->selection().setSelectedTrackID(cue(0));
        state->selection().setEditPanelSection(EditPanelSection::lanes);
        // Lets the panel settle on the lanes section, so that callers can ask for page() right
        // after construction.
        QCoreApplication::processEvents();
    }
    Uuid cue(std::size_t index) const { return state->show().tracks[index].id; }
    // Null when the panel shows something other than a lanes page. It is looked up on each call,
    // since a change of selection may replace the page.
    LanesPage* page() const { return dynamic_cast<LanesPage*>(view->page()); }
};

void BM_LanesPageRefreshAfterOtherCueEdit(benchmark::State& run)
{
    LaneBench b(200, 16);
    // Without the page the loop would time a refresh of something else, so the run is reported as
    // failed.
    if (!b.page()) {
        run.SkipWithError("no lanes page");
        return;
    }
    int i = 0;
    for (auto _ : run) {
        Show show = b.state->show();
        // Cue 5 is edited while cue 0 stays selected, and the counter makes each name new, so each
        // iteration sets a changed show that leaves the displayed cue alone.
        show.tracks.update(5, [&](Track& t) { t.name = "Other " + std::to_string(++i); });
        b.state->setShow(std::move(show));
    }
    QCoreApplication::processEvents();
}
BENCHMARK(BM_LanesPageRefreshAfterOtherCueEdit)->Unit(benchmark::kMicrosecond);

void BM_BuildLanesPage(benchmark::State& run)
{
    LaneBench b(20, int(run.range(0)));
    std::size_t i = 0;
    for (auto _ : run) {
        // Walks through cues 1 to 19 and back to 1. Cue 0 is left out because the constructor has
        // selected it, so the first iteration is a real change of cue too.
        b.state->selection().setSelectedTrackID(b.cue(1 + (i++ % 19)));
        QCoreApplication::processEvents();
        run.PauseTiming();
        // Deletes widgets handed to deleteLater, which processEvents does not do here. With up to
        // 1,024 lanes per page, leftovers would soon add up in memory; the pause keeps their
        // removal out of the build time.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        run.ResumeTiming();
    }
}
BENCHMARK(BM_BuildLanesPage)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_LanesPageScrollFrame(benchmark::State& run)
{
    LaneBench b(20, 1024);
    // The pointer is kept for the whole run, which holds because the loop only scrolls and never
    // changes the selection.
    LanesPage* page = b.page();
    if (!page) {
        run.SkipWithError("no lanes page");
        return;
    }
    QScrollBar* bar = page->form()->verticalScrollBar();
    int step = 0;
    for (auto _ : run) {
        // Moves on by 37 and wraps at the end of the range: with a maximum of 100 the steps are
        // 37, 74, 11. The lower bound of 1 avoids a division by zero when there is nothing to
        // scroll.
        step = (step + 37) % std::max(1, bar->maximum());
        bar->setValue(step);
        // repaint() draws before it returns, whereas update() would only post a request that the
        // loop never handles.
        page->form()->viewport()->repaint();
    }
}
BENCHMARK(BM_LanesPageScrollFrame)->Unit(benchmark::kMicrosecond);

void BM_BuildLaneForm(benchmark::State& run)
{
    LaneBench b(200, 16);
    std::size_t i = 0;
    for (auto _ : run) {
        // Read from the state again in each iteration, so the reference is not held across the
        // event handling below.
        const Track& cue = b.state->show().tracks[0];
        // Goes round the 16 lanes of cue 0, so one build in 16 is for the guide lane and the
        // result is an average over both sorts.
        b.state->selection().setSelectedLaneID(cue.lanes[i++ % cue.lanes.size()].id);
        QCoreApplication::processEvents();
        run.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        run.ResumeTiming();
    }
}
BENCHMARK(BM_BuildLaneForm)->Unit(benchmark::kMicrosecond);

} // namespace
