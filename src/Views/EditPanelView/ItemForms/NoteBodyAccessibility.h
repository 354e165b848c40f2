#pragma once

// What screen readers hear of the note body editor. Internal to the item forms.

#include <QAccessibleEvent>

#include "Views/EditPanelView/ItemForms/NoteBodyEdit.h"

namespace brevant {

// Where the editor's accessibility events go instead of Qt, for tests; none gives them to Qt.
void setNoteBodyListener(NoteBodyEdit::AccessibleListener listener);
// Whether anyone hears the editor's changes: building the events costs nothing otherwise.
bool noteBodyHeard();
void tellNoteBodyListeners(QAccessibleEvent& event);
// Qt forgets its factories with the application, so each field makes sure of it; a second
// install of the same factory does nothing.
void installNoteBodyAccessibility();
// Whether Qt's interface for an editor is ours rather than a generic one made before the install.
bool isNoteBodyAccessible(QAccessibleInterface* interface);

} // namespace brevant
