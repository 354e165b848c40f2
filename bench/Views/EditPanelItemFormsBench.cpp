// The timeline item forms of the edit panel on the 200-cue show of the panel benchmark (16 lanes,
// 20 sections, 50 notes and 50 MIDI and OSC triggers per cue, and 10 loops): the refresh after
// an edit of another cue, building a form on a change of the selected item, and a keystroke in
// the body of a 100 kB note.
#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

#include "App/AppState/AppState.h"
#include "App/AppState/TimelineEdits.h"
#include "App/AppState/ShowSelection.h"
#include "App/Support/Prompter.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Platform/Audio/Devices/OfflineOutput.h"
#include "Platform/Core/SettingsStore.h"
#include "Views/EditPanelView/EditPanelView.h"
#include "Views/EditPanelView/ItemForms/NoteForm.h"
#include "Views/FormControls/Rows.h"
#include "Views/Theme/ThemeStyle.h"
#include "Support/BenchApplication.h"
#include "Support/BenchDevices.h"

using namespace brevant;

namespace {

// Replaces the tracks of the show it is given and returns that show, so settings outside the
// tracks and lane layout carry over. Lanes get paths and durations only; nothing here writes the
// audio files they name.
Show largeShow(Show show)
{
    show.ensureLaneCount(16);
    std::vector<Track> tracks;
    for (int c = 0; c < 200; ++c) {
        Track track;
        track.name = "Cue " + std::to_string(c);
        track.duration = 240;
        track.lanes.resize(16);
        for (std::size_t l = 0; l < track.lanes.size(); ++l) {
            Lane& lane = track.lanes[l];
            lane.url =
                FileUrl::fromPath("/shows/bench/Media/cue" + std::to_string(c) + "-" + std::to_string(l) + ".wav");
            lane.fileDuration = 240;
            lane.volume = 0.8;
        }
        // Section starts run from 0 to 228 s, all inside the 240 s cue.
        for (int s = 0; s < 20; ++s) {
            Section section;
            section.name = "Section " + std::to_string(s);
            section.timeSeconds = s * 12.0;
            track.sections.push_back(section);
        }
        // The offsets keep a cue's notes, MIDI triggers and OSC triggers at different times: index
        // 2 gives 9.0, 9.25 and 9.5 s, and the last OSC trigger falls at 221 s.
        for (int i = 0; i < 50; ++i) {
            Note note;
            note.name = "Note " + std::to_string(i);
            note.timeSeconds = i * 4.5;
            track.timelineNotes.push_back(note);
            MidiTrigger midi;
            midi.timeSeconds = i * 4.5 + 0.25;
            track.midiTriggers.push_back(midi);
            OSCTrigger osc;
            osc.timeSeconds = i * 4.5 + 0.5;
            track.oscTriggers.push_back(osc);
        }
        // Loops last 8 s and start 20 s apart, so no two overlap: 1 to 9 s, 21 to 29 s, up to 181
        // to 189 s.
        for (int l = 0; l < 10; ++l) {
            Loop loop;
            loop.startSeconds = l * 20.0 + 1;
            loop.endSeconds = l * 20.0 + 9;
            track.loops.push_back(loop);
        }
        tracks.push_back(std::move(track));
    }
    show.tracks = TrackList(std::move(tracks));
    // Runs after the tracks are replaced, so that it works on the new cues and not on the ones
    // they displaced.
    show.normalizeLanes();
    return show;
}

// Holds the whole panel set-up for one benchmark run. Members are destroyed in reverse order, so
// the view goes before the store, state and engine it was built from, and the temporary folder is
// removed last, after the store whose cache path lies in it. Keep that order when adding members.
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
        // Qt needs a QApplication before the first QWidget is made, so this comes ahead of the
        // view.
        ensureApplication();
        PlaybackEngineOptions options;
        options.schedulerTiming = CueScheduler::Timing::manual;
        options.devices = std::make_shared<BenchDevices>();
        engine = std::make_unique<PlaybackEngine>(settings, options);
        AppState::Options stateOptions;
        stateOptions.automatedRun = true;
        state = std::make_unique<AppState>(settings, prompter, stateOptions);
        store = std::make_unique<WaveformStore>(std::filesystem::path(folder.path().toStdString()) / "cache");
        // The show is in place before the view is created, so the panel is built once on the large
        // show and not first on the initial one.
        state->setShow(largeShow(state->show()));
        view = std::make_unique<EditPanelView>(
            EditPanelView::Parts{*state, *engine, *store, nullptr, {}, {}, {}, nullptr});
        view->resize(600, 900);
        view->show();
        // cue(0) reads the id from the state's current show, so this has to follow setShow.
        state->selection().setSelectedTrackID(cue(0));
        // Handles the events posted by showing the window and selecting the cue, which would
        // otherwise fall into the first timed iteration.
        QCoreApplication::processEvents();
    }
    Uuid cue(std::size_t index) const { return state->show().tracks[index].id; }
    // Refers into the state's current show; take it again after a setShow instead of keeping it.
    const Track& track(std::size_t index) const { return state->show().tracks[index]; }
    // Selects item `i` of one kind on cue 0 (0 note, 1 MIDI, 2 OSC, 3 section, 4 loop).
    void select(int kind, std::size_t i)
    {
        // The index wraps at the size of the chosen list, so a caller can count up without end:
        // with 10 loops, 13 selects loop 3. The lists must not be empty, which largeShow ensures.
        // A kind outside 0 to 3 falls through to the loops.
        const Track& t = track(0);
        switch (kind) {
        case 0:
            state->selection().setSelectedNoteID(t.timelineNotes[i % t.timelineNotes.size()].id);
            break;
        case 1:
            state->selection().setSelectedMidiTriggerID(t.midiTriggers[i % t.midiTriggers.size()].id);
            break;
        case 2:
            state->selection().setSelectedOSCTriggerID(t.oscTriggers[i % t.oscTriggers.size()].id);
            break;
        case 3:
            state->selection().setSelectedSectionID(t.sections[i % t.sections.size()].id);
            break;
        default:
            state->selection().setSelectedLoopID(t.loops[i % t.loops.size()].id);
            break;
        }
    }
};

