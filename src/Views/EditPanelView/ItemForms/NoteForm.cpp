#include "Views/EditPanelView/ItemForms/NoteForm.h"

#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>

#include "App/AppState/AppState.h"
#include "Kit/TimeText.h"
#include "Views/EditPanelView/EditRows.h"
#include "Views/EditPanelView/ItemForms/ItemFormParts.h"
#include "Views/FormControls/Forms.h"
#include "Views/FormControls/Rows.h"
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
    refresh();
    connect(this, &QPlainTextEdit::textChanged, this, &NoteBodyEdit::typed);
}

namespace {

// Longer runs without a break wrap anywhere: breaking such a run at word boundaries lays the
// paragraph out in time growing with the square of its length, on every keystroke.
constexpr qsizetype longestWrappedWord = 400;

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

void NoteBodyEdit::typed()
{
    fitWrapping(true);
    shown_ = toPlainText();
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
    fitWrapping(false);
    setPlainText(stored);
    QTextCursor cursor = textCursor();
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
    rows_.name = hinted(
        new TextRow(QStringLiteral("Name"), textBinding(note.member(&Note::name)), QStringLiteral("Note name"), false),
        "editNoteName");
    rows_.time = hinted(new ReadoutRow(QStringLiteral("Time"), QString()), "editNoteTime");
    group->addRow(rows_.name);
    group->addRow(rows_.time);
    form_->addPrimary(group);
    rows_.remove = hinted(
        new DeleteButton(QStringLiteral("Delete Note"), [&state, cueID, noteID] { state.deleteNote(cueID, noteID); }),
        "editDeleteNote");
    form_->addPrimary(rows_.remove);

    auto* text = new InspectorGroup(QStringLiteral("Text"));
    rows_.body = hinted(new NoteBodyEdit(note.member(&Note::body)), "editNoteBody");
    text->addRow(rows_.body);
    form_->addSecondary(text);
}

void NoteForm::refreshRows(const EditPageInputs& inputs)
{
    // Only the time is read here: copying the note would copy its body on every keystroke.
    double time = 0;
    if (inputs.cue) {
        const auto& notes = inputs.cue->timelineNotes;
        const auto it = std::find_if(notes.begin(), notes.end(), [this](const Note& n) { return n.id == noteID_; });
        if (it != notes.end())
            time = it->timeSeconds;
    }
    rows_.name->refresh();
    rows_.time->setValue(timeString(time));
    rows_.body->refresh();
}

} // namespace brevant
