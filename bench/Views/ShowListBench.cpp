// The show list on 1,000 cues of 16 lanes with their files present: one scroll frame of a
// 1,080-DIP viewport, a name keystroke to the repainted row, and a selection change.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fstream>
#include <memory>

#include "App/AppState/AppState.h"
#include "App/AppState/ShowSelection.h"
#include "App/Support/Prompter.h"
#include "App/ShowControl/KeyMapController.h"
#include "App/ShowControl/MidiController.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Platform/Audio/Devices/OfflineOutput.h"
#include "Platform/Core/SettingsStore.h"
#include "Platform/Midi/LoopbackMidi.h"
#include "Platform/Midi/MidiDestinations.h"
#include "Views/ShowListView/ShowListModel.h"
#include "Views/ShowListView/ShowListView.h"
#include "Views/ShowListView/TrackRowDelegate.h"
#include "Views/Theme/ThemeStyle.h"
#include "Support/BenchApplication.h"
#include "Support/BenchDevices.h"

using namespace brevant;

namespace {

// The benchmarks measure the show list by painting straight into an image, without waiting for the
// event loop to repaint. The constructor makes the show, gives it to the application state and
// shows the list, all before timing starts. Scroll benchmarks then move the scroll bar and render
// the whole viewport, while edit benchmarks change one cue or the selection and repaint just the
// rows concerned. Two variants hide the state change from the list and call the model's refresh
// themselves, which separates the list's work from the state's.
struct ListBench {
    QTemporaryDir folder;
    SettingsStore settings;
    QuietPrompter prompter;
    std::unique_ptr<PlaybackEngine> engine;
    std::unique_ptr<AppState> state;
    std::unique_ptr<WaveformStore> store;
    midi::LoopbackMidi midi{[] { return std::int64_t{0}; }};
    MidiSetupWatcher watcher{midi, [](std::function<void()> task) { task(); }};
    std::unique_ptr<MidiController> midiIn;
    std::unique_ptr<KeyMapController> keys;
    // The view is built on references to the state, engine, store and controllers above. Being
    // declared last, it is destroyed first, while they still exist.
    std::unique_ptr<ShowListView> view;

    ListBench()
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
        // The MIDI controller's tasks run inline, so none is left waiting for an event loop.
        midiIn = std::make_unique<MidiController>(settings, watcher, [](std::function<void()> task) { task(); });
        keys = std::make_unique<KeyMapController>(settings, KeyMapController::Options{true});
        std::vector<FileUrl> files;
        for (int l = 0; l < 16; ++l) {
            const auto path =
                std::filesystem::path(folder.path().toStdString()) / ("stem" + std::to_string(l) + ".wav");
            // Each file holds just the four letters RIFF. That is enough for the path to exist,
            // but there is no audio in it to read.
            std::ofstream(path) << "RIFF";
            files.push_back(FileUrl::fromPath(path.string()));
        }
        // This is a copy. The lanes and cues are put together on it and reach the state through a
        // single setShow, not through a thousand separate edits.
        Show show = state->show();
        show.ensureLaneCount(16);
        std::vector<Track> tracks;
        for (int c = 0; c < 1000; ++c) {
            Track track;
            track.name = "Cue number " + std::to_string(c + 1);
            track.duration = 240;
            // Every third cue has a colour, starting with the first (c = 0, 3, 6), so both
            // coloured and plain rows get painted.
            track.colorHex = c % 3 == 0 ? std::optional<std::string>("#0A84FF") : std::nullopt;
            for (int l = 0; l < 16; ++l) {
                Lane lane;
                // Lane l uses file l in every cue, so 16,000 lanes refer to just 16 files.
                lane.url = files[static_cast<std::size_t>(l)];
                lane.fileDuration = 240;
                track.lanes.push_back(lane);
            }
            tracks.push_back(track);
        }
        show.tracks = TrackList(std::move(tracks));
        show.normalizeLanes();
        state->setShow(show);
        view = std::make_unique<ShowListView>(ShowListView::Parts{*state, *engine, *store, *midiIn, *keys, {}});
        // The width of 480 equals that of the row images in the edit benchmarks, so a row painted
        // there is not cut off at the side.
        view->resize(480, 1080 + 33);
        view->show();
        // Showing the view leaves events pending. Handling them here keeps the first layout out of
        // the timings and settles the viewport before its size is read.
        QCoreApplication::processEvents();
    }

    QImage viewportImage() const
    {
        // The pixels are uninitialised until something is painted. The size is taken from the live
        // viewport, so an image made before a resize would no longer fit it.
        QImage image(view->listView()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        return image;
    }
    void paintViewport(QImage& image)
    {
        QPainter painter(&image);
        // render() draws the viewport into the image before it returns, at the current scroll
        // position.
        view->listView()->viewport()->render(&painter);
    }
    // Paints the rows of those cues as the list repaints them after a change.
    void paintRows(QImage& image, std::initializer_list<int> rows)
    {
        QPainter painter(&image);
        auto* list = view->listView();
        for (int row : rows) {
            const QRect rect = list->visualRect(view->model()->index(row));
            // visualRect() is in viewport coordinates, so the row is moved up by its own top: a
            // row at y = 350 is painted at y = 0. That lets a one-row image hold it wherever the
            // list is scrolled. With several rows, each is painted over the one before.
            view->delegate()->paintRow(painter, view->model()->row(row), QRectF(rect.translated(0, -rect.top())), false,
                                       {});
        }
    }
};

void ShowListScrollFrame(benchmark::State& state)
{
    ListBench bench;
    QImage image = bench.viewportImage();
    auto* bar = bench.view->listView()->verticalScrollBar();
    std::vector<double> frames;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // One step is 35 units, and a step that would pass the end goes back to the top. With a
        // maximum of 1000, the value 980 would become 1015, so it becomes 0.
        bar->setValue(bar->value() + 35 > bar->maximum() ? 0 : bar->value() + 35);
        bench.paintViewport(image);
        // The library reports an average over the iterations, so frame times are also kept one by
        // one for the percentile and the maximum. The span covers the scroll bar's move and the
        // paint.
        frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(image.bits());
    }
    std::sort(frames.begin(), frames.end());
    // The index is 99 percent of the count, rounded down, into the sorted times: 250 frames give
    // index 247. The division is done on integers after the multiplication; dividing first would
    // give 0.
    state.counters["p99_ms"] = frames[std::min(frames.size() - 1, frames.size() * 99 / 100)];
    state.counters["max_ms"] = frames.back();
}
BENCHMARK(ShowListScrollFrame)->Unit(benchmark::kMillisecond);

