#include "Views/TextInput.h"

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "Views/EditPanelView/ItemForms/NoteBodyEdit.h"

namespace brevant {

bool isTextInput(const QWidget* widget)
{
    for (; widget != nullptr; widget = widget->parentWidget()) {
        if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
            || qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const NoteBodyEdit*>(widget)
            || qobject_cast<const QAbstractSpinBox*>(widget))
            return true;
        if (widget->isWindow())
            break;
    }
    return false;
}

} // namespace brevant
