/*
 * Breaks a plain text into lines of equal height, converts between text positions, line numbers
 * and x coordinates, and paints the result. The text is cut at '\n' into paragraphs: one of up to
 * 2000 characters holds a single QTextLayout, a longer one holds ParagraphLines and small layouts
 * made per line on demand. Line numbers come from adding up the paragraphs' line counts, redone
 * after changes clear counted_. The text belongs to the caller, who must change it first and then
 * call edit or reset before asking anything else.
 */
#include "Views/EditPanelView/ItemForms/NoteLayout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

// Longer runs without a break wrap anywhere: breaking such a run at word boundaries lays the
// paragraph out in time growing with the square of its length.
constexpr qsizetype longestWrappedWord = 400;

// Longer paragraphs find their lines a stretch at a time; shorter ones are laid out whole.
constexpr int longParagraph = 2000;

// Lines of a long paragraph kept laid out for drawing: a few screens' worth.
constexpr std::size_t keptShownLines = 300;

// The run must be longer than `length`: with 400, the 401st character in a row without a space
// returns true.
bool hasUnbrokenRun(QStringView text, qsizetype length)
{
    if (text.size() <= length)
        return false;
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > length)
            return true;
    }
    return false;
}

bool hasSpace(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

} // namespace

QTextOption::WrapMode noteWrapMode(QStringView text, QTextOption::WrapMode current,
                                   const std::optional<TextChange>& change)
{
    bool unbroken = false;
    // Only a pure insertion can take the short way. A removal may join two runs by taking the
    // space between them, or cut the long one, so the whole text is read.
    if (change && change->removed == 0) {
        if (current == QTextOption::WrapAnywhere) {
            // An insertion without a break only lengthens runs; one with a break may have split
            // the long run, wherever it was.
            unbroken = !hasSpace(text.sliced(change->from, change->added)) || hasUnbrokenRun(text, longestWrappedWord);
        } else {
            // No long run before: only a run through the inserted text can be one now.
            const qsizetype start = std::max<qsizetype>(0, change->from - longestWrappedWord - 1);
            // The window reaches 401 characters to each side, enough to show any run over 400 that
            // touches the insertion. One character typed at 1000 in a long text reads [599, 1402).
            const qsizetype end =
                std::min<qsizetype>(text.size(), qsizetype(change->from) + change->added + longestWrappedWord + 1);
            unbroken = hasUnbrokenRun(text.sliced(start, end - start), longestWrappedWord);
        }
    } else {
        unbroken = hasUnbrokenRun(text, longestWrappedWord);
    }
    return unbroken ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
}

// Keeps a reference to `text`, which must outlive the layout. The paragraphs are built at once
// through setFont, at the default width until setWidth is called.
NoteLayout::NoteLayout(const QString& text, const QFont& font) : text_(text)
{
    option_.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setFont(font);
}

void NoteLayout::setFont(const QFont& font)
{
    font_ = font;
    // Rounded up to a whole number, so a font 15.2 high gives lines of 16.
    lineHeight_ = std::max(1, int(std::ceil(QFontMetricsF(font_).height())));
    reset();
}

void NoteLayout::setWidth(qreal width)
{
    // Clamped before the comparison, so that repeated calls with zero or a negative width don't
    // lay everything out again.
    width = std::max<qreal>(width, 1);
    if (width == width_)
        return;
    width_ = width;
    reset();
}

void NoteLayout::setWrapMode(QTextOption::WrapMode mode)
{
    if (mode == option_.wrapMode())
        return;
    option_.setWrapMode(mode);
    reset();
}

QStringView NoteLayout::textOf(const Paragraph& paragraph) const
{
    return QStringView(text_).sliced(paragraph.start, paragraph.length);
}

// The direction is the paragraph's own, so a line of a long paragraph laid out alone doesn't pick
// one from its own few words.
QTextOption NoteLayout::optionFor(const Paragraph& paragraph) const
{
    QTextOption option = option_;
    option.setTextDirection(paragraph.direction);
    return option;
}

