// The edit panel on a show of 200 cues of 16 lanes with 20 sections, 50 notes and 50 MIDI and
// OSC triggers each (the models benchmark's show), the track form shown: the refresh after an
// edit of another cue and after a name keystroke of this cue, and building the track and
// playlist forms on a change of the selected cue.
#include <QApplication>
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
#include "Views/EditPanelView/CueForms/TrackSettingsForm.h"
#include "Views/FormControls/Rows.h"
#include "Views/Theme/ThemeStyle.h"
#include "Support/BenchApplication.h"
#include "Support/LargeShow.h"
#include "Support/BenchDevices.h"

using namespace brevant;

namespace {

// Gives the cue at index 199, the last of the 200, a playlist, so that selecting it brings up the
// playlist form.
Show editPanelShow(Show show)
{
    return brevant::largeShow(std::move(show), [](int c, Track& track) {
        if (c == 199)
            track.playlist = Playlist{};
    });
}

// The view is declared last and so destroyed first, while the store, state and engine it was built
// from still exist. Keep that order when adding members.
struct PanelBench {
    QTemporaryDir folder;
    SettingsStore settings;
    QuietPrompter prompter;
    std::unique_ptr<PlaybackEngine> engine;
    std::unique_ptr<AppState> state;
    std::unique_ptr<WaveformStore> store;
    std::unique_ptr<EditPanelView> view;

    PanelBench()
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
        state->setShow(editPanelShow(state->show()));
        view = std::make_unique<EditPanelView>(EditPanelView::Parts{*state, *engine, *store, nullptr, {}, {}, {}});
        view->resize(600, 900);
        view->show();
        // Has to follow setShow(), because cue() reads the id out of the state's current show.
        state->selection().setSelectedTrackID(cue(0));
        QCoreApplication::processEvents();
    }
    Uuid cue(std::size_t index) const { return state->show().tracks[index].id; }
};

void BM_RefreshAfterOtherCueEdit(benchmark::State& run)
{
    PanelBench b;
    b.state->selection().setSelectedTrackID(b.cue(0));
    int i = 0;
    for (auto _ : run) {
        Show show = b.state->show();
        // Cue 5 is not the selected one, and the counter gives it a new name on each pass, so no
        // edit is a repeat of the last. The show copy and setShow() are timed along with the
        // refresh.
        show.tracks.update(5, [&](Track& t) { t.name = "Other " + std::to_string(++i); });
        b.state->setShow(std::move(show));
    }
    // Work the edits left in the event queue runs here, after timing has ended, so the figure
    // covers what happens inside setShow().
    QCoreApplication::processEvents();
}
BENCHMARK(BM_RefreshAfterOtherCueEdit)->Unit(benchmark::kMicrosecond);

void BM_RefreshAfterNameKeystroke(benchmark::State& run)
{
    PanelBench b;
    b.state->selection().setSelectedTrackID(b.cue(0));
    // The pointer serves as a check: without the track form on screen the timings would describe
    // something else, so the run stops with an error.
    auto* form = dynamic_cast<TrackSettingsForm*>(b.view->page());
    if (!form) {
        run.SkipWithError("no track form");
        return;
    }
    const Binding<Track> cue = b.state->trackBinding(b.cue(0));
    int i = 0;
    for (auto _ : run) {
        // Each pass reads the cue afresh, renames its copy and writes the whole cue back, as one
        // keystroke.
        Track track = cue.get();
        track.name = "Name " + std::to_string(++i);
        cue.set(track);
    }
    QCoreApplication::processEvents();
}
BENCHMARK(BM_RefreshAfterNameKeystroke)->Unit(benchmark::kMicrosecond);

void BM_BuildTrackFormOnSelection(benchmark::State& run)
{
    PanelBench b;
    std::size_t i = 0;
    for (auto _ : run) {
        // Walks cues 1 to 100 and round again, so the selection changes on each pass and never
        // reaches the playlist cue at 199.
        b.state->selection().setSelectedTrackID(b.cue(1 + (i++ % 100)));
        // The layout and polish the event loop then runs belong to showing the form.
        QCoreApplication::processEvents();
        run.PauseTiming();
        // processEvents() doesn't carry out deleteLater() requests when no event loop is running,
        // so they are sent by hand; otherwise discarded widgets would pile up from pass to pass.
        // The pause keeps their deletion out of the figure.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        run.ResumeTiming();
    }
}
BENCHMARK(BM_BuildTrackFormOnSelection)->Unit(benchmark::kMicrosecond);

void BM_BuildPlaylistFormOnSelection(benchmark::State& run)
{
    PanelBench b;
    std::size_t i = 0;
    for (auto _ : run) {
        // Alternates cue 3 and the playlist cue, starting with cue 3, because selecting the same
        // cue twice would be no change. The time per pass is therefore an average over switching
        // to either form.
        b.state->selection().setSelectedTrackID((i++ % 2) ? b.cue(199) : b.cue(3));
        QCoreApplication::processEvents();
        run.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        run.ResumeTiming();
    }
}
BENCHMARK(BM_BuildPlaylistFormOnSelection)->Unit(benchmark::kMicrosecond);

} // namespace
