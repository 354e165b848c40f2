// The note's body editor on its own: what it stores after each kind of edit, how it wraps and
// places the cursor in long paragraphs, and the keys, mouse, clipboard, input method, scrolling
// and drawing of a plain-text field.
#include <QAccessible>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QStyleHints>
#include <QTest>
#include <QTextLayout>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Views/KitTestSupport.h"
#include "Views/EditPanelView/ItemForms/NoteBodyEdit.h"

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
    w.lineStarts = edit.lineStarts();
    const int cursor = edit.cursorPosition();
    w.cursorLine = int(std::upper_bound(w.lineStarts.begin(), w.lineStarts.end(), cursor) - w.lineStarts.begin()) - 1;
    w.cursorX = edit.cursorRect().x();
    return w;
}

// Line starts of every paragraph laid out whole by Qt at the editor's width, font and wrapping.
std::vector<int> editorParagraphStarts(NoteBodyEdit& edit)
{
    std::vector<int> starts;
    int at = 0;
    for (const QString& paragraph : edit.toPlainText().split(u'\n')) {
        QTextOption option;
        option.setWrapMode(edit.wordWrapMode());
        option.setTextDirection(paragraph.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        QTextLayout layout(paragraph, edit.font());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(edit.lineWidth());
            starts.push_back(at + line.textStart());
        }
        layout.endLayout();
        at += int(paragraph.size()) + 1;
    }
    return starts;
}

// What a screen reader is told, one line an event, while a test listens.
std::vector<std::string>* heardEvents = nullptr;

void hearAccessibleEvent(QAccessibleEvent* event)
{
    if (!heardEvents || !qobject_cast<NoteBodyEdit*>(event->object()))
        return;
    const auto quoted = [](const QString& text) { return "'" + text.toStdString() + "'"; };
    const auto at = [event] {
        return " @" + std::to_string(static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition());
    };
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto& e = *static_cast<QAccessibleTextInsertEvent*>(event);
        heardEvents->push_back("insert " + std::to_string(e.changePosition()) + " " + quoted(e.textInserted()) + at());
        break;
    }
    case QAccessible::TextRemoved: {
        const auto& e = *static_cast<QAccessibleTextRemoveEvent*>(event);
        heardEvents->push_back("remove " + std::to_string(e.changePosition()) + " " + quoted(e.textRemoved()) + at());
        break;
    }
    case QAccessible::TextUpdated: {
        const auto& e = *static_cast<QAccessibleTextUpdateEvent*>(event);
        heardEvents->push_back("update " + std::to_string(e.changePosition()) + " " + quoted(e.textRemoved()) + "->"
                               + quoted(e.textInserted()) + at());
        break;
    }
    case QAccessible::TextSelectionChanged: {
        const auto& e = *static_cast<QAccessibleTextSelectionEvent*>(event);
        heardEvents->push_back("select " + std::to_string(e.selectionStart()) + "-" + std::to_string(e.selectionEnd())
                               + at());
        break;
    }
    case QAccessible::TextCaretMoved:
        heardEvents->push_back("cursor" + at());
        break;
    default:
        break;
    }
}

