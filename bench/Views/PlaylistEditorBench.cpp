// The playlist editor on 1,000 titles with loudness matching on: one scroll frame of a 900 x
// 1,080 viewport, a full scroll, a blink frame, and a skip flip to its repainted row; and the
// notes panel's reading on a cue with 1,000 notes and 1,000 triggers of each kind.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fstream>
#include <memory>

#include "App/AppState/AppState.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Platform/Audio/Devices/OfflineOutput.h"
#include "Platform/Core/SettingsStore.h"
#include "Support/BenchApplication.h"
#include "Support/BenchDevices.h"
#include "Views/NotesPanelView/NotesPanelLogic.h"
#include "Views/PlaylistEditorView/PlaylistEditorView.h"
#include "Views/PlaylistEditorView/PlaylistTitleModel.h"
#include "Views/PlaylistEditorView/TitleRowDelegate.h"

using namespace brevant;

namespace {

// A shown editor on a single playlist cue, with its own engine, state and waveform store. The view
// is declared last and so destroyed first, because it is built on references to the others.
struct EditorBench {
    QTemporaryDir folder;
    SettingsStore settings;
    QuietPrompter prompter;
    std::unique_ptr<PlaybackEngine> engine;
    std::unique_ptr<AppState> state;
    std::unique_ptr<WaveformStore> store;
    std::unique_ptr<PlaylistEditorView> view;
    Uuid cue;

    EditorBench()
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
        const auto path = std::filesystem::path(folder.path().toStdString()) / "title.wav";
        // Four bytes make a file that exists without being a complete WAV. The temporary stream
        // closes at the end of the statement, so the file is on disk before a title refers to it.
        std::ofstream(path) << "RIFF";
        Show show = state->show();
        show.ensureLaneCount(1);
        Track track;
        track.name = "Walk-in";
        track.playlist = Playlist{};
        track.playlist->loudnessMatch = true;
        // The values vary so that rows differ: every second title has an artist, loudness runs
        // from -12 to -20, true peak is -1.5, -0.5 or 0.5, and every seventh title is skipped.
        // Index 500, for example, has no artist, a loudness of -12 - 5 = -17, a true peak of 0.5
        // and no skip, as 500 % 7 is 3.
        for (int i = 0; i < 1000; ++i) {
            PlaylistTitle title;
            title.name = "Title number " + std::to_string(i + 1);
            title.artist = i % 2 ? std::optional<std::string>("Some Band") : std::nullopt;
            title.url = FileUrl::fromPath(path.string());
            title.fileDuration = 200 + i;
            title.lufs = -12 - i % 9;
            title.peakDb = -2;
            title.truePeakDb = -1.5 + (i % 3);
            title.skip = i % 7 == 0;
            track.playlist->titles.push_back(title);
        }
        // The view finds its playlist by this ID, so it must be that of the track put into the
        // show.
        cue = track.id;
        show.tracks = TrackList({track});
        show.normalizeLanes();
        state->setShow(show);
        view = std::make_unique<PlaylistEditorView>(PlaylistEditorView::Parts{*state, *engine, *store, settings}, cue);
        view->resize(900, 1080 + 22);
        view->show();
        // Runs the layout work that showing the view posted, so the viewport size and scroll range
        // are settled before a benchmark reads them.
        QCoreApplication::processEvents();
    }

    QImage viewportImage() const
    {
        return QImage(view->listView()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    }
    // Draws the viewport straight into the image, so a frame is complete when this returns and
    // does not wait for a paint event.
    void paintViewport(QImage& image)
    {
        QPainter painter(&image);
        view->listView()->viewport()->render(&painter);
    }
    // Bypasses the list view and hands the model's current row to the delegate. The image has to
    // be 900 wide and one row high, since the row is drawn at the origin whatever its index.
    void paintRow(QImage& image, int row)
    {
        QPainter painter(&image);
        view->delegate()->paintRow(painter, view->model()->row(row), row, QRectF(0, 0, 900, TitleRowLayout::rowHeight));
    }
};

// Sorts the caller's vector in place, so the frame order is lost. The vector must not be empty.
// With 200 frames the index is 200 * 99 / 100 = 198, the second slowest; with 100 or fewer it is
// the slowest.
double percentile99(std::vector<double>& frames)
{
    std::sort(frames.begin(), frames.end());
    return frames[std::min(frames.size() - 1, frames.size() * 99 / 100)];
}

void PlaylistEditorScrollFrame(benchmark::State& state)
{
    EditorBench bench;
    QImage image = bench.viewportImage();
    auto* bar = bench.view->listView()->verticalScrollBar();
    const int step = TitleRowLayout::rowHeight;
    std::vector<double> frames;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Moves down by one row height, or back to the top when the next step would pass the end.
        bar->setValue(bar->value() + step > bar->maximum() ? 0 : bar->value() + step);
        bench.paintViewport(image);
        // The time is taken before the push, so a growing vector does not count towards the
        // percentile, though it does towards the benchmark's own time.
        frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(image.bits());
    }
    state.counters["p99_ms"] = percentile99(frames);
}
BENCHMARK(PlaylistEditorScrollFrame)->Unit(benchmark::kMillisecond);

