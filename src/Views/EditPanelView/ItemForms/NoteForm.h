/*
 * Declares the edit page of one note: it keeps the note's id, hands out its form and rows as plain
 * pointers, and overrides refreshRows, which is given the page's inputs.
 */
#pragma once

#include "App/Support/Binding.h"
#include "Models/Timeline/TimelineItems.h"
#include "Views/EditPanelView/EditPage.h"
#include "Views/EditPanelView/ItemForms/NoteBodyEdit.h"

namespace brevant {

class ShowHistory;
class DeleteButton;
class InspectorForm;
class ReadoutRow;
class TextRow;

// A timeline note: name, time (read only), body and delete.
class NoteForm : public EditPage {
    Q_OBJECT
public:
    NoteForm(ShowHistory& state, const Uuid& cueID, const Uuid& noteID, QWidget* parent = nullptr);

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
    // Has no initialiser, unlike rows_, whose pointers start null: the constructor has to set it.
    InspectorForm* form_;
    Rows rows_{};
};

} // namespace brevant
