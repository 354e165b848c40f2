/*
 * Edits plain multi-line text on a bare scroll area and keeps a bound string in step with it.
 * Keys, input methods, mouse, drops, menu and assistive technology all work on text_; an edit then
 * ends in changed() and a cursor move mostly in moved(). changed() brings the layout up to date
 * first, since scrolling, cursor and painting ask it for lines, then writes the body and announces
 * the change. refresh() takes in bodies changed elsewhere, with written_ holding the last one
 * known. The scroll bar counts lines, not pixels.
 */
#include "Views/EditPanelView/ItemForms/NoteBodyEdit.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <algorithm>
#include <cmath>

#include "Views/EditPanelView/ItemForms/NoteBodyAccessibility.h"
#include "Views/Theme/Theme.h"

namespace brevant {

namespace {

// Space between the field's inside edge and its text.
constexpr int textMargin = 4;

// Characters either side of the cursor an input method is told of: enough for any composition,
// never a whole long paragraph.
constexpr int surroundingReach = 500;

using Op = QTextCursor::MoveOperation;

// One key and what it does to the cursor. event() uses the table to claim the keys and
// keyPressEvent to carry them out, so a new entry works in both.
struct KeyMove {
    QKeySequence::StandardKey key;
    Op operation;
    bool select;
    // Pages down (up when negative) instead of the operation.
    int pages = 0;
};

// The platform's keys for moving and selecting, as a text field reads them.
constexpr KeyMove keyMoves[] = {
    {QKeySequence::MoveToNextChar, Op::Right, false},
    {QKeySequence::MoveToPreviousChar, Op::Left, false},
    {QKeySequence::MoveToNextWord, Op::WordRight, false},
    {QKeySequence::MoveToPreviousWord, Op::WordLeft, false},
    {QKeySequence::MoveToNextLine, Op::Down, false},
    {QKeySequence::MoveToPreviousLine, Op::Up, false},
    {QKeySequence::MoveToNextPage, Op::NoMove, false, 1},
    {QKeySequence::MoveToPreviousPage, Op::NoMove, false, -1},
    {QKeySequence::MoveToStartOfLine, Op::StartOfLine, false},
    {QKeySequence::MoveToEndOfLine, Op::EndOfLine, false},
    {QKeySequence::MoveToStartOfBlock, Op::StartOfBlock, false},
    {QKeySequence::MoveToEndOfBlock, Op::EndOfBlock, false},
    {QKeySequence::MoveToStartOfDocument, Op::Start, false},
    {QKeySequence::MoveToEndOfDocument, Op::End, false},
    {QKeySequence::SelectNextChar, Op::Right, true},
    {QKeySequence::SelectPreviousChar, Op::Left, true},
    {QKeySequence::SelectNextWord, Op::WordRight, true},
    {QKeySequence::SelectPreviousWord, Op::WordLeft, true},
    {QKeySequence::SelectNextLine, Op::Down, true},
    {QKeySequence::SelectPreviousLine, Op::Up, true},
    {QKeySequence::SelectNextPage, Op::NoMove, true, 1},
    {QKeySequence::SelectPreviousPage, Op::NoMove, true, -1},
    {QKeySequence::SelectStartOfLine, Op::StartOfLine, true},
    {QKeySequence::SelectEndOfLine, Op::EndOfLine, true},
    {QKeySequence::SelectStartOfBlock, Op::StartOfBlock, true},
    {QKeySequence::SelectEndOfBlock, Op::EndOfBlock, true},
    {QKeySequence::SelectStartOfDocument, Op::Start, true},
    {QKeySequence::SelectEndOfDocument, Op::End, true},
};

// Keys the field takes before any shortcut of the window could.
constexpr QKeySequence::StandardKey fieldKeys[] = {
    QKeySequence::Undo,
    QKeySequence::Redo,
    QKeySequence::Cut,
    QKeySequence::Copy,
    QKeySequence::Paste,
    QKeySequence::SelectAll,
    QKeySequence::Delete,
    QKeySequence::DeleteStartOfWord,
    QKeySequence::DeleteEndOfWord,
    QKeySequence::InsertParagraphSeparator,
    QKeySequence::InsertLineSeparator,
};

// Tells characters to insert from commands. Ctrl+B is refused, while Ctrl+Alt with a printable
// character passes. Control characters such as the "\r" of Return are refused too, so they cannot
// slip into the text.
bool isTypedText(const QKeyEvent& event)
{
    const QString text = event.text();
    if (text.isEmpty())
        return false;
    // Ctrl with a letter is a command; with Alt too it is AltGr's character.
    const Qt::KeyboardModifiers mods = event.modifiers();
    if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier))
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint() || c == u'\t'; });
}

