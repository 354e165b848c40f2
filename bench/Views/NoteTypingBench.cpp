// A typed character in a note's body, in the main window in edit mode on the 200-cue show: from
// the key event to the end of the event-loop work it causes (the edit reaching the show and its
// undo history, every view's refresh, the repaint). The body holds one 100 kB word, 100 kB of
// words in one paragraph, 100 kB of written lines, or a short sentence for reference.
#include <QApplication>
#include <QTest>
#include <benchmark/benchmark.h>
#include <string>

#include "App/AppState/ShowSelection.h"
#include "App/AppState/TimelineEdits.h"
#include "Views/EditPanelView/ItemForms/NoteForm.h"
#include "Support/BenchMainWindow.h"

using namespace brevant;

namespace {

std::string repeatedTo(const std::string& piece, std::size_t size)
{
    std::string text;
    while (text.size() < size)
        text += piece;
    return text;
}

struct NoteCase {
    const char* label;
    std::string body;
};

const NoteCase& noteCase(std::int64_t index)
{
    static const NoteCase cases[] = {
        {"one 100 kB word", std::string(100 * 1000, 'x')},
        {"100 kB paragraph", repeatedTo("Hold the last chord and wait for the drummer's cue. ", 100 * 1000)},
        {"100 kB of lines", repeatedTo("Verse two: hold the last chord, wait for the drummer's cue.\n", 100 * 1000)},
        {"short", "Watch the conductor"},
    };
    return cases[index];
}

// Counts the paints of a widget.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget& widget) { widget.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

void BM_NoteKeystroke(benchmark::State& run)
{
    const NoteCase& c = noteCase(run.range(0));
    run.SetLabel(c.label);
    MainWindowBench bench;
    bench.state->setMode(AppMode::edit);
    const Uuid cue = bench.state->show().tracks[0].id;
    const Uuid note = bench.state->show().tracks[0].timelineNotes[0].id;
    const auto binding = TimelineEdits(*bench.state).noteBinding(cue, note);
    Note value = binding.get();
    value.body = c.body;
    binding.set(value);
    bench.state->selection().setSelectedTrackID(cue);
    bench.state->selection().setSelectedNoteID(note);
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    auto* body = bench.content->findChild<NoteBodyEdit*>();
    if (!body) {
        run.SkipWithError("no note editor");
        return;
    }
    bench.window->activateWindow();
    body->setFocus();
    body->moveCursor(QTextCursor::End);
    QApplication::processEvents();
    PaintCount paints(*body->viewport());

    for (auto _ : run) {
        QTest::keyClick(body, Qt::Key_A);
        // Twice: work the first pass posts (a repaint after a relayout) runs in the second.
        QApplication::processEvents();
        QApplication::processEvents();
    }

    // Every keystroke counts: one that never reached the show is reported, not dropped.
    const std::string stored = binding.get().body;
    const auto keystrokes = double(run.iterations());
    const bool intact = stored.size() >= c.body.size() && stored.compare(0, c.body.size(), c.body) == 0
                        && stored.find_first_not_of('a', c.body.size()) == std::string::npos;
    run.counters["keystrokes"] = keystrokes;
    run.counters["notStored"] = intact ? keystrokes - double(stored.size() - c.body.size()) : keystrokes;
    run.counters["paintsPerKey"] = benchmark::Counter(paints.paints, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_NoteKeystroke)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

} // namespace
