// The note's body editor on its own: what it stores after each kind of edit, and how it wraps and
// places the cursor in long paragraphs, whose layouts it keeps between keystrokes.
#include <QClipboard>
#include <QKeyEvent>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Views/KitTestSupport.h"
#include "Views/EditPanelView/ItemForms/NoteBodyEdit.h"
#include "Views/EditPanelView/ItemForms/ParagraphLines.h"

using namespace brevant;

namespace {

std::string repeated(const std::string& piece, std::size_t size)
{
    std::string text;
    while (text.size() < size)
        text += piece;
    return text;
}

// Types `text` as key events carrying each character, whatever its script.
void typeText(QWidget& widget, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&widget, &release);
    }
}

// Where each line starts, and the cursor's line and x: what the user sees, apart from scrolling.
struct Wrapping {
    std::vector<int> lineStarts;
    int cursorLine = -1;
    double cursorX = 0;
    bool operator==(const Wrapping&) const = default;
};

Wrapping wrappingOf(NoteBodyEdit& edit)
{
    Wrapping w;
    const int cursor = edit.textCursor().position();
    for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout& layout = *block.layout();
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            const int start = block.position() + line.textStart();
            if (cursor >= start && cursor - block.position() <= line.textStart() + line.textLength()
                && w.cursorLine < 0) {
                w.cursorLine = int(w.lineStarts.size());
                w.cursorX = line.cursorToX(cursor - block.position());
            }
            w.lineStarts.push_back(start);
        }
    }
    return w;
}

class NoteBodyEditTest : public KitTest {
protected:
    // An editor bound to `stored`, shown at a fixed size with the focus and the cursor at `at`.
    NoteBodyEdit& open(const std::string& text, int at)
    {
        stored = text;
        writes = 0;
        edit = std::make_unique<NoteBodyEdit>(Binding<std::string>([this] { return stored; },
                                                                   [this](const std::string& v) {
                                                                       stored = v;
                                                                       ++writes;
                                                                   }));
        edit->resize(320, 400);
        edit->show();
        QApplication::setActiveWindow(edit.get());
        edit->setFocus();
        QTextCursor cursor = edit->textCursor();
        cursor.setPosition(at);
        edit->setTextCursor(cursor);
        QCoreApplication::processEvents();
        return *edit;
    }

    // A fresh editor showing `text` with the cursor at `at`: how the same text lays out from scratch.
    Wrapping freshWrapping(const QString& text, int at)
    {
        NoteBodyEdit fresh(Binding<std::string>::constant(text.toStdString()));
        fresh.resize(edit->size());
        fresh.show();
        QTextCursor cursor = fresh.textCursor();
        cursor.setPosition(at);
        fresh.setTextCursor(cursor);
        QCoreApplication::processEvents();
        return wrappingOf(fresh);
    }

    std::string stored;
    int writes = 0;
    std::unique_ptr<NoteBodyEdit> edit;
};

// Every kind of edit stores exactly the document's plain text, in a long paragraph (whose layout
// the editor keeps) and in short lines: typing, deleting, paragraph and line breaks, a no-break
// space (stored as a space, as Qt writes plain text), replacing a selection, pasting lines, undo
// and redo.
TEST_F(NoteBodyEditTest, StoresEachEditAsThePlainText)
{
    const std::string paragraph = repeated("Hold the last chord and wait. ", 6000);
    struct Step {
        const char* what;
        std::function<void(NoteBodyEdit&)> act;
    };
    const auto keys = [](const char* text) {
        return [text](NoteBodyEdit& e) { typeText(e, QString::fromUtf8(text)); };
    };
    const auto key = [](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        return [k, m](NoteBodyEdit& e) { QTest::keyClick(&e, k, m); };
    };
    const auto moveTo = [](int position, int anchor) {
        return [position, anchor](NoteBodyEdit& e) {
            const int last = e.document()->characterCount() - 1;
            QTextCursor c = e.textCursor();
            c.setPosition(std::min(anchor, last));
            c.setPosition(std::min(position, last), QTextCursor::KeepAnchor);
            e.setTextCursor(c);
        };
    };
    const Step steps[] = {
        {"type", keys("Größe 舞台")},
        {"backspace", key(Qt::Key_Backspace)},
        {"delete", key(Qt::Key_Delete)},
        {"paragraph break", key(Qt::Key_Return)},
        {"line break", key(Qt::Key_Return, Qt::ShiftModifier)},
        {"no-break space", [](NoteBodyEdit& e) { e.insertPlainText(QString(QChar::Nbsp)); }},
        {"replace a selection",
         [&](NoteBodyEdit& e) {
             moveTo(3000, 2990)(e);
             typeText(e, QStringLiteral("X"));
         }},
        {"paste lines over a selection",
         [&](NoteBodyEdit& e) {
             QApplication::clipboard()->setText(QStringLiteral("one\ntwo\r\nthree"));
             moveTo(10, 4000)(e);
             e.paste();
         }},
        {"delete across paragraphs",
         [&](NoteBodyEdit& e) {
             moveTo(0, int(e.document()->characterCount() - 1))(e);
             QTest::keyClick(&e, Qt::Key_Backspace);
         }},
        {"undo", key(Qt::Key_Z, Qt::ControlModifier)},
        {"undo again", key(Qt::Key_Z, Qt::ControlModifier)},
        {"redo", key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier)},
        {"type at the start",
         [&](NoteBodyEdit& e) {
             e.moveCursor(QTextCursor::Start);
             typeText(e, QStringLiteral("Intro "));
         }},
        {"type at the end",
         [&](NoteBodyEdit& e) {
             e.moveCursor(QTextCursor::End);
             typeText(e, QStringLiteral(" end"));
         }},
    };
    for (const std::string& start : {paragraph, repeated("Verse two: hold.\n", 6000), std::string("Go")}) {
        NoteBodyEdit& e = open(start, int(start.size() / 2));
        for (const Step& step : steps) {
            step.act(e);
            EXPECT_EQ(stored, e.toPlainText().toStdString()) << step.what << " in " << start.size();
        }
        EXPECT_NE(stored, start);
    }
}