QString menuText(const char* text, QKeySequence::StandardKey key)
{
    // Looks the label up in the translation context of Qt's own text widgets, so their
    // translations serve this menu as well.
    const QString label = QCoreApplication::translate("QWidgetTextControl", text);
    const QKeySequence shortcut(key);
    // QMenu shows what follows a tab in its shortcut column. It is text only and registers no
    // shortcut.
    return shortcut.isEmpty() ? label : label + u'\t' + shortcut.toString(QKeySequence::NativeText);
}

} // namespace

void NoteBodyEdit::setAccessibleListener(AccessibleListener listener)
{
    setNoteBodyListener(listener);
}

// The layout receives the text here once and later hears only that it changed, so text_ has to be
// constructed before layout_. The first refresh() comes last, when the font and the accessibility
// factory are in place.
NoteBodyEdit::NoteBodyEdit(Binding<std::string> body, QWidget* parent)
    : QAbstractScrollArea(parent), body_(std::move(body)), layout_(text_.text(), Font::bodyText())
{
    setMinimumHeight(150);
    setFont(Font::bodyText());
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral(
                      "QAbstractScrollArea { background: %1; border: 1px solid %2; border-radius: 6px; padding: 4px; }")
                      .arg(Color::fieldFill().name(QColor::HexArgb), Color::hairline().name(QColor::HexArgb)));
    setContentsMargins(0, 2, 0, 0);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setInputMethodHints(Qt::ImhMultiLine);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    setAcceptDrops(true);
    // Events of the viewport reach the handlers below with viewport coordinates, which is what
    // positionAt and cursorRect work in.
    viewport()->setAcceptDrops(true);
    layout_.setFont(font());
    installNoteBodyAccessibility();
    // Qt may have made a plain scroll area's interface for the field while it was being built.
    QAccessibleInterface* known = QAccessible::queryAccessibleInterface(this);
    // Removing the generic interface makes Qt ask the factory, installed just above, the next time
    // one is needed.
    if (known && !isNoteBodyAccessible(known))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
    refresh();
}

// Takes in the bound body if it differs from the one last read or written. The editor's own writes
// return at the first comparison, so cursor and composition survive them.
void NoteBodyEdit::refresh()
{
    std::string body = body_.get();
    if (body == written_)
        return;
    const QString stored = QString::fromStdString(body);
    written_ = std::move(body);
    // Different bytes can still decode to the text already shown. Then written_ is updated and the
    // view stays untouched.
    if (stored == text_.text())
        return;
    // Must come before the reset, as the event needs the old text. The whole body is reported as
    // replaced from position 0.
    if (noteBodyHeard()) {
        QAccessibleTextUpdateEvent event(this, 0, text_.text(), stored);
        tellNoteBodyListeners(event);
    }
    text_.reset(stored);
    // A composition belongs to a place in the old text, so it is dropped.
    layout_.setPreedit(-1, QString(), 0);
    const QTextOption::WrapMode mode = noteWrapMode(stored, layout_.wrapMode(), std::nullopt);
    // The mode depends on the text as a whole. Setting a new one takes the place of the reset; one
    // of the two has to run, or the layout would still describe the old text.
    if (mode != layout_.wrapMode())
        layout_.setWrapMode(mode);
    else
        layout_.reset();
    verticalX_.reset();
    updateScrollRange();
    viewport()->update();
}

void NoteBodyEdit::write()
{
    // Known before the write, whose refresh then finds the body unchanged.
    written_ = text_.text().toStdString();
    // The comparison avoids handing the binding a body it already has.
    if (written_ != body_.get())
        body_.set(written_);
}

// The common end of the edits. Nothing means the edit changed nothing, and then neither the body
// is written nor an event sent.
void NoteBodyEdit::changed(const std::optional<TextChange>& change)
{
    if (!change)
        return;
    // The layout can follow a single change only while the wrap mode stays the same; otherwise the
    // new mode is set instead.
    const QTextOption::WrapMode mode = noteWrapMode(text_.text(), layout_.wrapMode(), change);
    if (mode != layout_.wrapMode())
        layout_.setWrapMode(mode);
    else
        layout_.edit(*change);
    // The remembered x belongs to a run of vertical moves, which an edit ends.
    verticalX_.reset();
    updateScrollRange();
    ensureCursorVisible();
    restartBlink();
    viewport()->update();
    write();
    // Announced last, when text, layout and bound body agree.
    if (noteBodyHeard())
        announceChange(*change);
}

