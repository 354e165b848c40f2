/*
 * Builds the edit page for one note of a cue and keeps its rows current. The constructor ties the
 * name and body fields to members of a single note binding, while the time row is a readout with
 * no binding, so its value comes from refreshRows. Each refresh looks the time up by note id, then
 * has the two bound rows refresh themselves.
 */
#include "Views/EditPanelView/ItemForms/NoteForm.h"

#include <QVBoxLayout>
#include <algorithm>

#include "App/AppState/ShowHistory.h"
#include "App/AppState/TimelineEdits.h"
#include "Kit/TimeText.h"
#include "Views/EditPanelView/EditRows.h"
#include "Views/EditPanelView/ItemForms/ItemFormParts.h"
#include "Views/FormControls/Forms.h"
#include "Views/FormControls/Rows.h"

namespace brevant {

NoteForm::NoteForm(ShowHistory& state, const Uuid& cueID, const Uuid& noteID, QWidget* parent)
    : EditPage({EditContentKind::note, cueID, noteID}, parent), noteID_(noteID), form_(new InspectorForm(this))
{
    using namespace itemforms;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form_);
    prepareFormDimming(this);
    const Binding<Note> note = TimelineEdits(state).noteBinding(cueID, noteID);

    auto* group = new InspectorGroup(QStringLiteral("Note"));
    rows_.name = hinted(
        new TextRow(QStringLiteral("Name"), textBinding(note.member(&Note::name)), QStringLiteral("Note name"), false),
        "editNoteName");
    // Starts with an empty value; the first refreshRows call fills it in.
    rows_.time = hinted(new ReadoutRow(QStringLiteral("Time"), QString()), "editNoteTime");
    group->addRow(rows_.name);
    group->addRow(rows_.time);
    form_->addPrimary(group);
    // The callback holds state by reference and the ids by copy, so state must outlive the button.
    rows_.remove = hinted(new DeleteButton(QStringLiteral("Delete Note"),
                                           [&state, cueID, noteID] { TimelineEdits(state).deleteNote(cueID, noteID); }),
                          "editDeleteNote");
    form_->addPrimary(rows_.remove);

    const QString bodyLabel = QStringLiteral("Text");
    auto* text = new InspectorGroup(bodyLabel);
    rows_.body = hinted(new NoteBodyEdit(note.member(&Note::body)), "editNoteBody");
    // The group's title is the field's only label.
    rows_.body->setAccessibleName(bodyLabel);
    text->addRow(rows_.body);
    form_->addSecondary(text);
}

void NoteForm::refreshRows(const EditPageInputs& inputs)
{
    // Only the time is read here: copying the note would copy its body on every keystroke.
    double time = 0;
    // With a null cue, or no note of this id in it, time stays 0: the row then shows
    // timeString(0), and the name and body are still refreshed.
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