// Listens as a screen reader would for as long as it lives.
class ScreenReaderEar {
public:
    // The offscreen platform has no screen reader bridge, so Qt itself never reports as active.
    ScreenReaderEar()
    {
        heardEvents = &heard;
        NoteBodyEdit::setAccessibleListener(&hearAccessibleEvent);
    }
    ~ScreenReaderEar()
    {
        NoteBodyEdit::setAccessibleListener(nullptr);
        heardEvents = nullptr;
    }
    ScreenReaderEar(const ScreenReaderEar&) = delete;
    ScreenReaderEar& operator=(const ScreenReaderEar&) = delete;
    // What was heard since the last call.
    std::vector<std::string> take() { return std::exchange(heard, {}); }

private:
    std::vector<std::string> heard;
};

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
        edit->setCursorPosition(at);
        QCoreApplication::processEvents();
        return *edit;
    }

    // A fresh editor showing `text` with the cursor at `at`: how the same text lays out from scratch.
    Wrapping freshWrapping(const QString& text, int at)
    {
        NoteBodyEdit fresh(Binding<std::string>::constant(text.toStdString()));
        fresh.resize(edit->size());
        fresh.show();
        fresh.setCursorPosition(at);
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
            const int last = int(e.toPlainText().size());
            e.setCursorPosition(std::min(anchor, last));
            e.setCursorPosition(std::min(position, last), QTextCursor::KeepAnchor);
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
             moveTo(0, int(e.toPlainText().size()))(e);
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
        EXPECT_EQ(wrappingOf(e), freshWrapping(e.toPlainText(), e.cursorPosition())) << c.text.size();
        EXPECT_EQ(e.lineStarts(), editorParagraphStarts(e)) << c.text.size();
        // Lines move, not the first: the cursor goes down and up by lines as laid out.
        const int before = e.cursorPosition();
        QTest::keyClick(&e, Qt::Key_Down);
        QTest::keyClick(&e, Qt::Key_Up);
        EXPECT_EQ(e.cursorPosition(), before);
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
             QTest::mouseDClick(e.viewport(), Qt::LeftButton, {}, e.cursorRect(p).center() + QPoint(2, 0));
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
            const std::vector<int> starts = e.lineStarts();
            const int start = *(std::upper_bound(starts.begin(), starts.end(), 4000) - 1);
            ASSERT_GT(start, 0);
            e.setCursorPosition(start);
            action.act(e, start);
            const Outcome expected = action.expected(text, start);
            EXPECT_EQ(e.cursorPosition(), expected.position) << action.what << " in " << text.size();
            EXPECT_EQ(e.selectedText().toStdString(), expected.selected) << action.what;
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
        e.setCursorPosition(6000);
        typeText(e, QStringLiteral("cd"));
        const std::string second = first.substr(0, 6000) + "cd" + first.substr(6000);
        e.resize(410, 400);
        QCoreApplication::processEvents();
        const struct {
            const char* what;
            void (NoteBodyEdit::*step)();
            const std::string& expected;
        } steps[] = {
            {"undo", &NoteBodyEdit::undo, first},
            {"undo again", &NoteBodyEdit::undo, text},
            {"redo", &NoteBodyEdit::redo, first},
            {"redo again", &NoteBodyEdit::redo, second},
        };
        for (const auto& s : steps) {
            (e.*s.step)();
            QCoreApplication::processEvents();
            ASSERT_TRUE(stored == s.expected) << s.what << " in " << text.size() << ": stored " << stored.size()
                                              << " bytes, expected " << s.expected.size();
            EXPECT_EQ(wrappingOf(e), freshWrapping(QString::fromStdString(s.expected), e.cursorPosition()))
                << s.what << " in " << text.size();
            EXPECT_EQ(e.lineStarts(), editorParagraphStarts(e)) << s.what << " in " << text.size();
        }
    }
}

// The lines of a long paragraph found a stretch at a time, kept across keystrokes in its middle,
// are where Qt breaks the whole paragraph: at the editor's width, in its font and wrapping, in one
// word and in words, asked for from the cursor down and then all of them.
TEST_F(NoteBodyEditTest, StretchedLinesAreTheWholeParagraphsLines)
{
    for (const std::string& text :
         {std::string(20000, 'x'), repeated("Hold the last chord and wait for the cue. ", 20000)}) {
        NoteBodyEdit& e = open(text, 10000);
        typeText(e, QStringLiteral("ab"));
        QTest::keyClick(&e, Qt::Key_Backspace);
        QCoreApplication::processEvents();
        const std::vector<int> whole = editorParagraphStarts(e);
        const std::vector<int> starts = e.lineStarts();
        ASSERT_EQ(starts.size(), whole.size()) << text.size();
        EXPECT_TRUE(starts == whole) << text.size();
    }
}