// The common end of cursor moves. It leaves verticalX_ alone, so callers reset it themselves
// unless they move vertically.
void NoteBodyEdit::moved()
{
    ensureCursorVisible();
    restartBlink();
    viewport()->update();
    if (noteBodyHeard())
        announceCursor();
}

// Has to run before the next edit, because the removed text is read from the latest one. The added
// text is cut from the new body: a change from 5 with 4 added is characters 5 to 8.
void NoteBodyEdit::announceChange(const TextChange& change)
{
    const QString& removed = text_.lastRemoved();
    const QString added = text_.text().mid(change.from, change.added);
    const auto send = [this](QAccessibleTextCursorEvent&& event) {
        event.setCursorPosition(text_.cursor());
        tellNoteBodyListeners(event);
    };
    // Text both removed and added is one update, so typing over a selection is not heard as two
    // separate edits.
    if (!removed.isEmpty() && !added.isEmpty())
        send(QAccessibleTextUpdateEvent(this, change.from, removed, added));
    else if (!added.isEmpty())
        send(QAccessibleTextInsertEvent(this, change.from, added));
    else
        send(QAccessibleTextRemoveEvent(this, change.from, removed));
    // An undo can bring back a selection.
    if (text_.hasSelection() || announcedSelection_)
        announceCursor();
}

// announcedSelection_ remembers whether the last message told of a selection. After selecting 3 to
// 7, a click at 5 still sends a selection event, now an empty one, so listeners learn that it
// ended. The move after that is a plain cursor event.
void NoteBodyEdit::announceCursor()
{
    // A selection, or the end of one, is told with the cursor; a plain move as the cursor alone.
    if (text_.hasSelection() || announcedSelection_) {
        QAccessibleTextSelectionEvent event(this, text_.selectionStart(), text_.selectionEnd());
        event.setCursorPosition(text_.cursor());
        tellNoteBodyListeners(event);
    } else {
        QAccessibleTextCursorEvent event(this, text_.cursor());
        tellNoteBodyListeners(event);
    }
    announcedSelection_ = text_.hasSelection();
}

int NoteBodyEdit::visibleLines() const
{
    // Counts whole lines: a viewport 150 high with lines of 17 gives (150 - 8) / 17 = 8. The
    // minimum of 1 keeps page steps and the scrolling sums working in a tiny field.
    return std::max(1, (viewport()->height() - 2 * textMargin) / layout_.lineHeight());
}

void NoteBodyEdit::updateScrollRange()
{
    const int lines = layout_.lineCount();
    const int shown = visibleLines();
    verticalScrollBar()->setRange(0, std::max(0, lines - shown));
    verticalScrollBar()->setPageStep(shown);
    verticalScrollBar()->setSingleStep(1);
}

void NoteBodyEdit::ensureCursorVisible()
{
    ensureVisible(text_.cursor());
}

void NoteBodyEdit::ensureVisible(int position)
{
    const int line = layout_.lineOf(std::clamp(position, 0, int(text_.text().size())));
    // Finding the line may lay out more of a long paragraph than the range counted.
    updateScrollRange();
    QScrollBar& bar = *verticalScrollBar();
    if (line < bar.value())
        bar.setValue(line);
    else if (line >= bar.value() + visibleLines())
        bar.setValue(line - visibleLines() + 1);
}

// Shows the cursor at once, so it stays visible while typing or moving, and starts the blink
// afresh.
void NoteBodyEdit::restartBlink()
{
    cursorShown_ = true;
    const int flash = QApplication::cursorFlashTime();
    // The flash time covers a whole on-off cycle, hence half of it per tick. Zero or less means no
    // blinking: the timer stops and the cursor stays shown.
    if (hasFocus() && isVisible() && flash > 0)
        blink_.start(flash / 2, this);
    else
        blink_.stop();
}

void NoteBodyEdit::setCursorPosition(int position, QTextCursor::MoveMode mode)
{
    text_.setCursor(position, mode == QTextCursor::KeepAnchor);
    verticalX_.reset();
    moved();
}