void NoteLayout::layOutWhole(Paragraph& p)
{
    p.whole = std::make_unique<QTextLayout>(textOf(p).toString(), font_);
    p.whole->setTextOption(optionFor(p));
    p.whole->setCacheEnabled(true);
    // The paragraph's end counts as inside: it is the position of the break, and the next
    // paragraph starts one later, so one paragraph at most takes the composed text.
    if (preeditPosition_ >= p.start && preeditPosition_ <= p.start + p.length && !preedit_.isEmpty()) {
        p.whole->setPreeditArea(preeditPosition_ - p.start, preedit_);
        QTextCharFormat underlined;
        underlined.setFontUnderline(true);
        p.whole->setFormats({{preeditPosition_ - p.start, int(preedit_.size()), underlined}});
    }
    p.whole->beginLayout();
    int count = 0;
    for (QTextLine line = p.whole->createLine(); line.isValid(); line = p.whole->createLine()) {
        // The width decides how much text the line takes, so it must be set before the next
        // createLine.
        line.setLineWidth(width_);
        line.setPosition(QPointF(0, qreal(count) * lineHeight_));
        ++count;
    }
    p.whole->endLayout();
    p.lineCount = std::max(1, count);
}

// Needs start and length set. Leaves exactly one of `whole` and `lines` non-null, which is how the
// other methods tell short paragraphs from long ones.
void NoteLayout::build(Paragraph& p)
{
    p.direction = textOf(p).isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    p.shown.clear();
    if (p.length <= longParagraph) {
        p.lines.reset();
        layOutWhole(p);
        return;
    }
    p.whole.reset();
    // optionFor reads p.direction, so the direction has to be found before this.
    p.lines = std::make_unique<ParagraphLines>(font_, optionFor(p), width_);
    p.lineCount = p.lines->lineCount(textOf(p));
}

// "a\n\nb" gives paragraphs at 0, 2 and 3 with lengths 1, 0 and 1. An empty text still gives one
// empty paragraph, so paragraphs_ is never left empty.
void NoteLayout::reset()
{
    paragraphs_.clear();
    int start = 0;
    for (;;) {
        const qsizetype end = text_.indexOf(u'\n', start);
        Paragraph p;
        p.start = start;
        p.length = int((end < 0 ? text_.size() : end) - start);
        build(p);
        paragraphs_.push_back(std::move(p));
        if (end < 0)
            break;
        start = int(end) + 1;
    }
    counted_ = false;
}

// The last paragraph starting at or before `position`. With starts 0, 2 and 3, position 1 (a
// break) belongs to the first. The starts must be in ascending order.
std::size_t NoteLayout::paragraphAt(int position) const
{
    const auto after = std::upper_bound(paragraphs_.begin(), paragraphs_.end(), position,
                                        [](int at, const Paragraph& p) { return at < p.start; });
    return std::size_t(std::max<std::ptrdiff_t>(0, after - paragraphs_.begin() - 1));
}

