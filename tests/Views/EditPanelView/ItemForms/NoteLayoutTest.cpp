// The lines of a note's text as its editor lays them out: wherever edits happen, exactly where a
// layout of each whole paragraph starts them, at any width; and positions and lines agree.
#include <QTextLayout>
#include <functional>
#include <vector>

#include "Views/KitTestSupport.h"
#include "Views/EditPanelView/ItemForms/NoteLayout.h"
#include "Views/Theme/Theme.h"

using namespace brevant;

namespace {

QString repeatedPieceTo(const QString& piece, qsizetype size)
{
    QString text;
    while (text.size() < size)
        text += piece;
    return text;
}

// Line starts of every paragraph laid out whole, as positions in the text.
std::vector<int> wholeParagraphsStarts(const QString& text, QTextOption::WrapMode mode, qreal width)
{
    std::vector<int> starts;
    int at = 0;
    for (const QString& paragraph : text.split(u'\n')) {
        QTextOption option;
        option.setWrapMode(mode);
        option.setTextDirection(paragraph.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        QTextLayout layout(paragraph, Font::bodyText());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            starts.push_back(at + line.textStart());
        }
        layout.endLayout();
        at += int(paragraph.size()) + 1;
    }
    return starts;
}

std::vector<int> noteLayoutStarts(NoteLayout& layout)
{
    std::vector<int> starts;
    for (int line = 0; line < layout.lineCount(); ++line)
        starts.push_back(layout.lineStart(line));
    return starts;
}

class NoteLayoutTest : public KitTest {};

TEST_F(NoteLayoutTest, LinesStartAsWholeParagraphsAfterEachEdit)
{
    const QString words = QStringLiteral("Hold the last chord and wait for the drummer's cue. ");
    const struct {
        const char* what;
        QString text;
    } texts[] = {
        {"one long word among short lines",
         QStringLiteral("Intro\n") + QString(6000, u'x') + QStringLiteral("\nOutro")},
        {"a long paragraph of words", QStringLiteral("Verse\n\n") + repeatedPieceTo(words, 9000)},
        {"short lines", repeatedPieceTo(QStringLiteral("Verse two: hold the last chord.\n"), 3000)},
        {"right to left", repeatedPieceTo(QStringLiteral("שלום עולם, "), 5000) + QStringLiteral("\nend")},
    };
    using Where = std::function<int(const QString&)>;
    const struct {
        const char* what;
        Where from;
        int removed;
        QString inserted;
    } edits[] = {
        {"type at the start", [](const QString&) { return 0; }, 0, QStringLiteral("Go ")},
        {"type in the middle", [](const QString& t) { return int(t.size() / 2); }, 0, QStringLiteral("abc")},
        {"type at the end", [](const QString& t) { return int(t.size()); }, 0, QStringLiteral("z")},
        {"delete in the middle", [](const QString& t) { return int(t.size() / 2) - 40; }, 80, QString()},
        {"split a paragraph", [](const QString& t) { return int(t.size() / 3); }, 0, QStringLiteral("\n")},
        {"join paragraphs", [](const QString& t) { return int(t.indexOf(u'\n')); }, 1, QString()},
        {"paste lines in the middle", [](const QString& t) { return int(t.size() / 2); }, 10,
         QStringLiteral("one\ntwo ") + QString(2500, u'w')},
    };
    for (const qreal width : {120.0, 300.0, 517.0}) {
        for (const auto& c : texts) {
            QString text = c.text;
            NoteLayout layout(text, Font::bodyText());
            layout.setWidth(width);
            layout.setWrapMode(noteWrapMode(text, layout.wrapMode(), std::nullopt));
            layout.reset();
            ASSERT_EQ(noteLayoutStarts(layout), wholeParagraphsStarts(text, layout.wrapMode(), width)) << c.what;
            for (const auto& e : edits) {
                const int from = e.from(text);
                text.replace(from, e.removed, e.inserted);
                const TextChange change{from, e.removed, int(e.inserted.size())};
                const QTextOption::WrapMode mode = noteWrapMode(text, layout.wrapMode(), change);
                if (mode != layout.wrapMode())
                    layout.setWrapMode(mode);
                else
                    layout.edit(change);
                // A view asks first for the lines around the edit, then for all of them.
                const int line = layout.lineOf(from);
                EXPECT_EQ(layout.lineStart(line), wholeParagraphsStarts(text, mode, width)[std::size_t(line)])
                    << c.what << ": " << e.what << " at " << width;
                ASSERT_EQ(noteLayoutStarts(layout), wholeParagraphsStarts(text, mode, width))
                    << c.what << ": " << e.what << " at " << width;
            }
        }
    }
}

// Each line's start lies on that line, a click at a line's left edge lands on its start (right
// edge when right to left), and at its far end before its last character (on a wrapped line) or at
// the paragraph's end: so Up and Down and clicks never skip a line.
TEST_F(NoteLayoutTest, PositionsAndLinesAgree)
{
    for (const QString& text : {QString(5000, u'x') + QStringLiteral("\nGo"),
                                repeatedPieceTo(QStringLiteral("Hold the chord. "), 600) + QStringLiteral("\n\nend"),
                                repeatedPieceTo(QStringLiteral("שלום עולם, "), 300)}) {
        NoteLayout layout(text, Font::bodyText());
        layout.setWidth(250);
        layout.setWrapMode(noteWrapMode(text, layout.wrapMode(), std::nullopt));
        const bool rtl = text.isRightToLeft();
        const int lines = layout.lineCount();
        ASSERT_GT(lines, 5) << text.size();
        for (int line = 0; line < lines; ++line) {
            const int start = layout.lineStart(line);
            const int next = line + 1 < lines ? layout.lineStart(line + 1) : int(text.size()) + 1;
            EXPECT_EQ(layout.lineOf(start), line) << line;
            EXPECT_EQ(layout.positionAt(line, rtl ? 250 : 0), start) << line;
            const int end = layout.positionAt(line, rtl ? -10 : 1000);
            EXPECT_EQ(end, next - 1) << line;
            EXPECT_EQ(layout.lineOf(end), line) << line;
        }
    }
}

} // namespace
