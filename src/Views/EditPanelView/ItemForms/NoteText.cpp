#include "Views/EditPanelView/ItemForms/NoteText.h"

#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <utility>

namespace brevant {

namespace {

QString withNewlines(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// Characters either side of a position that a move by word or character reads: a word longer
// than this moves by this much, which keeps a move in a long paragraph from reading all of it.
constexpr int navigationWindow = 1000;

// The part of the paragraph around `position` a move reads, as a layout that knows its clusters
// and words, and where it starts in the text.
struct Neighbourhood {
    int start = 0;
    int end = 0;
};

Neighbourhood neighbourhoodOf(const NoteText& text, int position)
{
    return {std::max(text.paragraphStart(position), position - navigationWindow),
            std::min(text.paragraphEnd(position), position + navigationWindow)};
}

int movedWithin(const NoteText& text, int position, bool forward, QTextLayout::CursorMode mode)
{
    const Neighbourhood near = neighbourhoodOf(text, position);
    QTextLayout layout(text.text().mid(near.start, near.end - near.start));
    const int local = position - near.start;
    return near.start + (forward ? layout.nextCursorPosition(local, mode) : layout.previousCursorPosition(local, mode));
}

} // namespace

int NoteText::paragraphStart(int position) const
{
    if (position <= 0)
        return 0;
    return int(text_.lastIndexOf(u'\n', position - 1)) + 1;
}

int NoteText::paragraphEnd(int position) const
{
    const qsizetype end = text_.indexOf(u'\n', position);
    return end < 0 ? int(text_.size()) : int(end);
}

int NoteText::nextCharacter(int position) const
{
    if (position >= text_.size())
        return int(text_.size());
    if (text_[position] == u'\n')
        return position + 1;
    return movedWithin(*this, position, true, QTextLayout::SkipCharacters);
}

int NoteText::previousCharacter(int position) const
{
    if (position <= 0)
        return 0;
    if (text_[position - 1] == u'\n')
        return position - 1;
    return movedWithin(*this, position, false, QTextLayout::SkipCharacters);
}

int NoteText::nextWordStart(int position) const
{
    if (position >= text_.size())
        return int(text_.size());
    if (position == paragraphEnd(position))
        return position + 1;
    return movedWithin(*this, position, true, QTextLayout::SkipWords);
}

int NoteText::previousWordStart(int position) const
{
    if (position <= 0)
        return 0;
    if (position == paragraphStart(position))
        return position - 1;
    return movedWithin(*this, position, false, QTextLayout::SkipWords);
}

std::pair<int, int> NoteText::wordAround(int position) const
{
    // The whole paragraph: a word selected by a double click may be as long as it.
    const int first = paragraphStart(position);
    const QString part = text_.mid(first, paragraphEnd(position) - first);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, part);
    const int local = position - first;
    finder.setPosition(local);
    // On a word's first letter the word starts here; elsewhere at the boundary before.
    int start = local;
    if (!finder.isAtBoundary() || !(finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem))
        start = std::max<int>(0, int(finder.toPreviousBoundary()));
    finder.setPosition(start);
    int end = int(finder.toNextBoundary());
    if (end < 0)
        end = int(part.size());
    return {first + start, first + end};
}

int NoteText::wordEnd(int position) const
{
    const Neighbourhood near = neighbourhoodOf(*this, position);
    if (position >= near.end)
        return nextCharacter(position);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text_.mid(near.start, near.end - near.start));
    finder.setPosition(position - near.start);
    for (qsizetype at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary()) {
        if (finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem)
            return near.start + int(at);
    }
    return near.end;
}

void NoteText::reset(const QString& text)
{
    text_ = text;
    steps_.clear();
    done_ = 0;
    open_ = false;
    cursor_ = std::clamp(cursor_, 0, int(text_.size()));
    anchor_ = cursor_;
}

void NoteText::setCursor(int position, bool keepAnchor)
{
    const int clamped = std::clamp(position, 0, int(text_.size()));
    // A move ends typing only where the next keystroke would not continue it.
    cursor_ = clamped;
    if (!keepAnchor)
        anchor_ = clamped;
}

TextChange NoteText::apply(int from, const QString& removed, const QString& inserted)
{
    text_.replace(from, removed.size(), inserted);
    lastRemoved_ = removed;
    cursor_ = anchor_ = from + int(inserted.size());
    return {from, int(removed.size()), int(inserted.size())};
}

void NoteText::record(Step step)
{
    steps_.resize(done_);
    if (open_ && !steps_.empty() && step.kind != Kind::other && steps_.back().kind == step.kind) {
        Step& last = steps_.back();
        const bool typedOn =
            step.kind == Kind::typing && step.removed.isEmpty() && step.from == last.from + int(last.inserted.size());
        // Backspace removes just before the last removal, Delete at its place.
        const bool backspace = step.kind == Kind::deletion && step.from + int(step.removed.size()) == last.from;
        const bool forward = step.kind == Kind::deletion && step.from == last.from;
        if (typedOn) {
            last.inserted += step.inserted;
            return;
        }
        if (backspace) {
            last.removed.prepend(step.removed);
            last.from = step.from;
            return;
        }
        if (forward) {
            last.removed += step.removed;
            return;
        }
    }
    steps_.push_back(std::move(step));
    done_ = steps_.size();
    // A paragraph break or a replaced selection stands alone, as does what follows it.
    const Step& last = steps_.back();
    // Typing over a selection starts a group; the characters typed after it join it.
    open_ = last.kind != Kind::other && !last.inserted.contains(u'\n');
}

std::optional<TextChange> NoteText::insert(const QString& inserted, Kind kind)
{
    const QString added = withNewlines(inserted);
    const int from = selectionStart();
    const int removed = selectionEnd() - from;
    if (added.isEmpty() && removed == 0)
        return std::nullopt;
    Step step{from, text_.mid(from, removed), added, kind, cursor_, anchor_};
    const TextChange change = apply(from, step.removed, added);
    record(std::move(step));
    return change;
}

std::optional<TextChange> NoteText::remove(int from, int to, Kind kind)
{
    if (hasSelection()) {
        from = selectionStart();
        to = selectionEnd();
        kind = Kind::other;
    }
    from = std::clamp(from, 0, int(text_.size()));
    to = std::clamp(to, from, int(text_.size()));
    if (from == to)
        return std::nullopt;
    Step step{from, text_.mid(from, to - from), QString(), kind, cursor_, anchor_};
    const TextChange change = apply(from, step.removed, QString());
    record(std::move(step));
    return change;
}

std::optional<TextChange> NoteText::undo()
{
    if (!canUndo())
        return std::nullopt;
    const Step& step = steps_[--done_];
    const TextChange change = apply(step.from, step.inserted, step.removed);
    cursor_ = step.cursorBefore;
    anchor_ = step.anchorBefore;
    open_ = false;
    return change;
}

std::optional<TextChange> NoteText::redo()
{
    if (!canRedo())
        return std::nullopt;
    const Step& step = steps_[done_++];
    const TextChange change = apply(step.from, step.removed, step.inserted);
    open_ = false;
    return change;
}

} // namespace brevant
