// The lines of a long paragraph found a stretch at a time and kept across edits: exactly where a
// layout of the whole paragraph starts them, found with work in proportion to the edit.
#include <QTextLayout>
#include <cstdlib>
#include <functional>
#include <vector>

#include "Views/KitTestSupport.h"
#include "Views/EditPanelView/ItemForms/ParagraphLines.h"
#include "Views/Theme/Theme.h"

using namespace brevant;

namespace {

constexpr qreal paragraphWidth = 300;

QString repeatedUpTo(const QString& piece, qsizetype size)
{
    QString text;
    while (text.size() < size)
        text += piece;
    return text;
}

QTextOption wrappingOption(QTextOption::WrapMode mode)
{
    QTextOption option;
    option.setWrapMode(mode);
    return option;
}

// Line starts of the paragraph laid out whole, as the editor's document lays it out.
std::vector<int> wholeParagraphStarts(const QString& text, const QTextOption& option)
{
    QTextLayout layout(text, Font::bodyText());
    layout.setTextOption(option);
    std::vector<int> starts;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(paragraphWidth);
        starts.push_back(line.textStart());
    }
    layout.endLayout();
    return starts;
}

std::vector<int> startsUpTo(ParagraphLines& lines, const QString& text, int last)
{
    std::vector<int> starts;
    for (int line = 0; line <= last; ++line) {
        const int start = lines.lineStart(text, line);
        if (start < 0)
            break;
        starts.push_back(start);
    }
    return starts;
}

std::vector<int> prefix(const std::vector<int>& starts, std::size_t count)
{
    return {starts.begin(), starts.begin() + std::ptrdiff_t(std::min(count, starts.size()))};
}

class ParagraphLinesTest : public KitTest {};

// A run of edits, each checked twice: the lines a view asks for around it (before anything past
// them is laid out, so the next edit meets lines left unfinished), and, at some steps, every line.
TEST_F(ParagraphLinesTest, EditsBreakLinesAsTheWholeParagraph)
{
    const QString words = QStringLiteral("Hold the last chord and wait for the drummer's cue. ");
    const struct {
        const char* what;
        QString text;
        QTextOption::WrapMode wrap;
    } texts[] = {
        {"one long word", QString(12000, u'x'), QTextOption::WrapAnywhere},
        {"words", repeatedUpTo(words, 12000), QTextOption::WrapAtWordBoundaryOrAnywhere},
        {"words around a long run",
         repeatedUpTo(QStringLiteral("Größe 舞台 go, "), 4000) + QString(1500, u'r') + repeatedUpTo(words, 6000),
         QTextOption::WrapAtWordBoundaryOrAnywhere},
        {"right to left", repeatedUpTo(QStringLiteral("שלום עולם, "), 9000), QTextOption::WrapAtWordBoundaryOrAnywhere},
    };
    // Where an edit starts, from the text before it and its lines laid out whole.
    using Where = std::function<int(const QString&, const std::vector<int>&)>;
    const auto middleLineStart = [](const QString&, const std::vector<int>& starts) {
        return starts[starts.size() / 2];
    };
    const struct {
        const char* what;
        Where from;
        int removed;
        QString inserted;
        bool everyLine;
    } steps[] = {
        {"type at the end", [](const QString& t, const auto&) { return int(t.size()); }, 0, QStringLiteral("a"), false},
        {"type in the middle", [](const QString& t, const auto&) { return int(t.size() / 2); }, 0,
         QStringLiteral("abc"), false},
        {"type at the start", [](const QString&, const auto&) { return 0; }, 0, QStringLiteral("Go "), true},
        {"a space where a line starts", middleLineStart, 0, QStringLiteral(" "), false},
        {"backspace where a line starts", [&](const QString& t, const auto& s) { return middleLineStart(t, s) - 1; }, 1,
         QString(), true},
        {"delete across lines", [](const QString& t, const auto&) { return int(t.size() / 3); }, 700, QString(), false},
        {"paste words", [](const QString& t, const auto&) { return int(t.size() / 3); }, 0, repeatedUpTo(words, 600),
         true},
        {"replace near the start", [](const QString&, const auto&) { return 100; }, 50, QStringLiteral("xyz"), false},
        {"type far below the lines asked for", [](const QString& t, const auto&) { return int(t.size()) - 900; }, 0,
         QStringLiteral("q"), true},
        {"delete nearly everything", [](const QString&, const auto&) { return 5; }, -5, QStringLiteral("!"), true},
    };
    for (const auto& c : texts) {
        const QTextOption option = wrappingOption(c.wrap);
        QString text = c.text;
        ParagraphLines lines(Font::bodyText(), option, paragraphWidth);
        ASSERT_EQ(startsUpTo(lines, text, lines.lineCount(text)), wholeParagraphStarts(text, option)) << c.what;
        for (const auto& step : steps) {
            const int from = step.from(text, wholeParagraphStarts(text, option));
            const int removed = step.removed >= 0 ? step.removed : int(text.size()) - from + step.removed;
            text.replace(from, removed, step.inserted);
            lines.edit(from, removed, int(step.inserted.size()));
            const std::vector<int> whole = wholeParagraphStarts(text, option);
            const int cursorLine = lines.lineAt(text, from + int(step.inserted.size()));
            const std::size_t asked = std::size_t(cursorLine) + 20;
            EXPECT_EQ(startsUpTo(lines, text, int(asked) - 1), prefix(whole, asked)) << c.what << ": " << step.what;
            if (step.everyLine) {
                EXPECT_EQ(lines.lineCount(text), int(whole.size())) << c.what << ": " << step.what;
                EXPECT_EQ(startsUpTo(lines, text, int(whole.size())), whole) << c.what << ": " << step.what;
            }
        }
    }
}

// A keystroke in 100 kB lays out a few lines, not the paragraph: at the end, and in the middle with
// the lines a view shows below it. Between words the new lines meet the old ones at once; inside one
// word they never do, and the rest waits, counted as before, until asked for.
TEST_F(ParagraphLinesTest, AKeystrokeLaysOutLinesNotTheParagraph)
{
    const struct {
        const char* what;
        QString text;
        QTextOption::WrapMode wrap;
        bool meetsOldLines;
    } cases[] = {
        {"one 100 kB word", QString(100000, u'x'), QTextOption::WrapAnywhere, false},
        {"100 kB of words",
         repeatedUpTo(QStringLiteral("Hold the last chord and wait for the drummer's cue. "), 100000),
         QTextOption::WrapAtWordBoundaryOrAnywhere, true},
    };
    for (const auto& c : cases) {
        const QTextOption option = wrappingOption(c.wrap);
        QString text = c.text;
        ParagraphLines lines(Font::bodyText(), option, paragraphWidth);
        const int before = lines.lineCount(text);

        const auto typeAt = [&](int at) {
            const std::int64_t work = lines.charactersLaidOut();
            text.insert(at, u'a');
            lines.edit(at, 0, 1);
            lines.lineStart(text, lines.lineAt(text, at + 1) + 40);
            return lines.charactersLaidOut() - work;
        };
        EXPECT_LT(typeAt(int(text.size())), 500) << c.what;
        EXPECT_TRUE(lines.complete()) << c.what;
        EXPECT_LT(typeAt(int(text.size() / 2)), 5000) << c.what;
        EXPECT_EQ(lines.complete(), c.meetsOldLines) << c.what;
        const int whole = int(wholeParagraphStarts(text, option).size());
        EXPECT_LE(std::abs(lines.estimatedLineCount() - whole), 1) << c.what << " " << before;
        EXPECT_EQ(lines.lineCount(text), whole) << c.what;
    }
}

} // namespace