// Selections running across the long paragraph copy exactly the text selected.
TEST_F(NoteBodyEditTest, SelectionsCopyExactly)
{
    const std::string text = std::string(3000, 'a') + "\n" + repeated("bc ", 9000);
    NoteBodyEdit& e = open(text, 2990);
    typeText(e, QStringLiteral("Z"));
    e.setCursorPosition(6000, QTextCursor::KeepAnchor);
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
        if (c.selectTo >= 0)
            e.setCursorPosition(c.selectTo, QTextCursor::KeepAnchor);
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

// The keys of a plain-text field, each from a cursor (and anchor) in two short paragraphs: where
// the cursor and anchor end, and what is stored.
TEST_F(NoteBodyEditTest, KeysMoveSelectAndEditAsTextFieldsDo)
{
    const std::string start = "Hold the last chord\nand wait";
    using Key = std::pair<Qt::Key, Qt::KeyboardModifiers>;
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const struct {
        const char* what;
        int at;
        int anchor; // -1: none
        std::vector<Key> keys;
        int cursor;
        int expectedAnchor;
        const char* stored; // nullptr: unchanged
    } cases[] = {
        {"right", 0, -1, {{Qt::Key_Right, none}}, 1, 1, nullptr},
        {"left at the start", 0, -1, {{Qt::Key_Left, none}}, 0, 0, nullptr},
        {"left over the paragraph break", 20, -1, {{Qt::Key_Left, none}}, 19, 19, nullptr},
        {"ctrl right to the next word", 0, -1, {{Qt::Key_Right, ctrl}}, 5, 5, nullptr},
        {"ctrl left to the word's start", 7, -1, {{Qt::Key_Left, ctrl}}, 5, 5, nullptr},
        {"end of the line", 2, -1, {{Qt::Key_End, none}}, 19, 19, nullptr},
        {"home of the line", 24, -1, {{Qt::Key_Home, none}}, 20, 20, nullptr},
        {"ctrl end", 3, -1, {{Qt::Key_End, ctrl}}, 28, 28, nullptr},
        {"ctrl home", 25, -1, {{Qt::Key_Home, ctrl}}, 0, 0, nullptr},
        {"down past a shorter line's end and up again keeps x",
         17,
         -1,
         {{Qt::Key_Down, none}, {Qt::Key_Up, none}},
         17,
         17,
         nullptr},
        {"down to a shorter line's end", 17, -1, {{Qt::Key_Down, none}}, 28, 28, nullptr},
        {"up on the first line stays", 3, -1, {{Qt::Key_Up, none}}, 3, 3, nullptr},
        {"down on the last line stays", 23, -1, {{Qt::Key_Down, none}}, 23, 23, nullptr},
        {"shift right selects", 0, -1, {{Qt::Key_Right, shift}, {Qt::Key_Right, shift}}, 2, 0, nullptr},
        {"shift ctrl left selects a word", 8, -1, {{Qt::Key_Left, ctrl | shift}}, 5, 8, nullptr},
        {"left collapses a selection to its start", 5, 2, {{Qt::Key_Left, none}}, 2, 2, nullptr},
        {"right collapses a selection to its end", 5, 2, {{Qt::Key_Right, none}}, 5, 5, nullptr},
        {"ctrl a", 3, -1, {{Qt::Key_A, ctrl}}, 28, 0, nullptr},
        {"backspace", 4, -1, {{Qt::Key_Backspace, none}}, 3, 3, "Hol the last chord\nand wait"},
        {"backspace joins paragraphs", 20, -1, {{Qt::Key_Backspace, none}}, 19, 19, "Hold the last chordand wait"},
        {"ctrl backspace removes a word", 8, -1, {{Qt::Key_Backspace, ctrl}}, 5, 5, "Hold  last chord\nand wait"},
        {"delete", 0, -1, {{Qt::Key_Delete, none}}, 0, 0, "old the last chord\nand wait"},
        {"ctrl delete removes to the word's end", 5, -1, {{Qt::Key_Delete, ctrl}}, 5, 5, "Hold  last chord\nand wait"},
        {"delete removes a selection", 9, 5, {{Qt::Key_Delete, none}}, 5, 5, "Hold last chord\nand wait"},
        {"enter splits the paragraph", 4, -1, {{Qt::Key_Return, none}}, 5, 5, "Hold\n the last chord\nand wait"},
        {"tab is a character", 0, -1, {{Qt::Key_Tab, none}}, 1, 1, "\tHold the last chord\nand wait"},
        {"typing replaces a selection", 8, 5, {{Qt::Key_X, none}}, 6, 6, "Hold x last chord\nand wait"},
    };
    for (const auto& c : cases) {
        NoteBodyEdit& e = open(start, c.anchor < 0 ? c.at : c.anchor);
        if (c.anchor >= 0)
            e.setCursorPosition(c.at, QTextCursor::KeepAnchor);
        for (const Key& key : c.keys)
            QTest::keyClick(&e, key.first, key.second);
        EXPECT_EQ(e.cursorPosition(), c.cursor) << c.what;
        EXPECT_EQ(e.anchorPosition(), c.expectedAnchor) << c.what;
        EXPECT_EQ(stored, c.stored ? std::string(c.stored) : start) << c.what;
        EXPECT_EQ(writes, c.stored ? 1 : 0) << c.what;
    }
}

// Ctrl+Z undoes typed characters together, Ctrl+Shift+Z and Ctrl+Y redo, each reaching the store;
// a refresh from the store shows the new text, writes nothing and starts the history anew.
TEST_F(NoteBodyEditTest, UndoKeysReachTheStoreAndARefreshClearsThem)
{
    NoteBodyEdit& e = open("Go", 2);
    QTest::keyClicks(&e, " now please");
    QTest::keyClick(&e, Qt::Key_Return);
    QTest::keyClicks(&e, "Next");
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* stored;
    } steps[] = {
        {Qt::Key_Z, Qt::ControlModifier, "Go now please\n"},
        {Qt::Key_Z, Qt::ControlModifier, "Go now please"},
        {Qt::Key_Z, Qt::ControlModifier, "Go"},
        {Qt::Key_Z, Qt::ControlModifier, "Go"},
        {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "Go now please"},
        {Qt::Key_Y, Qt::ControlModifier, "Go now please\n"},
    };
    for (const auto& s : steps) {
        QTest::keyClick(&e, s.key, s.modifiers);
        EXPECT_EQ(stored, s.stored);
        EXPECT_EQ(e.toPlainText().toStdString(), s.stored);
    }
    const int before = writes;
    stored = "Stored elsewhere";
    e.refresh();
    EXPECT_EQ(e.toPlainText(), QStringLiteral("Stored elsewhere"));
    EXPECT_EQ(e.cursorPosition(), 14);
    EXPECT_FALSE(e.isUndoAvailable());
    QTest::keyClick(&e, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(stored, "Stored elsewhere");
    EXPECT_EQ(writes, before);
}

// A click places the cursor, Shift+click and a drag select, a double click takes the word and a
// third click the paragraph; the clipboard keys and the context menu act on the selection.
TEST_F(NoteBodyEditTest, MouseAndClipboardSelectAsTextFieldsDo)
{
    // The third click counts however long the machine takes between events.
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(3600 * 1000);
    NoteBodyEdit& e = open("Hold the last chord\nand wait for the cue", 0);
    const auto at = [&](int position) {
        return e.cursorRect(position).topLeft() + QPoint(0, e.cursorRect().height() / 2);
    };
    QTest::mouseClick(e.viewport(), Qt::LeftButton, {}, at(9));
    EXPECT_EQ(e.cursorPosition(), 9);
    QTest::mouseClick(e.viewport(), Qt::LeftButton, Qt::ShiftModifier, at(25));
    EXPECT_EQ(e.selectedText(), QStringLiteral("last chord\nand w"));

    QTest::mousePress(e.viewport(), Qt::LeftButton, {}, at(5));
    QMouseEvent drag(QEvent::MouseMove, QPointF(at(13)), e.viewport()->mapToGlobal(QPointF(at(13))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(e.viewport(), &drag);
    QTest::mouseRelease(e.viewport(), Qt::LeftButton, {}, at(13));
    EXPECT_EQ(e.selectedText(), QStringLiteral("the last"));

    QTest::mouseDClick(e.viewport(), Qt::LeftButton, {}, at(30) + QPoint(2, 0));
    EXPECT_EQ(e.selectedText(), QStringLiteral("for"));
    QTest::mousePress(e.viewport(), Qt::LeftButton, {}, at(30) + QPoint(2, 0));
    QTest::mouseRelease(e.viewport(), Qt::LeftButton, {}, at(30) + QPoint(2, 0));
    EXPECT_EQ(e.selectedText(), QStringLiteral("and wait for the cue"));
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(interval);

    QTest::keyClick(&e, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("and wait for the cue"));
    QTest::keyClick(&e, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(stored, "Hold the last chord\n");
    QTest::keyClick(&e, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(&e, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(stored, "and wait for the cueHold the last chord\n");

    // The context menu: Qt's own entries, enabled as they can act.
    e.setCursorPosition(0);
    e.setCursorPosition(3, QTextCursor::KeepAnchor);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at(1), e.viewport()->mapToGlobal(at(1)));
    QApplication::sendEvent(e.viewport(), &menuEvent);
    auto* menu = e.findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    QList<bool> enabled;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        texts << action->text().section(u'\t', 0, 0);
        enabled << action->isEnabled();
    }
    EXPECT_EQ(texts, (QStringList{"&Undo", "&Redo", "Cu&t", "&Copy", "&Paste", "Delete", "Select All"}));
    EXPECT_EQ(enabled, (QList<bool>{true, false, true, true, true, true, true}));
    menu->actions().at(menu->actions().size() - 3)->trigger(); // Delete
    EXPECT_EQ(stored, " wait for the cueHold the last chord\n");
    menu->close();
}

// An input method's composition shows at the cursor without reaching the store; its commit is
// typed, and may replace text before the cursor. The method is told the text around the cursor.
TEST_F(NoteBodyEditTest, InputMethodComposesAndCommits)
{
    NoteBodyEdit& e = open("First line\nHold the chord", 16);
    const int plainX = e.cursorRect().x();
    QInputMethodEvent compose(QStringLiteral("ni"), {{QInputMethodEvent::Cursor, 2, 1}});
    QApplication::sendEvent(&e, &compose);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(e.toPlainText(), QStringLiteral("First line\nHold the chord"));
    EXPECT_GT(e.cursorRect().x(), plainX);
    EXPECT_EQ(e.inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("Hold the chord"));
    EXPECT_EQ(e.inputMethodQuery(Qt::ImCursorPosition).toInt(), 5);
    EXPECT_EQ(e.inputMethodQuery(Qt::ImAnchorPosition).toInt(), 5);
    EXPECT_EQ(e.inputMethodQuery(Qt::ImCursorRectangle).toRectF().toRect(),
              e.cursorRect().translated(e.viewport()->pos()));

    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你"));
    QApplication::sendEvent(&e, &commit);
    EXPECT_EQ(stored, "First line\nHold 你the chord");
    EXPECT_EQ(e.cursorPosition(), 17);

    // A correction of the character before the cursor.
    QInputMethodEvent replace;
    replace.setCommitString(QStringLiteral("好"), -1, 1);
    QApplication::sendEvent(&e, &replace);
    EXPECT_EQ(stored, "First line\nHold 好the chord");
    EXPECT_EQ(e.cursorPosition(), 17);
    e.setCursorPosition(11, QTextCursor::KeepAnchor);
    EXPECT_EQ(e.inputMethodQuery(Qt::ImCurrentSelection).toString(), QStringLiteral("Hold 好"));
}

// The cursor blinks only while the field has the focus and is shown: an idle window runs no timer.
TEST_F(NoteBodyEditTest, CursorBlinksOnlyWhileFocusedAndShown)
{
    NoteBodyEdit& e = open("Go", 0);
    EXPECT_TRUE(e.isBlinking());
    e.clearFocus();
    EXPECT_FALSE(e.isBlinking());
    e.setFocus();
    EXPECT_TRUE(e.isBlinking());
    e.hide();
    EXPECT_FALSE(e.isBlinking());
}

// The view scrolls by lines: to keep the cursor in view, by pages, by the wheel; a narrower field
// wraps its lines again as Qt lays out each paragraph whole.
TEST_F(NoteBodyEditTest, ScrollsAndRewraps)
{
    NoteBodyEdit& e = open(repeated("Hold the last chord and wait for the drummer's cue.\n", 6000), 0);
    QScrollBar& bar = *e.verticalScrollBar();
    QTest::keyClick(&e, Qt::Key_End, Qt::ControlModifier);
    EXPECT_GT(bar.maximum(), 50);
    EXPECT_EQ(bar.value(), bar.maximum());
    EXPECT_TRUE(e.viewport()->rect().contains(e.cursorRect()));
    QTest::keyClick(&e, Qt::Key_PageUp);
    EXPECT_EQ(bar.value(), bar.maximum() - bar.pageStep());
    EXPECT_TRUE(e.viewport()->rect().contains(e.cursorRect()));
    const int before = bar.value();
    QWheelEvent wheel(QPointF(10, 10), e.viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(e.viewport(), &wheel);
    EXPECT_LT(bar.value(), before);

    const std::vector<int> wide = e.lineStarts();
    e.resize(150, 400);
    QCoreApplication::processEvents();
    EXPECT_GT(e.lineStarts().size(), wide.size());
    EXPECT_EQ(e.lineStarts(), editorParagraphStarts(e));
}

// In one long paragraph the lines past the cursor are laid out only when asked for: the cursor
// stays in view wherever a key takes it and after each character typed there.
TEST_F(NoteBodyEditTest, TheCursorStaysInViewInALongParagraph)
{
    const std::string texts[] = {repeated("Hold the last chord and wait for the drummer's cue. ", 100 * 1000),
                                 std::string(100 * 1000, 'x')};
    for (const std::string& text : texts) {
        NoteBodyEdit& e = open(text, 0);
        const auto inView = [&e] { return e.viewport()->rect().contains(e.cursorRect()); };
        for (const Qt::Key key : {Qt::Key_End, Qt::Key_Home, Qt::Key_End}) {
            QTest::keyClick(&e, key, Qt::ControlModifier);
            EXPECT_TRUE(inView()) << text.size() << " after a move to " << e.cursorPosition();
            for (const char typed : {'a', 'b', ' '}) {
                QTest::keyClick(&e, typed);
                EXPECT_TRUE(inView()) << text.size() << " after typing at " << e.cursorPosition();
            }
            QTest::keyClick(&e, Qt::Key_Backspace);
            EXPECT_TRUE(inView()) << text.size() << " after a deletion at " << e.cursorPosition();
        }
    }
}

// What the field shows: a wrapped paragraph, a selection in the palette's highlight, and the cursor.
TEST_F(NoteBodyEditTest, DrawsTextSelectionAndCursor)
{
    NoteBodyEdit& e = open(repeated("Hold the last chord and wait for the drummer's cue. ", 1000) + "\nSecond", 30);
    e.resize(320, 200);
    e.setCursorPosition(60, QTextCursor::KeepAnchor);
    QCoreApplication::processEvents();
    const QImage image = e.grab().toImage();
    if (const QByteArray path = qgetenv("BREVANT_NOTE_SCREENSHOT"); !path.isEmpty())
        image.save(QString::fromLocal8Bit(path));
    const QColor highlight = e.palette().color(QPalette::Highlight);
    const QPoint inSelection = e.viewport()->mapTo(&e, e.cursorRect(45).center() + QPoint(0, 2));
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 60;
    };
    // Some pixel of the selected line's background is the highlight; none before the selection.
    bool highlighted = false;
    for (int dx = -20; dx <= 20; ++dx)
        highlighted = highlighted || near(image.pixelColor(inSelection + QPoint(dx, 0)), highlight);
    EXPECT_TRUE(highlighted);
    const QPoint beforeSelection = e.viewport()->mapTo(&e, e.cursorRect(2).center());
    EXPECT_FALSE(near(image.pixelColor(beforeSelection), highlight));
    // Wrapped: the paragraph's lines fill the field's height.
    EXPECT_GT(int(e.lineStarts().size()), e.viewport()->height() / e.cursorRect().height());

    // Right to left, in a long paragraph and a short one, with a composition at the cursor: drawn
    // where the cursor was, which moves on past it.
    stored = repeated("שלום עולם, ", 4000) + "\nשלום";
    e.refresh();
    e.setCursorPosition(40);
    QCoreApplication::processEvents();
    const QImage plain = e.grab().toImage();
    const int before = e.cursorRect().x();
    QInputMethodEvent compose(QStringLiteral("ni"), {{QInputMethodEvent::Cursor, 2, 1}});
    QApplication::sendEvent(&e, &compose);
    QCoreApplication::processEvents();
    const QImage composing = e.grab().toImage();
    if (const QByteArray path = qgetenv("BREVANT_NOTE_SCREENSHOT"); !path.isEmpty())
        composing.save(QString::fromLocal8Bit(path).replace(QStringLiteral(".png"), QStringLiteral("-rtl.png")));
    EXPECT_NE(composing, plain);
    EXPECT_NE(e.cursorRect().x(), before);
    EXPECT_EQ(writes, 0);
}

} // namespace

// A screen reader sees an editable multi-line text: its text, caret and selection follow real
// keys, and each edit and move is told with the positions and only the text that changed; an
// undo brings back the removed text and its selection.
TEST_F(NoteBodyEditTest, ScreenReaderFollowsKeysAndEdits)
{
    ScreenReaderEar ear;
    NoteBodyEdit& e = open("Hold the chord\nand wait", 0);
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&e);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->role(), QAccessible::EditableText);
    const QAccessible::State state = access->state();
    EXPECT_TRUE(state.editable && state.multiLine && state.focusable);
    QAccessibleTextInterface* text = access->textInterface();
    ASSERT_NE(text, nullptr);
    ASSERT_NE(access->editableTextInterface(), nullptr);
    ear.take();

    using Keys = std::function<void()>;
    const auto key = [&e](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        return [&e, k, m] { QTest::keyClick(&e, k, m); };
    };
    const struct {
        const char* what;
        Keys act;
        const char* text;
        int cursor;
        std::pair<int, int> selection; // {0, 0}: none
        std::vector<std::string> heard;
    } steps[] = {
        {"type",
         [&e] { typeText(e, QStringLiteral("Go ")); },
         "Go Hold the chord\nand wait",
         3,
         {0, 0},
         {"insert 0 'G' @1", "insert 1 'o' @2", "insert 2 ' ' @3"}},
        {"select to the line's end",
         key(Qt::Key_End, Qt::ShiftModifier),
         "Go Hold the chord\nand wait",
         17,
         {3, 17},
         {"select 3-17 @17"}},
        {"select one less",
         key(Qt::Key_Left, Qt::ShiftModifier),
         "Go Hold the chord\nand wait",
         16,
         {3, 16},
         {"select 3-16 @16"}},
        {"delete the selection",
         key(Qt::Key_Backspace),
         "Go d\nand wait",
         3,
         {0, 0},
         {"remove 3 'Hold the chor' @3", "select 3-3 @3"}},
        {"to the end", key(Qt::Key_End, Qt::ControlModifier), "Go d\nand wait", 13, {0, 0}, {"cursor @13"}},
        {"undo",
         key(Qt::Key_Z, Qt::ControlModifier),
         "Go Hold the chord\nand wait",
         16,
         {3, 16},
         {"insert 3 'Hold the chor' @16", "select 3-16 @16"}},
        {"type over the selection",
         [&e] { typeText(e, QStringLiteral("X")); },
         "Go Xd\nand wait",
         4,
         {0, 0},
         {"update 3 'Hold the chor'->'X' @4", "select 4-4 @4"}},
    };
    for (const auto& step : steps) {
        step.act();
        EXPECT_EQ(ear.take(), step.heard) << step.what;
        EXPECT_EQ(text->text(0, text->characterCount()), QString::fromUtf8(step.text)) << step.what;
        EXPECT_EQ(access->text(QAccessible::Value), QString::fromUtf8(step.text)) << step.what;
        EXPECT_EQ(text->cursorPosition(), step.cursor) << step.what;
        EXPECT_EQ(text->selectionCount(), step.selection.first != step.selection.second ? 1 : 0) << step.what;
        int start = -1;
        int end = -1;
        text->selection(0, &start, &end);
        EXPECT_EQ(std::make_pair(start, end), step.selection) << step.what;
        EXPECT_EQ(stored, step.text) << step.what;
    }
}

// Edits through the screen reader's interface are each one undo step, reach the store as typing
// does and are told like keys; its selection, caret and character boxes are the editor's.
TEST_F(NoteBodyEditTest, ScreenReaderEditsAndSelects)
{
    ScreenReaderEar ear;
    NoteBodyEdit& e = open("Hold the chord\nand wait", 0);
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&e);
    ASSERT_NE(access, nullptr);
    QAccessibleTextInterface& text = *access->textInterface();
    QAccessibleEditableTextInterface& editable = *access->editableTextInterface();
    ear.take();

    const struct {
        const char* what;
        std::function<void()> act;
        const char* stored;
        std::string heard;
    } edits[] = {
        {"insert", [&] { editable.insertText(9, QStringLiteral("last ")); }, "Hold the last chord\nand wait",
         "insert 9 'last ' @14"},
        {"delete", [&] { editable.deleteText(0, 5); }, "the last chord\nand wait", "remove 0 'Hold ' @0"},
        {"replace across a paragraph break", [&] { editable.replaceText(9, 18, QStringLiteral("note,\nthen")); },
         "the last note,\nthen wait", "update 9 'chord\nand'->'note,\nthen' @19"},
        {"out of range, clamped", [&] { editable.insertText(1000, QStringLiteral("!")); }, "the last note,\nthen wait!",
         "insert 24 '!' @25"},
    };
    std::vector<std::string> before{"Hold the chord\nand wait"};
    for (const auto& edit : edits) {
        const int written = writes;
        edit.act();
        EXPECT_EQ(stored, edit.stored) << edit.what;
        EXPECT_EQ(writes, written + 1) << edit.what;
        const std::vector<std::string> heard = ear.take();
        ASSERT_FALSE(heard.empty()) << edit.what;
        EXPECT_EQ(heard.front(), edit.heard) << edit.what;
        before.push_back(stored);
    }
    // Each undo takes back exactly one of them.
    for (std::size_t i = before.size() - 1; i > 0; --i) {
        e.undo();
        EXPECT_EQ(stored, before[i - 1]) << i;
    }

    // The interface's selection is the editor's, and removing it leaves the caret.
    ear.take();
    text.setSelection(0, 5, 9);
    EXPECT_EQ(e.selectedText(), QStringLiteral("the "));
    EXPECT_EQ(ear.take(), (std::vector<std::string>{"cursor @5", "select 5-9 @9"}));
    text.removeSelection(0);
    EXPECT_EQ(text.selectionCount(), 0);
    EXPECT_EQ(text.cursorPosition(), 9);
    text.setCursorPosition(2);
    EXPECT_EQ(e.cursorPosition(), 2);
    EXPECT_EQ(text.text(5, 9), QStringLiteral("the "));

    // A character's box is on screen where the editor draws it, and its middle finds it again.
    for (const int offset : {0, 5, 16}) {
        const QRect box = text.characterRect(offset);
        EXPECT_GT(box.width(), 0) << offset;
        EXPECT_EQ(box.topLeft(), e.viewport()->mapToGlobal(e.cursorRect(offset).topLeft())) << offset;
        EXPECT_EQ(text.offsetAtPoint(box.center() - QPoint(box.width() / 4, 0)), offset) << offset;
    }
    EXPECT_EQ(text.offsetAtPoint(e.viewport()->mapToGlobal(QPoint(-50, -50))), -1);
}