// Runs when text_ is already changed but paragraphs_ still describes the old text: the paragraphs
// touched are looked up by old positions, the added characters are read from the new text.
void NoteLayout::edit(const TextChange& change)
{
    const int delta = change.added - change.removed;
    const std::size_t first = paragraphAt(change.from);
    const std::size_t last = paragraphAt(change.from + change.removed);
    const bool breakAdded = QStringView(text_).sliced(change.from, change.added).contains(u'\n');
    for (std::size_t i = last + 1; i < paragraphs_.size(); ++i)
        paragraphs_[i].start += delta;
    counted_ = false;
    // Removing a break would put `last` in a later paragraph, so here the edit stayed within one.
    if (first == last && !breakAdded) {
        Paragraph& p = paragraphs_[first];
        p.length += delta;
        // Built anew when it was short, has shrunk to the limit or has changed direction, since
        // the lines held depend on each of these.
        if (!p.lines || p.length <= longParagraph || (p.direction == Qt::RightToLeft) != textOf(p).isRightToLeft()) {
            build(p);
            return;
        }
        const int from = change.from - p.start;
        p.lines->edit(from, change.removed, change.added);
        p.lineCount = p.lines->estimatedLineCount();
        // Lines drawn before the edit keep their layouts, moved with the text after it.
        std::map<int, std::unique_ptr<QTextLayout>> kept;
        // With 2 characters at 100 replaced by 5, a line from 40 to 90 stays, one starting at 102
        // moves to 105, and one that ends at 100 or overlaps the edit is dropped.
        for (auto& [start, layout] : p.shown) {
            if (start + layout->text().size() < from)
                kept.emplace(start, std::move(layout));
            else if (start >= from + change.removed)
                kept.emplace(start + delta, std::move(layout));
        }
        p.shown = std::move(kept);
        return;
    }
    // Paragraphs joined or split: those touched are found afresh.
    const int start = paragraphs_[first].start;
    // The start of `last` was not shifted above, so delta is added here. Removing the break of
    // "ab\ncd" gives 3 + 2 - 1 = 4, the joined paragraph's end.
    const int end = paragraphs_[last].start + paragraphs_[last].length + delta;
    std::vector<Paragraph> fresh;
    for (int at = start;;) {
        const qsizetype stop = text_.indexOf(u'\n', at);
        Paragraph p;
        p.start = at;
        p.length = int((stop < 0 || stop > end ? end : stop) - at);
        build(p);
        fresh.push_back(std::move(p));
        // A break exactly at `end` closes the last paragraph touched; the one after it is already
        // in the list, shifted.
        if (stop < 0 || stop >= end)
            break;
        at = int(stop) + 1;
    }
    paragraphs_.erase(paragraphs_.begin() + std::ptrdiff_t(first), paragraphs_.begin() + std::ptrdiff_t(last) + 1);
    paragraphs_.insert(paragraphs_.begin() + std::ptrdiff_t(first), std::make_move_iterator(fresh.begin()),
                       std::make_move_iterator(fresh.end()));
}

// The composed text is not in text_, so no position moves. Both the paragraph that showed it
// before and the one that shows it now are refreshed.
void NoteLayout::setPreedit(int position, const QString& preedit, int preeditCursor)
{
    const int before = preeditPosition_;
    preeditPosition_ = preedit.isEmpty() ? -1 : position;
    preedit_ = preedit;
    preeditCursor_ = preeditCursor;
    for (const int at : {before, preeditPosition_}) {
        // The old position may lie past the end if the text has shrunk since.
        if (at < 0 || at > text_.size())
            continue;
        Paragraph& p = paragraphs_[paragraphAt(at)];
        if (p.whole)
            layOutWhole(p);
        p.shown.clear();
    }
    counted_ = false;
}

// Counts of 3, 1 and 2 lines give firstLines_ 0, 3, 4, 6, the last entry being the total.
void NoteLayout::countLines()
{
    for (Paragraph& p : paragraphs_) {
        if (p.lines)
            p.lineCount = std::max(1, p.lines->estimatedLineCount());
    }
    firstLines_.resize(paragraphs_.size() + 1);
    int line = 0;
    for (std::size_t i = 0; i < paragraphs_.size(); ++i) {
        firstLines_[i] = line;
        line += paragraphs_[i].lineCount;
    }
    firstLines_.back() = line;
    counted_ = true;
}

int NoteLayout::lineCount()
{
    // Recounts even when counted_ is set, since a long paragraph's estimate may have changed as
    // its lines were found.
    countLines();
    return firstLines_.back();
}

std::size_t NoteLayout::paragraphOfLine(int line)
{
    if (!counted_)
        countLines();
    const auto after = std::upper_bound(firstLines_.begin(), firstLines_.end() - 1, line);
    return std::size_t(std::max<std::ptrdiff_t>(0, after - firstLines_.begin() - 1));
}