// Works out a target for the operation, sets it and finishes through moved(). Left and Right are
// directions on screen, so they swap in a right-to-left paragraph; next and previous follow the
// text's order.
void NoteBodyEdit::moveCursor(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode)
{
    const int at = text_.cursor();
    const bool keep = mode == QTextCursor::KeepAnchor;
    const auto rightToLeft = [&] {
        // Direction is judged by the cursor's paragraph alone, as one body can mix both.
        const int start = text_.paragraphStart(at);
        return QStringView(text_.text()).sliced(start, text_.paragraphEnd(at) - start).isRightToLeft();
    };
    // Without Shift, a horizontal move collapses a selection to its side.
    if (!keep && text_.hasSelection() && (operation == Op::Left || operation == Op::Right)) {
        // Left goes to the selection's start in left-to-right text (true != false). In
        // right-to-left text it goes to the end (true != true is false), because that side lies on
        // the left.
        const bool toStart = (operation == Op::Left) != rightToLeft();
        setCursorPosition(toStart ? text_.selectionStart() : text_.selectionEnd());
        return;
    }
    int target = at;
    bool keepsX = false;
    const auto byLines = [&](int lines) {
        const qreal x = verticalX_ ? *verticalX_ : layout_.xOf(at);
        const int line = layout_.lineOf(at) + lines;
        keepsX = true;
        verticalX_ = x;
        // Past the first or last line the cursor stays, as in the platform's fields.
        if (line < 0 || line >= layout_.lineCount())
            return at;
        return layout_.positionAt(line, x);
    };
    switch (operation) {
    case Op::Left:
        target = rightToLeft() ? text_.nextCharacter(at) : text_.previousCharacter(at);
        break;
    case Op::Right:
        target = rightToLeft() ? text_.previousCharacter(at) : text_.nextCharacter(at);
        break;
    case Op::NextCharacter:
        target = text_.nextCharacter(at);
        break;
    case Op::PreviousCharacter:
        target = text_.previousCharacter(at);
        break;
    case Op::WordLeft:
        target = rightToLeft() ? text_.nextWordStart(at) : text_.previousWordStart(at);
        break;
    case Op::WordRight:
        target = rightToLeft() ? text_.previousWordStart(at) : text_.nextWordStart(at);
        break;
    case Op::NextWord:
        target = text_.nextWordStart(at);
        break;
    case Op::PreviousWord:
        target = text_.previousWordStart(at);
        break;
    case Op::Up:
        target = byLines(-1);
        break;
    case Op::Down:
        target = byLines(1);
        break;
    case Op::StartOfLine:
        // A line here is a laid-out one, so in a wrapped paragraph it can start in the middle; the
        // block operations go to the ends of the paragraph.
        target = layout_.lineStart(layout_.lineOf(at));
        break;
    case Op::EndOfLine:
        target = layout_.lineEnd(layout_.lineOf(at));
        break;
    case Op::StartOfBlock:
        target = text_.paragraphStart(at);
        break;
    case Op::EndOfBlock:
        target = text_.paragraphEnd(at);
        break;
    case Op::Start:
        target = 0;
        break;
    case Op::End:
        target = int(text_.text().size());
        break;
    default:
        break;
    }
    text_.setCursor(target, keep);
    // Moves other than Up and Down end the vertical run.
    if (!keepsX)
        verticalX_.reset();
    moved();
    if (keep)
        copyToSelectionClipboard();
}

void NoteBodyEdit::movePage(int pages, QTextCursor::MoveMode mode)
{
    const int at = text_.cursor();
    const qreal x = verticalX_ ? *verticalX_ : layout_.xOf(at);
    const int lines = pages * visibleLines();
    // A page from the first or last line goes no further than it, keeping the x.
    const int line = std::clamp(layout_.lineOf(at) + lines, 0, layout_.lineCount() - 1);
    const int target = layout_.positionAt(line, x);
    // The view moves by the page with the cursor, where there is room.
    QScrollBar& bar = *verticalScrollBar();
    // The bar limits the value to its range itself. moved() then scrolls further only if the
    // cursor is still out of view.
    bar.setValue(bar.value() + lines);
    text_.setCursor(target, mode == QTextCursor::KeepAnchor);
    verticalX_ = x;
    moved();
}

void NoteBodyEdit::selectAll()
{
    // Anchor at the start, cursor at the end, so moved() brings the end of the text into view.
    text_.setCursor(0);
    text_.setCursor(int(text_.text().size()), true);
    moved();
    copyToSelectionClipboard();
}

void NoteBodyEdit::insertPlainText(const QString& text)
{
    changed(text_.insert(text, NoteText::Kind::other));
}

// Replaces a range by selecting it and inserting over it. The end is clamped to no less than the
// start, so with 10 characters 8 to 3 becomes an insertion at 8.
void NoteBodyEdit::replaceRange(int from, int to, const QString& text)
{
    const int size = int(text_.text().size());
    from = std::clamp(from, 0, size);
    text_.setCursor(from);
    text_.setCursor(std::clamp(to, from, size), true);
    const std::optional<TextChange> change = text_.insert(text, NoteText::Kind::other);
    // Even when the text did not change, the cursor has been moved, so the view and listeners
    // still need to know.
    if (change)
        changed(change);
    else
        moved();
}

