/*
 * Builds the form for one timeline note and the text editor bound to its body. Typing flows from
 * the editor through typed() into the binding, and outside changes come back through refresh().
 * Both paths record the text in shown_, which lets refresh() skip text the editor already holds.
 */
#include "Views/EditPanelView/NoteForm.h"

#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include "App/AppState/AppState.h"
#include "Kit/TimeText.h"
#include "Views/EditPanelView/EditRows.h"
#include "Views/EditPanelView/ItemFormParts.h"
#include "Views/FormControls/Forms.h"
#include "Views/FormControls/Rows.h"
#include "Views/Theme/Theme.h"

namespace brevant {

// The stored text is loaded before textChanged is connected, so loading never counts as typing.
NoteBodyEdit::NoteBodyEdit(Binding<std::string> body, QWidget* parent) : QPlainTextEdit(parent), body_(std::move(body))
{
    setMinimumHeight(150);
    setFont(Font::bodyText());
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: 6px; padding: 4px; }")
                      .arg(Color::fieldFill().name(QColor::HexArgb), Color::hairline().name(QColor::HexArgb)));
    setContentsMargins(0, 2, 0, 0);
    refresh();
    connect(this, &QPlainTextEdit::textChanged, this, &NoteBodyEdit::typed);
}

namespace {

// Longer runs without a break wrap anywhere: breaking such a run at word boundaries lays the
// paragraph out in time growing with the square of its length, on every keystroke.
constexpr qsizetype longestWrappedWord = 400;

// The run must exceed the length: with 3, "aaa bbb" gives false and "aaaa b" gives true at the
// fourth letter. Line breaks count as spaces, so whole texts can be passed.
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

} // namespace

// While typing, the document is newer than shown_; during a refresh shown_ is newer. The flag
// picks the current one. Word wrapping returns once the long run is broken up.
void NoteBodyEdit::fitWrapping(bool fromDocument)
{
    bool unbroken = false;
    if (fromDocument) {
        // A run never spans paragraphs: only the long ones are read.
        for (QTextBlock block = document()->begin(); block.isValid() && !unbroken; block = block.next())
            unbroken = block.length() > longestWrappedWord && hasUnbrokenRun(block.text(), longestWrappedWord);
    } else {
        unbroken = hasUnbrokenRun(shown_, longestWrappedWord);
    }
    const auto mode = unbroken ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (wordWrapMode() != mode)
        setWordWrapMode(mode);
}

// shown_ is updated before the binding is set, so a refresh set off by that write finds equal text
// and leaves the cursor alone.
void NoteBodyEdit::typed()
{
    fitWrapping(true);
    shown_ = toPlainText();
    const std::string text = shown_.toStdString();
    if (text != body_.get())
        body_.set(text);
}

void NoteBodyEdit::refresh()
{
    const QString stored = QString::fromStdString(body_.get());
    if (stored == shown_)
        return;
    // Replacing the text would otherwise emit textChanged and send it back through typed().
    const QSignalBlocker blocker(this);
    const int position = textCursor().position();
    // fitWrapping(false) reads shown_, and the mode must be right before the text goes in, or a
    // long run is laid out the slow way first.
    shown_ = stored;
    fitWrapping(false);
    setPlainText(stored);
    QTextCursor cursor = textCursor();
    // setPlainText() puts the cursor at the start. The old position is restored within the new
    // length: 120 becomes 80 in a text of 80 characters.
    cursor.setPosition(std::min(position, int(stored.size())));
    setTextCursor(cursor);
}

NoteForm::NoteForm(AppState& state, const Uuid& cueID, const Uuid& noteID, QWidget* parent)
    : EditPage({EditContentKind::note, cueID, noteID}, parent), noteID_(noteID), form_(new InspectorForm(this))
{
    using namespace itemforms;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form_);
    prepareFormDimming(this);
    const Binding<Note> note = state.noteBinding(cueID, noteID);

    auto* group = new InspectorGroup(QStringLiteral("Note"));
    rows_.name = hinted(new TextRow(QStringLiteral("Name"), textBinding(note.member(&Note::name)), QStringLiteral("Note name"), false),
                        "editNoteName");
    rows_.time = hinted(new ReadoutRow(QStringLiteral("Time"), QString()), "editNoteTime");
    group->addRow(rows_.name);
    group->addRow(rows_.time);
    form_->addPrimary(group);
    // Captures the state by reference, so the state must outlive the form.
    rows_.remove = hinted(new DeleteButton(QStringLiteral("Delete Note"),
                                           [&state, cueID, noteID] { state.deleteNote(cueID, noteID); }),
                          "editDeleteNote");
    form_->addPrimary(rows_.remove);

    auto* text = new InspectorGroup(QStringLiteral("Text"));
    rows_.body = hinted(new NoteBodyEdit(note.member(&Note::body)), "editNoteBody");
    text->addRow(rows_.body);
    form_->addSecondary(text);
}

void NoteForm::refreshRows(const EditPageInputs& inputs)
{
    // Only the time is read from this copy; name and body refresh through their own bindings.
    // Without a cue, a default note supplies the time.
    const Note note = inputs.cue ? itemforms::findItem(inputs.cue->timelineNotes, noteID_) : Note{};
    rows_.name->refresh();
    rows_.time->setValue(timeString(note.timeSeconds));
    rows_.body->refresh();
}

} // namespace brevant