int NoteLayout::lineOf(int position)
{
    position = std::clamp(position, 0, int(text_.size()));
    const std::size_t index = paragraphAt(position);
    Paragraph& p = paragraphs_[index];
    const int local = position - p.start;
    int line = 0;
    if (p.whole)
        line = p.whole->lineForTextPosition(local).lineNumber();
    else
        line = p.lines->lineAt(textOf(p), local);
    // Comes after the lookup above, which may change a long paragraph's estimate and with it the
    // first lines of those below.
    countLines();
    return firstLines_[index] + std::clamp(line, 0, p.lineCount - 1);
}

// The result points to a layout owned by the paragraph: it must not be kept past an edit, a reset,
// a change of composed text or another call that may clear `shown`.
NoteLayout::Line NoteLayout::lineAt(int line)
{
    const std::size_t index = paragraphOfLine(line);
    Paragraph& p = paragraphs_[index];
    const int local = std::clamp(line - firstLines_[index], 0, p.lineCount - 1);
    Line shown;
    if (p.whole) {
        shown.layout = p.whole.get();
        shown.line = p.whole->lineAt(std::min(local, p.whole->lineCount() - 1));
        shown.offset = p.start;
        shown.start = p.start + shown.line.textStart();
        shown.end = shown.start + shown.line.textLength();
        shown.lastOfParagraph = shown.line.lineNumber() == p.whole->lineCount() - 1;
        shown.y = shown.line.y();
        return shown;
    }
    const QStringView text = textOf(p);
    // Lines laid out since may be fewer than the count estimated: the last one stands for the rest.
    counted_ = false;
    int held = local;
    int start = p.lines->lineStart(text, held);
    // Negative means the paragraph has no such line.
    if (start < 0) {
        held = p.lines->lineCount(text) - 1;
        start = p.lines->lineStart(text, held);
    }
    int end = p.lines->lineStart(text, held + 1);
    shown.lastOfParagraph = end < 0;
    if (end < 0)
        end = p.length;
    // Keyed by the start within the paragraph, which can come to hold a different line after an
    // edit; hence the comparison of texts below.
    auto& layout = p.shown[start];
    // A composition at a wrapped line's end is shown on the next line, where that position starts;
    // only the last line takes its own end.
    const bool preeditHere =
        preeditPosition_ >= p.start + start
        && (preeditPosition_ < p.start + end || (shown.lastOfParagraph && preeditPosition_ == p.start + end));
    if (!layout || layout->text() != text.sliced(start, end - start) || preeditHere) {
        if (p.shown.size() > keptShownLines) {
            // This destroys the entry `layout` refers to, so the call starts over. It does so just
            // once, as the map then holds a single entry.
            p.shown.clear();
            return lineAt(line);
        }
        layout = std::make_unique<QTextLayout>(text.sliced(start, end - start).toString(), font_);
        layout->setTextOption(optionFor(p));
        layout->setCacheEnabled(true);
        // Composed text takes columns too, so its length is added below to keep it all on this one
        // line.
        int columns = end - start;
        if (preeditHere) {
            layout->setPreeditArea(preeditPosition_ - p.start - start, preedit_);
            QTextCharFormat underlined;
            underlined.setFontUnderline(true);
            layout->setFormats({{preeditPosition_ - p.start - start, int(preedit_.size()), underlined}});
            columns += int(preedit_.size());
        }
        layout->beginLayout();
        QTextLine only = layout->createLine();
        // The break is the whole paragraph's: the line holds its text, however it measures.
        only.setNumColumns(std::max(columns, 1), width_);
        layout->endLayout();
    }
    // `y` stays 0, as this layout holds a single line at its own top.
    shown.layout = layout.get();
    shown.line = layout->lineAt(0);
    shown.offset = p.start + start;
    shown.start = p.start + start;
    shown.end = p.start + end;
    return shown;
}

int NoteLayout::lineStart(int line)
{
    return lineAt(line).start;
}