// Text dropped from another application goes in at the drop point, as one undo step written to
// the store; the drop cursor shows only while the drag is over. Anything but text is refused.
TEST_F(NoteBodyEditTest, DroppedTextGoesInAtTheDropPoint)
{
    const struct {
        const char* what;
        int dropAt;
        std::pair<int, int> selection; // selected before the drop
        const char* dropped;
        const char* stored;
        int cursor;
    } cases[] = {
        {"between words", 5, {0, 0}, "last ", "Hold last the chord\nand wait", 10},
        {"lines, away from a selection", 15, {0, 4}, "one\r\ntwo\n", "Hold the chord\none\ntwo\nand wait", 23},
    };
    for (const auto& c : cases) {
        NoteBodyEdit& e = open("Hold the chord\nand wait", c.selection.first);
        e.setCursorPosition(c.selection.second, QTextCursor::KeepAnchor);
        e.clearFocus();
        QMimeData mime;
        mime.setText(QString::fromUtf8(c.dropped));
        const QPoint point = e.cursorRect(c.dropAt).center() + QPoint(1, 0);
        const QPointF pointF(point);

        QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(e.viewport(), &enter);
        EXPECT_TRUE(enter.isAccepted()) << c.what;
        QDragMoveEvent move(point, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(e.viewport(), &move);
        EXPECT_TRUE(move.isAccepted()) << c.what;
        // The drop cursor is all that differs from the field once the drag has left.
        const QImage dragging = e.viewport()->grab().toImage();
        QDragLeaveEvent leave;
        QApplication::sendEvent(e.viewport(), &leave);
        const QImage left = e.viewport()->grab().toImage();
        const QRect caret = e.cursorRect(c.dropAt).adjusted(-1, 0, 1, 0);
        int changed = 0;
        for (int y = 0; y < left.height(); ++y) {
            for (int x = 0; x < left.width(); ++x) {
                if (dragging.pixel(x, y) != left.pixel(x, y)) {
                    ++changed;
                    EXPECT_TRUE(caret.contains(x, y)) << c.what;
                }
            }
        }
        EXPECT_GT(changed, 0) << c.what;
        QApplication::sendEvent(e.viewport(), &enter);

        QDropEvent drop(pointF, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(e.viewport(), &drop);
        EXPECT_TRUE(drop.isAccepted()) << c.what;
        EXPECT_EQ(drop.dropAction(), Qt::CopyAction) << c.what;
        EXPECT_EQ(stored, c.stored) << c.what;
        EXPECT_EQ(writes, 1) << c.what;
        EXPECT_EQ(e.cursorPosition(), c.cursor) << c.what;
        EXPECT_FALSE(e.selectedText().size()) << c.what;
        e.undo();
        EXPECT_EQ(stored, "Hold the chord\nand wait") << c.what;
    }

    NoteBodyEdit& e = open("Go", 0);
    QMimeData image;
    image.setData(QStringLiteral("image/png"), QByteArray("\x89PNG", 4));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &image, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(e.viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &image, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(e.viewport(), &drop);
    EXPECT_EQ(stored, "Go");
    EXPECT_EQ(writes, 0);
}
