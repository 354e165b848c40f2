#include "Views/EditPanelView/ItemForms/NoteBodyEdit.h"

#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <algorithm>
#include <utility>

#include "Views/Theme/Theme.h"

namespace brevant {

NoteBodyEdit::NoteBodyEdit(Binding<std::string> body, QWidget* parent) : QPlainTextEdit(parent), body_(std::move(body))
{
    setMinimumHeight(150);
    setFont(Font::bodyText());
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: 6px; padding: 4px; }")
            .arg(Color::fieldFill().name(QColor::HexArgb), Color::hairline().name(QColor::HexArgb)));
    setContentsMargins(0, 2, 0, 0);
    connect(document(), &QTextDocument::contentsChange, this, &NoteBodyEdit::edited);
    refresh();
    connect(this, &QPlainTextEdit::textChanged, this, &NoteBodyEdit::typed);
}

namespace {

// Longer runs without a break wrap anywhere: breaking such a run at word boundaries lays the
// paragraph out in time growing with the square of its length, on every keystroke.
constexpr qsizetype longestWrappedWord = 400;

// Longer paragraphs keep their shaped glyphs after a layout. Qt drops them by default, and then
// shapes the whole paragraph again to place the cursor, again to paint it, on every keystroke.
constexpr int cachedParagraph = 2000;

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

// Characters of the document as its plain text writes them (QTextDocument::toPlainText).
QString asPlainText(QString text)
{
    for (QChar& c : text) {
        switch (c.unicode()) {
        case 0xfdd0: // beginning of a frame
        case 0xfdd1: // end of a frame
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
            c = u'\n';
            break;
        case QChar::Nbsp:
            c = u' ';
            break;
        default:
            break;
        }
    }
    return text;
}

} // namespace

void NoteBodyEdit::edited(int from, int removed, int added)
{
    QTextDocument& doc = *document();
    for (QTextBlock block = doc.findBlock(from); block.isValid() && block.position() <= from + added;
         block = block.next()) {
        if (block.length() > cachedParagraph)
            block.layout()->setCacheEnabled(true);
    }
    if (replacing_)
        return;
    // Two edits before one text change (a paste replacing a selection): the wrapping reads all.
    pendingEdit_ = editSeen_ ? std::optional<Edit>() : Edit{from, removed, added};
    editSeen_ = true;
    const int length = doc.characterCount() - 1;
    if (from < 0 || removed < 0 || added < 0 || from + added > length || from + removed > shown_.size()) {
        // Qt counts the closing paragraph into some first edits: read the text whole.
        shown_ = toPlainText();
        pendingEdit_.reset();
        return;
    }
    QTextCursor range(&doc);
    range.setPosition(from);
    range.setPosition(from + added, QTextCursor::KeepAnchor);
    shown_.replace(from, removed, asPlainText(range.selectedText()));
    if (shown_.size() != length) {
        shown_ = toPlainText();
        pendingEdit_.reset();
    }
}

void NoteBodyEdit::fitWrapping(const std::optional<Edit>& edit)
{
    const bool anywhere = wordWrapMode() == QTextOption::WrapAnywhere;
    bool unbroken = false;
    if (edit && edit->removed == 0) {
        const QStringView text(shown_);
        if (anywhere) {
            // An insertion without a break only lengthens runs; one with a break may have split
            // the long run, wherever it was.
            unbroken = !hasSpace(text.sliced(edit->from, edit->added)) || hasUnbrokenRun(text, longestWrappedWord);
        } else {
            // No long run before: only a run through the inserted text can be one now.
            const qsizetype start = std::max<qsizetype>(0, edit->from - longestWrappedWord - 1);
            const qsizetype end =
                std::min<qsizetype>(text.size(), qsizetype(edit->from) + edit->added + longestWrappedWord + 1);
            unbroken = hasUnbrokenRun(text.sliced(start, end - start), longestWrappedWord);
        }
    } else {
        unbroken = hasUnbrokenRun(shown_, longestWrappedWord);
    }
    const auto mode = unbroken ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (wordWrapMode() != mode)
        setWordWrapMode(mode);
}

void NoteBodyEdit::typed()
{
    fitWrapping(editSeen_ ? std::exchange(pendingEdit_, std::nullopt) : std::nullopt);
    editSeen_ = false;
    // Known before the write, whose refresh then finds the body unchanged.
    written_ = shown_.toStdString();
    if (written_ != body_.get())
        body_.set(written_);
}

void NoteBodyEdit::refresh()
{
    std::string body = body_.get();
    if (body == written_)
        return;
    const QString stored = QString::fromStdString(body);
    written_ = std::move(body);
    if (stored == shown_)
        return;
    const QSignalBlocker blocker(this);
    const int position = textCursor().position();
    shown_ = stored;
    fitWrapping(std::nullopt);
    {
        const QScopedValueRollback replacing(replacing_, true);
        setPlainText(stored);
    }
    pendingEdit_.reset();
    editSeen_ = false;
    QTextCursor cursor = textCursor();
    cursor.setPosition(std::min(position, int(stored.size())));
    setTextCursor(cursor);
}

} // namespace brevant