int NoteLayout::lineEnd(int line)
{
    const Line shown = lineAt(line);
    // The position past a wrapped line's last character is the next line's start: stay before it.
    if (shown.lastOfParagraph || shown.end == shown.start)
        return shown.end;
    // A wrapped line over [10, 20) ends at 19, or at 18 when 19 is the second half of a surrogate
    // pair, which the cursor must not split.
    int end = shown.end - 1;
    if (end > shown.start && text_[end].isLowSurrogate())
        --end;
    return end;
}

int NoteLayout::positionAt(int line, qreal x)
{
    const Line shown = lineAt(line);
    // Right of a wrapped line over [10, 20) this gives at most 20, which lineEnd then brings back
    // before the last character.
    const int position = std::clamp(shown.offset + shown.line.xToCursor(x), shown.start, shown.end);
    return std::min(position, lineEnd(line));
}

qreal NoteLayout::xOf(int position)
{
    const Line shown = lineAt(lineOf(position));
    int local = position - shown.offset;
    // The layout contains the composed text but positions don't count it. With the layout at 100,
    // a composition at 105 and its cursor 2 in, position 105 becomes 5 + 2 = 7.
    if (preeditPosition_ >= 0 && position >= preeditPosition_ && preeditPosition_ >= shown.offset)
        local += preeditCursor_;
    return shown.line.cursorToX(local);
}

void NoteLayout::draw(QPainter& painter, qreal left, qreal top, int first, int last, int selectionStart,
                      int selectionEnd, int cursor, const QPalette& palette)
{
    QTextCharFormat selected;
    selected.setBackground(palette.brush(QPalette::Highlight));
    selected.setForeground(palette.brush(QPalette::HighlightedText));
    const QTextLayout* drawn = nullptr;
    painter.setPen(palette.color(QPalette::Text));
    const int count = lineCount();
    for (int index = first; index <= last && index < count; ++index) {
        const Line shown = lineAt(index);
        const qreal lineTop = top + qreal(index - first) * lineHeight_;
        // Moves the layout up by the line's own y: with lines of 16, starting at a paragraph's
        // fourth line puts the origin 48 above `top`. Lines of one layout therefore share an
        // origin.
        const QPointF origin(left, lineTop - shown.y);
        // One draw call paints all lines of a layout, so a short paragraph is drawn at its first
        // line here and skipped for the others.
        if (shown.layout != drawn) {
            drawn = shown.layout;
            QList<QTextLayout::FormatRange> selections;
            const int layoutEnd = shown.offset + int(shown.layout->text().size());
            const int from = std::max(selectionStart, shown.offset);
            const int to = std::min(selectionEnd, layoutEnd);
            if (to > from)
                selections.append({from - shown.offset, to - from, selected});
            shown.layout->draw(&painter, origin, selections);
        }
        // A selection running past the paragraph's end takes in its break.
        if (shown.lastOfParagraph && selectionStart <= shown.end && selectionEnd > shown.end) {
            // The break has no glyph, so a bar one space wide stands for it, to the left of the
            // end in right-to-left text.
            const qreal x = shown.line.cursorToX(shown.end - shown.offset);
            const qreal space = QFontMetricsF(font_).horizontalAdvance(u' ');
            painter.fillRect(
                QRectF(left + (shown.layout->textOption().textDirection() == Qt::RightToLeft ? x - space : x), lineTop,
                       space, lineHeight_),
                palette.brush(QPalette::Highlight));
        }
        // A position where a line wraps belongs to the next line, so the cursor is drawn once. A
        // negative cursor matches no line.
        const bool cursorHere =
            cursor >= shown.start && (cursor < shown.end || (cursor == shown.end && shown.lastOfParagraph));
        if (cursorHere) {
            int local = cursor - shown.offset;
            if (preeditPosition_ >= 0)
                local += preeditCursor_;
            shown.layout->drawCursor(&painter, origin, local, 1);
        }
    }
}

} // namespace brevant