// A selection takes precedence over the range given. Callers that mean just the selection pass 0
// and 0, which removes nothing by itself.
void NoteBodyEdit::removeOr(int from, int to, NoteText::Kind kind)
{
    changed(text_.remove(from, to, kind));
}

void NoteBodyEdit::undo()
{
    changed(text_.undo());
}

void NoteBodyEdit::redo()
{
    changed(text_.redo());
}

void NoteBodyEdit::copy()
{
    // With nothing selected the clipboard keeps its content.
    if (text_.hasSelection())
        QApplication::clipboard()->setText(text_.selectedText());
}

void NoteBodyEdit::cut()
{
    if (!text_.hasSelection())
        return;
    copy();
    removeOr(0, 0, NoteText::Kind::other);
}

void NoteBodyEdit::paste()
{
    const QString pasted = QApplication::clipboard()->text();
    // A clipboard without text leaves the selection as it is instead of replacing it with nothing.
    if (!pasted.isEmpty())
        insertPlainText(pasted);
}

void NoteBodyEdit::copyToSelectionClipboard()
{
    QClipboard& clipboard = *QApplication::clipboard();
    // The selection clipboard, pasted with the middle button, exists on some platforms only, such
    // as X11. An empty selection does not overwrite it.
    if (clipboard.supportsSelection() && text_.hasSelection())
        clipboard.setText(text_.selectedText(), QClipboard::Selection);
}

QRect NoteBodyEdit::cursorRect(int position) const
{
    position = std::clamp(position, 0, int(text_.text().size()));
    const int line = layout_.lineOf(position) - verticalScrollBar()->value();
    const int x = textMargin + int(std::floor(layout_.xOf(position)));
    return {x, textMargin + line * layout_.lineHeight(), 1, layout_.lineHeight()};
}

std::vector<int> NoteBodyEdit::lineStarts() const
{
    std::vector<int> starts;
    // Counted again as lines are laid out: past an edit in a long paragraph they are estimates.
    for (int line = 0; line < layout_.lineCount(); ++line)
        starts.push_back(layout_.lineStart(line));
    return starts;
}

// The reverse of cursorRect for the current scroll position. Points outside the text are brought
// to the nearest line.
int NoteBodyEdit::positionAt(const QPoint& point) const
{
    const int lines = layout_.lineCount();
    // Rounds down instead of towards zero: at y -10 with lines of 17, -14 / 17 gives row -1, the
    // line above the view, which dragging past the top edge relies on.
    const int row = int(std::floor(qreal(point.y() - textMargin) / layout_.lineHeight()));
    const int line = std::clamp(verticalScrollBar()->value() + row, 0, lines - 1);
    // Above the first line means the start of the text, whatever the x.
    if (point.y() < textMargin && line == 0)
        return 0;
    return layout_.positionAt(line, point.x() - textMargin);
}

