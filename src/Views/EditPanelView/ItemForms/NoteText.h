#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace brevant {

// One change of a text: `removed` characters at `from` gave way to `added` ones.
struct TextChange {
    int from = 0;
    int removed = 0;
    int added = 0;
    bool operator==(const TextChange&) const = default;
};

// A plain text with a cursor, a selection and undo: what a text field edits, without its looks.
// Positions count UTF-16 units; paragraphs are separated by '\n'.
class NoteText {
public:
    // How an edit joins the undo history: typed characters and single deletions in a row are
    // undone together, as the platform's text fields do; anything else is a step of its own.
    enum class Kind { typing, deletion, other };

    const QString& text() const { return text_; }
    int cursor() const { return cursor_; }
    int anchor() const { return anchor_; }
    bool hasSelection() const { return cursor_ != anchor_; }
    int selectionStart() const { return std::min(cursor_, anchor_); }
    int selectionEnd() const { return std::max(cursor_, anchor_); }
    QString selectedText() const { return text_.mid(selectionStart(), selectionEnd() - selectionStart()); }

    // Replaces the whole text, forgetting the history; the cursor stays where it was, within the text.
    void reset(const QString& text);
    // Moves the cursor, clamped to the text; the anchor follows unless kept.
    void setCursor(int position, bool keepAnchor = false);

    // Puts `inserted` in place of the selection (at the cursor without one). '\r\n' and '\r' become
    // '\n'. Nothing when nothing changes.
    std::optional<TextChange> insert(const QString& inserted, Kind kind);
    // Removes [from, to) (the selection, if any, instead) as a deletion or other step.
    std::optional<TextChange> remove(int from, int to, Kind kind);

    // Where the cursor goes by one character (a whole cluster), by word (to a word's start, as
    // Ctrl+arrows do), and the word or paragraph around a position.
    int nextCharacter(int position) const;
    int previousCharacter(int position) const;
    int nextWordStart(int position) const;
    int previousWordStart(int position) const;
    std::pair<int, int> wordAround(int position) const;
    // The end of the word the position is in or before (what Ctrl+Delete removes up to).
    int wordEnd(int position) const;
    int paragraphStart(int position) const;
    int paragraphEnd(int position) const;

    bool canUndo() const { return done_ > 0; }
    bool canRedo() const { return done_ < steps_.size(); }
    std::optional<TextChange> undo();
    std::optional<TextChange> redo();
    // What the last change removed (shared with the history, so keeping it copies nothing).
    const QString& lastRemoved() const { return lastRemoved_; }
    // Ends the current typing group: the next keystroke starts an undo step of its own.
    void closeGroup() { open_ = false; }

private:
    struct Step {
        int from = 0;
        QString removed;
        QString inserted;
        Kind kind = Kind::other;
        // The cursor and anchor before the step, restored by its undo.
        int cursorBefore = 0;
        int anchorBefore = 0;
    };
    TextChange apply(int from, const QString& removed, const QString& inserted);
    void record(Step step);

    QString text_;
    int cursor_ = 0;
    int anchor_ = 0;
    std::vector<Step> steps_;
    // Steps done; those after it can be redone.
    std::size_t done_ = 0;
    // The last step may take the next keystroke into it.
    bool open_ = false;
    QString lastRemoved_;
};

} // namespace brevant