// Exact texts: undo steps back through what was typed, and the store follows each step.
TEST_F(NoteBodyEditTest, UndoRestoresTheTextsTyped)
{
    const std::string word(50000, 'x');
    NoteBodyEdit& e = open(word, 25000);
    typeText(e, QStringLiteral("ab"));
    EXPECT_EQ(stored, word.substr(0, 25000) + "ab" + word.substr(25000));
    QTest::keyClick(&e, Qt::Key_Backspace);
    EXPECT_EQ(stored, word.substr(0, 25000) + "a" + word.substr(25000));
    e.undo();
    EXPECT_EQ(stored, word.substr(0, 25000) + "ab" + word.substr(25000));
    e.undo();
    EXPECT_EQ(stored, word);
    e.redo();
    EXPECT_EQ(stored, word.substr(0, 25000) + "ab" + word.substr(25000));
}

// A long paragraph edited keystroke by keystroke wraps, and places the cursor, exactly as the
// same text laid out from scratch: at words, and anywhere in one long word.
TEST_F(NoteBodyEditTest, LongParagraphsWrapAsLaidOutAfresh)
{
    const struct {
        std::string text;
        QTextOption::WrapMode wrap;
    } cases[] = {
        {repeated("Hold the last chord and wait for the cue. ", 8000), QTextOption::WrapAtWordBoundaryOrAnywhere},
        {std::string(8000, 'x'), QTextOption::WrapAnywhere},
    };
    for (const auto& c : cases) {
        NoteBodyEdit& e = open(c.text, 4000);
        ASSERT_EQ(e.wordWrapMode(), c.wrap);
        typeText(e, QStringLiteral("pause "));
        QTest::keyClick(&e, Qt::Key_Backspace);
        QCoreApplication::processEvents();
        EXPECT_EQ(wrappingOf(e), freshWrapping(e.toPlainText(), e.textCursor().position())) << c.text.size();
        // Lines move, not the first: the cursor goes down and up by lines as laid out.
        const int before = e.textCursor().position();
        QTest::keyClick(&e, Qt::Key_Down);
        QTest::keyClick(&e, Qt::Key_Up);
        EXPECT_EQ(e.textCursor().position(), before);
        EXPECT_EQ(stored, e.toPlainText().toStdString());
    }
}