bool NoteBodyEdit::event(QEvent* event)
{
    // Qt offers a key here before its shortcuts get it. Accepting makes it arrive as a normal key
    // press, so what is claimed here has to match what keyPressEvent handles.
    if (event->type() == QEvent::ShortcutOverride) {
        auto& key = static_cast<QKeyEvent&>(*event);
        const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
        const bool plain = mods == Qt::NoModifier || mods == Qt::ShiftModifier;
        // Qt's codes for character keys lie below Key_Escape, so the first test covers them and
        // the rest names the editing keys. Shift is allowed, and the keypad flag was taken out
        // above.
        const bool editingKey =
            plain
            && (key.key() < Qt::Key_Escape || key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter
                || key.key() == Qt::Key_Delete || key.key() == Qt::Key_Backspace || key.key() == Qt::Key_Home
                || key.key() == Qt::Key_End || key.key() == Qt::Key_Left || key.key() == Qt::Key_Right
                || key.key() == Qt::Key_Up || key.key() == Qt::Key_Down || key.key() == Qt::Key_Tab);
        const bool standard =
            std::any_of(std::begin(fieldKeys), std::end(fieldKeys), [&](auto k) { return key.matches(k); })
            || std::any_of(std::begin(keyMoves), std::end(keyMoves),
                           [&](const KeyMove& m) { return key.matches(m.key); })
            || (key.key() == Qt::Key_Y && mods == Qt::ControlModifier);
        if (editingKey || standard || isTypedText(key)) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

bool NoteBodyEdit::focusNextPrevChild(bool)
{
    // Tab is a character of the text, as in the platform's multi-line fields.
    return false;
}

// The first matching branch wins. Commands and moves are tested before typed text, so a key that
// is both acts as a command.
void NoteBodyEdit::keyPressEvent(QKeyEvent* event)
{
    const auto matches = [event](QKeySequence::StandardKey key) { return event->matches(key); };
    const int at = text_.cursor();
    if (matches(QKeySequence::Undo))
        undo();
    else if (matches(QKeySequence::Redo) || (event->key() == Qt::Key_Y && event->modifiers() == Qt::ControlModifier))
        redo();
    else if (matches(QKeySequence::Cut))
        cut();
    else if (matches(QKeySequence::Copy))
        copy();
    else if (matches(QKeySequence::Paste))
        paste();
    else if (matches(QKeySequence::SelectAll))
        selectAll();
    else if (matches(QKeySequence::DeleteStartOfWord))
        removeOr(text_.previousWordStart(at), at, NoteText::Kind::other);
    else if (matches(QKeySequence::DeleteEndOfWord))
        removeOr(at, text_.wordEnd(at), NoteText::Kind::other);
    else if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
        // One code point back, as the platform's fields do: a combining mark goes alone.
        int from = at - 1;
        // Characters beyond 16 bits take two units. With such a pair at 4 and 5 and the cursor at
        // 6, `from` goes from 5 to 4 and both halves are removed together.
        if (from > 0 && text_.text()[from].isLowSurrogate() && text_.text()[from - 1].isHighSurrogate())
            --from;
        removeOr(from, at, NoteText::Kind::deletion);
    } else if (matches(QKeySequence::Delete))
        removeOr(at, text_.nextCharacter(at), NoteText::Kind::deletion);
    else if (matches(QKeySequence::InsertParagraphSeparator) || matches(QKeySequence::InsertLineSeparator))
        changed(text_.insert(QStringLiteral("\n"), NoteText::Kind::other));
    else if (const auto move = std::find_if(std::begin(keyMoves), std::end(keyMoves),
                                            [&](const KeyMove& m) { return matches(m.key); });
             move != std::end(keyMoves)) {
        const auto mode = move->select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
        // The page entries carry NoMove as their operation, so the page count decides which way to
        // go.
        if (move->pages != 0)
            movePage(move->pages, mode);
        else
            moveCursor(move->operation, mode);
    } else if (event->key() == Qt::Key_Backtab)
        event->ignore();
    else if (isTypedText(*event))
        changed(text_.insert(event->text(), NoteText::Kind::typing));
    else {
        // Left to the parent widget, since the field has no use for the key.
        event->ignore();
        return;
    }
    event->accept();
}

// First applies what the input method commits, then shows what it is still composing. The order
// matters, as the composition is placed at the cursor the commit leaves behind.
void NoteBodyEdit::inputMethodEvent(QInputMethodEvent* event)
{
    const int at = text_.cursor();
    if (event->replacementLength() > 0 || !event->commitString().isEmpty()) {
        // The range counts from the cursor: at 10, a start of -3 and a length of 3 select 7 to 10,
        // which the commit then replaces. An existing selection is replaced instead.
        if (event->replacementLength() > 0 && !text_.hasSelection()) {
            const int from = std::clamp(at + event->replacementStart(), 0, int(text_.text().size()));
            text_.setCursor(from);
            text_.setCursor(from + event->replacementLength(), true);
        }
        if (!event->commitString().isEmpty())
            changed(text_.insert(event->commitString(), NoteText::Kind::typing));
        else
            changed(text_.remove(0, 0, NoteText::Kind::other));
    }
    // The caret stands at the end of the composition unless the event names another place.
    int preeditCursor = int(event->preeditString().size());
    for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor)
            preeditCursor = attribute.start;
    }
    // The composition lives in the layout alone. It reaches neither text_ nor the bound body
    // before it is committed, and an empty string ends it.
    layout_.setPreedit(text_.cursor(), event->preeditString(), preeditCursor);
    updateScrollRange();
    ensureCursorVisible();
    viewport()->update();
    event->accept();
}