void PlaylistEditorFullScroll(benchmark::State& state)
{
    EditorBench bench;
    QImage image = bench.viewportImage();
    auto* bar = bench.view->listView()->verticalScrollBar();
    std::vector<double> frames;
    for (auto _ : state) {
        // Both ends are inclusive, so there is at least one frame even if nothing scrolls. The
        // pass stops at the last multiple of the row height within the range.
        for (int value = 0; value <= bar->maximum(); value += TitleRowLayout::rowHeight) {
            const auto start = std::chrono::steady_clock::now();
            bar->setValue(value);
            bench.paintViewport(image);
            frames.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        benchmark::DoNotOptimize(image.bits());
    }
    state.counters["frames"] = static_cast<double>(frames.size());
    state.counters["p99_ms"] = percentile99(frames);
}
// One iteration is one pass over the list, which keeps the frames counter at the length of a
// single scroll.
BENCHMARK(PlaylistEditorFullScroll)->Unit(benchmark::kMillisecond)->Iterations(1);

// The blinking next-up row painted again.
void PlaylistEditorBlinkFrame(benchmark::State& state)
{
    EditorBench bench;
    QImage image(900, TitleRowLayout::rowHeight, QImage::Format_ARGB32_Premultiplied);
    // Index 5 is not a multiple of 7, so this title is not skipped. It must match the row painted
    // in the loop.
    const Uuid next = bench.state->show().tracks[0].playlist->titles[5].id;
    // The cue is loaded first because the preselection names a title of its playlist.
    bench.engine->load(bench.state->show().tracks[0]);
    bench.engine->playlistPreselect(next);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        bench.paintRow(image, 5);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(PlaylistEditorBlinkFrame)->Unit(benchmark::kMicrosecond);

// The skip chip of title 500: the edit, the model's update of the one row and its repaint.
void PlaylistEditorSkipFlip(benchmark::State& state)
{
    EditorBench bench;
    QImage image(900, TitleRowLayout::rowHeight, QImage::Format_ARGB32_Premultiplied);
    const Uuid title = bench.state->show().tracks[0].playlist->titles[500].id;
    // Read after the editor is built, so the checks made during setup are left out of the counter.
    const std::size_t checksBefore = bench.view->model()->fileChecks();
    std::int64_t flips = 0;
    for (auto _ : state) {
        bench.view->flipSkip(title);
        // The title starts unskipped, so flips alternate between on and off. No events are
        // processed before the row is painted, so the image shows the flip only if the model is
        // updated within this call.
        bench.paintRow(image, 500);
        ++flips;
        benchmark::DoNotOptimize(image.bits());
    }
    // Divides by the flips made here, giving the file checks that one flip costs on average.
    state.counters["file_checks_per_flip"] =
        static_cast<double>(bench.view->model()->fileChecks() - checksBefore) / static_cast<double>(flips);
}
BENCHMARK(PlaylistEditorSkipFlip)->Unit(benchmark::kMicrosecond);

void NotesPanelRead(benchmark::State& state)
{
    Track cue;
    for (int i = 0; i < 1000; ++i) {
        Note note;
        note.name = "Note " + std::to_string(i);
        note.body = "Something to watch for";
        note.timeSeconds = i * 0.5;
        cue.timelineNotes.push_back(note);
        MidiTrigger midi;
        midi.timeSeconds = i * 0.5 + 0.1;
        cue.midiTriggers.push_back(midi);
        OSCTrigger osc;
        osc.address = "/cue/go";
        osc.timeSeconds = i * 0.5 + 0.2;
        cue.oscTriggers.push_back(osc);
    }
    double t = 0;
    for (auto _ : state) {
        // Advances by 0.033 seconds and starts over once past 500, so reads cover the whole cue,
        // from few items passed to all of them. One sweep takes about 500 / 0.033, or 15,150
        // reads.
        t = t > 500 ? 0 : t + 0.033;
        benchmark::DoNotOptimize(notespanel::readAt(&cue, t, {}));
    }
}
BENCHMARK(NotesPanelRead)->Unit(benchmark::kMicrosecond);

} // namespace