// At the start of a wrapped line the text runs on: each key acts on the real characters either
// side of the break, one at a time, and a double click takes the whole word through it.
TEST_F(NoteBodyEditTest, KeysActAcrossAWrappedLineStart)
{
    struct Outcome {
        int position = 0;
        std::string selected;
        std::string stored;
    };
    struct Action {
        const char* what;
        std::function<void(NoteBodyEdit&, int)> act;
        // The expected outcome for the text and the line start.
        std::function<Outcome(const std::string&, int)> expected;
    };
    const auto erased = [](std::string text, int from, int count) {
        return text.erase(std::size_t(from), std::size_t(count));
    };
    const Action actions[] = {
        {"backspace", [](NoteBodyEdit& e, int) { QTest::keyClick(&e, Qt::Key_Backspace); },
         [&](const std::string& t, int p) {
             return Outcome{p - 1, "", erased(t, p - 1, 1)};
         }},
        {"delete", [](NoteBodyEdit& e, int) { QTest::keyClick(&e, Qt::Key_Delete); },
         [&](const std::string& t, int p) {
             return Outcome{p, "", erased(t, p, 1)};
         }},
        {"left then right",
         [](NoteBodyEdit& e, int) {
             QTest::keyClick(&e, Qt::Key_Left);
             QTest::keyClick(&e, Qt::Key_Right);
         },
         [](const std::string& t, int p) {
             return Outcome{p, "", t};
         }},
        {"select across the break",
         [](NoteBodyEdit& e, int) {
             QTest::keyClick(&e, Qt::Key_Right);
             QTest::keyClick(&e, Qt::Key_Left, Qt::ShiftModifier);
             QTest::keyClick(&e, Qt::Key_Left, Qt::ShiftModifier);
         },
         [](const std::string& t, int p) {
             return Outcome{p - 1, t.substr(std::size_t(p - 1), 2), t};
         }},
        {"cut across the break",
         [](NoteBodyEdit& e, int) {
             QTest::keyClick(&e, Qt::Key_Left);
             QTest::keyClick(&e, Qt::Key_Right, Qt::ShiftModifier);
             QTest::keyClick(&e, Qt::Key_Right, Qt::ShiftModifier);
             e.cut();
         },
         [&](const std::string& t, int p) {
             return Outcome{p - 1, "", erased(t, p - 1, 2)};
         }},
        {"double click on the line's first letter",
         [](NoteBodyEdit& e, int p) {
             QTextCursor at = e.textCursor();
             at.setPosition(p);
             QTest::mouseDClick(e.viewport(), Qt::LeftButton, {}, e.cursorRect(at).center() + QPoint(2, 0));
         },
         [](const std::string& t, int p) {
             const auto space = [](char c) { return c == ' '; };
             const auto begin = std::find_if(t.rbegin() + std::ptrdiff_t(t.size()) - p, t.rend(), space).base();
             const auto end = std::find_if(t.begin() + p, t.end(), space);
             return Outcome{int(end - t.begin()), std::string(begin, end), t};
         }},
    };
    for (const std::string& text :
         {std::string(8000, 'x'), repeated("Hold the last chord and wait for the cue. ", 8000)}) {
        for (const Action& action : actions) {
            NoteBodyEdit& e = open(text, 4000);
            const QTextLayout& layout = *e.document()->firstBlock().layout();
            const int start = layout.lineForTextPosition(4000).textStart();
            ASSERT_GT(start, 0);
            QTextCursor cursor = e.textCursor();
            cursor.setPosition(start);
            e.setTextCursor(cursor);
            action.act(e, start);
            const Outcome expected = action.expected(text, start);
            EXPECT_EQ(e.textCursor().position(), expected.position) << action.what << " in " << text.size();
            EXPECT_EQ(e.textCursor().selectedText().toStdString(), expected.selected) << action.what;
            // Compared whole, reported short: the texts are thousands of characters long.
            EXPECT_TRUE(stored == expected.stored)
                << action.what << " in " << text.size() << ": stored " << stored.size() << " bytes";
        }
    }
}

// A width change between edits: undo and redo step through the exact texts, and every step wraps
// as the same text laid out afresh at the width of the moment.
TEST_F(NoteBodyEditTest, UndoAfterAResizeRestoresTextsAndWrapping)
{
    for (const std::string& text :
         {std::string(8000, 'x'), repeated("Hold the last chord and wait for the cue. ", 8000)}) {
        NoteBodyEdit& e = open(text, 4000);
        typeText(e, QStringLiteral("ab"));
        const std::string first = text.substr(0, 4000) + "ab" + text.substr(4000);
        e.resize(250, 400);
        QCoreApplication::processEvents();
        QTextCursor cursor = e.textCursor();
        cursor.setPosition(6000);
        e.setTextCursor(cursor);
        typeText(e, QStringLiteral("cd"));
        const std::string second = first.substr(0, 6000) + "cd" + first.substr(6000);
        e.resize(410, 400);
        QCoreApplication::processEvents();
        const struct {
            const char* what;
            void (QPlainTextEdit::*step)();
            const std::string& expected;
        } steps[] = {
            {"undo", &QPlainTextEdit::undo, first},
            {"undo again", &QPlainTextEdit::undo, text},
            {"redo", &QPlainTextEdit::redo, first},
            {"redo again", &QPlainTextEdit::redo, second},
        };
        for (const auto& s : steps) {
            (e.*s.step)();
            QCoreApplication::processEvents();
            ASSERT_TRUE(stored == s.expected) << s.what << " in " << text.size() << ": stored " << stored.size()
                                              << " bytes, expected " << s.expected.size();
            EXPECT_EQ(wrappingOf(e), freshWrapping(QString::fromStdString(s.expected), e.textCursor().position()))
                << s.what << " in " << text.size();
        }
    }
}