QVariant NoteBodyEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const int at = text_.cursor();
    // The window stays within the paragraph. With a paragraph from 0 to 2000 and the cursor at
    // 1200 it runs from 700 to 1700, and the cursor is reported as 500. Text, cursor and anchor
    // must all count from `first`.
    const int first = std::max(text_.paragraphStart(at), at - surroundingReach);
    const int last = std::min(text_.paragraphEnd(at), at + surroundingReach);
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        // Moved from viewport to widget coordinates, in which input methods ask.
        return QRectF(cursorRect().translated(viewport()->pos()));
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return at - first;
    case Qt::ImAnchorPosition:
        // The anchor may lie in another paragraph, so it is brought to the window's nearest edge.
        return std::clamp(text_.anchor(), first, last) - first;
    case Qt::ImSurroundingText:
        return text_.text().mid(first, last - first);
    case Qt::ImTextBeforeCursor:
        return text_.text().mid(first, at - first);
    case Qt::ImTextAfterCursor:
        return text_.text().mid(at, last - at);
    case Qt::ImCurrentSelection:
        return text_.selectedText();
    case Qt::ImAbsolutePosition:
        return at;
    case Qt::ImHints:
        return int(inputMethodHints());
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// Paints from the layout's lines, beginning with the scroll bar's top line. A cursor of -1 means
// none: the field has no focus or the blink is in its off half.
void NoteBodyEdit::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const int first = verticalScrollBar()->value();
    const int lines = layout_.lineCount();
    const int last = first + visibleLines();
    const int cursor = hasFocus() && cursorShown_ ? text_.cursor() : -1;
    layout_.draw(painter, textMargin, textMargin, first, last, text_.selectionStart(), text_.selectionEnd(), cursor,
                 palette());
    if (dropAt_)
        painter.fillRect(cursorRect(*dropAt_), palette().text());
    // Lines laid out to be drawn can make a long paragraph's count exact.
    if (layout_.lineCount() != lines)
        QMetaObject::invokeMethod(this, &NoteBodyEdit::updateScrollRange, Qt::QueuedConnection);
}

void NoteBodyEdit::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Takes the margin off both sides. The new width can change the number of lines, so the range
    // is counted after it.
    layout_.setWidth(viewport()->width() - 2 * textMargin);
    updateScrollRange();
}

// Left sets the cursor, or extends the selection with Shift, and begins a drag. Middle pastes the
// selection clipboard at the point.
void NoteBodyEdit::mousePressEvent(QMouseEvent* event)
{
    const int at = positionAt(event->position().toPoint());
    if (event->button() == Qt::MiddleButton) {
        QClipboard& clipboard = *QApplication::clipboard();
        if (clipboard.supportsSelection()) {
            const QString pasted = clipboard.text(QClipboard::Selection);
            text_.setCursor(at);
            if (!pasted.isEmpty())
                insertPlainText(pasted);
            moved();
        }
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // Qt reports a third click as a plain press, so it is recognised by its time and distance from
    // the last double click.
    const bool tripleClick =
        sinceDoubleClick_.isValid() && sinceDoubleClick_.elapsed() < QApplication::doubleClickInterval()
        && (event->position().toPoint() - doubleClickAt_).manhattanLength() < QApplication::startDragDistance();
    // Used up by this press, so a fourth click is an ordinary one again.
    sinceDoubleClick_.invalidate();
    if (tripleClick) {
        text_.setCursor(text_.paragraphStart(at));
        // The extra position takes in the line break: a paragraph from 10 to 25 is selected to 26.
        // The last one has no break, hence the limit.
        text_.setCursor(std::min(int(text_.text().size()), text_.paragraphEnd(at) + 1), true);
    } else {
        text_.setCursor(at, event->modifiers() & Qt::ShiftModifier);
        dragging_ = true;
    }
    verticalX_.reset();
    moved();
}

void NoteBodyEdit::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_ || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint point = event->position().toPoint();
    text_.setCursor(positionAt(point), true);
    // Past the top or bottom the text scrolls on while the button is held.
    if (viewport()->rect().contains(point))
        autoScroll_.stop();
    else if (!autoScroll_.isActive())
        autoScroll_.start(50, this);
    // The timer carries on scrolling while the pointer rests outside, when no more move events
    // come.
    moved();
}

void NoteBodyEdit::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        dragging_ = false;
        autoScroll_.stop();
        // Copied on release and not while dragging, so the clipboard gets the finished selection
        // once.
        copyToSelectionClipboard();
    }
}

// Selects the word and notes time and place, from which mousePressEvent recognises a triple click.
// Clearing dragging_ keeps a small movement before the release from changing the word selection.
void NoteBodyEdit::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const auto [start, end] = text_.wordAround(positionAt(event->position().toPoint()));
    text_.setCursor(start);
    text_.setCursor(end, true);
    sinceDoubleClick_.start();
    doubleClickAt_ = event->position().toPoint();
    dragging_ = false;
    moved();
    copyToSelectionClipboard();
}

