// A typed character in a 100 kB paragraph, as the lines of a long paragraph follow it: the edit,
// the cursor's line and the 40 lines below it that a view shows, at the end of the paragraph and
// in its middle, in one long word and in words.
#include <QTextOption>
#include <benchmark/benchmark.h>

#include "Support/BenchApplication.h"
#include "Views/EditPanelView/ItemForms/ParagraphLines.h"
#include "Views/Theme/Theme.h"

using namespace brevant;

namespace {

struct ParagraphCase {
    const char* label;
    bool words;
    bool middle;
};

const ParagraphCase paragraphCases[] = {
    {"one 100 kB word, at the end", false, false},
    {"one 100 kB word, in the middle", false, true},
    {"100 kB paragraph, at the end", true, false},
    {"100 kB paragraph, in the middle", true, true},
};

QString paragraphOf(bool words)
{
    if (!words)
        return QString(100 * 1000, u'x');
    const QString piece = QStringLiteral("Hold the last chord and wait for the drummer's cue. ");
    QString text;
    while (text.size() < 100 * 1000)
        text += piece;
    return text;
}

void BM_ParagraphLinesKeystroke(benchmark::State& run)
{
    ensureApplication();
    const ParagraphCase& c = paragraphCases[run.range(0)];
    run.SetLabel(c.label);
    QTextOption option;
    option.setWrapMode(c.words ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::WrapAnywhere);
    QString text = paragraphOf(c.words);
    ParagraphLines lines(Font::bodyText(), option, 300);
    lines.lineCount(text);
    int at = c.middle ? int(text.size() / 2) : int(text.size());
    const std::int64_t before = lines.charactersLaidOut();
    for (auto _ : run) {
        text.insert(at, u'a');
        lines.edit(at, 0, 1);
        ++at;
        benchmark::DoNotOptimize(lines.lineStart(text, lines.lineAt(text, at) + 40));
    }
    run.counters["laidOutPerKey"] =
        benchmark::Counter(double(lines.charactersLaidOut() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ParagraphLinesKeystroke)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

} // namespace