// The lines of a long paragraph found a stretch at a time, kept across a keystroke in its middle,
// are the editor's own: at its width, in its font and wrapping, in one word and in words.
TEST_F(NoteBodyEditTest, StretchedLinesAreTheEditorsLines)
{
    for (const std::string& text :
         {std::string(20000, 'x'), repeated("Hold the last chord and wait for the cue. ", 20000)}) {
        NoteBodyEdit& e = open(text, 10000);
        const QTextBlock block = e.document()->firstBlock();
        ParagraphLines lines(e.document()->defaultFont(), e.document()->defaultTextOption(),
                             block.layout()->lineAt(0).width());
        lines.lineCount(QString::fromStdString(text));
        typeText(e, QStringLiteral("ab"));
        QCoreApplication::processEvents();
        lines.edit(10000, 0, 2);
        const QString paragraph = block.text();
        const QTextLayout& shown = *block.layout();
        ASSERT_EQ(lines.lineCount(paragraph), shown.lineCount()) << text.size();
        for (int i = 0; i < shown.lineCount(); ++i)
            ASSERT_EQ(lines.lineStart(paragraph, i), shown.lineAt(i).textStart()) << "line " << i;
    }
}

// Selections running across the long paragraph copy exactly the text selected.
TEST_F(NoteBodyEditTest, SelectionsCopyExactly)
{
    const std::string text = std::string(3000, 'a') + "\n" + repeated("bc ", 9000);
    NoteBodyEdit& e = open(text, 2990);
    typeText(e, QStringLiteral("Z"));
    QTextCursor c = e.textCursor();
    c.setPosition(6000, QTextCursor::KeepAnchor);
    e.setTextCursor(c);
    e.copy();
    const std::string expected = std::string(10, 'a') + "\n" + repeated("bc ", 9000).substr(0, 6000 - 3002);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), expected);
    e.cut();
    EXPECT_EQ(stored, std::string(2990, 'a') + "Z" + repeated("bc ", 9000).substr(6000 - 3002));
    e.moveCursor(QTextCursor::End);
    e.paste();
    EXPECT_EQ(stored, std::string(2990, 'a') + "Z" + repeated("bc ", 9000).substr(6000 - 3002) + expected);
}

// The wrap mode follows every edit as a reading of the whole text would set it, while typing
// reads only around the keystroke.
TEST_F(NoteBodyEditTest, WrapModeFollowsEachEdit)
{
    const std::string run300(300, 'r');
    const std::string run401(401, 'l');
    const struct {
        const char* what;
        std::string start;
        int at;
        int selectTo; // a selection the typed text replaces; -1 for none
        const char* typed;
        QTextOption::WrapMode wrap;
    } cases[] = {
        {"a run grows past the limit", std::string(400, 'x'), 400, -1, "y", QTextOption::WrapAnywhere},
        {"two runs joined across the keystroke", run300 + " " + run300, 300, 301, "j", QTextOption::WrapAnywhere},
        {"a break splits the only long run", "go " + run401, 203, -1, " ", QTextOption::WrapAtWordBoundaryOrAnywhere},
        {"a break in one of two long runs", run401 + " " + run401, 200, -1, " ", QTextOption::WrapAnywhere},
        {"a long run far from the keystroke", run401 + " " + run300 + " " + repeated("w ", 2000), 2600, -1, "k",
         QTextOption::WrapAnywhere},
        {"typing beside a short run", repeated("w ", 2000) + run300, 2100, -1, "abc",
         QTextOption::WrapAtWordBoundaryOrAnywhere},
        {"a long run deleted", "go " + run401 + " on", 3, 404, "", QTextOption::WrapAtWordBoundaryOrAnywhere},
        {"a paragraph break splits the run", run401, 200, -1, "\n", QTextOption::WrapAtWordBoundaryOrAnywhere},
    };
    for (const auto& c : cases) {
        NoteBodyEdit& e = open(c.start, c.at);
        if (c.selectTo >= 0) {
            QTextCursor cursor = e.textCursor();
            cursor.setPosition(c.selectTo, QTextCursor::KeepAnchor);
            e.setTextCursor(cursor);
        }
        if (std::string(c.typed) == "\n")
            QTest::keyClick(&e, Qt::Key_Return);
        else if (*c.typed)
            typeText(e, QString::fromUtf8(c.typed));
        else
            QTest::keyClick(&e, Qt::Key_Delete);
        EXPECT_EQ(e.wordWrapMode(), c.wrap) << c.what;
        EXPECT_EQ(stored, e.toPlainText().toStdString()) << c.what;
    }
}

} // namespace
