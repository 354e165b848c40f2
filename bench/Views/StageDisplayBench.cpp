// The stage display: one full paint of the default layout at 1920 × 1080, and the values every
// frame computes (playhead, remaining time, section readout, next-cue text).
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <memory>

#include "App/AppState/AppState.h"
#include "App/AppState/ShowSelection.h"
#include "App/StageDisplay/StageDisplaySettings.h"
#include "App/StageDisplay/StagePanelValues.h"
#include "App/Timecode/CurrentTimecode.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Audio/Timecode/Output/TimecodeController.h"
#include "Platform/Audio/Devices/OfflineOutput.h"
#include "Platform/Core/SettingsStore.h"
#include "Platform/Midi/LoopbackMidi.h"
#include "Views/StageDisplay/StageDisplayView.h"
#include "Views/Theme/ThemeStyle.h"
#include "Support/BenchApplication.h"
#include "Support/BenchDevices.h"

using namespace brevant;

namespace {

// A show of 40 cues with sections and notes, the first selected and loaded at 95 s.
struct StageBench {
    SettingsStore settings;
    QuietPrompter prompter;
    // The engine and the views read this through lambdas that hold a pointer or reference to the
    // rig. The benchmarks leave it at 1000 and advance a separate date for each frame.
    double clock = 1000;
    std::unique_ptr<PlaybackEngine> engine;
    std::unique_ptr<AppState> state;
    midi::LoopbackMidi midi{[] { return std::int64_t{0}; }};
    // The watcher takes midi, so it must be declared after it. Tasks handed to it run immediately
    // on the calling thread.
    MidiSetupWatcher watcher{midi, [](std::function<void()> task) { task(); }};
    std::unique_ptr<TimecodeController> timecode;
    std::unique_ptr<StageDisplaySettings> stage;

    StageBench()
    {
        ensureApplication();
        PlaybackEngineOptions options;
        options.schedulerTiming = CueScheduler::Timing::manual;
        // With the clock in the rig's hands, the engine's time does not depend on how fast the
        // machine runs the loop.
        options.clock = [this] { return clock; };
        options.devices = std::make_shared<BenchDevices>();
        engine = std::make_unique<PlaybackEngine>(settings, options);
        AppState::Options stateOptions;
        stateOptions.automatedRun = true;
        state = std::make_unique<AppState>(settings, prompter, stateOptions);
        timecode = std::make_unique<TimecodeController>(settings, watcher);
        stage = std::make_unique<StageDisplaySettings>(settings);
        // The cues are added to a copy, which setShow then puts in place in one go.
        Show show = state->show();
        std::vector<Track> tracks;
        for (int c = 0; c < 40; ++c) {
            Track track;
            track.name = "Cue number " + std::to_string(c + 1);
            track.duration = 240;
            track.endSeconds = 240;
            track.timecodeStartSeconds = 3600;
            // Sections start at 0, 20, 40 and so on to 220 s. The seek to 95 s lands in the fifth,
            // which starts at 80 s, with the next one at 100 s.
            for (int s = 0; s < 12; ++s) {
                Section section;
                section.name = "Section " + std::to_string(s + 1);
                section.timeSeconds = s * 20.0;
                track.sections.push_back(section);
            }
            // Notes are 8 s apart, from 0 to 232 s. At 95 s the playhead lies between the note at
            // 88 s and the one at 96 s, so there are notes on both sides.
            for (int n = 0; n < 30; ++n) {
                Note note;
                note.name = "Cue " + std::to_string(n);
                note.body = "Watch the conductor for the downbeat and bring the lights down";
                note.timeSeconds = n * 8.0;
                track.timelineNotes.push_back(note);
            }
            tracks.push_back(track);
        }
        show.tracks = TrackList(std::move(tracks));
        state->setShow(show);
        // The id is read back from the state, so this has to come after setShow.
        state->selection().setSelectedTrackID(state->show().tracks[0].id);
        engine->load(state->show().tracks[0]);
        // The seek applies to the loaded cue and must follow load(). Nothing here starts playback.
        engine->seek(95);
    }
};

void StageFullPaint1920x1080(benchmark::State& state)
{
    StageBench bench;
    // The section panel is switched off explicitly, before the view is built, so the result does
    // not rest on what the settings hold by default.
    bench.stage->binding(StagePanel::section).member(&StagePanelConfig::isOn).set(false);
    StageDisplayView view(*bench.state, *bench.engine, *bench.timecode, *bench.stage, false,
                          [&bench] { return bench.clock; });
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    // The frame date starts at the rig's clock and gains 1/60 s per iteration, so 60 iterations
    // stand for one second of display, whatever time they take to run.
    double date = bench.clock;
    for (auto _ : state) {
        QPainter painter(&image);
        view.paintFrame(painter, QSizeF(1920, 1080), date);
        // Ending the painter completes the drawing before the image's pixels are touched.
        painter.end();
        date += 1.0 / 60;
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(StageFullPaint1920x1080)->Unit(benchmark::kMillisecond);

// Every panel on, the section and note panels included.
void StageFullPaintAllPanels1920x1080(benchmark::State& state)
{
    StageBench bench;
    // This differs from the benchmark above just in having the section panel on, so the gap
    // between the two results is what that panel costs.
    bench.stage->binding(StagePanel::section).member(&StagePanelConfig::isOn).set(true);
    StageDisplayView view(*bench.state, *bench.engine, *bench.timecode, *bench.stage, false,
                          [&bench] { return bench.clock; });
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    double date = bench.clock;
    for (auto _ : state) {
        QPainter painter(&image);
        view.paintFrame(painter, QSizeF(1920, 1080), date);
        painter.end();
        date += 1.0 / 60;
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(StageFullPaintAllPanels1920x1080)->Unit(benchmark::kMillisecond);

// The values are computed without painting, which shows how much of a frame goes into reading
// state. The order follows the data: readFrame() gives the playhead, the loaded flag and the
// countdown, the jump target needs the loaded flag, and the section readout needs the playhead,
// the flag and the jump target.
void StageFrameValues(benchmark::State& state)
{
    StageBench bench;
    double date = bench.clock;
    for (auto _ : state) {
        // The selected track is looked up again in each pass, so the lookup is part of the
        // measured cost.
        const Track* track = bench.state->selection().selectedTrack();
        const auto frame = StageValues::readFrame(track, *bench.engine, date);
        const auto jump = StageValues::jumpTarget(track, frame.loaded, *bench.engine);
        const auto readout = StageSectionReadout::make(track, frame.playhead, frame.loaded, jump);
        const auto next = StageValues::nextCueName(*bench.state);
        const auto countdown = StageValues::countdownValue(frame.countdown, date);
        const auto timecode = currentTimecodeString(*bench.state, *bench.engine, *bench.timecode);
        // Nothing else uses these results. Passing them here stops the compiler from dropping the
        // work that produced them.
        benchmark::DoNotOptimize(readout);
        benchmark::DoNotOptimize(next);
        benchmark::DoNotOptimize(countdown);
        benchmark::DoNotOptimize(timecode);
        date += 1.0 / 60;
    }
}
BENCHMARK(StageFrameValues)->Unit(benchmark::kMicrosecond);

} // namespace
