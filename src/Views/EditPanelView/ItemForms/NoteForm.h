#pragma once

#include <QPlainTextEdit>
#include <string>

#include "App/Support/Binding.h"
#include "Models/Timeline/TimelineItems.h"
#include "Views/EditPanelView/EditPage.h"

namespace brevant {

class AppState;
class DeleteButton;
class InspectorForm;
class ReadoutRow;
class TextRow;

// The note's body: writes only what the user types, never what a refresh shows.
class NoteBodyEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit NoteBodyEdit(Binding<std::string> body, QWidget* parent = nullptr);
    // Shows the stored body when it differs from the text, keeping the cursor where it was.
    void refresh();

private:
    void typed();
    // Wraps anywhere when a run is too long to break at words: from the document as typed, else
    // from the text about to be shown.
    void fitWrapping(bool fromDocument);

    Binding<std::string> body_;
    QString shown_;
    // The stored text `shown_` was last written as or read from: a refresh finding it unchanged
    // decodes and compares nothing (a long note would be, in full, on every keystroke).
    std::string written_;
};

// A timeline note: name, time (read only), body and delete.
class NoteForm : public EditPage {
    Q_OBJECT
public:
    NoteForm(AppState& state, const Uuid& cueID, const Uuid& noteID, QWidget* parent = nullptr);

    struct Rows {
        TextRow* name;
        ReadoutRow* time;
        NoteBodyEdit* body;
        DeleteButton* remove;
    };
    const Rows& rows() const { return rows_; }
    InspectorForm* form() const { return form_; }

protected:
    void refreshRows(const EditPageInputs& inputs) override;

private:
    Uuid noteID_;
    InspectorForm* form_;
    Rows rows_{};
};

} // namespace brevant
