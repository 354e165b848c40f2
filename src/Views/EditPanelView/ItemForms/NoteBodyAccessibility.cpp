/*
 * Lets assistive technology read and edit the note body, and passes on the editor's change events.
 * A factory registered with Qt creates one interface object for an editor. That object keeps no
 * text or cursor of its own: reads, moves and edits are forwarded to the widget, so they follow
 * the same path as typing. Events go the other way, through tellNoteBodyListeners, to one listener
 * shared by all editors or else to Qt.
 */
#include "Views/EditPanelView/ItemForms/NoteBodyAccessibility.h"

#include <QAccessibleWidget>
#include <algorithm>
#include <cstdlib>

#include "Views/EditPanelView/ItemForms/NoteBodyEdit.h"

namespace brevant {
namespace {

// What a screen reader sees of the field: an editable multi-line text with its caret and selection.
class NoteBodyAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit NoteBodyAccessible(NoteBodyEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

    // Qt finds the text interfaces through this call and not through C++ inheritance. The casts
    // matter, because each base lies at its own address in the object and the result is an untyped
    // pointer.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.multiLine = true;
        state.focusable = true;
        state.selectableText = true;
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        // The value is the whole body. Name, description and the rest come from the widget as
        // usual.
        if (kind == QAccessible::Value)
            return edit().toPlainText();
        return QAccessibleWidget::text(kind);
    }

    void selection(int index, int* start, int* end) const override
    {
        // Gives the ends in text order whichever way the selection was made: anchor 9 and cursor 4
        // yield 4 and 9. No selection, or an index other than 0, yields 0 and 0.
        const bool selected = index == 0 && edit().cursorPosition() != edit().anchorPosition();
        *start = selected ? std::min(edit().cursorPosition(), edit().anchorPosition()) : 0;
        *end = selected ? std::max(edit().cursorPosition(), edit().anchorPosition()) : 0;
    }
    int selectionCount() const override { return edit().cursorPosition() != edit().anchorPosition() ? 1 : 0; }
    // The field holds one selection: adding one replaces it.
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override
    {
        // Putting the cursor where it already is, without keeping the anchor, drops the selection
        // and leaves the caret in place.
        if (index == 0)
            edit().setCursorPosition(edit().cursorPosition());
    }
    void setSelection(int index, int start, int end) override
    {
        if (index != 0)
            return;
        // The first call sets cursor and anchor, the second moves the cursor alone. A start after
        // the end is therefore fine and leaves the caret at the front.
        edit().setCursorPosition(start);
        edit().setCursorPosition(end, QTextCursor::KeepAnchor);
    }

    int cursorPosition() const override { return edit().cursorPosition(); }
    void setCursorPosition(int position) override { edit().setCursorPosition(position); }

    QString text(int start, int end) const override
    {
        // The end is clamped to no less than the start, so a reversed range gives empty text: with
        // 10 characters, 8 to 3 becomes 8 to 8.
        const int size = characterCount();
        start = std::clamp(start, 0, size);
        end = std::clamp(end, start, size);
        return edit().textRange(start, end);
    }
    int characterCount() const override { return edit().characterCount(); }

    QRect characterRect(int offset) const override
    {
        // At the end of the text cursorRect clamps the next offset to the same place, so both x
        // are equal and the caret's own rectangle is used.
        const QRect at = edit().cursorRect(offset);
        const QRect next = edit().cursorRect(offset + 1);
        // A character's right edge is where the next one starts on its line (left of it when
        // right to left); the last of a line gets the caret's width.
        QRect rect = at;
        if (next.y() == at.y() && next.x() != at.x())
            rect = QRect(QPoint(std::min(at.x(), next.x()), at.y()), QSize(std::abs(next.x() - at.x()), at.height()));
        // The editor's rectangles are relative to its viewport, but accessibility expects screen
        // coordinates.
        return rect.translated(edit().viewport()->mapToGlobal(QPoint(0, 0)));
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        const QPoint local = edit().viewport()->mapFromGlobal(point);
        return edit().viewport()->rect().contains(local) ? edit().positionAt(local) : -1;
    }
    void scrollToSubstring(int start, int end) override
    {
        // The end goes first so that the start wins when the range is taller than the view.
        edit().ensureVisible(end);
        edit().ensureVisible(start);
    }
    // Plain text: one run without attributes.
    QString attributes(int, int* start, int* end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }

    // The three edits share replaceRange, which clamps the range, stores the new body and
    // announces the change.
    void deleteText(int start, int end) override { edit().replaceRange(start, end, QString()); }
    void insertText(int offset, const QString& text) override { edit().replaceRange(offset, offset, text); }
    void replaceText(int start, int end, const QString& text) override { edit().replaceRange(start, end, text); }

private:
    // The cast holds because the constructor accepts nothing but a NoteBodyEdit.
    NoteBodyEdit& edit() const { return static_cast<NoteBodyEdit&>(*widget()); }
};

QAccessibleInterface* noteBodyAccessibleFactory(const QString& className, QObject* object)
{
    // Qt asks with the class names from the object's own class upwards, so only the exact name is
    // answered. Null lets it go on looking.
    if (object && object->isWidgetType() && className == QLatin1StringView(NoteBodyEdit::staticMetaObject.className()))
        // Owned by Qt's accessibility registry, which deletes it with the widget.
        return new NoteBodyAccessible(static_cast<NoteBodyEdit*>(object));
    return nullptr;
}

// One for the whole process, not one per editor.
NoteBodyEdit::AccessibleListener noteBodyListener = nullptr;

} // namespace

void setNoteBodyListener(NoteBodyEdit::AccessibleListener listener)
{
    noteBodyListener = listener;
}

bool isNoteBodyAccessible(QAccessibleInterface* interface)
{
    // A null interface gives false.
    return dynamic_cast<NoteBodyAccessible*>(interface) != nullptr;
}

bool noteBodyHeard()
{
    return noteBodyListener || QAccessible::isActive();
}

void tellNoteBodyListeners(QAccessibleEvent& event)
{
    if (noteBodyListener)
        noteBodyListener(&event);
    else
        QAccessible::updateAccessibility(&event);
}

void installNoteBodyAccessibility()
{
    QAccessible::installFactory(&noteBodyAccessibleFactory);
}

} // namespace brevant