void NoteBodyEdit::contextMenuEvent(QContextMenuEvent* event)
{
    auto* menu = new QMenu(this);
    // popup() returns at once, so the menu has to delete itself when it closes. What is enabled is
    // decided now, when it opens.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool selected = text_.hasSelection();
    menu->addAction(menuText("&Undo", QKeySequence::Undo), this, &NoteBodyEdit::undo)->setEnabled(text_.canUndo());
    menu->addAction(menuText("&Redo", QKeySequence::Redo), this, &NoteBodyEdit::redo)->setEnabled(text_.canRedo());
    menu->addSeparator();
    menu->addAction(menuText("Cu&t", QKeySequence::Cut), this, &NoteBodyEdit::cut)->setEnabled(selected);
    menu->addAction(menuText("&Copy", QKeySequence::Copy), this, &NoteBodyEdit::copy)->setEnabled(selected);
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    menu->addAction(menuText("&Paste", QKeySequence::Paste), this, &NoteBodyEdit::paste)
        ->setEnabled(clip && clip->hasText());
    menu->addAction(QCoreApplication::translate("QWidgetTextControl", "Delete"), this,
                    [this] { removeOr(0, 0, NoteText::Kind::other); })
        ->setEnabled(selected);
    menu->addSeparator();
    menu->addAction(menuText("Select All", QKeySequence::SelectAll), this, &NoteBodyEdit::selectAll)
        ->setEnabled(!text_.text().isEmpty());
    // The name Qt gives the edit menus of its own text widgets.
    menu->setObjectName(QStringLiteral("qt_edit_menu"));
    menu->popup(event->globalPos());
}

void NoteBodyEdit::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
    viewport()->update();
}

void NoteBodyEdit::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    blink_.stop();
    // Repaints without the cursor, which paintEvent draws only with focus.
    viewport()->update();
}

void NoteBodyEdit::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    restartBlink();
}

void NoteBodyEdit::hideEvent(QHideEvent* event)
{
    QAbstractScrollArea::hideEvent(event);
    blink_.stop();
}

// A new font changes line heights and breaks, so the layout is updated before the range is
// counted.
void NoteBodyEdit::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        layout_.setFont(font());
        updateScrollRange();
    }
}

void NoteBodyEdit::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == blink_.timerId()) {
        cursorShown_ = !cursorShown_;
        // Repaints just the strip around the cursor, two pixels wider on each side, instead of the
        // whole text.
        viewport()->update(cursorRect().adjusted(-2, 0, 2, 0));
    } else if (event->timerId() == autoScroll_.timerId()) {
        // A timer event has no position, so the pointer is asked for directly.
        const QPoint point = viewport()->mapFromGlobal(QCursor::pos());
        QScrollBar& bar = *verticalScrollBar();
        // One line per tick of 50 ms, up or down, and none while the pointer is level with the
        // view. The position is read after scrolling, so the selection reaches the line that has
        // just come into view.
        bar.setValue(bar.value() + (point.y() < 0 ? -1 : point.y() > viewport()->height() ? 1 : 0));
        text_.setCursor(positionAt(point), true);
        viewport()->update();
        if (noteBodyHeard())
            announceCursor();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

void NoteBodyEdit::scrollContentsBy(int, int)
{
    // The amounts are in lines and not pixels, so nothing is shifted; the text is painted again
    // from the new top line.
    viewport()->update();
}

// Moves the marker of where a drop would land. The old place is repainted while dropAt_ still
// holds it, then the new one; nothing removes the marker.
void NoteBodyEdit::showDropAt(std::optional<int> position)
{
    if (position == dropAt_)
        return;
    if (dropAt_)
        viewport()->update(cursorRect(*dropAt_).adjusted(-2, 0, 2, 0));
    dropAt_ = position;
    if (dropAt_)
        viewport()->update(cursorRect(*dropAt_).adjusted(-2, 0, 2, 0));
}

void NoteBodyEdit::dragEnterEvent(QDragEnterEvent* event)
{
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    showDropAt(positionAt(event->position().toPoint()));
}

void NoteBodyEdit::dragMoveEvent(QDragMoveEvent* event)
{
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    showDropAt(positionAt(event->position().toPoint()));
}

void NoteBodyEdit::dragLeaveEvent(QDragLeaveEvent*)
{
    showDropAt(std::nullopt);
}

void NoteBodyEdit::dropEvent(QDropEvent* event)
{
    showDropAt(std::nullopt);
    const QString dropped = event->mimeData()->text();
    if (dropped.isEmpty()) {
        event->ignore();
        return;
    }
    // Copied in, never moved: the source keeps its text.
    event->setDropAction(Qt::CopyAction);
    // Plain accept() keeps the copy action just set, whereas accepting the proposed action could
    // turn it back into a move.
    event->accept();
    const int at = positionAt(event->position().toPoint());
    // An empty range: the text goes in at the point, and a selection elsewhere is given up but not
    // replaced.
    replaceRange(at, at, dropped);
    setFocus(Qt::MouseFocusReason);
}

} // namespace brevant
