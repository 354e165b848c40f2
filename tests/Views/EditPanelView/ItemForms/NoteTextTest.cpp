// The text a note's editor edits, without its looks: what each edit leaves, how typing groups into
// undo steps as in the platform's text fields, and where moves by character and word land.
#include <QString>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

#include "Views/EditPanelView/ItemForms/NoteText.h"

using namespace brevant;

namespace {

using EditKind = NoteText::Kind;
using TextAct = std::function<void(NoteText&)>;

TextAct typedChars(const char* text)
{
    return [text](NoteText& t) {
        for (const QChar c : QString::fromUtf8(text))
            t.insert(QString(c), EditKind::typing);
    };
}
TextAct selecting(int position, int anchor = -1)
{
    return [=](NoteText& t) {
        t.setCursor(anchor < 0 ? position : anchor);
        t.setCursor(position, true);
    };
}
TextAct backspaces(int times = 1)
{
    return [times](NoteText& t) {
        for (int i = 0; i < times; ++i)
            t.remove(t.cursor() - 1, t.cursor(), EditKind::deletion);
    };
}
TextAct deletedForward()
{
    return [](NoteText& t) { t.remove(t.cursor(), t.cursor() + 1, EditKind::deletion); };
}
TextAct pastedText(const char* text)
{
    return [text](NoteText& t) { t.insert(QString::fromUtf8(text), EditKind::other); };
}
TextAct undoSteps(int times = 1)
{
    return [times](NoteText& t) {
        for (int i = 0; i < times; ++i)
            t.undo();
    };
}
TextAct redoStep()
{
    return [](NoteText& t) { t.redo(); };
}

// Each case starts from its text with the cursor at its end, runs its acts and checks the text and
// the cursor; undo counts are the steps the platform's fields would take.
TEST(NoteTextTest, EditsAndUndoStepsAsTextFieldsDo)
{
    const struct {
        const char* what;
        const char* start;
        std::vector<TextAct> acts;
        const char* text;
        int cursor;
    } cases[] = {
        {"typing", "", {typedChars("Größe 舞台")}, "Größe 舞台", 8},
        {"typed words undo together", "Go", {typedChars(" hold the chord"), undoSteps()}, "Go", 2},
        {"a move away ends the group", "ab", {typedChars("cd"), selecting(0), typedChars("X"), undoSteps()}, "abcd", 0},
        {"a move back to the end keeps it",
         "ab",
         {typedChars("cd"), selecting(1), selecting(4), typedChars("e"), undoSteps()},
         "ab",
         2},
        {"a paragraph break is a step of its own",
         "",
         {typedChars("ab"), pastedText("\n"), typedChars("cd"), undoSteps()},
         "ab\n",
         3},
        {"... and so is the break", "", {typedChars("ab"), pastedText("\n"), typedChars("cd"), undoSteps(2)}, "ab", 2},
        {"backspaces undo together", "abcdef", {backspaces(3), undoSteps()}, "abcdef", 6},
        {"backspace then delete next to it",
         "abcdef",
         {backspaces(), selecting(4), deletedForward(), undoSteps()},
         "abcdef",
         6},
        {"typing after deleting is a new step", "abc", {backspaces(), typedChars("xy"), undoSteps()}, "ab", 2},
        {"typing over a selection undoes at once",
         "abc def",
         {selecting(7, 0), typedChars("xy"), undoSteps()},
         "abc def",
         7},
        {"typing over a selection", "abc def", {selecting(4, 7), typedChars("xy")}, "abc xy", 6},
        {"a paste is a step of its own",
         "ab",
         {typedChars("c"), pastedText("de"), typedChars("f"), undoSteps(2)},
         "abc",
         3},
        {"pasted line ends become breaks", "", {pastedText("one\r\ntwo\rthree")}, "one\ntwo\nthree", 13},
        {"redo after undo", "ab", {typedChars("cd"), undoSteps(), redoStep()}, "abcd", 4},
        {"an edit drops what could be redone",
         "ab",
         {typedChars("cd"), undoSteps(), typedChars("x"), redoStep()},
         "abx",
         3},
        {"undo with nothing left", "ab", {undoSteps(3)}, "ab", 2},
        {"backspace at the start", "ab", {selecting(0), backspaces()}, "ab", 0},
        {"a selection's removal", "abcdef", {selecting(1, 4), backspaces()}, "aef", 1},
    };
    for (const auto& c : cases) {
        NoteText text;
        text.reset(QString::fromUtf8(c.start));
        text.setCursor(int(text.text().size()));
        for (const TextAct& act : c.acts)
            act(text);
        EXPECT_EQ(text.text(), QString::fromUtf8(c.text)) << c.what;
        EXPECT_EQ(text.cursor(), c.cursor) << c.what;
    }
}

// Each edit reports the range it changed, and undo and redo report theirs: what the layout follows.
TEST(NoteTextTest, EditsReportTheirRanges)
{
    NoteText text;
    text.reset(QStringLiteral("hold the chord"));
    text.setCursor(5);
    text.setCursor(8, true);
    EXPECT_EQ(text.insert(QStringLiteral("a"), EditKind::typing), (TextChange{5, 3, 1}));
    EXPECT_EQ(text.remove(0, 5, EditKind::other), (TextChange{0, 5, 0}));
    EXPECT_EQ(text.insert(QString(), EditKind::typing), std::nullopt);
    EXPECT_EQ(text.undo(), (TextChange{0, 0, 5}));
    EXPECT_EQ(text.undo(), (TextChange{5, 1, 3}));
    EXPECT_EQ(text.selectedText(), QStringLiteral("the"));
    EXPECT_EQ(text.redo(), (TextChange{5, 3, 1}));
    // A refresh from the store replaces the text and its history, the cursor kept in range.
    text.reset(QStringLiteral("go"));
    EXPECT_FALSE(text.canUndo());
    EXPECT_EQ(text.cursor(), 2);
}

// Moves by character take a cluster whole; by word they stop at words' starts, across paragraph
// breaks one at a time; a double click's word and Ctrl+Delete's end.
TEST(NoteTextTest, MovesByCharacterAndWord)
{
    NoteText text;
    // "e" with a combining acute, a surrogate pair, words and a second paragraph.
    text.reset(QString::fromUtf8("Hold e\xCC\x81 \xF0\x9F\x8E\xB5 the chord.\nNext cue"));
    const struct {
        const char* what;
        std::function<int(const NoteText&, int)> move;
        int from;
        int to;
    } cases[] = {
        {"next character over a combining mark", &NoteText::nextCharacter, 5, 7},
        {"previous character over a combining mark", &NoteText::previousCharacter, 7, 5},
        {"next character over a surrogate pair", &NoteText::nextCharacter, 8, 10},
        {"previous character over a surrogate pair", &NoteText::previousCharacter, 10, 8},
        {"next word from inside one", &NoteText::nextWordStart, 1, 5},
        {"next word stops at punctuation", &NoteText::nextWordStart, 18, 20},
        {"next word to the paragraph's end", &NoteText::nextWordStart, 20, 21},
        {"next word over the break", &NoteText::nextWordStart, 21, 22},
        {"previous word from inside one", &NoteText::previousWordStart, 17, 15},
        {"previous word over the break", &NoteText::previousWordStart, 22, 21},
        {"previous word at the start", &NoteText::previousWordStart, 0, 0},
        {"word end", &NoteText::wordEnd, 12, 14},
        {"paragraph start", &NoteText::paragraphStart, 25, 22},
        {"paragraph end", &NoteText::paragraphEnd, 3, 21},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.move(text, c.from), c.to) << c.what;
    EXPECT_EQ(text.wordAround(16), std::make_pair(15, 20));
    EXPECT_EQ(text.wordAround(15), std::make_pair(15, 20));
    // A word longer than any move reads is still selected whole.
    text.reset(QString(5000, u'x') + QStringLiteral(" y"));
    EXPECT_EQ(text.wordAround(2500), std::make_pair(0, 5000));
}

} // namespace