// One full scroll, top to bottom a row at a time; p99 of the frames.
void ShowListFullScroll(benchmark::State& state)
{
    ListBench bench;
    QImage image = bench.viewportImage();
    auto* bar = bench.view->listView()->verticalScrollBar();
    std::vector<double> frames;
    for (auto _ : state) {
        // Positions are multiples of 35 up to the maximum. With a maximum of 100 they are 0, 35
        // and 70, so the exact end is painted just when it is itself a multiple.
        for (int value = 0; value <= bar->maximum(); value += 35) {
            const auto start = std::chrono::steady_clock::now();
            bar->setValue(value);
            bench.paintViewport(image);
            frames.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        benchmark::DoNotOptimize(image.bits());
    }
    std::sort(frames.begin(), frames.end());
    state.counters["frames"] = static_cast<double>(frames.size());
    state.counters["p99_ms"] = frames[std::min(frames.size() - 1, frames.size() * 99 / 100)];
}
// One pass already yields a frame for each step down the list. Without the fixed count the library
// would repeat the pass until its minimum time was reached.
BENCHMARK(ShowListFullScroll)->Unit(benchmark::kMillisecond)->Iterations(1);

// A keystroke in the name field: the name written through the cue binding, the list's update,
// and the one row painted again.
void ShowListNameKeystroke(benchmark::State& state)
{
    ListBench bench;
    QImage image(480, 35, QImage::Format_ARGB32_Premultiplied);
    const Uuid id = bench.state->show().tracks[500].id;
    const auto name = bench.state->trackBinding(id).member(&Track::name);
    // Cue 500 is far below the first screen, so it is scrolled into view before timing; the edit
    // then concerns a row the list is showing.
    bench.view->listView()->scrollTo(bench.view->model()->index(500));
    int n = 0;
    for (auto _ : state) {
        // The counter makes each name differ from the one before, so no iteration sets a value
        // that is already there.
        name.set("Renamed " + std::to_string(n++));
        bench.paintRows(image, {500});
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(ShowListNameKeystroke)->Unit(benchmark::kMicrosecond);

// A new selected cue: the list's update and the two rows painted again.
void ShowListSelectionChange(benchmark::State& state)
{
    ListBench bench;
    QImage image(480, 35, QImage::Format_ARGB32_Premultiplied);
    const Uuid a = bench.state->show().tracks[10].id;
    const Uuid b = bench.state->show().tracks[11].id;
    bool flip = false;
    for (auto _ : state) {
        // The first pass selects row 11, the next row 10, and so on. From the second pass on, one
        // of the two rows loses the selection and the other gains it, which is why both are
        // painted.
        bench.state->selection().setSelectedTrackID(flip ? a : b);
        bench.paintRows(image, {10, 11});
        flip = !flip;
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(ShowListSelectionChange)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// The list's own share of a keystroke: the state changes unseen, then the list's update and the
// row's paint are timed.
void ShowListNameKeystrokeListWork(benchmark::State& state)
{
    ListBench bench;
    QImage image(480, 35, QImage::Format_ARGB32_Premultiplied);
    const Uuid id = bench.state->show().tracks[500].id;
    const auto name = bench.state->trackBinding(id).member(&Track::name);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            // While the blocker lives, the state object emits no signals, though the name is still
            // written. The inner braces end the block before timing resumes.
            const QSignalBlocker quiet(bench.state.get());
            name.set("Renamed " + std::to_string(n++));
        }
        state.ResumeTiming();
        // With the state's signal held back, the model has to be told to read the new name;
        // otherwise the row would be painted from what it held before.
        bench.view->model()->refresh();
        bench.paintRows(image, {500});
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(ShowListNameKeystrokeListWork)->Unit(benchmark::kMicrosecond);

// Timed here are the model's flag refresh and the painting of two rows; the selection itself
// changes while the timer is paused.
void ShowListSelectionChangeListWork(benchmark::State& state)
{
    ListBench bench;
    QImage image(480, 35, QImage::Format_ARGB32_Premultiplied);
    const Uuid a = bench.state->show().tracks[10].id;
    const Uuid b = bench.state->show().tracks[11].id;
    bool flip = false;
    for (auto _ : state) {
        state.PauseTiming();
        {
            const QSignalBlocker quiet(bench.state.get());
            bench.state->selection().setSelectedTrackID(flip ? a : b);
        }
        state.ResumeTiming();
        // No cue data has changed, just which cue is selected, so the flags are refreshed instead
        // of the whole model.
        bench.view->model()->refreshFlags();
        bench.paintRows(image, {10, 11});
        flip = !flip;
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(ShowListSelectionChangeListWork)->Unit(benchmark::kMicrosecond);

} // namespace
