#pragma once

#include <QString>

#include "Views/Help/Helpline.h"

class QWidget;

namespace brevant::editHints {

// Attaches the named hint of the edit panel (a `HelplineText` member) to a widget.
inline void attach(QWidget* widget, const char* name)
{
    Helpline::setNamedHint(widget, QString::fromUtf8(name));
}

// The row, with the named hint attached.
template <typename Row>
Row* hinted(Row* row, const char* name)
{
    attach(row, name);
    return row;
}

} // namespace brevant::editHints