// The names stand in the order of the kinds in PanelBench::select, so change both together. The
// index is not checked; the benchmarks pass 0 to 4.
const char* kindName(int kind)
{
    static const char* names[] = {"note", "midi", "osc", "section", "loop"};
    return names[kind];
}

void BM_ItemFormRefreshAfterOtherCueEdit(benchmark::State& run)
{
    PanelBench b;
    const int kind = int(run.range(0));
    // The item belongs to cue 0 while the loop edits cue 5, so the form on display never shows the
    // edited cue.
    b.select(kind, 3);
    QCoreApplication::processEvents();
    run.SetLabel(kindName(kind));
    int i = 0;
    for (auto _ : run) {
        // The timed work includes this copy of the show as well as the rename and setShow.
        Show show = b.state->show();
        // The counter gives a new name each time ("Other 1", "Other 2"), so no iteration sets a
        // show equal to the last one.
        show.tracks.update(5, [&](Track& t) { t.name = "Other " + std::to_string(++i); });
        b.state->setShow(std::move(show));
    }
    // Work that was posted and not done inside setShow runs here, outside the measured loop.
    QCoreApplication::processEvents();
}
BENCHMARK(BM_ItemFormRefreshAfterOtherCueEdit)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// A marker clicked on a strip: the selection moves to another item of the same kind.
void BM_ItemFormBuildOnSubjectChange(benchmark::State& run)
{
    PanelBench b;
    const int kind = int(run.range(0));
    run.SetLabel(kindName(kind));
    std::size_t i = 0;
    for (auto _ : run) {
        b.select(kind, i++);
        // Inside the timed part, so that work the selection change leaves to the event loop counts
        // towards the build.
        QCoreApplication::processEvents();
        run.PauseTiming();
        // processEvents leaves objects passed to deleteLater alive here, as no event loop is
        // running. Deleting them now, with the clock stopped, keeps replaced widgets from piling
        // up over the iterations.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        run.ResumeTiming();
    }
}
BENCHMARK(BM_ItemFormBuildOnSubjectChange)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// Types into the end of a note whose body is `text`.
void typeIntoNoteBody(benchmark::State& run, const std::string& text)
{
    PanelBench b;
    const Uuid note = b.track(0).timelineNotes[0].id;
    {
        // The body is written before the note is selected, so the form is created with the long
        // text already in it.
        const auto binding = TimelineEdits(*b.state).noteBinding(b.cue(0), note);
        Note value = binding.get();
        value.body = text;
        binding.set(value);
    }
    b.state->selection().setSelectedNoteID(note);
    QCoreApplication::processEvents();
    // The cast gives null when the panel shows another page or none. The run is then marked as
    // failed and left before the loop, since the body field could not be reached.
    auto* form = dynamic_cast<NoteForm*>(b.view->page());
    if (!form) {
        run.SkipWithError("no note form");
        return;
    }
    NoteBodyEdit* body = form->rows().body;
    body->setFocus();
    // insertPlainText writes at the cursor, so this makes each iteration append. The text is not
    // reset: after 1,000 iterations it is 1,000 characters longer.
    body->moveCursor(QTextCursor::End);
    for (auto _ : run)
        body->insertPlainText(QStringLiteral("a"));
    QCoreApplication::processEvents();
}

// One unbroken 100 kB word: the paragraph is laid out again on each keystroke.
void BM_NoteBodyKeystroke(benchmark::State& run)
{
    typeIntoNoteBody(run, std::string(100 * 1000, 'x'));
}
BENCHMARK(BM_NoteBodyKeystroke)->Unit(benchmark::kMicrosecond);

// 100 kB of written lines: what the panel itself does per keystroke.
void BM_NoteBodyKeystrokeInLines(benchmark::State& run)
{
    std::string text;
    // Whole lines are added until the limit is reached, so the text runs over by less than one
    // line: 1,191 lines of 84 characters make 100,044. It ends in a line break, so typing at the
    // end begins on an empty line and not in a long paragraph.
    while (text.size() < 100 * 1000)
        text += "Verse two: hold the last chord, wait for the drummer's cue, then the band comes in.\n";
    typeIntoNoteBody(run, text);
}
BENCHMARK(BM_NoteBodyKeystrokeInLines)->Unit(benchmark::kMicrosecond);

} // namespace
