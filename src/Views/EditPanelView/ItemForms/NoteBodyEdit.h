#pragma once

#include <QAbstractScrollArea>
#include <QAccessibleEvent>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QTextCursor>
#include <optional>
#include <string>
#include <vector>

#include "App/Support/Binding.h"
#include "Views/EditPanelView/ItemForms/NoteLayout.h"
#include "Views/EditPanelView/ItemForms/NoteText.h"

namespace brevant {

// The note's body: a plain-text field that writes only what the user types, never what a refresh
// shows. It lays out and draws only the lines in view, so a keystroke in a paragraph of any length
// costs about the same.
class NoteBodyEdit : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit NoteBodyEdit(Binding<std::string> body, QWidget* parent = nullptr);
    // Shows the stored body when it differs from the text, keeping the cursor where it was; the
    // undo history starts anew.
    void refresh();

    QString toPlainText() const { return text_.text(); }
    int cursorPosition() const { return text_.cursor(); }
    int anchorPosition() const { return text_.anchor(); }
    QString selectedText() const { return text_.selectedText(); }
    int characterCount() const { return int(text_.text().size()); }
    QString textRange(int from, int to) const { return text_.text().mid(from, to - from); }
    void setCursorPosition(int position, QTextCursor::MoveMode mode = QTextCursor::MoveAnchor);
    // The moves of the keyboard: by character, word, line, page, to the ends of a line, paragraph
    // or the text.
    void moveCursor(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode = QTextCursor::MoveAnchor);
    // A page down (up when negative), keeping the cursor's x.
    void movePage(int pages, QTextCursor::MoveMode mode = QTextCursor::MoveAnchor);
    void selectAll();
    // Whether the cursor blinks: only while the field has the focus and is shown.
    bool isBlinking() const { return blink_.isActive(); }
    // As if typed over the selection, in one undo step.
    void insertPlainText(const QString& text);
    // Puts `text` in place of [from, to), in one undo step, leaving the cursor after it.
    void replaceRange(int from, int to, const QString& text);
    // Scrolls so that the line of `position` is shown.
    void ensureVisible(int position);
    QTextOption::WrapMode wordWrapMode() const { return layout_.wrapMode(); }
    bool isUndoAvailable() const { return text_.canUndo(); }
    bool isRedoAvailable() const { return text_.canRedo(); }

    // Where the cursor at `position` is drawn, in the viewport.
    QRect cursorRect(int position) const;
    QRect cursorRect() const { return cursorRect(text_.cursor()); }
    // The position nearest a point of the viewport.
    int positionAt(const QPoint& point) const;
    // Where every line starts, laying out all of them; and the width lines wrap at.
    std::vector<int> lineStarts() const;
    qreal lineWidth() const { return layout_.width(); }

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // Hears every editor's accessibility events in Qt's place, as if a screen reader listened:
    // how tests hear them on a platform without one. Null gives them back to Qt.
    using AccessibleListener = void (*)(QAccessibleEvent*);
    static void setAccessibleListener(AccessibleListener listener);

public slots:
    void undo();
    void redo();
    void cut();
    void copy();
    void paste();

protected:
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // After the user changed the text: lines, wrapping, scrolling, and the store.
    void changed(const std::optional<TextChange>& change);
    void write();
    // After the cursor moved: shown, blinking anew, and the X11 selection told.
    void moved();
    void updateScrollRange();
    void ensureCursorVisible();
    void restartBlink();
    int visibleLines() const;
    // Tells a screen reader of the change, and of the cursor and selection.
    void announceChange(const TextChange& change);
    void announceCursor();
    void showDropAt(std::optional<int> position);
    void removeOr(int from, int to, NoteText::Kind kind);
    void copyToSelectionClipboard();

    Binding<std::string> body_;
    NoteText text_;
    // Lines are laid out when asked for, also by const queries.
    mutable NoteLayout layout_;
    // The x the cursor keeps going up and down, none until it moves so.
    std::optional<qreal> verticalX_;
    QBasicTimer blink_;
    bool cursorShown_ = true;
    QBasicTimer autoScroll_;
    bool dragging_ = false;
    // A press shortly after a double click at the same place selects the paragraph.
    QElapsedTimer sinceDoubleClick_;
    QPoint doubleClickAt_;
    // The stored text the editor last wrote or read: a refresh finding it unchanged decodes and
    // compares nothing (a long note would be, in full, on every keystroke).
    std::string written_;
    // Where dropped text would go, while a drag is over the field.
    std::optional<int> dropAt_;
    // Whether a screen reader was last told of a selection, to be told when it goes.
    bool announcedSelection_ = false;
};

} // namespace brevant
